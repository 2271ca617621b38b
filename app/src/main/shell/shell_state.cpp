/*
 * Pure rules of the main window frame: they take widths, views or input and return the result, and
 * only the frame-time queue is changed in place. The agent panel's width runs from ratio to
 * clamped points and back to a ratio after a drag, through the same clamps. Widths that are not
 * finite fall back to fixed values, so they never reach the layout.
 */
#include "main/shell/shell_state.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <mutex>
#include <string_view>
#include <system_error>

#include "editor/base/file_tab.hpp"
#include "platform/process.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"
#include "view_model/markdown_rewrite.hpp"

namespace vessarin::app {

namespace {

// Clamp that yields the lower bound for an inverted range or a NaN value.
float clamp_low(float v, float lo, float hi) {
  if (std::isnan(v)) return lo;
  // The lower bound is applied last and so wins: limits 380 and 340 give 380.
  return std::max(lo, std::min(v, hi));
}

}  // namespace

std::optional<SidebarView> tied_sidebar_view(CentreView view) {
  switch (view) {
    case CentreView::SourceControl:
      return SidebarView::SourceControl;
    case CentreView::Board:
      return SidebarView::Missions;
    case CentreView::MemoryCentre:
      return SidebarView::Memory;
    case CentreView::Skills:
      return SidebarView::Skills;
    case CentreView::Agents:
      return SidebarView::Agents;
    case CentreView::Editor:
    case CentreView::Projects:
      return std::nullopt;
  }
  // Reached only by a value outside the enumerators; with no default case, compilers can warn
  // about a view left out.
  return std::nullopt;
}

SizeRange side_bar_range(float available) {
  if (!std::isfinite(available)) return {120, 120};
  // 1000 points give 120..520, since 640 is capped; 400 points leave 40, which is raised to 120,
  // so the range collapses to 120..120.
  const float max = clamp_low(available - 360, 120, 520);
  return {std::min(120.0f, max), max};
}

SizeRange agent_panel_range(float available) {
  if (!std::isfinite(available)) return {kAgentPanelMinWidth, kAgentPanelMinWidth};
  return {kAgentPanelMinWidth, clamp_low(available - 360, kAgentPanelMinWidth, 1000)};
}

float usable_agent_ratio(float ratio) {
  if (!std::isfinite(ratio)) return kDefaultAgentRatio;
  return clamp_low(ratio, 0.15f, 0.65f);
}

float agent_sizing_width(float available) {
  if (!std::isfinite(available)) return 1200;
  return std::max(available, 1.0f);
}

float agent_panel_desired_width(float ratio, float width) {
  const SizeRange r = agent_panel_range(width);
  // At width 1200 the range is 380..840: ratio 0.38 gives 456, while 0.15 gives 180 and is raised
  // to 380.
  return clamp_low(usable_agent_ratio(ratio) * width, r.min, r.max);
}

bool reset_agent_panel_width(std::optional<float> remembered, std::optional<float> last_width, float width,
                             float desired, bool dragging_now_or_last) {
  if (dragging_now_or_last) return false;
  if (!remembered || !std::isfinite(*remembered)) return true;
  // With no earlier width the window counts as moved, so only the distance from the desired width
  // decides.
  const bool width_moved = !last_width || std::fabs(width - *last_width) > 1.5f;
  return width_moved && std::fabs(*remembered - desired) > 1.5f;
}

std::optional<float> ratio_after_drag(float panel_width, float width, float stored) {
  // A zero width makes the quotient infinite or NaN, which becomes the default ratio.
  const float ratio = usable_agent_ratio(panel_width / width);
  // A stored ratio that is not finite is always replaced.
  if (std::isfinite(stored) && std::fabs(ratio - stored) <= 0.002f) return std::nullopt;
  return ratio;
}

bool geometry_changed(const WindowGeometry& before, const WindowGeometry& now) {
  // A value missing on either side is not a change, so the first known geometry does not trigger
  // settling.
  if (before.inner_rect && now.inner_rect && *before.inner_rect != *now.inner_rect) return true;
  if (before.pixels_per_point && now.pixels_per_point &&
      std::fabs(*before.pixels_per_point - *now.pixels_per_point) > 0.001f) {
    return true;
  }
  return before.focused && now.focused && *before.focused != *now.focused;
}

bool frame_has_input_activity(const ui::FrameInput& input, bool pointer_moved) {
  if (input.any_event() || pointer_moved) return true;
  for (bool down : input.pointer.down) {
    if (down) return true;
  }
  return input.scroll_x != 0 || input.scroll_y != 0;
}

CentreView untie_centre(CentreView centre, SidebarView sidebar) {
  // The source-control diff follows centre_after_sidebar's rule instead.
  if (centre == CentreView::SourceControl) return centre;
  const auto tied = tied_sidebar_view(centre);
  // A Board centre beside the Files side bar becomes the editor; beside Missions it stays, and an
  // untied Projects centre stays beside either.
  return tied && *tied != sidebar ? CentreView::Editor : centre;
}

CentreView centre_after_sidebar(CentreView centre, SidebarView sidebar, bool diff, bool editor) {
  // The diff wins when both requests are set, but only beside its own side bar.
  if (diff && sidebar == SidebarView::SourceControl) {
    centre = CentreView::SourceControl;
  } else if (editor) {
    centre = CentreView::Editor;
  } else if (centre == CentreView::SourceControl && (diff || sidebar != SidebarView::SourceControl)) {
    centre = CentreView::Editor;
  }
  return centre;
}

void push_frame_time(std::deque<float>& times, double seconds) {
  // The negated comparison also rejects NaN, which a plain `seconds <= 0` would let through.
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  times.push_back(static_cast<float>(seconds));
  while (times.size() > kFrameTimesKept) times.pop_front();
}

}  // namespace vessarin::app
