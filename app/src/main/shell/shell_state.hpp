// The main window frame's own state and the rules it lays the window out by:
// which side-bar and centre views are selected, the region sizes (side bar,
// agent panel and its width ratio), settling after a resize or scroll, the
// input activity that holds background work back, and the rules the centre view
// follows the side bar by.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The main window frame: `App::ui` (`app/src/main/app_frame.cpp`) lays the regions out in their fixed order and
// sizes (`title_strip` 36, `status_bar` 26, `activity_bar` 46, `side_bar` 300 in `side_bar_range`, `agent_panel` by
// `agent_panel_ratio` in `agent_panel_range`, `agent_strip` 30, the centre), reads the global shortcuts, settles,
// raises the input gate and places the eight `win_resize` edge zones (the frameless window's only resize handles:
// `ViewportCommand::begin_resize`). Its state is `ShellState`, and its rules stand alone in
// `app/src/main/shell/shell_state.hpp`. What features ask of the window is an `app::AppCommand` pushed on the App's
// `CommandList` (`app/src/window_api/app_command.hpp`), carried out at the frame's drain points by its one
// handler (the App's in `app/src/main/app_commands.cpp`, a feature's in its own folder); a command nobody handles
// cannot be pushed. What fills each place (centre and side-bar views, detail windows, dialogs, modals,
// dockables, status-bar items, palette commands) is an entry of the App's `app::Registry`
// (`app/src/window_api/registry.hpp`), registered by the App (`app/src/main/app_registry.cpp`) and by each
// feature (`app/src/main/features.cpp` lists them); a place with no entry draws nothing and the activity bar
// offers no button for it. `app/ARCHITECTURE.md` has the
// frame's order and the recipes. With no project open the centre is the welcome screen
// (`agent_panel/parts/welcome_screen.hpp`), which pushes its choices as commands.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "settings/settings.hpp"
#include "util/notice_sink.hpp"
#include "ui/context.hpp"
#include "ui/image.hpp"
#include "ui/input.hpp"
#include "window_api/view_ids.hpp"

namespace vessarin::agent_panel {
class PortraitLoad;
}

