// The texts agents read of missions, built from missions already loaded
// (pure, on a given clock): the short id, the mission card, the checklist
// prompt a resumed agent starts from, and the board's prompt section with
// its ranking of the open missions against the operator's prompt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agent/roster/roster.hpp"
#include "brain/rpg/quest_records.hpp"
#include "memory/record.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::missions {

using rpg::Quest;

// With an underscore: the part before the first one, "_" and the first 8
// characters after it ("qst_" and 8 hexadecimal digits for a made id);
// without: the first 12 characters.
std::string short_mission_id(std::string_view id);

// When the mission last showed life: its last event's time, else its
// claim's, else its creation's.
const std::string& mission_last_activity(const Quest& quest);

// The card of `quest` (markdown, each line ending with a line feed): title
// line, owner from `agents`, goal, next action, acceptance, verification,
// blockers and children among `quests`, memory activity, the claim and the
// last five events, newest first.
std::string compose_mission_card(const Quest& quest, const std::vector<Quest>& quests,
                                 const std::vector<agent::roster::Agent>& agents, const Clock& clock);

// "## Where we are — mission \"<title>\"" and what a resumed agent needs:
// the checklist rule, goal, next action, acceptance, the checklist, the
// newest three checkpoints and the texts of the linked memories found in
// `memories`. Lines joined by line feeds, none after the last.
std::string compose_checklist_prompt(const Quest& quest, const std::vector<memory::MemoryRecord>& memories);

// One open mission scored for the board section.
struct BoardCandidate {
  const Quest* mission = nullptr;  // into the list it was ranked from
  std::vector<std::string> reasons;
  float score = 0;
  bool stale = false;
};

// Every mission whose column is neither done nor aborted (archived ones
// too), scored against the prompt's keywords, by column, next action and a
// stale claim; sorted by score, then the later `createdAt`, else the list
// order; the first six.
inline constexpr std::size_t kBoardCandidatesMax = 6;
std::vector<BoardCandidate> rank_board_candidates(const std::vector<Quest>& quests, std::string_view prompt,
                                                  const Clock& clock);

// The "## Mission board" section over ranked candidates (empty for none):
// the most relevant mission's card and why it surfaced, one line for each
// other, then the mission contract.
std::string compose_board_section(const std::vector<BoardCandidate>& candidates, const std::vector<Quest>& quests,
                                  const std::vector<agent::roster::Agent>& agents, const Clock& clock);

}  // namespace vessarin::brain::missions
