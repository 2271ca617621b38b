// The App's side of the report window and the toasts: what a report takes
// from this program, the window's place among the dialogs, and the toasts'
// place after the warnings.
#include <stdexcept>
#include <system_error>

#include "app_start/vendor_service.hpp"
#include "main/app.hpp"
#include "main/feedback/feedback_window.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app {

void App::open_feedback_window() {
  feedback_.open = true;
  if (!feedback_.git_probe_started) {
    feedback_.git_probe_started = true;
    // The first ask runs git: on the pool, so the send and the diagnostics
    // find the answer kept.
    try {
      BlockingPool::global().post([git = engine_->shared_git_detection()] { (void)git::detect_git(*git); });
    } catch (const std::system_error&) {
      // The send asks again on its own job.
    }
  }
  ctx_.request_repaint("report window opened");
}

FeedbackServices App::feedback_services() const {
  FeedbackServices services;
  services.support_address = std::string(app_start::support_address());
  services.target.account_host = app_start::account_host();
  services.facts.product = kProductName;
  services.facts.version = std::string(kAppVersion);
  services.facts.commit = std::string(app_start::build_commit());
  services.facts.build_date = std::string(app_start::build_date());
  services.facts.os = app_start::build_os();
  if (auto path = settings_file_->path()) services.facts.config_path = path->string();
  services.git = engine_->shared_git_detection();
  services.post = [](std::function<void()> work) { BlockingPool::global().post(std::move(work)); };
  return services;
}

void App::feedback_step(ui::Context& ctx) {
  if (feedback_.open) {
    const FeedbackFrame frame = feedback_window_frame(ctx, feedback_, feedback_services());
    if (frame.capture) request_screenshot(true);
    if (frame.closed && !feedback_.open) shell_.capture_for_report = false;
  }
  // After the window, so a Remove closes the preview in the same frame.
  (void)draw_screenshot_preview(feedback_, ctx);
}

void App::toasts_step(ui::Context& ctx) {
  toast_layout_.achievements = show_achievement_toasts(ctx, achievement_toasts_);
  toast_layout_.screenshot = show_screenshot_toast(ctx, shell_.last_capture, [](const stdfs::path& folder) {
    // Nothing is told when the file manager cannot be started; the toast goes all the same.
    if (auto failed = open_with_system(folder)) std::fprintf(stderr, "[vessarin] %s\n", failed->c_str());
  });
}

}  // namespace vessarin::app
