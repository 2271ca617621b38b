// The board's moves, completion's change record and the commit helpers, on
// real brain files (and real git for the commits).
#include <gtest/gtest.h>

#include "brain/base/layout.hpp"
#include "brain/missions/change_records.hpp"
#include "brain/missions/mission_engine_fixture.hpp"
#include "brain/rpg/skill_stats.hpp"
#include "git/base/git_test_repo.hpp"

namespace vessarin::brain::missions {
namespace {

using engine_test::EngineFixture;
using rpg::QuestStatus;

class MissionMoves : public EngineFixture {
 protected:
  // Sets the status directly in the stored quest, without a move, so no statistic changes yet. The
  // "parser" skill is what completions and failures are later counted against.
  Quest skilled(std::string id, QuestStatus status = QuestStatus::Active) {
    Quest q = seed(std::move(id), "Tune the parser");
    q.skill_slugs = {"parser"};
    q.status = status;
    save(q);
    return q;
  }
  // Gives a default SkillStat when the skill has no entry yet, so callers compare counts without
  // checking for absence.
  SkillStat parser() {
    for (const SkillStat& s : rpg::load_skill_stats(ws(), clock_)) {
      if (s.slug == "parser") return s;
    }
    return {};
  }
  // Counts the memories that contain the word, each once however often the word occurs in it.
  std::size_t memories_with(std::string_view word) {
    std::size_t n = 0;
    for (const auto& r : memories()) n += r.text.find(word) != std::string::npos ? 1 : 0;
    return n;
  }
};

TEST_F(MissionMoves, DoneCompletesWithCreditAbortedFailsOtherColumnsOnlyMove) {
  skilled("qst_a");
  // Moving a card to Done is a real completion: it changes the status and credits the skill, not
  // just the column.
  ASSERT_TRUE(engine().move_mission(ws(), "qst_a", BoardColumn::Done));
  EXPECT_EQ(m("qst_a").status, QuestStatus::Completed);
  EXPECT_EQ(m("qst_a").column, BoardColumn::Done);
  EXPECT_EQ(parser().completions, 1u);

  // Completed, then aborted: status and statistics stay, the card moves.
  ASSERT_TRUE(engine().move_mission(ws(), "qst_a", BoardColumn::Aborted));
  EXPECT_EQ(m("qst_a").status, QuestStatus::Completed);
  EXPECT_EQ(m("qst_a").column, BoardColumn::Aborted);
  // Still the one attempt from the completion. Counting the abort too would record a single
  // mission as both a success and a failure.
  EXPECT_EQ(parser().attempts, 1u);

  // An active mission fails: one attempt more, the log entry, a lesson.
  skilled("qst_b");
  ASSERT_TRUE(engine().move_mission(ws(), "qst_b", BoardColumn::Aborted));
  EXPECT_EQ(m("qst_b").status, QuestStatus::Failed);
  EXPECT_EQ(m("qst_b").column, BoardColumn::Aborted);
  EXPECT_EQ(parser().attempts, 2u);
  // The lesson names the mission by its id, which is how it is found here, and one failure leaves
  // exactly one.
  EXPECT_EQ(memories_with("qst_b"), 1u);
  const auto file = rpg::decode_quest_store_strict(quest_file()).value();
  EXPECT_EQ(file.log.back().message, "Quest failed: Tune the parser");

  skilled("qst_c");
  ASSERT_TRUE(engine().move_mission(ws(), "qst_c", BoardColumn::Done));
  EXPECT_EQ(parser().attempts, 3u);
  EXPECT_EQ(parser().completions, 2u);
  // Three attempts so far: qst_a and qst_c completed and qst_b failed, which makes two in three.
  EXPECT_FLOAT_EQ(parser().reliability, 2.0F / 3.0F);

  skilled("qst_d");
  ASSERT_TRUE(engine().move_mission(ws(), "qst_d", BoardColumn::Review));
  EXPECT_EQ(m("qst_d").column, BoardColumn::Review);
  EXPECT_EQ(m("qst_d").status, QuestStatus::Active);

  // The wording depends on the target: Done reports a missing quest, while Aborted and Review
  // report a missing mission.
  EXPECT_EQ(engine().move_mission(ws(), "qst_none", BoardColumn::Done).error().message, "Quest not found.");
  EXPECT_EQ(engine().move_mission(ws(), "qst_none", BoardColumn::Aborted).error().message, "Mission not found.");
  EXPECT_EQ(engine().move_mission(ws(), "", BoardColumn::Review).error().message, "Mission not found.");
}

TEST_F(MissionMoves, ACompletionWritesOneChangeRecordAndAwardsItsSkills) {
  Quest q = skilled("qst_fix");
  // The new name matters because the record's type follows from it: "Fix login bug" gives Fix, as
  // "Add dark mode" gives Feat in the next test.
  q.name = "Fix login bug";
  q.assigned_agent = "agt_eng";
  save(q);
  auto awards = engine().complete_mission(ws(), "qst_fix", {"ctest passed"});
  ASSERT_TRUE(awards) << awards.error().message;
  ASSERT_EQ(awards->size(), 1u);
  EXPECT_EQ(awards->front().gained, 50u);
  const auto records = read_change_records(ws());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, ChangeType::Fix);
  EXPECT_EQ(records[0].summary, "Fix login bug");
  EXPECT_EQ(records[0].agent, "agt_eng");
  EXPECT_EQ(records[0].outcome, "completed");
  EXPECT_TRUE(records[0].on_board);
  EXPECT_TRUE(records[0].files.empty());
  EXPECT_TRUE(records[0].id.starts_with("qst_"));
  // The record has an id of its own, with the same prefix as a mission's but not the mission's id.
  EXPECT_NE(records[0].id, "qst_fix");
  // Completed once: the repeat gives nothing and writes no second record.
  EXPECT_TRUE(engine().complete_mission(ws(), "qst_fix", {"again"})->empty());
  EXPECT_EQ(read_change_records(ws()).size(), 1u);
}

TEST_F(MissionMoves, TheChangeLogSkipsLinesItCannotRead) {
  // A change log that does not exist yet reads as empty.
  EXPECT_TRUE(read_change_records(ws()).empty());
  ::vessarin::testing::write_text(brain_dir(ws()) / kChangesFile,
                                  "{\"id\":\"a\",\"summary\":\"one\",\"at\":\"t\"}\n\n"
                                  "{\"id\":\"b\",\"type\":\"wip\",\"summary\":\"x\",\"at\":\"t\"}\n"
                                  "{\"id\":\"c\",\"summary\":\"no time\"}\n"
                                  "{\"id\":\"d\",\"type\":\"docs\",\"summary\":\"two\",\"at\":\"t\"}");
  const auto records = read_change_records(ws());
  // Two of the four records survive. "a" has no type and is still accepted; "b" is dropped for its
  // unknown type and "c" for its missing time, and the empty line is passed over.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].id, "a");
  EXPECT_EQ(records[1].type, ChangeType::Docs);
  Quest q;
  q.name = "Add dark mode";
  append_change_record(ws(), q, clock_);
  // The text above ends without a line break, so the append has to start a new line itself.
  // Otherwise the new record would run into "d", neither could be read, and the count would not
  // reach three.
  ASSERT_EQ(read_change_records(ws()).size(), 3u);
  EXPECT_EQ(read_change_records(ws()).back().type, ChangeType::Feat);
}

TEST_F(MissionMoves, AnArtifactIsSavedUnderTheLock) {
  auto saved = save_artifact_locked(ws(), "Deploy runbook", recall::ArtifactKind::Runbook, "steps", {"ops"}, clock_,
                                    NoticeSink([](const std::string&) {}));
  ASSERT_TRUE(saved) << saved.error().message;
  // The slug comes from the title, in lower case with a hyphen for the space.
  EXPECT_EQ(saved->slug, "deploy-runbook");
  EXPECT_EQ(saved->source, std::nullopt);
  EXPECT_EQ(recall::read_artifact_body(ws(), "deploy-runbook"), "steps");
}

class MissionCommits : public git::testing::RepoTest {};

TEST_F(MissionCommits, ACleanTreeMakesNoCommitADirtyOneGivesTheShortId) {
  // Git refuses to commit without an identity, and a signing rule in the machine's own settings
  // could demand a key. Setting all three in the repository makes the test independent of the
  // host.
  git::testing::git_ok(repo, {"config", "user.name", "Test"});
  git::testing::git_ok(repo, {"config", "user.email", "test@example.invalid"});
  git::testing::git_ok(repo, {"config", "commit.gpgsign", "false"});
  git::testing::commit_file(repo, "README.md", "hello\n", "first");
  ManualClock clock(0);
  auto clean = commit_mission_changes(repo, "mission: nothing", clock);
  ASSERT_TRUE(clean) << clean.error().message;
  // Nothing to commit is a success with an empty value, not an error, and the count below confirms
  // that no empty commit was made.
  EXPECT_EQ(*clean, std::nullopt);
  EXPECT_EQ(git::testing::git_ok(repo, {"rev-list", "--count", "HEAD"}), "1\n");

  ::vessarin::testing::write_text(repo / "src.txt", "work\n");
  // src.txt was never added to the index, so the helper has to stage untracked files itself.
  auto made = commit_mission_changes(repo, "mission: Fix parser cache", clock);
  ASSERT_TRUE(made) << made.error().message;
  ASSERT_TRUE(made->has_value());
  EXPECT_EQ((*made)->first, short_head_commit(repo, clock));
  EXPECT_FALSE((*made)->first.empty());
  EXPECT_EQ((*made)->second, "mission: Fix parser cache");
  EXPECT_EQ(git::testing::git_ok(repo, {"log", "-1", "--pretty=%s"}), "mission: Fix parser cache\n");
  // A directory that does not exist gives an empty id, not an error.
  EXPECT_EQ(short_head_commit(repo / "missing", clock), "");
}

}  // namespace
}  // namespace vessarin::brain::missions
