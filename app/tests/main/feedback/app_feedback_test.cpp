// The report window in the App: opened by its dialog name (and offered to
// the command palette), a capture taken for the report attaches the saved
// file and says so, and the capture's toast shows after the warnings.
#include <gtest/gtest.h>

#include "main/app.hpp"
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
  EXPECT_TRUE(app_->feedback().open);
  EXPECT_TRUE(drew("Report & feedback"));
}

TEST_F(AppFeedback, ACaptureForTheReportAttachesTheFileAndShowsTheToast) {
  app_->open_feedback_window();
  frame();
  app_->request_screenshot(true);
  frame();
  ui_->deliver_screenshot(picture(64, 40));
  frame();
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return !app_->shell().capture_in_flight;
  }));
  ASSERT_TRUE(app_->shell().last_capture);
  ASSERT_TRUE(app_->feedback().attachment);
  EXPECT_EQ(*app_->feedback().attachment, app_->shell().last_capture->first);
  EXPECT_EQ(app_->feedback().attachment->parent_path(), home_.config() / "screenshots");
  EXPECT_EQ(app_->feedback().status, "Screenshot attached to this report.");
  EXPECT_FALSE(app_->shell().capture_for_report);
  frame();
  EXPECT_TRUE(drew("Screenshot saved"));

  // A plain capture after it leaves the report's attachment alone.
  const stdfs::path attached = *app_->feedback().attachment;
  app_->request_screenshot();
  frame();
  ui_->deliver_screenshot(picture(64, 40));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return !app_->shell().capture_in_flight;
  }));
  EXPECT_EQ(app_->feedback().attachment, attached);
}

}  // namespace
}  // namespace vessarin::app
