// Resuming an unfinished mission in the shown chat: `resume_mission` (also
// what the board's Resume asks for) claims the mission for the chat's
// session on the blocking pool; once answered the chat is emptied, takes the
// mission's agent and holds the resume prompt as its kickoff, which starts
// at the next idle pass. An empty
// chat offers the latest unfinished mission in a card above the composer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mission_views/mission_card.hpp"
#include "mission_views/mission_views_host.hpp"
#include "brain/rpg/quest_records.hpp"
#include "chat_parts/mission_card_state.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::agent_panel {

inline constexpr std::uint64_t kResumeLeaseSeconds = 3600;
inline constexpr std::size_t kResumeLabelChars = 40;
inline constexpr std::string_view kHighlightOnBoardHint = "Highlight this mission on the board";

// The resume prompt and its label.
std::string resume_mission_prompt(const brain::rpg::Quest& mission);
std::string resume_mission_label(std::string_view title);

// Nothing while the shown chat runs or a resume of it is under way. A job
// on the project's brain lane reads the mission and its agent and claims
// it; `drain_mission_resumes` then empties the chat and leaves the kickoff.
// An id not in the quest store: nothing.
void resume_mission(MissionViewsHost& panel, const std::filesystem::path& workspace, std::string_view mission_id);
// The answered resumes: one whose chat closed, was reset, runs or is no
// longer shown, or whose project closed, is dropped. True when one was
// taken.
bool drain_mission_resumes(MissionViewsHost& panel);

// The mission an empty chat of session `session_key` offers: not done or
// aborted, outside campaigns, not the session's own claim, with a next
// action or an event; the latest by claim time (else creation time), the
// first in store order among equal times.
std::optional<MissionResumeOffer> pick_resume_offer(const std::vector<brain::rpg::Quest>& quests,
                                                    std::string_view session_key, const Clock& clock);

// The offer of the shown chat as the pool last answered it (none until the
// first answer, and when the chat is not empty or no project is open). The
// quest store is read by a job, asked again a second after the last ask;
// the answers come in at the next call.
std::optional<MissionResumeOffer> resume_offer_of(MissionViewsHost& panel, const std::optional<std::filesystem::path>& workspace,
                                                  double now);
// The offer as the last call of resume_offer_of left it, nothing taken or
// asked: what the card draws in the frame whose room was laid out for it.
std::optional<MissionResumeOffer> shown_resume_offer(MissionViewsHost& panel, const std::optional<std::filesystem::path>& workspace);
// The room the resume card takes above the composer (0 without one); it
// takes the pool's answers and asks again (resume_offer_of).
float resume_card_room(MissionViewsHost& panel, const std::optional<std::filesystem::path>& workspace, double now);
// The card of the offer the frame's resume_card_room found (none before
// that was called); true when its Resume was clicked (the chat holds the
// kickoff once the resume is answered). Resume is disabled while one is
// under way.
bool draw_resume_card(MissionViewsHost& panel, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                      ui::Color32 accent, float width);

}  // namespace vessarin::agent_panel
