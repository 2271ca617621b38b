/*
 * Runs the report window frame by frame and carries a report from the form to a worker and its
 * answer back. feedback_window_frame polls first, then draws, then acts on what the form asked
 * for. start_support_upload puts a channel's receiving end into FeedbackState and gives the
 * sending end to the posted work; poll_support_upload reads that channel in later frames without
 * blocking. The screenshot preview is a separate window that shares only the state's texture and
 * its open flag.
 */
#include "feedback/feedback_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <exception>

#include "feedback/feedback_form.hpp"
#include "ui/icons.hpp"
#include "ui/modal_chrome.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app {

// A held receiver means an upload is unanswered. Each final outcome drops it and clears `sending`
// together, so the form can send again; an open channel with no answer changes nothing but the
// next repaint.
void poll_support_upload(ui::Context& ctx, FeedbackState& state, std::string_view support_address) {
  if (!state.receiver) return;
  std::optional<app_start::SupportUploadResult> answer = state.receiver->try_recv();
  if (!answer) {
    if (!state.receiver->is_closed()) {
      ctx.request_repaint_after(std::chrono::milliseconds(100), "support upload");
      return;
    }
    state.receiver.reset();
    state.sending = false;
    state.status = "The support service disconnected before confirming the report.";
    return;
  }
  state.receiver.reset();
  state.sending = false;
  // An error returns before the form is emptied, so the user's texts and attachment remain for
  // another try.
  if (answer->error) {
    state.status = *answer->error;
    return;
  }
  state.form = {};
  state.attachment.reset();
  state.preview.reset();
  state.preview_open = false;
  state.include_diagnostics = true;
  state.status = "Report sent to " + std::string(support_address) + ".";
  state.open = false;
  ctx.request_repaint("report sent");
}

// Expects that no upload is running, since the new channel replaces the held receiver;
// feedback_window_frame checks feedback_can_send before calling.
void start_support_upload(ui::Context& ctx, FeedbackState& state, const FeedbackServices& services) {
  auto channel = make_channel<app_start::SupportUploadResult>();
  channel->set_waker([ctx] { ctx.request_repaint("support upload answered"); });
  state.sending = true;
  state.receiver = channel;
  state.status = "Sending report to support...";
  // Shared because std::function needs a copyable callable, and the work is posted as one.
  auto sender = std::make_shared<app_start::SupportResultSender>(channel);
  // The work takes its own copies of the form and the services' values, so edits made while it
  // runs do not reach the report being sent.
  auto work = [form = state.form, diagnostics = state.include_diagnostics, attachment = state.attachment,
               facts = services.facts, git = services.git, target = services.target, sender]() mutable {
    // The Git line is asked here, never in a frame: the first ask runs git.
    std::optional<std::string> diagnostics_text;
    if (diagnostics) {
      if (git) facts.git = git::detect_git(*git);
      diagnostics_text = app_start::diagnostics_text(facts);
    }
    app_start::SupportUploadJob job = app_start::make_support_upload_job(
        form, app_start::support_report_text(form, diagnostics_text), std::move(attachment), diagnostics);
    job.sender = std::move(sender);
    app_start::run_support_upload(std::move(job), target);
  };
  // Leaves the work as the only holder of the sender. A reference kept here would outlive a worker
  // that ended without answering.
  sender.reset();
  try {
    if (!services.post) throw std::runtime_error("no worker to run it");
    services.post(std::move(work));
  } catch (const std::exception& e) {
    // No worker will answer now, so the receiver goes too; otherwise later frames would poll for a
    // result that cannot come.
    state.receiver.reset();
    state.sending = false;
    state.status = "Could not start the upload: " + std::string(e.what());
  }
  ctx.request_repaint("report sending");
}

