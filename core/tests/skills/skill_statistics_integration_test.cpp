// The skill statistics over real files: a recorded use, its quest-log line,
// the sync with the installed skills, a damaged or unreadable skills.json,
// and the brain write lock held by another process.
#include "skills/skill_statistics.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "brain/base/layout.hpp"
#include "brain/rpg/quest_codec.hpp"
#include "brain/rpg/quest_store.hpp"
#include "brain/rpg/skill_stats.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin::skills {
namespace {

namespace stdfs = std::filesystem;
using brain::SkillStat;
using vessarin::testing::read_text;
using vessarin::testing::write_text;

struct Fixture {
  vessarin::testing::TempDir dir{"vessarin-skill-stats"};
  ManualClock clock{*timefmt::parse_rfc3339("2026-03-01T09:30:12.345Z")};
  std::mutex mutex;
  std::vector<std::string> notices;
  NoticeSink sink{[this](const std::string& text) {
    std::lock_guard lock(mutex);
    notices.push_back(text);
  }};
  std::shared_ptr<brain::rpg::QuestStore> quests =
      std::make_shared<brain::rpg::QuestStore>(brain::rpg::real_quest_files(clock), clock, sink);
  SkillStatsFiles stats{quests, clock, sink};

  const stdfs::path& ws() const { return dir.path(); }
  stdfs::path file() const { return brain::rpg::skill_stats_path(ws()); }
  std::vector<brain::rpg::AdventureEvent> log() const {
    auto text = read_text(brain::rpg::quest_file_path(ws()));
    auto store = brain::rpg::decode_quest_store_strict(text);
    return store ? store->log : std::vector<brain::rpg::AdventureEvent>{};
  }
  void install(const std::string& slug, const std::string& text) {
    write_text(ws() / ".vessarin" / "skills" / slug / "SKILL.md", text);
  }
};

TEST(SkillStatistics, AUseCreatesTheFileAndLogsIt) {
  Fixture f;
  EXPECT_TRUE(f.stats.load_skill_stats(f.ws()).empty());
  f.stats.record_skill_use(f.ws(), "review-pr");
  const std::vector<SkillStat> after = f.stats.load_skill_stats(f.ws());
  ASSERT_EQ(after.size(), 1u);
  SkillStat want = brain::new_skill_stat("review-pr", "review-pr");
  want.usage_count = 1;
  want.last_used_at = "2026-03-01T09:30:12.345Z";
  EXPECT_EQ(after[0], want);
  EXPECT_EQ(after[0].xp_to_next, 100u);
  EXPECT_EQ(read_text(f.file()), brain::rpg::encode_skill_stats({want}));
  const auto log = f.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, "skill-used");
  EXPECT_EQ(log[0].message, "review-pr applied");
  EXPECT_EQ(log[0].at, "2026-03-01T09:30:12.345Z");
}

TEST(SkillStatistics, UsesAreTrimmedCountedOnceAndClearArchived) {
  Fixture f;
  SkillStat archived = brain::new_skill_stat("deploy", "Deploy");
  archived.archived = true;
  archived.usage_count = 4294967295U;
  ASSERT_TRUE(brain::rpg::save_skill_stats(f.ws(), {archived}, f.clock));
  const std::vector<std::string> slugs = {" deploy ", "deploy", "", "   ", "lint"};
  brain::rpg::record_skill_use(f.ws(), slugs, *f.quests, f.clock, f.sink);
  const std::vector<SkillStat> after = f.stats.load_skill_stats(f.ws());
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].usage_count, 4294967295U);  // saturated
  EXPECT_FALSE(after[0].archived);
  EXPECT_EQ(after[0].last_used_at, "2026-03-01T09:30:12.345Z");
  EXPECT_EQ(after[1].slug, "lint");
  EXPECT_EQ(after[1].usage_count, 1u);
  const auto log = f.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].message, "deploy applied");
  EXPECT_EQ(log[1].message, "lint applied");

  // Nothing but blanks touches no file.
  const auto stamp = brain::file_stamp(f.file());
  const std::vector<std::string> blanks = {"", " \t"};
  brain::rpg::record_skill_use(f.ws(), blanks, *f.quests, f.clock, f.sink);
  EXPECT_EQ(brain::file_stamp(f.file()), stamp);
  EXPECT_EQ(f.log().size(), 2u);
}

