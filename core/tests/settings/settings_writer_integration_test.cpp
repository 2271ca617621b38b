// Saves handed to a writer job: the caller only builds the text, the job
// writes the newest one, a failure waits for the window to show it, and a
// reload after a restore keeps every save off the restored file until its
// answer is in.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "settings/settings.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::settings {
namespace {

using vessarin::testing::read_text;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// Jobs kept until the test runs them, so it sees what was written when.
struct HeldJobs {
  std::vector<std::function<void()>> jobs;
  SettingsFile::Post post() {
    return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
  }
  void run_all() {
    while (!jobs.empty()) {
      std::function<void()> job = std::move(jobs.front());
      jobs.erase(jobs.begin());
      job();
    }
  }
};

TEST(SettingsWriter, ASaveWritesNothingUntilItsJobRunsAndTheNewestTextWins) {
  TempDir dir;
  HeldJobs held;
  SettingsFile file(dir.path(), nullptr);
  file.write_in_jobs(held.post());
  Settings s;
  s.theme = "first";
  ASSERT_TRUE(s.save(file));
  s.theme = "second";
  ASSERT_TRUE(s.save(file));
  s.theme = "third";
  ASSERT_TRUE(s.save(file));
  EXPECT_FALSE(stdfs::exists(dir.path() / "settings.json")) << "the caller does not write";
  EXPECT_EQ(held.jobs.size(), 1u) << "one job writes whatever is newest when it runs";
  held.run_all();
  SettingsFile reader(dir.path(), nullptr);
  EXPECT_EQ(Settings::load(reader).settings.theme, "third");
  EXPECT_TRUE(file.take_save_errors().empty());
}

TEST(SettingsWriter, AFailedWriteIsKeptForTheWindowAndTheValueStays) {
  TempDir dir;
  // A file where the folder should be: neither the folder nor the file can
  // be made.
  write_text(dir.path() / "config", "not a folder");
  HeldJobs held;
  SettingsFile file(dir.path() / "config", nullptr);
  file.write_in_jobs(held.post());
  Settings s;
  s.theme = "kept";
  ASSERT_TRUE(s.save(file));
  held.run_all();
  const std::vector<std::string> errors = file.take_save_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_FALSE(errors.front().empty());
  EXPECT_EQ(s.theme, "kept");
  EXPECT_TRUE(file.take_save_errors().empty()) << "each failure is handed over once";
  EXPECT_EQ(read_text(dir.path() / "config"), "not a folder");
}

TEST(SettingsWriter, AReloadReadsTheRestoredFileAndNoSaveLandsBeforeItsAnswer) {
  TempDir dir;
  HeldJobs held;
  SettingsFile file(dir.path(), nullptr);
  file.write_in_jobs(held.post());
  Settings s;
  s.theme = "before";
  ASSERT_TRUE(s.save(file));
  held.run_all();

  write_text(dir.path() / "settings.json", R"({"theme": "restored"})");
  file.reload(s);
  EXPECT_TRUE(file.reloading());
  s.theme = "changed meanwhile";
  ASSERT_TRUE(s.save(file));
  Settings unchanged = s;
  EXPECT_FALSE(file.take_reload(unchanged)) << "no answer before the job ran";
  EXPECT_EQ(unchanged, s);
  held.run_all();
  {
    SettingsFile reader(dir.path(), nullptr);
    EXPECT_EQ(Settings::load(reader).settings.theme, "restored") << "the save while reloading wrote nothing";
  }
  ASSERT_TRUE(file.take_reload(s));
  EXPECT_FALSE(file.reloading());
  EXPECT_EQ(s.theme, "restored");
  ASSERT_TRUE(s.save(file));
  held.run_all();
  SettingsFile reader(dir.path(), nullptr);
  EXPECT_EQ(Settings::load(reader).settings.theme, "restored");
}

TEST(SettingsWriter, FlushWaitsForTheJobOnThePool) {
  TempDir dir;
  BlockingPool pool(2);
  Settings s;
  {
    SettingsFile file(dir.path(), nullptr);
    file.write_in_jobs([&pool](std::function<void()> job) { pool.post(std::move(job)); });
    for (int i = 0; i < 50; ++i) {
      s.scroll_speed = static_cast<float>(i);
      ASSERT_TRUE(s.save(file));
    }
    file.flush();
    SettingsFile reader(dir.path(), nullptr);
    EXPECT_EQ(Settings::load(reader).settings.scroll_speed, 49.0f);
    s.theme = "at the end";
    ASSERT_TRUE(s.save(file));
  }  // the file's end waits for its last save
  SettingsFile reader(dir.path(), nullptr);
  EXPECT_EQ(Settings::load(reader).settings.theme, "at the end");
}

}  // namespace
}  // namespace vessarin::settings