namespace vessarin::app {

namespace stdfs = std::filesystem;

// The side-bar view a centre view belongs to; none for the editor and the
// projects view, which stay whatever the side bar shows.
std::optional<SidebarView> tied_sidebar_view(CentreView view);

// ---- region sizes (points) ----
inline constexpr float kTitleStripHeight = 36;
inline constexpr float kTitleStripMargin = 4;
inline constexpr float kStatusBarHeight = 26;
inline constexpr float kActivityBarWidth = 46;
inline constexpr float kSideBarDefaultWidth = 300;
inline constexpr float kAgentStripWidth = 30;
inline constexpr float kAgentPanelMinWidth = 380;
inline constexpr float kEdgeZoneDepth = 6;
inline constexpr float kDefaultAgentRatio = 0.38f;

struct SizeRange {
  float min = 0;
  float max = 0;
  bool operator==(const SizeRange&) const = default;
};

// The side bar's range for `available` points: max = clamp(available − 360,
// 120, 520), min = min(120, max). A width that is not a number gives 120..120.
SizeRange side_bar_range(float available);
// The agent panel's range: 380 .. clamp(available − 360, 380, 1000).
SizeRange agent_panel_range(float available);
// The stored ratio clamped to 0.15..0.65; 0.38 when not finite.
float usable_agent_ratio(float ratio);
// The available width as the agent sizing reads it: at least 1, 1200 when
// not finite.
float agent_sizing_width(float available);
// The agent panel's width for `ratio` of `width`, inside its range.
float agent_panel_desired_width(float ratio, float width);

// Whether the agent panel's remembered width is replaced by the ratio width
// this frame: never while its edge is (or was last frame) dragged; when there
// is none yet; or when the window width moved by more than 1.5 points and the
// remembered width is more than 1.5 points off.
bool reset_agent_panel_width(std::optional<float> remembered, std::optional<float> last_width, float width,
                             float desired, bool dragging_now_or_last);
// After a drag ends: the new ratio (panel width / window width, clamped as
// usable_agent_ratio) when it differs from `stored` by more than 0.002.
std::optional<float> ratio_after_drag(float panel_width, float width, float stored);

// ---- settling ----
struct WindowGeometry {
  std::optional<ui::Rect> inner_rect;
  std::optional<float> pixels_per_point;
  std::optional<bool> focused;
};
// Both known and different (pixels per point: by more than 0.001).
bool geometry_changed(const WindowGeometry& before, const WindowGeometry& now);

inline constexpr double kSettleAfterGeometry = 0.35;
inline constexpr double kSettleAfterScroll = 0.2;
inline constexpr int kScrollRepaintMs = 220;

// ---- input activity ----
// The frame had input: any event (keys and typed text included), a pointer
// move, a held button or a scroll.
bool frame_has_input_activity(const ui::FrameInput& input, bool pointer_moved);

// ---- the centre and the side bar ----
// The centre after a request to show the source-control diff (`diff`) or the
// editor (`editor`): the diff shows only beside the source-control side bar,
// and the diff view goes back to the editor once that side bar is gone.
CentreView centre_after_sidebar(CentreView centre, SidebarView sidebar, bool diff, bool editor);
// The tied-view rule alone: a tied centre whose side-bar view is not shown
// falls back to the editor.
CentreView untie_centre(CentreView centre, SidebarView sidebar);

// One button of the activity bar: the registered view it opens.
struct ActivityButton {
  std::optional<CentreView> centre;
  std::optional<SidebarView> side_bar;
  std::string title;
  ui::Rect rect;
};

// The state of the frame, kept on the App.
struct ShellState {
  SidebarView sidebar_view = SidebarView::SourceControl;
  CentreView centre_view = CentreView::Editor;
  bool sidebar_visible = true;
  std::deque<float> frame_times;  // at most 120
  double settle_until = 0;
  // A drag or double-click on the title bar already acted while the button is held.
  bool title_drag_started = false;
  // The switcher popup was open last frame; a press on the pill then closes
  // it (the toolkit closes it on the press) and its click must not reopen it.
  bool switcher_popup_was_open = false;
  bool switcher_press_closed = false;
  std::optional<WindowGeometry> last_geometry;
  std::optional<float> last_window_width;
  bool agent_panel_dragging = false;
  bool hud_expanded = false, hud_shown = false, hud_first_show = false, hud_position_set = false;
  std::optional<bool> hud_last_expanded;
  // Where the in-window cursor badge was drawn last (main-window points): it
  // stays there while the pointer is outside the window.
  std::optional<std::pair<float, float>> hud_badge_at;
  // The overlay's steer box text.
  std::string hud_steer_text;
  // The codec's portraits, read on the blocking pool from the first frame.
  std::shared_ptr<agent_panel::PortraitLoad> portrait_load;
  bool settling = false;  // this frame
  // The time the UI pass took to build this frame, milliseconds.
  double ui_build_ms = 0;
  // The agent strip's button was clicked this frame.
  bool strip_clicked = false;
  // The agent panel's pass of this frame started a run (the run-start tones
  // of the codec play for it once the codec joins).
  bool agent_run_started = false;
  // The last "Could not open" text of a file the window was asked to open
  // (the file tree shows it under its header).
  std::optional<std::string> file_open_error;
  // The activity bar's buttons of the last frame, top to bottom (tours
  // anchor on them).
  std::vector<ActivityButton> activity_buttons;
  // The activity bar's foot buttons this frame: the settings gear and the
  // feedback bubble.
  ui::Rect activity_gear, activity_feedback;
  // Memories the automatic maintenance left for review; cleared when the
  // Memory view is chosen.
  std::uint64_t memory_to_tidy = 0;
  // The activity bar's profile button this frame (the agent side's popups
  // anchor on its corner).
  ui::Rect activity_profile;
};

inline constexpr std::size_t kFrameTimesKept = 120;
// Appends a positive, finite duration and keeps the last 120.
void push_frame_time(std::deque<float>& times, double seconds);

}  // namespace vessarin::app
