/*
 * Turns missions into the text that agents read: a full card, a checklist prompt, and a board
 * section that puts the best-ranked open mission's card above one-line entries for the others. The
 * functions load nothing themselves; quests, agents, memories and the clock are handed in. For the
 * board, rank_board_candidates runs first and its result goes to compose_board_section. The
 * candidates point into the quest vector, so that vector must stay alive and unmoved until the
 * section is composed.
 */
#include "brain/missions/mission_texts.hpp"

#include <algorithm>
#include <set>

#include "brain/base/embedding.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions {

namespace {

using rpg::BoardColumn;
using rpg::MissionEvent;
using rpg::TodoStatus;

constexpr std::size_t kCardEvents = 5;
// Counts checkpoint events only; other kinds of event do not use up this allowance.
constexpr std::size_t kChecklistCheckpoints = 3;
// Two hours, so the smallest idle time ever shown is "2h".
constexpr std::int64_t kIdleAfterSeconds = 7200;

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }
std::string trimmed_or_empty(const std::optional<std::string>& s) { return s ? trimmed(*s) : std::string(); }

// The pointer aims into the caller's vector and is null when no mission has the id.
const Quest* quest_with_id(const std::vector<Quest>& quests, std::string_view id) {
  for (const Quest& q : quests) {
    if (q.id == id) return &q;
  }
  return nullptr;
}

// "<title> (<short id>)" for each pair, joined by ", ".
std::string titled_ids(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [id, title] : pairs) {
    if (!out.empty()) out += ", ";
    out += title + " (" + short_mission_id(id) + ")";
  }
  return out;
}

// The return after the switch covers a value outside the enum, which then reads as pending.
std::string_view checklist_mark(TodoStatus status) {
  switch (status) {
    case TodoStatus::Pending: return "[ ]";
    case TodoStatus::InProgress: return "[~]";
    case TodoStatus::Done: return "[x]";
  }
  return "[ ]";
}

// A set gives the sorted order that std::set_intersection requires, and makes a repeated word
// count once.
std::set<std::string> keyword_set_of(std::string_view text) {
  std::vector<std::string> tokens = keyword_tokens(text);
  return {std::make_move_iterator(tokens.begin()), std::make_move_iterator(tokens.end())};
}

// Whole hours, rounded down: 9000 seconds idle gives 9000 / 3600 = "2h", while 7199 seconds gives
// nothing. A time that cannot be parsed, or one in the future, also gives no suffix.
std::string idle_suffix(const Quest& quest, const Clock& clock) {
  const auto at = timefmt::parse_rfc3339(mission_last_activity(quest));
  if (!at) return {};
  const std::int64_t elapsed = (clock.now_ms() - *at) / 1000;
  if (elapsed < kIdleAfterSeconds) return {};
  return " \u00b7 idle " + std::to_string(elapsed / 3600) + "h";
}

constexpr std::string_view kBoardHeading =
    "## Mission board\n\nThe operator's mission board is the durable work ledger \u2014 it, not this chat, owns the "
    "state needed to continue work.\n\n";

constexpr std::string_view kMissionContract =
    "**Mission contract:** leftover open missions are yours to close, not the operator's. If this prompt continues "
    "one of these missions, claim it with `MissionClaim` before consequential edits, record progress with "
    "`MissionCheckpoint`, and end with `MissionComplete` (verified) or `MissionRelease` (mid-work handoff with a next "
    "action). If an open mission is **no longer relevant**, call `MissionAbort` with a one-line reason \u2014 that "
    "archives it off the live board and does not count as a skill failure. Do not leave stale cards sitting across "
    "topic shifts. `MissionRelease` is only a handoff, never a way to walk away from the board.";

}  // namespace

// The last event is taken as the newest, so events must be appended in order of time. Without
// events the claim time stands in, then the creation time. The result refers into the quest and
// must not outlive it.
const std::string& mission_last_activity(const Quest& quest) {
  if (!quest.event_log.empty()) return quest.event_log.back().at;
  if (quest.claim) return quest.claim->claimed_at;
  return quest.created_at;
}

// Keeps everything through the first underscore plus eight characters, so "quest_0123456789ab"
// becomes "quest_01234567". An id without an underscore is cut to twelve characters.
std::string short_mission_id(std::string_view id) {
  const std::size_t underscore = id.find('_');
  if (underscore == std::string_view::npos) return std::string(text::take_chars(id, 12));
  return std::string(id.substr(0, underscore + 1)) + std::string(text::take_chars(id.substr(underscore + 1), 8));
}

