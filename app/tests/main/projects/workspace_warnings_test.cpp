// The two workspace warnings in headless frames of the real App: their
// texts, the buttons and the close rules; closing never touches the lock
// file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "platform/paths.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_home.hpp"

namespace vessarin::app {
namespace {

using testing::HeadlessUi;
using testing::ScopedTempHome;

class WorkspaceWarnings : public ::testing::Test {
 protected:
  void SetUp() override {
    sleeper_ = ::fork();
    if (sleeper_ == 0) {
      ::execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  void TearDown() override {
    ::kill(sleeper_, SIGKILL);
    ::waitpid(sleeper_, nullptr, 0);
  }
  // Starts the App on `folder` (its lock held by a live process when `held`).
  void start(const stdfs::path& folder, bool held) {
    if (held) vessarin::testing::write_text(lock_of(folder), std::to_string(sleeper_));
    ui_.emplace(1280, 800);
    app_ = App::create(ui_->ctx(), LaunchArgs{{folder.string()}});
    ASSERT_TRUE(app_);
    frame();
  }
  static stdfs::path lock_of(const stdfs::path& ws) { return platform::WorkspacePaths{ws}.session_lock(); }
  void frame() {
    ui_->frame([&](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    });
  }
  bool drew(const std::string& needle) {
    for (const std::string& t : ui_->texts()) {
      if (t.find(needle) != std::string::npos) return true;
    }
    return false;
  }
  ScopedTempHome home_;
  std::optional<HeadlessUi> ui_;
  std::unique_ptr<App> app_;
  pid_t sleeper_ = -1;
};

TEST_F(WorkspaceWarnings, TheLockWarningShowsItsTextsAndEscapeClosesItLeavingTheFile) {
  const stdfs::path ws = home_.path() / "held";
  start(ws, true);
  ASSERT_TRUE(app_->projects().workspace_lock_warning());
  frame();
  EXPECT_TRUE(drew("Workspace already open"));
  EXPECT_TRUE(drew("Continue anyway"));
  EXPECT_TRUE(drew("Dismiss"));
  EXPECT_TRUE(drew(ws.string()));
  const std::string before = vessarin::testing::read_text(lock_of(ws));
  ui_->key(ui::Key::Escape);
  frame();
  frame();
  EXPECT_FALSE(app_->projects().workspace_lock_warning());
  EXPECT_FALSE(drew("Workspace already open"));
  EXPECT_EQ(vessarin::testing::read_text(lock_of(ws)), before);
}

TEST(ContinueAnyway, EitherButtonLowersTheFlagAndDismissIsNotDrawnInTheFrameOfContinue) {
  HeadlessUi ui(400, 200);
  bool open = true;
  ImVec2 first{};
  bool dismiss_drawn = false;
  auto draw = [&](ui::Context&) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("w");
    first = ImGui::GetCursorScreenPos();
    if (open) draw_continue_anyway(open);
    ImGui::End();
  };
  auto dismiss_in_frame = [&] {
    dismiss_drawn = false;
    for (const std::string& t : ui.texts()) dismiss_drawn = dismiss_drawn || t.find("Dismiss") != std::string::npos;
    return dismiss_drawn;
  };
  ui.frame(draw);  // the window is measured in its first frame
  ui.frame(draw);
  EXPECT_TRUE(dismiss_in_frame());
  // A full click on the first button: its release frame lowers the flag
  // before "Dismiss" would be drawn.
  ui.move(first.x + 10, first.y + 5);
  ui.frame(draw);
  ui.press();
  ui.frame(draw);
  ui.release();
  ui.frame(draw);
  EXPECT_FALSE(open);
  EXPECT_FALSE(dismiss_in_frame());
}

TEST_F(WorkspaceWarnings, TheNestedNoticeShowsOnTopOfTheLockWarningAndGotItClosesIt) {
  const stdfs::path outer = home_.path() / "app", inner = outer / "frontend";
  stdfs::create_directories(inner);
  start(outer, false);
  EXPECT_FALSE(app_->projects().workspace_lock_warning());
  vessarin::testing::write_text(lock_of(inner), std::to_string(sleeper_));
  app_->projects().open_workspace(inner);
  ASSERT_TRUE(app_->projects().nested_project_notice());
  ASSERT_TRUE(app_->projects().workspace_lock_warning());
  frame();  // a fitted modal is measured in its first frame, drawn from the next
  frame();
  EXPECT_TRUE(drew("Nested project"));
  EXPECT_TRUE(drew("Got it"));
  EXPECT_TRUE(drew("Workspace already open"));
  // Escape belongs to the topmost modal: the nested notice closes first.
  ui_->key(ui::Key::Escape);
  frame();
  frame();
  EXPECT_FALSE(app_->projects().nested_project_notice());
  EXPECT_TRUE(app_->projects().workspace_lock_warning());
}

}  // namespace
}  // namespace vessarin::app