FeedbackFrame feedback_window_frame(ui::Context& ctx, FeedbackState& state, const FeedbackServices& services) {
  FeedbackFrame out;
  if (!state.open) return out;
  poll_support_upload(ctx, state, services.support_address);
  // A successful answer closes the window inside the poll. The caller is told so, and the emptied
  // form is not drawn for one more frame.
  if (!state.open) {
    out.closed = true;
    return out;
  }
  const float screen_height = ImGui::GetMainViewport()->Size.y;
  const float form_height = feedback_form_height(screen_height);
  const FeedbackWindowSize size = feedback_window_size(form_height, screen_height);
  ui::FloatingWindowOptions options;
  options.default_width = size.default_width;
  options.min_width = size.default_width;
  options.max_width = size.max_width;
  options.max_height = size.max_height;
  options.resizable = false;
  FeedbackFormRequests requests;
  const std::string title = ui::icon_text(ui::Icon::Bug) + "  Report & feedback";
  (void)ui::floating_window(ctx, kFeedbackWindowId, title, state.open, options, [&] {
    draw_feedback_form(ctx, state, form_height, services.support_address, requests);
  });
  out.capture = requests.capture;
  out.thumbnail = requests.thumbnail;
  out.send_button = requests.send_button;
  // `open` is cleared by the window itself and `close` is set by the form; both end here, ahead of
  // the send test, so closing wins when both come in one frame.
  if (!state.open || requests.close) {
    state.open = false;
    out.closed = true;
    // Drops what is remembered under the window's position key, so the next opening does not start
    // from it.
    ctx.memory().remove(ui::modal_pos_key(kFeedbackWindowId));
    ctx.request_repaint("report window closed");
    return out;
  }
  if (requests.send && feedback_can_send(state)) start_support_upload(ctx, state, services);
  return out;
}

std::optional<ui::Rect> draw_screenshot_preview(FeedbackState& state, ui::Context& ctx) {
  if (!state.preview_open) return std::nullopt;
  // Without a texture there is nothing to show, so the flag is cleared rather than left to open
  // the window once a later picture arrives.
  if (!state.preview) {
    state.preview_open = false;
    return std::nullopt;
  }
  const ImVec2 screen = ImGui::GetMainViewport()->Size;
  ui::FloatingWindowOptions options;
  options.default_width = 760;
  options.max_width = preview_max_width(screen.x);
  options.max_height = preview_max_height(screen.y);
  options.resizable = false;
  const std::string title = ui::icon_text(ui::Icon::Camera) + "  Screenshot preview";
  const ui::TextureHandle& image = state.preview->handle();
  const ui::Rect window = ui::floating_window(ctx, kScreenshotPreviewId, title, state.preview_open, options, [&] {
    // The body below the strip: the default height less the strip's.
    const float body_height =
        std::min(preview_default_height(screen.y), options.max_height) - (ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y);
    const float body_width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // With 740 by 520 free, a 600 by 1200 picture gets min(1.23, 0.433) = 0.433 and is drawn 260
    // by 520. The scroll area matters when the scale is held at 0.1 and the picture is still
    // larger than the space.
    const float k = preview_scale(body_width, std::max(body_height, 1.0f), static_cast<float>(image.width),
                                  static_cast<float>(image.height));
    ui::ScrollAreaOptions scroll;
    scroll.width = body_width;
    scroll.height = std::max(body_height, 1.0f);
    (void)ui::scroll_area(ctx, "bug_report_screenshot_preview_scroll", scroll, [&] {
      const float w = image.width * k;
      // Centres a picture narrower than the area: 260 wide in 740 leaves 240 on the left. A wider
      // one starts at the edge instead of at a negative offset.
      const float inset = std::max((ImGui::GetContentRegionAvail().x - w) * 0.5f, 0.0f);
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + inset);
      ImGui::Image(image.id, ImVec2(w, image.height * k));
    });
  });
  if (!state.preview_open) ctx.request_repaint("screenshot preview closed");
  return window;
}

}  // namespace vessarin::app
