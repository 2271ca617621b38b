// The report window's state on its feature (the form's texts, the attachment and
// its preview, the status line, the upload in flight) and the toasts'
// (achievements announced, the screenshot toast reads the capture), with the
// sizes and fades they are drawn by, as plain functions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_start/support_upload.hpp"
#include "ui/texture.hpp"

namespace vessarin::app {

namespace stdfs = std::filesystem;

struct FeedbackState {
  bool open = false;
  app_start::SupportForm form;
  bool include_diagnostics = true;
  std::optional<std::string> status;
  bool sending = false;
  // The receiving end of the running upload's channel; a new send replaces it.
  app_start::SupportResultChannel receiver;
  // The attached screenshot, its texture, and whether its large preview shows.
  std::optional<stdfs::path> attachment;
  std::optional<ui::Texture> preview;
  bool preview_open = false;
  // The Git probe for the diagnostics was started (once, off the frame).
  bool git_probe_started = false;
};

// One achievement announced near the top of the window.
struct AchievementToast {
  std::string title;
  std::string description;
  std::string icon;
  double shown_at = 0;  // the toolkit time of the frame that added it
};

// ---- sizes ----
// The form's maximum height on a screen `screen_height` points high:
// min(520, max(screen − 170, 300)).
float feedback_form_height(float screen_height);
struct FeedbackWindowSize {
  float default_width = 600;
  float default_height = 0;  // min(form + 112, screen − 16)
  float max_width = 640;
  float max_height = 0;  // max(screen − 16, 400)
};
FeedbackWindowSize feedback_window_size(float form_height, float screen_height);
// The thumbnail's scale: min(180 / w, 104 / h) held to 0.1 .. 1.
float thumbnail_scale(float width, float height);
// The preview's scale in the space it is given: min(aw / w, ah / h) held to 0.1 .. 1.
float preview_scale(float available_width, float available_height, float width, float height);
// The preview window's default height and its limits.
float preview_default_height(float screen_height);  // clamp(screen − 48, 360, 620)
float preview_max_width(float screen_width);        // max(screen − 24, 360)
float preview_max_height(float screen_height);      // max(screen − 24, 340)
// The attachment's file name: its last component, "vessarin-screenshot.png"
// when it has none or it is not valid text.
std::string attachment_file_name(const stdfs::path& path);

// ---- toasts ----
inline constexpr double kAchievementToastSeconds = 5.0;
inline constexpr double kScreenshotToastSeconds = 6.0;
// The fade of an achievement toast `age` seconds old:
// min(1, 4 age, max(0, (5 − age) / 0.8)), never below 0.
float achievement_toast_alpha(double age);
// The fill's fade: the toast's, never below 0.05 while shown.
float achievement_toast_fill_alpha(double age);
// The icon font's glyph for an achievement's icon name, as UTF-8; U+E67E for
// any name not known.
std::string achievement_icon_glyph(std::string_view name);
// Drops the toasts `now` has reached the end of, keeping the others' order.
void expire_achievement_toasts(std::vector<AchievementToast>& toasts, double now);

}  // namespace vessarin::app
