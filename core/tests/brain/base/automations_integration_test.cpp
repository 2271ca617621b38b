// The automations file on disk: a missing, damaged and unreadable file, the
// end-of-run updates under the brain write lock, and the store the engine
// holds.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "brain/base/automation_store.hpp"
#include "brain/base/automations.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::brain {
namespace {

namespace stdfs = std::filesystem;

// Each test gets its own folder and a clock fixed at 13:00 UTC, so the stamps written to the file
// can be compared exactly.
struct AutomationsRig {
  testing::TempDir dir{"vessarin-automations-file"};
  ManualClock clock{1'781'096'400'000};  // 2026-06-10T13:00:00.000Z
  const stdfs::path& ws() const { return dir.path(); }
  // The return type must stay void, because ASSERT_TRUE returns from the function without a value.
  // A failed save ends only this helper and not the test that called it.
  void seed() {
    Automation once;
    once.id = "qst_once";
    once.title = "Release";
    once.prompt = "Tag the release";
    once.schedule = ScheduleOnce{"2026-06-10T12:00:00Z"};
    once.created_at = "2026-06-01T00:00:00.000Z";
    // The copy is taken after the shared members are set, so only id, schedule and last run
    // differ. At 13:00 both are due: the one-off time of 12:00 has passed, and the daily one last
    // ran at yesterday's 09:30.
    Automation daily = once;
    daily.id = "qst_daily";
    daily.schedule = ScheduleDailyAt{9, 30};
    daily.last_run = "2026-06-09T09:30:00.000Z";
    ASSERT_TRUE(save_automations(ws(), {once, daily}, clock));
  }
  // A value is returned here, so the check is EXPECT_TRUE; a fatal ASSERT would not compile.
  std::vector<Automation> load() {
    auto loaded = load_automations(ws(), clock);
    EXPECT_TRUE(loaded);
    return loaded ? loaded->automations : std::vector<Automation>{};
  }
};

TEST(AutomationsStore, MissingFileIsNoneAndSaveWritesNoFinalLineBreak) {
  AutomationsRig rig;
  auto loaded = load_automations(rig.ws(), rig.clock);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->automations.empty());
  EXPECT_FALSE(loaded->moved_aside);
  // Saving an empty list still writes the file, and in a fresh folder it also sets up the brain
  // folder with its brain.toml.
  ASSERT_TRUE(save_automations(rig.ws(), {}, rig.clock));
  EXPECT_EQ(testing::read_text(automations_path(rig.ws())), "{\n  \"automations\": []\n}");
  EXPECT_TRUE(stdfs::exists(rig.ws() / ".vessarin" / "brain" / "brain.toml"));
}

TEST(AutomationsStore, ADamagedFileIsMovedAsideAndAnUnreadableOneIsAnError) {
  AutomationsRig rig;
  stdfs::create_directories(automations_path(rig.ws()).parent_path());
  // The quoted "5" is the only fault. One bad member makes the whole file count as damaged, and
  // the entry isn't skipped on its own.
  testing::write_text(automations_path(rig.ws()),
                      R"({"automations": [{"id": "a", "title": "t", "prompt": "p", "schedule": {"kind": "every", "secs": "5"}}]})");
  auto loaded = load_automations(rig.ws(), rig.clock);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->automations.empty());
  ASSERT_TRUE(loaded->moved_aside);
  EXPECT_TRUE(stdfs::exists(*loaded->moved_aside));
  EXPECT_FALSE(stdfs::exists(automations_path(rig.ws())));

  // A folder under the file's name exists but can't be read as a file, which gives the error case.
  // It can be created only because the damaged file was moved away above. Unlike damage, this
  // isn't turned into an empty list, and the store object reports it as well.
  stdfs::create_directories(automations_path(rig.ws()));
  EXPECT_FALSE(load_automations(rig.ws(), rig.clock));
  EXPECT_FALSE(FileAutomationStore(rig.clock).load_automations(rig.ws()));
}

TEST(AutomationsStore, MarkFiredAndPause) {
  AutomationsRig rig;
  rig.seed();
  const std::int64_t now = rig.clock.now_ms();
  ASSERT_EQ(due_automations(rig.load(), now).size(), 2u);

  // Firing a one-off automation switches it off and stamps the run, but leaves the paused reason
  // unset. That tells a finished automation from one paused after a failure.
  ASSERT_TRUE(mark_fired(rig.ws(), "qst_once", now, rig.clock));
  std::vector<Automation> list = rig.load();
  EXPECT_FALSE(list[0].enabled);
  EXPECT_EQ(list[0].last_run, "2026-06-10T13:00:00.000Z");
  EXPECT_FALSE(list[0].paused_reason);

  // A daily automation stays enabled. Its new stamp of 13:00 lies after today's 09:30, so nothing
  // is due now; 86,400,000 ms later it is 13:00 tomorrow, past the next 09:30, and it is due
  // again.
  ASSERT_TRUE(mark_fired(rig.ws(), "qst_daily", now, rig.clock));
  list = rig.load();
  EXPECT_TRUE(list[1].enabled);
  EXPECT_TRUE(due_automations(list, now).empty());
  EXPECT_EQ(due_automations(list, now + 86'400'000).size(), 1u);

  ASSERT_TRUE(pause_automation(rig.ws(), "qst_daily", "run failed: boom", rig.clock));
  list = rig.load();
  EXPECT_FALSE(list[1].enabled);
  EXPECT_EQ(list[1].paused_reason, "run failed: boom");
  // Pausing keeps the last run as mark_fired left it.
  EXPECT_EQ(list[1].last_run, "2026-06-10T13:00:00.000Z");
  EXPECT_TRUE(due_automations(list, now + 86'400'000).empty());

  const std::string before = testing::read_text(automations_path(rig.ws()));
  // Both calls run while the list is built, before the first check. An unknown id must be an error
  // and leave the file's bytes as they were.
  for (auto st : {mark_fired(rig.ws(), "qst_gone", now, rig.clock),
                  pause_automation(rig.ws(), "qst_gone", "x", rig.clock)}) {
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "Automation not found.");
  }
  EXPECT_EQ(testing::read_text(automations_path(rig.ws())), before);
}

}  // namespace
}  // namespace vessarin::brain
