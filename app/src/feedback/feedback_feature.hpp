// The report window, the on-demand screenshots and the toasts as one window
// feature. It registers the report window among the dialogs (its form, then
// the screenshot preview), the palette's "Report & feedback", the capture at
// the start of the frame (before anything is drawn, so the picture the
// toolkit hands over is taken in at once) and the toasts over everything
// after the modals; it carries out cmd::TakeScreenshot, cmd::OpenFreshReport
// and cmd::CopyDiagnostics.
//
// A capture: the frame after the ask sends the toolkit's screenshot command,
// and the frame that carries the picture hands it to a job on the blocking
// pool, which saves it as a PNG in the "screenshots" folder beside the
// settings (a large picture takes longer to encode than a frame lasts). Two
// captures in one second keep both files ("-2", "-3"): the next capture
// starts only once the last file is written. A capture for the report is
// attached to its form with a preview texture.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "feedback/feedback_state.hpp"
#include "feedback/feedback_window.hpp"
#include "feedback/toasts.hpp"
#include "system_open/system_open.hpp"
#include "ui/image.hpp"
#include "window_api/feature.hpp"

namespace vessarin::git {
class GitDetection;
}
namespace vessarin::settings {
class SettingsFile;
}

namespace vessarin::app {

// A screenshot being written off the UI thread (a 4K PNG takes far longer
// than a frame): the writer fills it and asks for a repaint.
struct CaptureJob {
  std::mutex mu;
  bool done = false;
  stdfs::path file;
  std::optional<std::string> error;
  // The picture itself, kept when it is for the report: its preview texture
  // is made from it on the UI thread once the file is written.
  std::shared_ptr<const ui::RgbaImage> picture;
};

// Where the on-demand captures stand.
struct ScreenshotCapture {
  bool requested = false;   // asked for: the next frame sends the command
  bool in_flight = false;   // sent, or its picture is being written
  bool for_report = false;  // the picture goes to the report's form
  // The last saved file and the toolkit time it was saved at (the toast's).
  std::optional<std::pair<stdfs::path, double>> last;
  std::optional<std::string> error;
  std::shared_ptr<CaptureJob> job;  // the picture being written
};

class FeedbackFeature final : public Feature {
 public:
  // `git` answers the diagnostics' Git line; the screenshots folder and the
  // diagnostics' configuration path come from `settings_file`, which
  // outlives the feature; `opener` shows a screenshot's folder.
  FeedbackFeature(ui::Context ctx, std::shared_ptr<git::GitDetection> git, const settings::SettingsFile& settings_file,
                  SystemOpener opener);
  std::string_view name() const override { return "report"; }
  void install(FeatureSetup& setup) override;
  // The attached picture's preview texture.
  void release_gpu() override { feedback_.preview.reset(); }

  // The report window's state (its form, attachment, status and upload) and
  // opening it (the Git line of its diagnostics is asked on the pool now, so
  // a later ask finds it).
  FeedbackState& feedback() { return feedback_; }
  const FeedbackState& feedback() const { return feedback_; }
  void open_feedback_window();
  // The same with the form emptied (Help's "Report & feedback"), unless a
  // send is running.
  void open_fresh_report();
  // What sending a report takes from this program: the support address, the
  // service, the build facts and the blocking pool.
  FeedbackServices feedback_services() const;
  // Asks for an on-demand screenshot; the next frame sends the command.
  void request_screenshot(bool for_report = false);
  const ScreenshotCapture& capture() const { return capture_; }
  // The achievements being announced, oldest first (appended with the
  // toolkit time of the frame that adds each), and what the toasts drew.
  std::vector<AchievementToast>& achievement_toasts() { return achievement_toasts_; }
  const ToastLayout& toast_layout() const { return toast_layout_; }

 private:
  // The report window and, after it, the screenshot preview (so a Remove
  // closes the preview in the same frame).
  void draw_report_window(ui::Context& ctx);
  // Takes a written (or failed) picture in, hands a delivered one to its
  // writer, and sends the command of a capture asked for.
  void take_captures(ui::Context& ctx);
  // A picture taken for the report: attached, with its preview texture.
  void attach_to_report(ui::Context& ctx, const stdfs::path& file, const ui::RgbaImage* picture);
  void fail_capture(std::string text);
  void draw_toasts(ui::Context& ctx);
  // The diagnostics report on the toolkit's clipboard: built on the
  // blocking pool (its Git line may run git), put there by the next frame
  // after (`take_diagnostics`).
  void copy_diagnostics();
  void take_diagnostics();

  struct DiagnosticsSlot {
    std::mutex mu;
    std::optional<std::string> text;
  };

  ui::Context ctx_;
  std::shared_ptr<git::GitDetection> git_;
  const settings::SettingsFile& settings_file_;
  const SystemOpener opener_;
  FeedbackState feedback_;
  ScreenshotCapture capture_;
  std::vector<AchievementToast> achievement_toasts_;
  ToastLayout toast_layout_;
  std::shared_ptr<DiagnosticsSlot> diagnostics_ = std::make_shared<DiagnosticsSlot>();
};

}  // namespace vessarin::app
