/*
 * Works out the sizes, fades and texts that the report window, the screenshot preview and the
 * toasts are drawn with. The functions keep no state: sizes come from the screen or picture
 * measurements passed in, fades from a toast's age. The form's height is found first and then fed
 * into the window's size. Only expire_achievement_toasts changes anything, namely the caller's
 * list.
 */
#include "feedback/feedback_state.hpp"

#include <algorithm>
#include <cmath>

#include "tool_cards/tier_badges.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app {

namespace {

// std::clamp hands a NaN back unchanged, so a ratio that is not finite is answered with 1 before
// it gets there.
float feedback_unit_scale(float k) { return std::isfinite(k) ? std::clamp(k, 0.1f, 1.0f) : 1.0f; }

}  // namespace

float feedback_form_height(float screen_height) { return std::min(520.0f, std::max(screen_height - 170.0f, 300.0f)); }

// On a screen 800 high the form gets 520 and the window opens at 632, limited to 784. At 400 high
// the form stays at its floor of 300 and the window opens at 384.
FeedbackWindowSize feedback_window_size(float form_height, float screen_height) {
  FeedbackWindowSize size;
  size.default_height = std::min(form_height + 112.0f, screen_height - 16.0f);
  size.max_height = std::max(screen_height - 16.0f, 400.0f);
  return size;
}

float thumbnail_scale(float width, float height) {
  if (!(width > 0) || !(height > 0)) return 1.0f;
  // A 1920 by 1080 picture gives min(0.094, 0.096), which the lower bound lifts to 0.1, so it is
  // drawn 192 by 108.
  return feedback_unit_scale(std::min(180.0f / width, 104.0f / height));
}

float preview_scale(float available_width, float available_height, float width, float height) {
  if (!(width > 0) || !(height > 0)) return 1.0f;
  return feedback_unit_scale(std::min(std::max(available_width, 0.0f) / width, std::max(available_height, 0.0f) / height));
}

float preview_default_height(float screen_height) { return std::clamp(screen_height - 48.0f, 360.0f, 620.0f); }
float preview_max_width(float screen_width) { return std::max(screen_width - 24.0f, 360.0f); }
float preview_max_height(float screen_height) { return std::max(screen_height - 24.0f, 340.0f); }

std::string attachment_file_name(const stdfs::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || !text::is_valid_utf8(name)) return "vessarin-screenshot.png";
  return name;
}

float achievement_toast_alpha(double age) {
  // Full strength is reached at 0.25 s and held until 4.2 s; at 4.6 s the fade is 0.4 / 0.8 = 0.5.
  const double a = std::min({1.0, 4.0 * age, std::max(0.0, (kAchievementToastSeconds - age) / 0.8)});
  return static_cast<float>(std::max(0.0, a));
}

float achievement_toast_fill_alpha(double age) { return std::max(achievement_toast_alpha(age), 0.05f); }

std::string achievement_icon_glyph(std::string_view name) {
  return widgets::glyph_text(tool_cards::icon_for_key(name));
}

void expire_achievement_toasts(std::vector<AchievementToast>& toasts, double now) {
  std::erase_if(toasts, [&](const AchievementToast& t) { return now - t.shown_at >= kAchievementToastSeconds; });
}

}  // namespace vessarin::app
