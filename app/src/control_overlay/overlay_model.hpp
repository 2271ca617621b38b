// What the computer-control overlay shows, computed without drawing: its
// sizes and first place, the target and agent labels of its header, the
// pulse of its dot, the last desktop actions of the transcript, and the
// overlay's steering of the running chat.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat_parts/chat_channel.hpp"
#include "sessions/transcript.hpp"
#include "ui/context.hpp"
#include "ui/secondary_window.hpp"
#include "widgets/shared_rows.hpp"

namespace vessarin::desktop {
class ControlSession;
}

namespace vessarin::agent_panel {

inline constexpr std::string_view kOverlayId = "vessarin_computer_control_hud";
inline constexpr std::string_view kOverlayTitle = "Vessarin is controlling";
inline constexpr std::string_view kBadgeId = "vessarin_computer_control_cursor";
inline constexpr std::string_view kBadgeTitle = "Vessarin cursor badge";
inline constexpr float kBadgeSide = 36;
inline constexpr int kBadgeOffset = 18;
inline constexpr std::size_t kOverlayLines = 5;
inline constexpr std::size_t kOverlayLineChars = 140;

struct OverlaySize {
  float width = 0, height = 0, min_width = 0, min_height = 0;
  bool operator==(const OverlaySize&) const = default;
};
// 292 x 40 (at least 220 x 36) collapsed, 300 x 216 (at least 260 x 160) expanded.
OverlaySize overlay_size(bool expanded);
// Bottom right of the monitor, 16 from its right and 64 from its bottom edge
// (each at least 16 from its left and top); 1920 x 1080 at the origin when
// the monitor is unknown.
ui::ScreenXY overlay_position(const std::optional<ui::Rect>& monitor, const OverlaySize& size);
// A window resized in place keeps its bottom-right corner.
ui::ScreenXY keep_bottom_right(const ui::Rect& window, const OverlaySize& size);

// The window under control, or "desktop".
std::string overlay_target_label(const desktop::ControlSession& control);
// The agent as the codec names it (upper case, 14 characters); "Agent" when
// that is empty or the dash of no agent.
std::string overlay_name_label(const std::optional<std::string>& display_name);
// Mix of the accent towards white: 0.4 with reduced effects, else
// 0.12 + 0.28 (0.5 + 0.5 sin 2.2 t).
float overlay_pulse(bool reduced_effects, double t);
// Whether the "{name}  {target}" text of `width` points, starting at
// `text_x`, is drawn in a region ending at `region_right`.
bool overlay_label_fits(float region_right, float text_x, float width);

// Reasoning and summaries never show among the desktop actions.
bool overlay_skips(const sessions::TranscriptEntry& entry);
// The last five lines of the transcript, oldest first: operator prompts
// (not the automatic ones), assistant text, tool calls (their one-line
// label) and the other kinds, each the first line that is not blank, cut to
// 137 characters and "..." when longer than 140.
std::vector<widgets::DesktopAction> overlay_action_lines(const std::vector<sessions::TranscriptEntry>& entries);

// Takes the steer field's text (the field is left empty) and, while the
// chat runs and the trimmed text is not empty, hands it to the run and notes
// "Steered: {text}" in the transcript. True when it was sent.
bool submit_overlay_steer(ChatChannel& chat, std::string& field);

}  // namespace vessarin::agent_panel