// Lines with nothing to say are left out, except the next action, whose absence is stated
// outright. The full quest list is needed as well, to name blockers and to find children.
std::string compose_mission_card(const Quest& quest, const std::vector<Quest>& quests,
                                 const std::vector<agent::roster::Agent>& agents, const Clock& clock) {
  std::string out = "**Mission " + short_mission_id(quest.id) + "** \u2014 " + quest.name + " [" +
                    std::string(rpg::board_column_name(quest.board_column(clock))) + "]\n";
  if (quest.assigned_agent) {
    // An assigned agent that is not in the list gets no owner line.
    for (const agent::roster::Agent& a : agents) {
      if (a.id != *quest.assigned_agent) continue;
      out += "- Owner: " + a.sigil + " " + a.display_name + "\n";
      break;
    }
  }
  if (const std::string goal = trimmed(quest.description); !goal.empty()) out += "- Goal: " + goal + "\n";
  const std::string next = trimmed_or_empty(quest.next_action);
  out += next.empty() ? "- Next action: _none recorded_\n" : "- Next action: " + next + "\n";
  if (!quest.acceptance_criteria.empty()) out += "- Acceptance: " + text::join(quest.acceptance_criteria, "; ") + "\n";
  if (!quest.verification_plan.empty()) {
    std::vector<std::string> steps;
    for (const rpg::VerificationStep& step : quest.verification_plan) steps.push_back(step.kind + ": " + step.value);
    out += "- Verification: " + text::join(steps, "; ") + "\n";
  }
  if (!quest.depends_on.empty()) {
    std::vector<std::pair<std::string, std::string>> blockers;
    for (const std::string& id : quest.depends_on) {
      const Quest* other = quest_with_id(quests, id);
      // A dependency that is not in the list shows its full id in place of a name, so the blocker
      // stays visible.
      blockers.emplace_back(id, other != nullptr ? other->name : id);
    }
    out += "- Blocked on: " + titled_ids(blockers) + "\n";
  }
  std::vector<std::pair<std::string, std::string>> children;
  // The link is read from the child's side: the list is scanned for missions that name this one as
  // their parent.
  for (const Quest& q : quests) {
    if (q.parent_mission && *q.parent_mission == quest.id) children.emplace_back(q.id, q.name);
  }
  if (!children.empty()) out += "- Child missions: " + titled_ids(children) + "\n";
  if (!quest.recalled_memories.empty() || !quest.linked_memories.empty()) {
    out += "- Memory activity: recalled " + std::to_string(quest.recalled_memories.size()) + " - linked " +
           std::to_string(quest.linked_memories.size()) + "\n";
  }
  if (!quest.linked_memories.empty()) out += "- Linked memories: " + text::join(quest.linked_memories, ", ") + "\n";
  if (quest.claim) {
    const rpg::MissionClaim& claim = *quest.claim;
    // The agent id stands in when the claim carries no name. An expired claim is still printed,
    // marked as stale, so that a reader knows the work can be resumed.
    out += "- Claim: " + (claim.agent_name.empty() ? claim.agent_id : claim.agent_name) + " (lease until " +
           claim.expires_at + ", " + (rpg::claim_is_live(claim, clock) ? "active" : "STALE \u2014 resumable") + ")\n";
  }
  if (!quest.event_log.empty()) {
    out += "- Recent events:\n";
    const std::size_t shown = std::min(kCardEvents, quest.event_log.size());
    for (std::size_t i = 0; i < shown; ++i) {
      // Walks back from the end, newest first: with seven events and a limit of five, indexes 6
      // down to 2 are shown.
      const MissionEvent& e = quest.event_log[quest.event_log.size() - 1 - i];
      out += "  - [" + e.kind + "] " + e.summary + "\n";
    }
  }
  return out;
}

// Builds a list of lines and joins them at the end, so the text has no trailing newline. Each
// heading is added only when there is something to put under it.
std::string compose_checklist_prompt(const Quest& quest, const std::vector<memory::MemoryRecord>& memories) {
  std::vector<std::string> lines;
  lines.push_back("## Where we are \u2014 mission \"" + quest.name + "\"");
  // Without a checklist the agent is told to make one; with one it is told to carry on and not to
  // plan again.
  lines.push_back(quest.todos.empty()
                      ? "Plan the work with MissionTodos before proceeding."
                      : "Keep working from this checklist. After you finish a step, call MissionTodos immediately to "
                        "mark it done and start the next one (exactly one in-progress). Do not re-plan or "
                        "re-investigate a step that is already done.");
  if (const std::string goal = trimmed(quest.description); !goal.empty()) lines.push_back("Goal: " + goal);
  if (const std::string next = trimmed_or_empty(quest.next_action); !next.empty()) lines.push_back("Next action: " + next);
  if (!quest.acceptance_criteria.empty()) {
    lines.push_back("Acceptance criteria:");
    for (const std::string& c : quest.acceptance_criteria) lines.push_back("- " + c);
  }
  if (!quest.todos.empty()) {
    lines.push_back("Checklist so far:");
    for (const rpg::TodoItem& t : quest.todos) lines.push_back("- " + std::string(checklist_mark(t.status)) + " " + t.text);
  }
  std::vector<std::string> checkpoints;
  // The limit applies to checkpoints collected, not events visited, so the scan goes on past other
  // kinds until it has three or reaches the start of the log.
  for (auto it = quest.event_log.rbegin(); it != quest.event_log.rend() && checkpoints.size() < kChecklistCheckpoints;
       ++it) {
    if (it->kind == "checkpoint") checkpoints.push_back("- " + it->summary);
  }
  if (!checkpoints.empty()) {
    lines.push_back("Recent checkpoints (newest first):");
    lines.insert(lines.end(), checkpoints.begin(), checkpoints.end());
  }
  std::vector<std::string> linked;
  for (const std::string& id : quest.linked_memories) {
    const auto found = std::find_if(memories.begin(), memories.end(),
                                    [&](const memory::MemoryRecord& m) { return m.id == id; });
    // Links with no matching memory are skipped, and the heading goes too if none match. The order
    // is that of the mission's links.
    if (found != memories.end()) linked.push_back("- " + found->text);
  }
  if (!linked.empty()) {
    lines.push_back("Linked memories:");
    lines.insert(lines.end(), linked.begin(), linked.end());
  }
  return text::join(lines, "\n");
}

