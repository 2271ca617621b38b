// The mission card above the transcript: while the shown chat works on a
// mission whose claim it holds and that has a checklist, the card shows the
// todos, the mission's verification gates and, once done, its evidence. The
// host works out the card's data each frame (todos from the focus record,
// else the quest store read at most every 0.75 s), opens the card when the
// status or the checklist changes and folds it 4 s later unless the
// operator clicked its header, and carries out what the card asked for:
// acknowledge, show the mission on the board, remove a gate. Removing a
// gate is one read-modify-write of the focus mission (its exact id) under
// the brain write lock; every failure is a transcript notice and leaves the
// quest file untouched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/events.hpp"
#include "chat_parts/chat_channel.hpp"
#include "chat_parts/panel_services.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::app {
class CommandList;
}

namespace vessarin::agent_panel {

class AgentPanel;

inline constexpr double kMissionTodoCacheSeconds = 0.75;
inline constexpr double kMissionCardFoldSeconds = 4.0;
inline constexpr double kMissionCardRepaintSeconds = 0.25;
inline constexpr ui::Color32 kMissionCardAccent = ui::Color32::rgba(57, 217, 138, 255);

// One mission event that carries evidence: its summary and evidence lines,
// trimmed, blank lines dropped.
struct MissionEvidenceGroup {
  std::string summary;
  std::vector<std::string> lines;
  bool operator==(const MissionEvidenceGroup&) const = default;
};
struct MissionCompletionSummary {
  std::optional<std::string> completed_at;
  std::vector<std::string> acceptance;
  std::vector<MissionEvidenceGroup> evidence;
  bool operator==(const MissionCompletionSummary&) const = default;
};

// What the card body draws this frame.
struct MissionCardData {
  std::string mission_id;
  std::string title;
  std::string status;
  bool done = false;
  std::vector<agent::TodoEntry> todos;
  std::size_t done_count = 0;
  std::vector<std::string> gates;
  std::optional<MissionCompletionSummary> summary;
};

// What the operator did with the card this frame.
struct MissionCardOutcomes {
  bool acknowledge = false;
  bool show_on_board = false;
  std::optional<std::string> remove_gate;
};

// The todos the card shows (steps of the host: the record's own, else the
// cached quest store read).
std::vector<agent::TodoEntry> mission_card_todos(PanelServices& panel, ChatChannel& chat,
                                                 const std::optional<std::filesystem::path>& workspace, double now);
// The card's data, or none when no card is shown this frame (no focus, no
// todos, or this chat's claim not seen).
std::optional<MissionCardData> prepare_mission_card(PanelServices& panel, ChatChannel& chat,
                                                    const std::optional<std::filesystem::path>& workspace, double now);
// The fingerprint of a status and checklist (SipHash-1-3, 0xFF between
// the parts).
std::uint64_t mission_card_fingerprint(std::string_view status, const std::vector<agent::TodoEntry>& todos);
// Opens the card on a change of the fingerprint and folds it once the
// pending fold is due. `open` is the card's state, changed in place; true
// while a fold is pending (the caller repaints).
bool advance_mission_card(ChatChannel& chat, const MissionCardData& data, double now, bool& open);

// Removes every "command" step equal to the trimmed gate from the focus
// mission, with the notices the operator reads.
void remove_mission_gate(PanelServices& panel, ChatChannel& chat, const std::optional<std::filesystem::path>& workspace,
                         std::string_view gate);
void apply_mission_card_outcomes(PanelServices& panel, ChatChannel& chat, app::CommandList& commands,
                                 const std::optional<std::filesystem::path>& workspace,
                                 const MissionCardOutcomes& outcomes);

// The card body: header (a click flips `open`), todos, gates, summary,
// "Show on board".
void draw_mission_card_body(ui::Context& ctx, const MissionCardData& data, bool& open, MissionCardOutcomes& out);

// The whole card at the cursor across `width`; the height it took (its
// 4-point gap included), 0 when no card is shown.
float draw_mission_card(AgentPanel& panel, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                        float width);

}  // namespace vessarin::agent_panel
