// The short notices near the top centre of the window: the achievements the
// logic pass announced (fading in, five seconds in all, stacked oldest
// first) and the saved-screenshot toast (six seconds; a click opens the
// folder the picture was saved in).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "feedback/feedback_state.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/visuals.hpp"

namespace vessarin::app {

inline constexpr ui::Color32 kAchievementGold = ui::Color32::rgb(0xe6, 0xc0, 0x4a);

// What the achievement toasts drew in the last frame (the probe prints it).
struct ToastLayout {
  std::vector<ui::Rect> achievements;
  std::optional<ui::Rect> screenshot;
};

// One toast's glyph at 24 points in `color` faded by `alpha`, then its body
// ("Achievement unlocked" and the title in the same fade, the description in
// the weak text colour).
void draw_toast_glyph(const ui::Visuals& visuals, const std::string& glyph, ui::Color32 color, float alpha,
                      const AchievementToast& toast);
// One toast inside the toasts' area: its frame, and `draw_toast_glyph` in a
// scope of its own. Returns the frame's rectangle.
ui::Rect draw_toast_scope(const ui::Visuals& visuals, std::string glyph, ui::Color32 color, float alpha,
                          float fill_alpha, const AchievementToast& toast);

// Removes the expired toasts and draws the others; repaints every frame
// while any is shown.
std::vector<ui::Rect> show_achievement_toasts(ui::Context& ctx, std::vector<AchievementToast>& toasts);
// The screenshot toast while `last_capture` is younger than six seconds; a
// click hands the capture's folder (the path itself without one) to `open`
// and clears it.
std::optional<ui::Rect> show_screenshot_toast(ui::Context& ctx, std::optional<std::pair<stdfs::path, double>>& last_capture,
                                              const std::function<void(const stdfs::path&)>& open);

}  // namespace vessarin::app
