// `vessarin-agent stats` as a real process: its golden line on a fixture
// brain, a workspace whose path is not UTF-8, and its command-line errors.
#include <gtest/gtest.h>

#include "brain/progress/progress_fixture.hpp"
#include "brain/progress/progression.hpp"
#include "support/driver_command.hpp"
#include "support/golden.hpp"
#include "support/test_env.hpp"

namespace vessarin::brain::progress {
namespace {

using namespace testing_fixture;
using missions::ChangeType;

stdfs::path stats_golden_path() {
  return vessarin::testing::source_dir() / "core/tests/brain/progress/golden/stats_line.json";
}

// Builds a brain whose figures can be checked by hand. Changes and the completed quest give four
// days, 12-28, 12-30, 12-31 and 01-01, and a streak of 3, as 12-29 is missing. Three skill levels
// and 11 memories make 432 points: 100 and 150 are spent, leaving 182 of 225 at level 3.
void write_fixture_brain(const stdfs::path& ws) {
  vessarin::testing::SteppedClock clock(0, kFixtureNowMs);
  std::vector<std::pair<ChangeType, std::string>> changes(12, {ChangeType::Feat, "2025-12-30T09:00:00.000Z"});
  changes.push_back({ChangeType::Fix, "2025-12-31T10:00:00.000Z"});
  changes.push_back({ChangeType::Docs, "2025-12-28T10:00:00.000Z"});
  changes.push_back({ChangeType::Chore, "2025"});
  write_changes(ws, changes);
  rpg::QuestStoreFile quests;
  quests.log = {log_entry("onboarding-complete"), log_entry("quest-completed", "2026-01-01T08:00:00.000Z"),
                log_entry("level-up")};
  write_quest_file(ws, quests, clock);
  write_skill_stats(ws, {skill_stat("build", 2, 0.75f), skill_stat("docs", 1, 0.5f)}, clock);
  std::vector<memory::MemoryRecord> memories;
  for (int i = 0; i < 11; ++i) memories.push_back(fixture_memory("mem_" + std::to_string(i), "memory"));
  write_memories(ws, memories, clock);
  // Only shipwright is on file, although the facts also reach first-steps and first-blood. An
  // evaluation would therefore have something to add, which is what makes the byte comparison in
  // the golden test meaningful.
  vessarin::testing::write_text(achievements_path(ws),
                                encode_earned_file({1, {{"shipwright", 1, "2025-12-30T12:00:00.000Z"}}}));
}

TEST(StatsDriver, PrintsTheGoldenLine) {
  vessarin::testing::TempDir home("stats-home");
  vessarin::testing::TempDir ws("stats-ws");
  write_fixture_brain(ws.path());
  const std::string before = vessarin::testing::read_text(achievements_path(ws.path()));
  const auto out = vessarin::testing::run_driver_command(home.path(), {"stats", "--workspace", ws.path().string()});
  ASSERT_EQ(out.code, 0) << out.err;
  vessarin::testing::expect_golden_file(stats_golden_path(), out.out);
  // It only reads.
  EXPECT_EQ(vessarin::testing::read_text(achievements_path(ws.path())), before);
}

TEST(StatsDriver, AWorkspacePathThatIsNotUtf8) {
  vessarin::testing::TempDir home("stats-home");
  vessarin::testing::TempDir parent("stats-parent");
  // Byte 0xE9 starts a three-byte character in UTF-8, but a hyphen follows, so the path is not
  // valid text. It must reach the process unchanged and open the right brain, and the output must
  // still parse as JSON.
  const stdfs::path ws = parent.path() / "caf\xe9-project";
  stdfs::create_directories(ws);
  write_fixture_brain(ws);
  const auto out = vessarin::testing::run_driver_command(home.path(), {"stats", "--workspace", ws.string()});
  ASSERT_EQ(out.code, 0) << out.err;
  const auto line = json::parse(out.out);
  ASSERT_TRUE(line) << out.out;
  EXPECT_EQ(line->at("stats").at("features"), 12);
}

TEST(StatsDriver, CommandLineErrors) {
  vessarin::testing::TempDir home("stats-home");
  // Code 2 marks a command line that cannot be understood: no workspace, an option without its
  // value, or an unknown option. Code 1 is for a well-formed command whose folder does not exist.
  EXPECT_EQ(vessarin::testing::run_driver_command(home.path(), {"stats"}).code, 2);
  EXPECT_EQ(vessarin::testing::run_driver_command(home.path(), {"stats", "--workspace"}).code, 2);
  EXPECT_EQ(vessarin::testing::run_driver_command(home.path(), {"stats", "--bogus", "x"}).code, 2);
  EXPECT_EQ(vessarin::testing::run_driver_command(home.path(), {"stats", "--workspace", "/no/such/folder"}).code, 1);
}

}  // namespace
}  // namespace vessarin::brain::progress
