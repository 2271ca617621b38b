// The status bar in a whole headless window on a folder without git: the
// spinner shows while the project is prepared and asks for a frame within
// 120 ms, and goes once source control has its watcher (or its failure); the
// branch chip reads "No repo" and the phone chip is drawn.
#include <gtest/gtest.h>

#include <chrono>

#include "main/app.hpp"
#include "source_control/source_control_feature.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/project_window.hpp"
#include "support/wait.hpp"

namespace vessarin::app {
namespace {

using testing::has_text;

class StatusBarWindow : public testing::ProjectWindow {};

TEST_F(StatusBarWindow, TheSpinnerTurnsUntilTheWatcherIsReady) {
  source_control::SourceControlFeature& feature = app_->feature<source_control::SourceControlFeature>();
  const source_control::SourceControl& scm = feature.state();
  // The project opens again; a frame without the logic pass cannot have
  // taken the watcher's answer in yet.
  feature.open_workspace(proj_);
  ASSERT_TRUE(scm.watcher_starting());
  ui_->frame([this](ui::Context& ctx) { app_->ui(ctx); });
  EXPECT_TRUE(has_text(ui_->texts(), "Preparing project..."));
  const auto deadline = ui_->ctx().repaint_deadline();
  ASSERT_TRUE(deadline);
  EXPECT_LE(*deadline, ui::Context::Clock::now() + std::chrono::milliseconds(121));
  ASSERT_TRUE(::vessarin::testing::wait_until([&] {
    frame();
    return !scm.watcher_starting();
  }));
  frame();
  EXPECT_FALSE(has_text(ui_->texts(), "Preparing project..."));
  EXPECT_TRUE(has_text(ui_->texts(), "No repo"));
  EXPECT_TRUE(has_text(ui_->texts(), "Phone"));
}

}  // namespace
}  // namespace vessarin::app
