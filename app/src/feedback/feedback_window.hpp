// The "Report & feedback" window's side of a report: following the running
// upload (polled each frame while the window is open), the window itself,
// composing and starting the upload when the form asks, and the large
// screenshot preview. Plain functions over FeedbackState so the probe's scene
// drives the same code as the App.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app_start/support_upload.hpp"
#include "app_start/vendor_service.hpp"
#include "feedback/feedback_state.hpp"
#include "git/base/detect.hpp"
#include "ui/context.hpp"

namespace vessarin::app {

inline constexpr std::string_view kFeedbackWindowId = "bug_report_window";
inline constexpr std::string_view kScreenshotPreviewId = "bug_report_screenshot_preview";

// What sending needs from the program.
struct FeedbackServices {
  std::string support_address;
  app_start::SupportUploadTarget target;
  // The build facts for the diagnostics; the Git line is asked on the pool.
  app_start::DiagnosticsFacts facts;
  std::shared_ptr<git::GitDetection> git;
  // Runs the upload off the UI thread (the blocking pool); throws when the
  // work cannot be started.
  std::function<void(std::function<void()>)> post;
};

// The frame's upload result, when a receiver is held: nothing yet (a repaint
// in 0.1 s), gone without answering, an error, or success (the form emptied,
// the window closed).
void poll_support_upload(ui::Context& ctx, FeedbackState& state, std::string_view support_address);
// Composes the report and starts its upload with a fresh channel; a start
// that fails clears `sending` and says so.
void start_support_upload(ui::Context& ctx, FeedbackState& state, const FeedbackServices& services);

struct FeedbackFrame {
  bool capture = false;  // the form asked for a picture for the report
  bool closed = false;   // the window was closed this frame
  std::optional<ui::Rect> thumbnail;
  std::optional<ui::Rect> send_button;
};
// One frame of the window while it is open: poll, draw, close, send.
FeedbackFrame feedback_window_frame(ui::Context& ctx, FeedbackState& state, const FeedbackServices& services);

// The large preview of the attached screenshot while it is open; its
// window's rectangle when it was drawn.
std::optional<ui::Rect> draw_screenshot_preview(FeedbackState& state, ui::Context& ctx);

}  // namespace vessarin::app