// Scores each open mission by the words it shares with the prompt and by its state on the board,
// noting a reason for each part. In progress, with two shared words and a next action, a mission
// gets 4 + 2 + 0.5 = 6.5.
std::vector<BoardCandidate> rank_board_candidates(const std::vector<Quest>& quests, std::string_view prompt,
                                                  const Clock& clock) {
  const std::set<std::string> prompt_tokens = keyword_set_of(prompt);
  std::vector<BoardCandidate> candidates;
  for (const Quest& quest : quests) {
    const BoardColumn column = quest.board_column(clock);
    if (column == BoardColumn::Done || column == BoardColumn::Aborted) continue;
    BoardCandidate c;
    // Points into the caller's vector, not at a copy.
    c.mission = &quest;
    // A prompt without keywords leaves the ranking to the board state alone.
    if (!prompt_tokens.empty()) {
      const std::set<std::string> mission_tokens = keyword_set_of(quest.name + " " + quest.description);
      std::vector<std::string> shared;
      std::set_intersection(prompt_tokens.begin(), prompt_tokens.end(), mission_tokens.begin(), mission_tokens.end(),
                            std::back_inserter(shared));
      if (!shared.empty()) {
        c.reasons.push_back("matches: " + text::join(shared, ", "));
        c.score = 2.0F * static_cast<float>(shared.size());
      }
    }
    // Reason and weight are added together so that the "Why surfaced" line accounts for the score.
    const auto add = [&c](std::string_view reason, float weight) {
      c.reasons.emplace_back(reason);
      c.score += weight;
    };
    switch (column) {
      case BoardColumn::Assigned: add("assigned", 1.0F); break;
      case BoardColumn::InProgress: add("in progress", 2.0F); break;
      case BoardColumn::Review: add("in review", 1.5F); break;
      // The negative weight sinks a blocked mission but does not remove it from the list.
      case BoardColumn::Blocked: add("blocked", -1.0F); break;
      // Columns not named here, such as hailing, add neither score nor reason.
      default: break;
    }
    if (!text::is_blank(quest.next_action.value_or(""))) add("has next action", 0.5F);
    if (quest.claim && !rpg::claim_is_live(*quest.claim, clock)) {
      add("stale claim (resumable)", 0.5F);
      c.stale = true;
    }
    candidates.push_back(std::move(c));
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const BoardCandidate& a, const BoardCandidate& b) {
    // Equal scores put the newer mission first. The times are compared as text, which follows real
    // time only while all of them are written in the same format and zone.
    if (a.score != b.score) return a.score > b.score;
    return a.mission->created_at > b.mission->created_at;
  });
  // Cut only after sorting, so that the lowest-ranked missions are the ones dropped.
  if (candidates.size() > kBoardCandidatesMax) candidates.resize(kBoardCandidatesMax);
  return candidates;
}

std::string compose_board_section(const std::vector<BoardCandidate>& candidates, const std::vector<Quest>& quests,
                                  const std::vector<agent::roster::Agent>& agents, const Clock& clock) {
  if (candidates.empty()) return {};
  std::string out(kBoardHeading);
  const BoardCandidate& first = candidates.front();
  out += "### Most relevant open mission\n";
  out += compose_mission_card(*first.mission, quests, agents, clock);
  // A mission can be surfaced without any reason, for instance a hailing one that shares no word
  // with the prompt.
  if (!first.reasons.empty()) out += "- Why surfaced: " + text::join(first.reasons, "; ") + "\n";
  out += "\n";
  if (candidates.size() > 1) {
    // The count leaves out the mission already shown as a card and covers only the candidates
    // passed in: three candidates give "(2)".
    out += "### Other open missions (" + std::to_string(candidates.size() - 1) + ")\n";
    for (std::size_t i = 1; i < candidates.size(); ++i) {
      const Quest& q = *candidates[i].mission;
      const std::string next = trimmed_or_empty(q.next_action);
      out += "- " + short_mission_id(q.id) + " \u00b7 " + q.name + " [" +
             std::string(rpg::board_column_display_name(q.board_column(clock))) + "] \u2014 next: " +
             (next.empty() ? std::string("\u2014") : next) + idle_suffix(q, clock) + "\n";
    }
    out += "\n";
  }
  out += kMissionContract;
  return out;
}

}  // namespace vessarin::brain::missions
