// The report feature's places and commands, the report window's opening and
// what a report takes from this program, the toasts and the diagnostics on
// the clipboard (the captures are screenshots.cpp).
#include "feedback/feedback_feature.hpp"

#include <imgui.h>

#include <cstdio>
#include <system_error>
#include <utility>

#include "app_start/vendor_service.hpp"
#include "brand/brand.hpp"
#include "git/base/detect.hpp"
#include "settings/settings.hpp"
#include "system_open/system_open.hpp"
#include "ui/icons.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app {

FeedbackFeature::FeedbackFeature(ui::Context ctx, std::shared_ptr<git::GitDetection> git,
                                 const settings::SettingsFile& settings_file, SystemOpener opener)
    : ctx_(ctx), git_(std::move(git)), settings_file_(settings_file), opener_(std::move(opener)) {}

void FeedbackFeature::install(FeatureSetup& setup) {
  // First among the dialogs: the report window lies under the settings window.
  setup.places.add_dialog_before(kSettingsWindow, WindowEntry{std::string(kFeedbackWindow), "Report & feedback",
                                      [this] { open_feedback_window(); },
                                      [this] { return feedback_.open || feedback_.preview_open; },
                                      [this](ui::Context& ctx) { draw_report_window(ctx); }});
  setup.places.add(PaletteCommand{"report-feedback", "Report & feedback", ui::code_point(ui::Icon::Bug),
                                  cmd::OpenDialog{std::string(kFeedbackWindow)}, {}});
  setup.places.add_frame_start(FrameStepEntry{"screenshots", [this](ui::Context& ctx) { take_captures(ctx); }});
  setup.places.add_frame_start(FrameStepEntry{"diagnostics", [this](ui::Context&) { take_diagnostics(); }});
  setup.places.add_overlay(FrameStepEntry{"toasts", [this](ui::Context& ctx) { draw_toasts(ctx); }});
  setup.handlers.on<cmd::TakeScreenshot>([this](const cmd::TakeScreenshot& take) {
    request_screenshot(take.for_report);
  });
  setup.handlers.on<cmd::OpenFreshReport>([this](const cmd::OpenFreshReport&) { open_fresh_report(); });
  setup.handlers.on<cmd::CopyDiagnostics>([this](const cmd::CopyDiagnostics&) { copy_diagnostics(); });
}

void FeedbackFeature::open_feedback_window() {
  feedback_.open = true;
  if (!feedback_.git_probe_started) {
    feedback_.git_probe_started = true;
    // The first ask runs git: on the pool, so the send and the diagnostics
    // find the answer kept.
    try {
      BlockingPool::global().post([git = git_] { (void)git::detect_git(*git); });
    } catch (const std::system_error&) {
      // The send asks again on its own job.
    }
  }
  ctx_.request_repaint("report window opened");
}

void FeedbackFeature::open_fresh_report() {
  if (!feedback_.sending) {
    feedback_.form = app_start::SupportForm{};
    feedback_.include_diagnostics = true;
    feedback_.status.reset();
    feedback_.attachment.reset();
    feedback_.preview.reset();
    feedback_.preview_open = false;
    // A picture still being taken for the old form is saved, not attached.
    capture_.for_report = false;
  }
  open_feedback_window();
}

FeedbackServices FeedbackFeature::feedback_services() const {
  FeedbackServices services;
  services.support_address = std::string(app_start::support_address());
  services.target.account_host = app_start::account_host();
  services.facts.product = kProductName;
  services.facts.version = std::string(kAppVersion);
  services.facts.commit = std::string(app_start::build_commit());
  services.facts.build_date = std::string(app_start::build_date());
  services.facts.os = app_start::build_os();
  if (auto path = settings_file_.path()) services.facts.config_path = path->string();
  services.git = git_;
  services.post = [](std::function<void()> work) { BlockingPool::global().post(std::move(work)); };
  return services;
}

void FeedbackFeature::draw_report_window(ui::Context& ctx) {
  if (feedback_.open) {
    const FeedbackFrame frame = feedback_window_frame(ctx, feedback_, feedback_services());
    if (frame.capture) request_screenshot(true);
    if (frame.closed && !feedback_.open) capture_.for_report = false;
  }
  // After the window, so a Remove closes the preview in the same frame.
  (void)draw_screenshot_preview(feedback_, ctx);
}

void FeedbackFeature::draw_toasts(ui::Context& ctx) {
  toast_layout_.achievements = show_achievement_toasts(ctx, achievement_toasts_);
  toast_layout_.screenshot = show_screenshot_toast(ctx, capture_.last, [this](const stdfs::path& folder) {
    // Nothing is told when the file manager cannot be started; the toast goes all the same.
    if (auto failed = opener_.open_with_system(folder)) std::fprintf(stderr, "[vessarin] %s\n", failed->c_str());
  });
}

void FeedbackFeature::copy_diagnostics() {
  FeedbackServices services = feedback_services();
  auto build = [slot = diagnostics_, facts = services.facts, git = services.git, ctx = ctx_]() mutable {
    if (git) facts.git = git::detect_git(*git);
    std::string text = app_start::diagnostics_text(facts);
    {
      std::lock_guard lock(slot->mu);
      slot->text = std::move(text);
    }
    ctx.request_repaint("diagnostics copied");
  };
  try {
    BlockingPool::global().post(std::move(build));
  } catch (const std::system_error&) {
    // No worker to be had: the report goes without its Git line.
    std::lock_guard lock(diagnostics_->mu);
    diagnostics_->text = app_start::diagnostics_text(services.facts);
  }
}

void FeedbackFeature::take_diagnostics() {
  std::optional<std::string> text;
  {
    std::lock_guard lock(diagnostics_->mu);
    text.swap(diagnostics_->text);
  }
  if (text) ImGui::SetClipboardText(text->c_str());
}

}  // namespace vessarin::app