TEST(SkillStatistics, SyncAddsInstalledSkillsOnceAndRefreshesThem) {
  Fixture f;
  SkillStat gone = brain::new_skill_stat("gone", "Gone");
  gone.usage_count = 7;
  SkillStat returning = brain::new_skill_stat("review", "Old name");
  returning.archived = true;
  returning.level = 3;
  ASSERT_TRUE(brain::rpg::save_skill_stats(f.ws(), {gone, returning}, f.clock));
  f.install("review", "---\nname: Review\ndescription: Read the diff\n---\n");
  f.install("deploy", "# Deploy\n\nShip the build.\n");

  const std::vector<SkillStat> synced = f.stats.sync_skill_stats(f.ws());
  ASSERT_EQ(synced.size(), 3u);
  EXPECT_EQ(synced[0], gone);
  EXPECT_EQ(synced[1].slug, "review");
  EXPECT_EQ(synced[1].name, "Review");
  EXPECT_EQ(synced[1].description, "Read the diff");
  EXPECT_EQ(synced[1].level, 3u);
  EXPECT_FALSE(synced[1].archived);
  SkillStat fresh = brain::new_skill_stat("deploy", "Deploy");
  fresh.description = "Ship the build.";
  EXPECT_EQ(synced[2], fresh);
  EXPECT_EQ(f.stats.load_skill_stats(f.ws()), synced);

  // In line already: nothing is written.
  const auto stamp = brain::file_stamp(f.file());
  EXPECT_EQ(f.stats.sync_skill_stats(f.ws()), synced);
  EXPECT_EQ(brain::file_stamp(f.file()), stamp);
  EXPECT_TRUE(f.notices.empty());
}

TEST(SkillStatistics, ADamagedFileIsMovedAsideBeforeItIsReplaced) {
  for (const std::string& damaged :
       {std::string("[{\"slug\":\"kept\"}]\n"),
        std::string(R"({"skills":[{"slug":"kept","name":"Kept","level":"2","xp":0,"xpToNext":100,"strength":0.0,"reliability":0.0}]})"),
        std::string("{\"skills\":[\xff]}")}) {
    SCOPED_TRACE(damaged);
    Fixture f;
    write_text(f.file(), damaged);
    EXPECT_TRUE(f.stats.load_skill_stats(f.ws()).empty());
    f.stats.record_skill_use(f.ws(), "lint");
    ASSERT_EQ(f.stats.load_skill_stats(f.ws()).size(), 1u);
    std::vector<stdfs::path> kept;
    for (const auto& entry : stdfs::directory_iterator(f.file().parent_path())) {
      if (entry.path().filename().string().starts_with("skills.json.corrupt-")) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_text(kept[0]), damaged);
    ASSERT_EQ(f.notices.size(), 1u);
    EXPECT_NE(f.notices[0].find(kept[0].string()), std::string::npos) << f.notices[0];
  }
}

// A skills.json that cannot be read (here a folder, which even root cannot
// read as a file) is neither moved nor replaced; the use is not recorded.
TEST(SkillStatistics, AnUnreadableFileIsNotSavedOver) {
  Fixture f;
  stdfs::create_directories(f.file());
  write_text(f.file() / "inside", "kept");
  f.install("new-skill", "# New\n");
  f.stats.record_skill_use(f.ws(), "lint");
  const std::vector<SkillStat> synced = f.stats.sync_skill_stats(f.ws());
  ASSERT_EQ(synced.size(), 1u);
  EXPECT_EQ(synced[0].slug, "new-skill");
  EXPECT_EQ(read_text(f.file() / "inside"), "kept");
  EXPECT_TRUE(f.log().empty());
  EXPECT_TRUE(f.notices.empty());
}

TEST(SkillStatistics, WhileAnotherProcessHoldsTheBrainLockNothingIsChanged) {
  Fixture f;
  f.install("deploy", "# Deploy\n");
  stdfs::create_directories(f.ws() / ".vessarin");
  platform::ChildProcess::Options options;
  options.argv = {"flock", "--exclusive", (f.ws() / ".vessarin" / "brain.write.lock").string(), "-c",
                  "echo locked; exec sleep 300"};
  options.pipe_stdin = false;
  auto holder = platform::ChildProcess::spawn(options);
  ASSERT_TRUE(holder.ok()) << holder.error().message;
  std::string out;
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    out += (*holder)->read_stdout();
    return out.find("locked") != std::string::npos;
  })) << out;

  EXPECT_TRUE(f.stats.sync_skill_stats(f.ws()).empty());
  f.stats.record_skill_use(f.ws(), "deploy");
  EXPECT_FALSE(stdfs::exists(f.file()));

  (*holder)->kill_tree();
  ASSERT_TRUE((*holder)->wait(vessarin::testing::kWaitLimit));
  EXPECT_EQ(f.stats.sync_skill_stats(f.ws()).size(), 1u);
}

}  // namespace
}  // namespace vessarin::skills
