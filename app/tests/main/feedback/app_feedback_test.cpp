// The report window in the App: opened by its dialog name (and offered to
// the command palette), a capture taken for the report attaches the saved
// file and says so, the capture's toast shows after the warnings, and Help's
// "Report & feedback" opens an empty form where the palette's keeps it.
#include <gtest/gtest.h>

#include "main/app.hpp"
#include "feedback/feedback_feature.hpp"
#include "settings_window/settings_pages_feature.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vessarin::app {
namespace {

using testing::HeadlessUi;
using testing::ScopedTempHome;

// Each test here drives a whole App through headless frames in a temporary home. A test changes
// state directly or pushes commands, runs frames so that the App can act on them, then reads the
// report feature's state or the drawn texts.
class AppFeedback : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_.emplace(1280, 1000, testing::vessarin_fonts());
    // The project folder has to exist before the App is created with it as its argument.
    std::filesystem::create_directories(home_.path() / "proj");
    LaunchArgs args;
    args.args = {(home_.path() / "proj").string()};
    app_ = App::create(ui_->ctx(), args);
    ASSERT_TRUE(app_);
    frame();
  }
  // The logic pass comes before the drawing pass, as one frame of the App. The closure reads app_
  // when it is called, and the same callable serves plain frames and click_word.
  std::function<void(ui::Context&)> draw() {
    return [this](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    };
  }
  void frame() { ui_->frame(draw()); }
  // What Help's "Report & feedback" pushes.
  void help_report() {
    // The commands come from help_actions rather than being written out here, so the tests also
    // cover how the page's request is turned into commands.
    settings_pages::HelpPageRequests asked;
    asked.open_feedback = true;
    for (AppCommand& c : help_actions(asked, "").commands) app_->commands().push(std::move(c));
    frame();
    frame();
  }
  void palette_report() {
    app_->commands().push(cmd::OpenDialog{std::string(kFeedbackWindow)});
    frame();
    frame();
  }
  // Only the open flag changes, so whatever a later opening finds in the form is due to the way it
  // was opened and not to the closing.
  void close_report() {
    report().feedback().open = false;
    frame();
  }
  FeedbackFeature& report() { return app_->feature<FeedbackFeature>(); }
  bool drew(const std::string& needle) { return testing::has_text(ui_->texts(), needle); }
  static ui::RgbaImage picture(int w, int h) {
    ui::RgbaImage img;
    img.width = w;
    img.height = h;
    // Four bytes a pixel, all 90, alpha included. The cast comes first so that the product is
    // computed in size_t: 64 x 40 gives 10,240 bytes.
    img.pixels.assign(static_cast<std::size_t>(w) * h * 4, 90);
    return img;
  }

  // Members are destroyed in reverse order: the App goes before the UI whose context it was
  // created with, and the home folder goes last.
  ScopedTempHome home_;
  std::optional<HeadlessUi> ui_;
  std::unique_ptr<App> app_;
};

TEST_F(AppFeedback, TheDialogAndItsPaletteCommandAreRegistered) {
  const WindowEntry* dialog = app_->registry().dialog(kFeedbackWindow);
  ASSERT_NE(dialog, nullptr);
  const auto& commands = app_->registry().palette_commands();
  // The whole command is compared as well as the id, so an entry with the right id that opens
  // another dialog fails.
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
  // The argument marks the capture as one for the report. The frame after it lets the App ask for
  // the picture before the test hands one over.
  report().request_screenshot(true);
  frame();
  ui_->deliver_screenshot(picture(64, 40));
  frame();
  // Every try runs a frame, because the App needs further passes to finish the capture; waiting
  // without them would leave it in flight.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return !report().capture().in_flight;
  }));
  ASSERT_TRUE(report().capture().last);
  ASSERT_TRUE(report().feedback().attachment);
  // The attachment is the path of the saved file itself, not a second copy of the picture.
  EXPECT_EQ(*report().feedback().attachment, report().capture().last->first);
  EXPECT_EQ(report().feedback().attachment->parent_path(), home_.config() / "screenshots");
  EXPECT_EQ(report().feedback().status, "Screenshot attached to this report.");
  // The mark is gone once the capture is done, so it cannot carry over to the next one.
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
  // Two requests fall into the same frame, yet the exact comparison below allows a single
  // screenshot command. Commands left from earlier frames were drained first, so they cannot
  // disturb it.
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
  // The picture was saved, but this command's capture is not for the report, so nothing is
  // attached.
  EXPECT_FALSE(report().feedback().attachment);
  frame();
  EXPECT_TRUE(drew("Screenshot saved"));
  EXPECT_TRUE(report().toast_layout().screenshot);
}

