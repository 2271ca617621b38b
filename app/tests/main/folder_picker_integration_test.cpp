// The system's folder dialog against stand-in `zenity` programs first on
// PATH: the folder it prints comes back without its line end; a cancel, a
// crash or no zenity at all picks nothing, and the last two say no dialog
// could be shown (Restore on the backup page then says so); the window closing ends a dialog
// still open. And what a dialog answered is only taken when it is a folder.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "backup_dialogs/backup_feature.hpp"
#include "clone_dialog/folder_pick.hpp"
#include "main/projects/workspace_open.hpp"
#include "support/fake_window_facts.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

namespace stdfs = std::filesystem;

class SystemFolderPicker : public ::testing::Test {
 protected:
  void SetUp() override {
    picked_ = dir_.path() / "picked dir";
    stdfs::create_directories(picked_);
    stdfs::create_directories(bin_);
  }
  // A stand-in zenity running `body` (sh).
  void stand_in(const std::string& body) {
    vessarin::testing::write_text(bin_ / "zenity", "#!/bin/sh\n" + body + "\n");
    stdfs::permissions(bin_ / "zenity", stdfs::perms::owner_all);
  }
  vessarin::testing::TempDir dir_{"vessarin-folder-picker"};
  stdfs::path bin_ = dir_.path() / "bin";
  stdfs::path picked_;
  vessarin::testing::ScopedEnv path_{"PATH", (dir_.path() / "bin").string() + ":/usr/bin:/bin"};
};

TEST_F(SystemFolderPicker, AnswersThePrintedFolderAndNothingOnCancelCrashOrNoZenity) {
  const struct {
    const char* name;
    std::optional<std::string> body;  // none: no zenity on PATH
    bool answers;
    bool unavailable;  // told apart from a cancel
  } cases[] = {
      {"printed", "printf '%s\\n' '" + picked_.string() + "'", true, false},
      {"cancelled", "exit 1", false, false},
      {"killed", "kill -9 $$", false, false},
      {"no display", "echo 'cannot open display' >&2; exit 255", false, true},
      {"missing", std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    stdfs::remove(bin_ / "zenity", ec);
    if (c.body) stand_in(*c.body);
    // Without a stand-in, only the stand-in folder is on PATH: the machine's
    // own zenity must not answer for a missing one.
    std::optional<vessarin::testing::ScopedEnv> only_stand_ins;
    if (!c.body) only_stand_ins.emplace("PATH", bin_.string());
    const std::optional<stdfs::path> got = system_folder_picker()->pick(CancelFlag{});
    if (c.answers) {
      EXPECT_EQ(got, std::make_optional(picked_)) << c.name;
    } else {
      EXPECT_EQ(got, std::nullopt) << c.name;
    }
    const FolderPicker::Outcome outcome = system_folder_picker()->pick_outcome(CancelFlag{}, {});
    EXPECT_EQ(outcome.folder, got) << c.name;
    EXPECT_EQ(outcome.unavailable, c.unavailable) << c.name;
  }
}

TEST_F(SystemFolderPicker, RestoreWithoutZenitySaysSoOnTheBackupPage) {
  // Only the stand-in folder, which holds no zenity, is on PATH.
  const vessarin::testing::ScopedEnv no_zenity{"PATH", bin_.string()};
  const settings::Settings settings = settings::Settings::defaults();
  FakeWindowFacts facts(settings);
  ui::Context ctx;
  // The system's side, without an opener or a settings file.
  class NoOpener final : public backup_dialogs::SystemBackupBackend {
   public:
    std::optional<std::string> open_folder(const stdfs::path&) override { return std::nullopt; }
    void settings_restored() override {}
  };
  backup_dialogs::BackupServices services;
  services.environment.config_dir = dir_.path() / "config";
  services.picker = system_folder_picker();
  services.pickers = std::make_shared<PickerGate>();
  services.backend = std::make_shared<NoOpener>();
  backup_dialogs::BackupFeature feature(ctx, facts, std::move(services));
  feature.request_import_pick();
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    feature.logic(ctx);
    return feature.state().status.has_value();
  }));
  EXPECT_EQ(feature.state().status->text, "No file chooser is available (install zenity).");
}

TEST_F(SystemFolderPicker, TheWindowClosingEndsAnOpenDialog) {
  const stdfs::path started = dir_.path() / "started";
  stand_in("touch '" + started.string() + "'; exec sleep 600");
  const CancelFlag closing;
  std::thread window([&] {
    while (!stdfs::exists(started)) std::this_thread::yield();
    closing.cancel();
  });
  EXPECT_EQ(system_folder_picker()->pick(closing), std::nullopt);
  window.join();
}

TEST(CheckedFolder, OnlyAFolderThatExistsIsTaken) {
  vessarin::testing::TempDir dir{"vessarin-checked-folder"};
  const stdfs::path folder = dir.path() / "a folder";
  stdfs::create_directories(folder);
  vessarin::testing::write_text(dir.path() / "file", "x");
  stdfs::create_directory_symlink(folder, dir.path() / "link");
  const struct {
    std::optional<stdfs::path> answer;
    std::optional<stdfs::path> taken;
  } cases[] = {
      {folder, folder},
      {stdfs::path(folder.string() + "\n"), folder},
      {stdfs::path(folder.string() + "\r\n"), folder},
      {dir.path() / "link", dir.path() / "link"},
      {dir.path() / "file", std::nullopt},
      {dir.path() / "missing", std::nullopt},
      {stdfs::path("\n"), std::nullopt},
      {stdfs::path(), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checked_folder(c.answer), c.taken) << (c.answer ? c.answer->string() : "none");
  }
}

}  // namespace
}  // namespace vessarin::app::testing
