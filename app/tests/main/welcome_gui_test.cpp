// The first-run welcome in the real program on a private Xvfb with a fresh
// home (no settings.json) and no git on PATH: the dialog shows and tesseract
// reads its heading; the Git block goes once a stub git is on PATH and "Check
// again" is clicked; "Open" takes the folder a stand-in zenity answers;
// "Autonomous" is in settings.json at once; an account added with
// `vessarin-agent account add` while the dialog is open turns the model step
// done and "Manage" opens the account manager; "Start working" closes the
// dialog, writes the quest log's entry, and a restart shows no dialog.
#include <gtest/gtest.h>

#include <string>

#include "brain/rpg/quest_store.hpp"
#include "support/panel_screen.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

class WelcomeGui : public PanelScreenTest {
 protected:
  stdfs::path bin() const { return home_.path() / "bin"; }
  void stub(const std::string& name, const std::string& body) const {
    vessarin::testing::write_text(bin() / name, "#!/bin/sh\n" + body);
    stdfs::permissions(bin() / name, stdfs::perms::owner_all);
  }
  // The program with no project (started in a folder that is gone by the
  // time it looks), git nowhere on PATH, and no settings file.
  void start_fresh() {
    platform::EnvChanges env = isolated_env(home_.path(), HomeStart::FreshInstall);
    stdfs::remove(config_dir() / "settings.json");
    env.set["PATH"] = bin().string();
    ASSERT_NO_FATAL_FAILURE(start_without_project(std::move(env)));
  }
  // Clicks the run holding `text` once two frames draw it at one place (the
  // fitted dialog centres itself again a frame after it grew or shrank).
  void press_text(const std::string& text) {
    std::optional<ui::Rect> seen;
    for (int tries = 0; tries < 100; ++tries) {
      const auto frame = wait_for_text(text);
      ASSERT_TRUE(frame) << "never drawn: " << text;
      std::optional<ui::Rect> at;
      for (const ReportedText& run : frame->texts) {
        if (!at && squeeze_spaces(run.text) == text) at = run.rect;
      }
      if (at && seen && *at == *seen) {
        click(static_cast<int>((at->x0 + at->x1) / 2), static_cast<int>((at->y0 + at->y1) / 2));
        return;
      }
      seen = at;
      nudge();
    }
    FAIL() << "never still: " << text;
  }
  bool gone(const std::string& text) {
    return watch_.wait_for([&](const ReportedFrame& f) {
      return squeeze_spaces(f.all_text()).find(text) == std::string::npos;
    }).has_value();
  }
};

TEST_F(WelcomeGui, AFreshInstallWalksThroughTheDialogAndItsChoicesPersist) {
  REQUIRE_PEER("jq");
  stdfs::create_directories(bin());
  const stdfs::path project = home_.path() / "proj";
  stdfs::create_directories(project);
  stub("zenity", "echo '" + project.string() + "'\n");
  ASSERT_NO_FATAL_FAILURE(start_fresh());

  ASSERT_TRUE(wait_for_text("Welcome to Vessarin")) << "no welcome";
  // The Git block comes with the first answer of the check and makes the
  // centred dialog taller: the heading is read where it stands after it.
  const auto welcome = wait_for_text("Git is not installed");
  ASSERT_TRUE(welcome) << "no Git block";
  {
    // Read from the picture over a few frames: a grab can catch the frame
    // before the one the report named.
    bool found = false;
    const std::string read = read_drawn_text("Welcome to Vessarin", {"Welcome to Vessarin"}, "welcome-heading", found);
    EXPECT_TRUE(found) << read;
  }

  // No git on PATH: the block; a git installed meanwhile is found by Check again.
  stub("git", "echo 'git version 2.39.5'\n");
  ASSERT_NO_FATAL_FAILURE(press_text("Check again"));
  ASSERT_TRUE(gone("Git is not installed")) << "the block stayed";

  // Open: the picker's folder becomes the workspace, the step reads Change.
  ASSERT_NO_FATAL_FAILURE(press_text("Open"));
  ASSERT_TRUE(wait_for_text("Change")) << "the folder step did not turn done";

  // A preset is saved at once.
  ASSERT_NO_FATAL_FAILURE(press_text("Autonomous"));
  ASSERT_TRUE(vessarin::testing::wait_until(
      [&] { return settings_jq("[.command_approval, .edit_review]") == "[false,false]\n"; }))
      << settings_jq(".");

  // An account added by another program while the dialog is open.
  ASSERT_TRUE(wait_for_text("No model connected yet."));
  ASSERT_NO_FATAL_FAILURE(add_scripted_account("http://127.0.0.1:9/v1", "WELCOME_TEST_KEY", "sk-test"));
  ASSERT_TRUE(gone("No model connected yet.")) << "the model step did not turn done";
  ASSERT_NO_FATAL_FAILURE(press_text("Manage"));
  ASSERT_TRUE(wait_for_text("Account Manager")) << "the account manager did not open";
  ASSERT_NO_FATAL_FAILURE(focus_window());
  ASSERT_TRUE(input().burst({"key", "Escape"}));
  ASSERT_TRUE(gone("Account Manager")) << "the account manager stayed";

  ASSERT_NO_FATAL_FAILURE(press_text("Start working"));
  ASSERT_TRUE(gone("Welcome to Vessarin")) << "the dialog stayed";
  EXPECT_EQ(settings_jq(".onboarding_done"), "true\n");
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    return vessarin::testing::read_text(brain::rpg::quest_file_path(project)).find("onboarding-complete") !=
           std::string::npos;
  }));

  // A restart does not show the dialog again.
  stop();
  platform::EnvChanges env = isolated_env(home_.path());
  env.set["PATH"] = bin().string();
  ASSERT_NO_FATAL_FAILURE(start(project, env));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  nudge();
  ASSERT_TRUE(watch_.last());
  EXPECT_EQ(squeeze_spaces(watch_.last()->all_text()).find("Welcome to Vessarin"), std::string::npos);
}

}  // namespace
}  // namespace vessarin::app::testing