TEST_F(AppFeedback, HelpOpensAnEmptyFormThePaletteKeepsItAndASendKeepsItForHelpToo) {
  palette_report();
  ASSERT_TRUE(report().feedback().open);
  // The summary typed into its field, the other texts filled.
  ASSERT_TRUE(ui_->click_word("keyboard", draw()));
  ui_->text("Crash on open");
  frame();
  frame();
  ASSERT_EQ(report().feedback().form.summary, "Crash on open");
  // This reference is used again after Help has emptied the form, so the reset has to change this
  // object in place and not put another in its stead.
  FeedbackState& f = report().feedback();
  f.form.details = "It closes.";
  f.form.steps = "1. Open";
  f.form.desired_outcome = "It stays.";
  f.form.reply_to = "op@example.com";
  // Unticked because a fresh form has it ticked: only a value that differs from the default shows
  // whether the form was kept or reset.
  f.include_diagnostics = false;
  report().request_screenshot(true);
  frame();
  ui_->deliver_screenshot(picture(64, 40));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return !report().capture().in_flight;
  }));
  ASSERT_TRUE(report().feedback().attachment);
  const stdfs::path attached = *report().feedback().attachment;

  // The palette's opens it as it was left.
  close_report();
  palette_report();
  EXPECT_TRUE(report().feedback().open);
  EXPECT_EQ(report().feedback().form.summary, "Crash on open");
  EXPECT_EQ(report().feedback().form.reply_to, "op@example.com");
  EXPECT_EQ(report().feedback().attachment, attached);
  EXPECT_FALSE(report().feedback().include_diagnostics);
  EXPECT_TRUE(drew("Crash on open"));

  // Help's opens an empty one: no texts, no picture, diagnostics ticked.
  close_report();
  help_report();
  const FeedbackState& fresh = report().feedback();
  EXPECT_TRUE(fresh.open);
  // Pointers let one loop check all five texts without copying them.
  for (const std::string* t : {&fresh.form.summary, &fresh.form.details, &fresh.form.steps,
                               &fresh.form.desired_outcome, &fresh.form.reply_to}) {
    EXPECT_EQ(*t, "");
  }
  EXPECT_FALSE(fresh.attachment);
  EXPECT_FALSE(fresh.preview);
  EXPECT_FALSE(fresh.preview_open);
  EXPECT_FALSE(fresh.status);
  EXPECT_TRUE(fresh.include_diagnostics);
  EXPECT_FALSE(report().capture().for_report);
  EXPECT_FALSE(drew("Crash on open"));
  // The picture itself stays where it was saved.
  EXPECT_TRUE(stdfs::exists(attached));

  // While a send is held, Help's clears nothing: a failed send needs the texts.
  f.form.summary = "Second report";
  f.form.details = "More.";
  // The send is staged: no upload runs and the test puts no result into the channel, so it stays
  // pending through the frames that follow.
  f.sending = true;
  f.receiver = make_channel<app_start::SupportUploadResult>();
  f.status = "Sending report to support...";
  close_report();
  help_report();
  // The window still opens during a send; only the clearing is skipped.
  EXPECT_TRUE(report().feedback().open);
  EXPECT_EQ(report().feedback().form.summary, "Second report");
  EXPECT_EQ(report().feedback().form.details, "More.");
  EXPECT_EQ(report().feedback().status, "Sending report to support...");
  EXPECT_TRUE(report().feedback().sending);
}

TEST_F(AppFeedback, APictureOnItsWayToAnOldFormIsNotAttachedToTheFreshOne) {
  palette_report();
  report().request_screenshot(true);
  frame();
  // Help's form opens while the picture is being taken.
  close_report();
  // Opening the fresh form drops the for-report mark while the capture is still in flight, so the
  // picture is saved like a plain one when it arrives.
  help_report();
  ui_->deliver_screenshot(picture(64, 40));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return !report().capture().in_flight;
  }));
  // A saved file proves that the picture did arrive; without this check, a capture that never
  // finished would also leave the attachment empty.
  ASSERT_TRUE(report().capture().last);
  EXPECT_FALSE(report().feedback().attachment);
  EXPECT_FALSE(report().feedback().status);
}

}  // namespace
}  // namespace vessarin::app
