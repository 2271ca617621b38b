// Resuming an unfinished mission in the shown chat: `resume_mission` (also
// what the board's Resume asks for) empties the chat, takes the mission's
// agent, claims the mission for the chat's session and leaves the resume
// prompt as the chat's kickoff, which starts at the next idle pass. An empty
// chat offers the latest unfinished mission in a card above the composer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/mission_card.hpp"
#include "brain/rpg/quest_records.hpp"
#include "chat_parts/mission_card_state.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::agent_panel {

class AgentPanel;

inline constexpr std::uint64_t kResumeLeaseSeconds = 3600;
inline constexpr std::size_t kResumeLabelChars = 40;
inline constexpr std::string_view kHighlightOnBoardHint = "Highlight this mission on the board";

// The resume prompt and its label.
std::string resume_mission_prompt(const brain::rpg::Quest& mission);
std::string resume_mission_label(std::string_view title);

// Nothing while the shown chat runs or for an id not in the quest store.
void resume_mission(AgentPanel& panel, const std::filesystem::path& workspace, std::string_view mission_id);

// The mission an empty chat of session `session_key` offers: not done or
// aborted, outside campaigns, not the session's own claim, with a next
// action or an event; the latest by claim time (else creation time), the
// first in store order among equal times.
std::optional<MissionResumeOffer> pick_resume_offer(const std::vector<brain::rpg::Quest>& quests,
                                                    std::string_view session_key, const Clock& clock);

// The offer of the shown chat this frame (cached), none when the chat is
// not empty or no project is open.
std::optional<MissionResumeOffer> resume_offer_of(AgentPanel& panel, const std::optional<std::filesystem::path>& workspace,
                                                  double now);
// The room the resume card takes above the composer (0 without one).
float resume_card_room(AgentPanel& panel, const std::optional<std::filesystem::path>& workspace, double now);
// The card; true when its Resume was clicked (the chat then holds the
// kickoff).
bool draw_resume_card(AgentPanel& panel, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                      ui::Color32 accent, float width);

}  // namespace vessarin::agent_panel
