// The mission card above the transcript: while the shown chat works on a
// mission whose claim it holds and that has a checklist, the missions views'
// card (mission_card.hpp) shows the todos, the mission's verification gates
// and the run's route, and, once done, its completion. The host works out
// the card's view each frame (todos from the focus record, else the quest
// store read at most every 0.75 s), opens the card when the status or the
// checklist changes and folds it 4 s later unless the operator clicked its
// header, and carries out what the card asked for: cancel the fold, show the
// mission on the board, remove a gate. Removing a
// gate is one read-modify-write of the focus mission (its exact id) under
// the brain write lock, on the blocking pool and answered at a later
// frame's drain; every failure is a transcript notice and leaves the quest
// file untouched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/events.hpp"
#include "brain/rpg/quest_records.hpp"
#include "chat_parts/chat_channel.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "mission_views/mission_card.hpp"
#include "mission_views/mission_views_host.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/visuals.hpp"

namespace vessarin::app {
class CommandList;
}

namespace vessarin::agent_panel {

inline constexpr double kMissionTodoCacheSeconds = 0.75;
inline constexpr double kMissionCardFoldSeconds = 4.0;
inline constexpr double kMissionCardRepaintSeconds = 0.25;
inline constexpr ui::Color32 kMissionCardAccent = ui::Color32::rgba(57, 217, 138, 255);
inline constexpr float kMissionCardGapAfter = 4;

// The todos the card shows (steps of the host: the record's own, else the
// cached quest store read).
std::vector<agent::TodoEntry> mission_card_todos(PanelServices& panel, ChatChannel& chat,
                                                 const std::optional<std::filesystem::path>& workspace, double now);
// The card's view, or none when no card is shown this frame (no focus, no
// todos, or this chat's claim not seen).
std::optional<MissionCardView> prepare_mission_card(PanelServices& panel, ChatChannel& chat,
                                                    const std::optional<std::filesystem::path>& workspace, double now);
// The completion a done mission's card shows, from the stored mission: its
// awards, its memory counts, when it was completed, its evidence groups as
// outcomes (newest first) and its newest event's summary.
MissionCompletion mission_completion_of(const brain::rpg::Quest& quest);
// The fingerprint of a status and checklist (SipHash-1-3, 0xFF between
// the parts).
std::uint64_t mission_card_fingerprint(std::string_view status, const std::vector<brain::rpg::TodoItem>& todos);
// Opens the card on a change of the fingerprint and folds it once the
// pending fold is due. `open` is the card's state, changed in place; true
// while a fold is pending (the caller repaints).
bool advance_mission_card(ChatChannel& chat, const MissionCardView& view, double now, bool& open);

// The chat with this id among the chats of the open project of this
// folder; none when the chat or the project was closed.
ChatChannel* project_chat_by_id(PanelSessions chats, const std::filesystem::path& workspace, std::uint64_t channel_id);

// Removes every "command" step equal to the trimmed gate from the focus
// mission: a job on the project's brain lane does the write (the lock may
// keep it waiting), the card's remove buttons are disabled until
// `drain_gate_removals` takes its answer and posts the notice the operator
// reads. Nothing while a removal of the chat is under way.
void remove_mission_gate(PanelServices& panel, ChatChannel& chat, const std::optional<std::filesystem::path>& workspace,
                         std::string_view gate);
// The answered removals: each finds its chat by id (one closed, or now of
// another project, drops it), updates the focus mission's gate count and
// posts the notice. True when one was taken.
bool drain_gate_removals(PanelServices& panel, PanelSessions chats);
// What the card asked for: a header click cancels the pending fold, the
// board shows the mission, a gate is removed.
void apply_mission_card_requests(PanelServices& panel, ChatChannel& chat, app::CommandList& commands,
                                 const std::optional<std::filesystem::path>& workspace,
                                 const MissionCardRequests& requests);

// The card's colours: the mission accent, the badge text white in a dark
// theme and black in a light one, the frame's stroke the theme's.
MissionCardColors mission_card_colors(const ui::Visuals& visuals);

// The whole card at the cursor across `width`; the height it took (its
// 4-point gap included), 0 when no card is shown.
float draw_mission_card(MissionViewsHost& panel, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                        float width);

}  // namespace vessarin::agent_panel
