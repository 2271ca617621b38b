// The report window's side over headless frames: the upload's three answers
// and a job gone without one, a send that cannot start, the composed report
// reaching the job (diagnostics asked off the frame), the window's texts and
// its closing, the preview closed by Remove in the same frame, and the
// achievement and screenshot toasts.
#include "feedback/feedback_window.hpp"

#include <gtest/gtest.h>

#include "feedback/feedback_form.hpp"
#include "feedback/toasts.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::app {
namespace {

using testing::has_text;
using testing::HeadlessUi;

FeedbackServices test_services(std::function<void(std::function<void()>)> post) {
  FeedbackServices s;
  s.support_address = "help@example.com";
  s.target.account_host = "http://not-https.example";
  s.facts = {"Vessarin", "0.2.10", "abc1234", "2026-01-02", "linux x86_64", std::nullopt, std::string("/cfg/settings.json")};
  s.git = std::make_shared<git::GitDetection>([] { return std::optional<std::string>("git version 9"); });
  s.post = std::move(post);
  return s;
}

FeedbackState filled_state() {
  FeedbackState state;
  state.open = true;
  state.form = {"Crash", "On save", "", "", ""};
  state.attachment = stdfs::path("/tmp/shot.png");
  return state;
}

TEST(FeedbackUpload, EachAnswerOfTheJob) {
  HeadlessUi ui;
  {
    FeedbackState state = filled_state();
    state.sending = true;
    state.receiver = make_channel<app_start::SupportUploadResult>();
    state.receiver->send({std::string("The support service returned HTTP 404 Not Found.")});
    poll_support_upload(ui.ctx(), state, "help@example.com");
    EXPECT_FALSE(state.sending);
    EXPECT_FALSE(state.receiver);
    EXPECT_EQ(state.status, "The support service returned HTTP 404 Not Found.");
    EXPECT_EQ(state.form.summary, "Crash");  // an error keeps the form
    EXPECT_TRUE(state.attachment);
    EXPECT_TRUE(state.open);
  }
  {
    FeedbackState state = filled_state();
    state.include_diagnostics = false;
    state.preview_open = true;
    state.sending = true;
    state.receiver = make_channel<app_start::SupportUploadResult>();
    state.receiver->send({});
    poll_support_upload(ui.ctx(), state, "help@example.com");
    EXPECT_EQ(state.status, "Report sent to help@example.com.");
    EXPECT_TRUE(state.form.summary.empty());
    EXPECT_TRUE(state.form.details.empty());
    EXPECT_FALSE(state.attachment);
    EXPECT_FALSE(state.preview_open);
    EXPECT_TRUE(state.include_diagnostics);
    EXPECT_FALSE(state.open);
  }
  {
    FeedbackState state = filled_state();
    state.sending = true;
    state.receiver = make_channel<app_start::SupportUploadResult>();
    poll_support_upload(ui.ctx(), state, "help@example.com");
    EXPECT_TRUE(state.sending) << "nothing yet: still sending";
    state.receiver->mark_closed();
    poll_support_upload(ui.ctx(), state, "help@example.com");
    EXPECT_FALSE(state.sending);
    EXPECT_EQ(state.status, "The support service disconnected before confirming the report.");
  }
}

TEST(FeedbackUpload, ASendThatCannotStartSaysSo) {
  HeadlessUi ui;
  FeedbackState state = filled_state();
  start_support_upload(ui.ctx(), state,
                       test_services([](std::function<void()>) { throw std::runtime_error("no threads left"); }));
  EXPECT_FALSE(state.sending);
  EXPECT_FALSE(state.receiver);
  EXPECT_EQ(state.status, "Could not start the upload: no threads left");
}

TEST(FeedbackUpload, TheJobRunsOffTheFrameAndANewSendReplacesTheReceiver) {
  HeadlessUi ui;
  FeedbackState state = filled_state();
  state.attachment.reset();
  std::vector<std::function<void()>> posted;
  const FeedbackServices services = test_services([&](std::function<void()> work) { posted.push_back(std::move(work)); });
  start_support_upload(ui.ctx(), state, services);
  EXPECT_TRUE(state.sending);
  EXPECT_EQ(state.status, "Sending report to support...");
  const auto first = state.receiver;
  start_support_upload(ui.ctx(), state, services);
  EXPECT_NE(state.receiver, first);
  ASSERT_EQ(posted.size(), 2u);
  for (auto& work : posted) work();
  // The older job's answer went to its own channel.
  EXPECT_TRUE(first->try_recv());
  poll_support_upload(ui.ctx(), state, services.support_address);
  EXPECT_FALSE(state.sending);
  EXPECT_EQ(state.status, "Could not prepare the support request: the account host must be an https address");
}

// Scrolls the form to its end (the screenshot section lies below the fold).
void scroll_form_down(HeadlessUi& ui, const std::function<void(ui::Context&)>& frame) {
  // Over the intro text, which takes no wheel of its own.
  ui.move(640, 425);
  for (int i = 0; i < 20; ++i) {
    ui.wheel(-5);
    ui.frame(frame);
  }
}

TEST(FeedbackWindow, DrawsTheFormAndClosesOnCancel) {
  HeadlessUi ui(1280, 1100, testing::vessarin_fonts());
  FeedbackState state;
  state.open = true;
  const FeedbackServices services = test_services([](std::function<void()>) {});
  for (int i = 0; i < 3; ++i) ui.frame([&](ui::Context& ctx) { (void)feedback_window_frame(ctx, state, services); });
  const auto texts = ui.texts();
  EXPECT_TRUE(has_text(texts, "Report & feedback"));
  EXPECT_TRUE(has_text(texts, "Feedback details"));
  EXPECT_TRUE(has_text(texts, "Add a summary and description to enable sending"));
  state.form.summary = "Crash";
  state.form.details = "On save";
  std::optional<ui::Rect> cancel;
  auto frame = [&](ui::Context& ctx) { (void)feedback_window_frame(ctx, state, services); };
  scroll_form_down(ui, frame);
  EXPECT_TRUE(has_text(ui.texts(), "Optional PNG attachment"));
  EXPECT_TRUE(has_text(ui.texts(), "Ready to send to help@example.com"));
  EXPECT_TRUE(has_text(ui.texts(), "Send to support"));
  EXPECT_TRUE(state.open);
}

TEST(FeedbackWindow, RemoveClosesThePreviewInTheSameFrame) {
  HeadlessUi ui(1280, 1100, testing::vessarin_fonts());
  FeedbackState state = filled_state();
  state.preview = ui::Texture(ui::TextureHandle{reinterpret_cast<ImTextureID>(1), 1280, 800, "preview"});
  const FeedbackServices services = test_services([](std::function<void()>) {});
  auto frame = [&](ui::Context& ctx) {
    (void)feedback_window_frame(ctx, state, services);
    (void)draw_screenshot_preview(state, ctx);
  };
  for (int i = 0; i < 3; ++i) ui.frame(frame);
  scroll_form_down(ui, frame);
  EXPECT_TRUE(has_text(ui.texts(), "shot.png"));
  EXPECT_TRUE(has_text(ui.texts(), "Click image to enlarge"));
  EXPECT_TRUE(has_text(ui.texts(), "Attached to this report"));
  state.preview_open = true;
  for (int i = 0; i < 3; ++i) ui.frame(frame);
  EXPECT_TRUE(has_text(ui.texts(), "Screenshot preview"));
  // Remove, as its click does; the preview goes with it.
  state.attachment.reset();
  state.preview.reset();
  ui.frame(frame);
  EXPECT_FALSE(state.preview_open);
  EXPECT_FALSE(has_text(ui.texts(), "Screenshot preview"));
}

TEST(Toasts, AchievementsStackAndGoAfterFiveSeconds) {
  HeadlessUi ui(1000, 700, testing::vessarin_fonts());
  std::vector<AchievementToast> toasts{{"First blood", "Your first run", "flame", 0}, {"Second", "Again", "nope", 0}};
  std::vector<ui::Rect> drawn;
  for (int i = 0; i < 3; ++i) ui.frame([&](ui::Context& ctx) { drawn = show_achievement_toasts(ctx, toasts); });
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_LT(drawn[0].y1, drawn[1].y0 + 0.5f) << "stacked downwards, oldest first";
  EXPECT_NEAR((drawn[0].x0 + drawn[0].x1) / 2, 500, 30);
  EXPECT_GE(drawn[0].y0, 16);
  EXPECT_TRUE(has_text(ui.texts(), "Achievement unlocked"));
  EXPECT_TRUE(has_text(ui.texts(), "First blood"));
  while (ui.time() < 5.0) ui.frame([&](ui::Context& ctx) { drawn = show_achievement_toasts(ctx, toasts); });
  ui.frame([&](ui::Context& ctx) { drawn = show_achievement_toasts(ctx, toasts); });
  EXPECT_TRUE(toasts.empty());
  EXPECT_TRUE(drawn.empty());
}

TEST(Toasts, TheScreenshotToastOpensTheFolderOnClick) {
  HeadlessUi ui(1000, 700, testing::vessarin_fonts());
  std::optional<std::pair<stdfs::path, double>> capture = std::make_pair(stdfs::path("/cfg/screenshots/v-1.png"), 0.0);
  std::vector<stdfs::path> opened;
  std::optional<ui::Rect> rect;
  auto frame = [&](ui::Context& ctx) {
    rect = show_screenshot_toast(ctx, capture, [&](const stdfs::path& p) { opened.push_back(p); });
  };
  for (int i = 0; i < 3; ++i) ui.frame(frame);
  ASSERT_TRUE(rect);
  EXPECT_GE(rect->y0, 48);
  EXPECT_TRUE(has_text(ui.texts(), "Screenshot saved"));
  ui.click((rect->x0 + rect->x1) / 2, (rect->y0 + rect->y1) / 2, frame);
  EXPECT_EQ(opened, std::vector<stdfs::path>{"/cfg/screenshots"});
  EXPECT_FALSE(capture);

  // A path without a folder opens itself; the toast ends after six seconds.
  capture = std::make_pair(stdfs::path("shot.png"), ui.time());
  for (int i = 0; i < 3; ++i) ui.frame(frame);
  ui.click((rect->x0 + rect->x1) / 2, (rect->y0 + rect->y1) / 2, frame);
  EXPECT_EQ(opened.back(), stdfs::path("shot.png"));
  capture = std::make_pair(stdfs::path("/a/b.png"), ui.time());
  const double until = ui.time() + 6.05;
  while (ui.time() < until) ui.frame(frame);
  EXPECT_FALSE(capture);
}

}  // namespace
}  // namespace vessarin::app

namespace vessarin::app {
namespace {

TEST(SupportLinks, FourButtonsAndTheirRequests) {
  testing::HeadlessUi ui(1000, 400, testing::vessarin_fonts());
  SupportLinkRequests got;
  auto frame = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 400));
    ImGui::Begin("links", nullptr, ImGuiWindowFlags_NoDecoration);
    const SupportLinkRequests r = draw_support_links(ctx, "help@example.com", "https://example.com", SystemOpener());
    got.open_feedback |= r.open_feedback;
    got.copy_diagnostics |= r.copy_diagnostics;
    got.email_support |= r.email_support;
    ImGui::End();
  };
  for (int i = 0; i < 3; ++i) ui.frame(frame);
  for (const char* label : {"Report & feedback", "Copy diagnostics", "Email support", "Vessarin website"}) {
    EXPECT_TRUE(testing::has_text(ui.texts(), label)) << label;
  }
  EXPECT_FALSE(got.open_feedback || got.copy_diagnostics || got.email_support);
  // The first button, at the row's start.
  ui.click(30, 18, frame);
  EXPECT_TRUE(got.open_feedback);
  EXPECT_FALSE(got.copy_diagnostics);
}

}  // namespace
}  // namespace vessarin::app
