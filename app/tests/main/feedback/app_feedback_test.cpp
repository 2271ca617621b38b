// The report window in the App: opened by its dialog name (and offered to
// the command palette), a capture taken for the report attaches the saved
// file and says so, and the capture's toast shows after the warnings.
#include <gtest/gtest.h>

#include "main/app.hpp"
#include "main/feedback/feedback_feature.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vessarin::app {
namespace {

using testing::HeadlessUi;
using testing::ScopedTempHome;

class AppFeedback : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_.emplace(1280, 1000, testing::vessarin_fonts());
    std::filesystem::create_directories(home_.path() / "proj");
    LaunchArgs args;
    args.args = {(home_.path() / "proj").string()};
    app_ = App::create(ui_->ctx(), args);
    ASSERT_TRUE(app_);
    frame();
  }
  void frame() {
    ui_->frame([&](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    });
  }
  FeedbackFeature& report() { return app_->feature<FeedbackFeature>(); }
  bool drew(const std::string& needle) { return testing::has_text(ui_->texts(), needle); }
  static ui::RgbaImage picture(int w, int h) {
    ui::RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels.assign(static_cast<std::size_t>(w) * h * 4, 90);
    return img;
  }

  ScopedTempHome home_;
  std::optional<HeadlessUi> ui_;
  std::unique_ptr<App> app_;
};

TEST_F(AppFeedback, TheDialogAndItsPaletteCommandAreRegistered) {
  const WindowEntry* dialog = app_->registry().dialog(kFeedbackWindow);
  ASSERT_NE(dialog, nullptr);
  const auto& commands = app_->registry().palette_commands();
  EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const PaletteCommand& c) {
    return c.id == "report-feedback" && c.command == AppCommand{cmd::OpenDialog{std::string(kFeedbackWindow)}};
  }));
  app_->commands().push(cmd::OpenDialog{std::string(kFeedbackWindow)});
  frame();
  frame();
  EXPECT_TRUE(report().feedback().open);
  EXPECT_TRUE(drew("Report & feedback"));
}

TEST_F(AppFeedback, ACaptureForTheReportAttachesTheFileAndShowsTheToast) {
  report().open_feedback_window();
  frame();
  report().request_screenshot(true);
  frame();
  ui_->deliver_screenshot(picture(64, 40));
  frame();
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return !report().capture().in_flight;
  }));
  ASSERT_TRUE(report().capture().last);
  ASSERT_TRUE(report().feedback().attachment);
  EXPECT_EQ(*report().feedback().attachment, report().capture().last->first);
  EXPECT_EQ(report().feedback().attachment->parent_path(), home_.config() / "screenshots");
  EXPECT_EQ(report().feedback().status, "Screenshot attached to this report.");
  EXPECT_FALSE(report().capture().for_report);
  frame();
  EXPECT_TRUE(drew("Screenshot saved"));

  // A plain capture after it leaves the report's attachment alone.
  const stdfs::path attached = *report().feedback().attachment;
  report().request_screenshot();
  frame();
  ui_->deliver_screenshot(picture(64, 40));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return !report().capture().in_flight;
  }));
  EXPECT_EQ(report().feedback().attachment, attached);
}

TEST_F(AppFeedback, TheScreenshotCommandSendsOneCaptureAndItsToastShowsOverTheWindow) {
  (void)ui_->ctx().take_viewport_commands();
  app_->commands().push(cmd::TakeScreenshot{});
  app_->commands().push(cmd::TakeScreenshot{});
  frame();
  EXPECT_FALSE(report().capture().for_report);
  frame();
  EXPECT_EQ(ui_->ctx().take_viewport_commands(), std::vector<ui::ViewportCommand>{ui::ViewportCommand::screenshot()});
  ui_->deliver_screenshot(picture(32, 20));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return !report().capture().in_flight;
  }));
  ASSERT_TRUE(report().capture().last);
  EXPECT_FALSE(report().feedback().attachment);
  frame();
  EXPECT_TRUE(drew("Screenshot saved"));
  EXPECT_TRUE(report().toast_layout().screenshot);
}

}  // namespace
}  // namespace vessarin::app
