// Mission credit on real brain files: awards, outcome credit and its two
// logs, handoff retirement, and the repeat after a failure at each step.
#include <gtest/gtest.h>

#include <memory>

#include "brain/base/edge_store.hpp"
#include "brain/base/layout.hpp"
#include "brain/rpg/memory_use_log.hpp"
#include "brain/rpg/mission_credit.hpp"
#include "brain/rpg/quest_store.hpp"
#include "brain/rpg/retrospective.hpp"
#include "brain/rpg/skill_stats.hpp"
#include "memory/store.hpp"
#include "recall/artifacts.hpp"
#include "support/files.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace vessarin::brain::rpg {
namespace {

// The real files, with one quest-file write refused when armed.
class FlakyQuestFiles final : public QuestFiles {
 public:
  // The wrapper builds the real files itself, so an unarmed write and the other calls go to disk.
  explicit FlakyQuestFiles(const Clock& clock) : real_(real_quest_files(clock)) {}
  std::optional<FileStamp> stamp(const stdfs::path& file) override { return real_->stamp(file); }
  Result<std::string> read(const stdfs::path& file) override { return real_->read(file); }
  Status ensure_layout(const stdfs::path& root) override { return real_->ensure_layout(root); }
  Status write(const stdfs::path& file, std::string_view bytes) override {
    // The flag is cleared before the error returns, so one arming refuses exactly one write. The
    // next attempt goes to the real file, which is what lets a test fail once and then repeat.
    if (fail_next) {
      fail_next = false;
      return Error(ErrorKind::Other, "disk full");
    }
    return real_->write(file, bytes);
  }
  Status copy(const stdfs::path& from, const stdfs::path& to) override { return real_->copy(from, to); }
  bool fail_next = false;

 private:
  std::shared_ptr<QuestFiles> real_;
};

// The kind is Lesson on purpose: episodes() counts Event records, so a seeded memory can't be
// mistaken for the episode that a completion writes.
memory::MemoryRecord memory_record(std::string id, memory::MemoryStatus status = memory::MemoryStatus::Active) {
  memory::MemoryRecord r;
  r.id = std::move(id);
  r.kind = memory::MemoryKind::Lesson;
  r.status = status;
  r.text = "lesson " + r.id;
  r.created_at = "2026-03-01T12:00:00.000Z";
  r.updated_at = r.created_at;
  return r;
}

// Each test gets a temporary workspace with one quest store over it. The helpers read the files
// again on every call, so a check sees what was stored and not what the code under test still
// holds in memory.
class MissionCredit : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_ = dir_.path() / "ws";
    stdfs::create_directories(ws_);
    // The fixture keeps the concrete type while the store shares the same object, so a test can
    // set fail_next after the store has been built.
    files_ = std::make_shared<FlakyQuestFiles>(clock_);
    store_ = std::make_unique<QuestStore>(files_, clock_, NoticeSink([](const std::string&) {}));
    ASSERT_TRUE(ensure_brain_layout(ws_, clock_));
  }
  MissionCreditServices services() { return MissionCreditServices{store_.get(), nullptr}; }

  // Always writes the id qst_1. The reward of 60 stays below the 100 XP that level 1 needs, so one
  // award leaves 60 XP, while a second one would cross the level and leave 20. The quest returned
  // is the local value passed to upsert, not a fresh read from the file.
  Quest seed(std::vector<std::string> skills, std::vector<std::string> linked) {
    Quest q;
    q.id = "qst_1";
    q.name = "Fix parser cache";
    q.skill_slugs = std::move(skills);
    q.linked_memories = std::move(linked);
    q.xp_reward = 60;
    q.todos = {{"write the fix", TodoStatus::Pending}};
    EXPECT_TRUE(store_->upsert(ws_, q));
    return q;
  }
  void seed_memories(std::vector<memory::MemoryRecord> records) {
    // A fatal assertion in a helper leaves only the helper. The test goes on after it, with the
    // failure recorded.
    ASSERT_TRUE(memory::save_memory_store(ws_, records, clock_));
  }
  std::vector<memory::MemoryRecord> memories() { return memory::load_memory_store(ws_).value(); }
  // Throws when the store holds no quest, so call it after seed().
  Quest quest() { return store_->load(ws_).quests.at(0); }
  std::size_t log_count(std::string_view kind) {
    std::size_t n = 0;
    for (const AdventureEvent& e : store_->load(ws_).log) n += e.kind == kind ? 1 : 0;
    return n;
  }
  std::size_t episodes() {
    std::size_t n = 0;
    for (const memory::MemoryRecord& r : memories()) n += r.kind == memory::MemoryKind::Event ? 1 : 0;
    return n;
  }
  // Counts events, not memories: one completion that credits two memories in a single event counts
  // as 1.
  std::size_t credited_uses() {
    std::size_t n = 0;
    for (const MemoryUse& u : read_memory_use_events(ws_)) n += u.kind == MemoryUseKind::CompletionCredited ? 1 : 0;
    return n;
  }
  stdfs::path brain(std::string_view name) const { return brain_dir(ws_) / name; }

  testing::TempDir dir_;
  stdfs::path ws_;
  // Members are destroyed in reverse order. The clock is passed to the files and to the store, so
  // it has to stay declared above both and outlive them.
  testing::SteppedClock clock_{1, 1'772'366'400'000};
  std::shared_ptr<FlakyQuestFiles> files_;
  std::unique_ptr<QuestStore> store_;
};

TEST_F(MissionCredit, CompletesAwardsCreditsAndLogsOnce) {
  // The input is untidy on purpose: a slug listed twice, a linked id with blanks around it, and a
  // linked id whose memory is archived.
  seed({"parser", "parser", "cache"}, {" mem_linked ", "mem_gone"});
  seed_memories({memory_record("mem_recalled"), memory_record("mem_linked"), memory_record("mem_surfaced"),
                 memory_record("mem_gone", memory::MemoryStatus::Archived)});
  // mem_linked is recalled here and linked on the quest, with different blanks each time. Both
  // spellings must trim to one id, or it would be credited twice.
  record_memory_use(ws_, MemoryUse{MemoryUseKind::ExplicitRecall, {"mem_recalled", " mem_linked"}, "qst_1", {}, "t", ""},
                    clock_);
  // Being surfaced is weaker than being recalled: this memory belongs to the same mission, yet the
  // loop below expects no credit for it.
  record_memory_use(ws_, MemoryUse{MemoryUseKind::Surfaced, {"mem_surfaced"}, "qst_1", {}, "t", ""}, clock_);

  auto awards = assign_mission_credit(ws_, "qst_1", services());
  ASSERT_TRUE(awards) << awards.error().message;
  // The result has one entry per listed slug, duplicates included, so it can be longer than the
  // list of skills that gained XP.
  ASSERT_EQ(awards->size(), 3u);
  EXPECT_EQ((*awards)[0], (*awards)[1]);  // a slug listed twice gets XP once
  // parser gets the full 60, although the mission names a second skill as well. The reward is not
  // split between them.
  EXPECT_EQ((*awards)[0].gained, 60u);
  EXPECT_EQ((*awards)[2].slug, "cache");

  const Quest done = quest();
  EXPECT_EQ(done.status, QuestStatus::Completed);
  EXPECT_EQ(done.progress, done.target);
  EXPECT_TRUE(done.completed_at.has_value());
  EXPECT_EQ(done.todos[0].status, TodoStatus::Done);
  EXPECT_EQ(done.xp_awards, *awards);

  const auto stats = load_skill_stats(ws_, clock_);
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[0].slug, "parser");
  // Had the repeated slug counted twice, 120 XP would have crossed level 1 and left 20 here.
  EXPECT_EQ(stats[0].xp, 60u);
  EXPECT_EQ(stats[0].attempts, 1u);
  EXPECT_EQ(stats[0].completions, 1u);
  EXPECT_FLOAT_EQ(stats[0].reliability, 1.0F);
  // The mission id is kept with the skill's own record, apart from the quest file.
  EXPECT_EQ(stats[0].mission_awards.count("qst_1"), 1u);

  for (const memory::MemoryRecord& r : memories()) {
    const bool credited = r.id == "mem_recalled" || r.id == "mem_linked";
    // The archived mem_gone stays at 0 although the quest links it, as does mem_surfaced.
    EXPECT_EQ(r.outcome_count, credited ? 1u : 0u) << r.id;
    EXPECT_EQ(credited_for_mission(r, "qst_1"), credited) << r.id;
  }
  const auto credits = read_credit_events(ws_);
  ASSERT_EQ(credits.size(), 1u);
  // Recalled ids come before linked ones, and the padded duplicate is gone.
  EXPECT_EQ(credits[0].memory_ids, (std::vector<std::string>{"mem_recalled", "mem_linked"}));
  EXPECT_EQ(credits[0].query, "Fix parser cache");
  EXPECT_EQ(credits[0].mission_id, "qst_1");
  EXPECT_EQ(credited_uses(), 1u);
  // The log follows the award list: three lines for three listed slugs, although two skills
  // changed.
  EXPECT_EQ(log_count("xp-award"), 3u);
  EXPECT_EQ(log_count("quest-completed"), 1u);

  // A second completion gives nothing and changes nothing.
  const std::string skills_before = fs::read_file(skill_stats_path(ws_)).value();
  auto again = assign_mission_credit(ws_, "qst_1", services());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
  // Comparing the whole text also catches a changed time stamp, which a check of the XP alone
  // would miss.
  EXPECT_EQ(fs::read_file(skill_stats_path(ws_)).value(), skills_before);
  EXPECT_EQ(read_credit_events(ws_).size(), 1u);
  EXPECT_EQ(log_count("quest-completed"), 1u);
}

// A failure at each step in turn, then a repeat: one of everything.
TEST_F(MissionCredit, ARepeatAfterAFailureAtAnyStepAwardsNothingTwice) {
  enum class Fail { CreditLine, UseLine, QuestSave };
  // All rounds share one workspace, so the files below are removed first. Otherwise the awards and
  // logs of one round would count in the next.
  for (Fail fail : {Fail::CreditLine, Fail::UseLine, Fail::QuestSave}) {
    SCOPED_TRACE(static_cast<int>(fail));
    for (const char* f : {"credit-events.jsonl", "memory-use-events.jsonl", "skills.json", "quests.json",
                          "artifacts.json", "artifacts", "edges.json"}) {
      // remove_all accepts a path that doesn't exist, which matters in the first round. The
      // memories are not in the list: seed_memories saves them anew.
      stdfs::remove_all(brain(f));
    }
    seed({"parser"}, {"mem_a"});
    seed_memories({memory_record("mem_a")});
    // A folder in a log's place makes its append fail.
    if (fail == Fail::CreditLine) stdfs::create_directories(brain("credit-events.jsonl") / "x");
    if (fail == Fail::UseLine) stdfs::create_directories(brain("memory-use-events.jsonl") / "x");
    // Must come after seed(), whose upsert writes through the same files and would use up the one
    // refusal.
    if (fail == Fail::QuestSave) files_->fail_next = true;

    EXPECT_FALSE(assign_mission_credit(ws_, "qst_1", services()));
    // The mission has to stay open after a failure. If it were already completed, the repeat would
    // return an empty list and the missing steps would never be made up.
    EXPECT_NE(quest().status, QuestStatus::Completed);
    for (const char* f : {"credit-events.jsonl", "memory-use-events.jsonl"}) {
      // Only the folder in the way is removed. A real log that the failed attempt managed to write
      // stays, so the repeat has to recognise its own earlier line.
      if (stdfs::is_directory(brain(f))) stdfs::remove_all(brain(f));
    }

    auto repeat = assign_mission_credit(ws_, "qst_1", services());
    ASSERT_TRUE(repeat) << repeat.error().message;
    // The repeat still reports the award, whatever the failed attempt had already stored. An empty
    // list is kept for a mission that was completed before.
    ASSERT_EQ(repeat->size(), 1u);
    const auto stats = load_skill_stats(ws_, clock_);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].xp, 60u);
    EXPECT_EQ(stats[0].attempts, 1u);
    EXPECT_EQ(memories()[0].outcome_count, 1u);
    // The mission id stored on the memory is what marks it as credited. It must appear once, in
    // step with the outcome count of 1.
    EXPECT_EQ(outcome_mission_ids(memories()[0]), std::vector<std::string>{"qst_1"});
    EXPECT_EQ(credited_uses(), 1u);
    EXPECT_EQ(read_credit_events(ws_).size(), 1u);
    EXPECT_EQ(log_count("quest-completed"), 1u);
    EXPECT_EQ(log_count("xp-award"), 1u);
    EXPECT_EQ(recall::load_artifacts(ws_).size(), 1u);
    // The quest must point at the one artifact there is. A retrospective left by the failed
    // attempt and a second from the repeat would show up as two artifacts.
    EXPECT_EQ(quest().retro_artifact, recall::load_artifacts(ws_).at(0).id);
    EXPECT_EQ(episodes(), 1u);
    EXPECT_EQ(quest().status, QuestStatus::Completed);
    EXPECT_TRUE(assign_mission_credit(ws_, "qst_1", services())->empty());
  }
}

TEST_F(MissionCredit, TheRetrospectiveEpisodeAndLinksAreWrittenOnce) {
  Quest q = seed({"parser"}, {"mem_a"});
  // The claim's agent id becomes the artifact's author below, so the claim must be stored before
  // the completion.
  q.claim = MissionClaim{"ses-1", "agt_eng", "Rhea", "t", "t"};
  // The evidence mixes a file path, the same path with a leading blank, and a plain statement.
  q.event_log = {{"t", "verified", "checks", {"src/cache.cpp", " src/cache.cpp", "ctest passed"}}};
  ASSERT_TRUE(store_->upsert(ws_, q));
  seed_memories({memory_record("mem_a")});
  ASSERT_TRUE(assign_mission_credit(ws_, "qst_1", services()));
  const auto artifacts = recall::load_artifacts(ws_);
  ASSERT_EQ(artifacts.size(), 1u);
  const recall::Artifact& retro = artifacts[0];
  EXPECT_EQ(retro.title, "Retrospective: Fix parser cache");
  EXPECT_EQ(retro.slug, "retrospective-fix-parser-cache");
  EXPECT_EQ(retro.kind, recall::ArtifactKind::Retrospective);
  EXPECT_EQ(retro.tags, (std::vector<std::string>{"retrospective", "quest"}));
  EXPECT_EQ(retro.provenance.created_by_agent, "agt_eng");
  // The statement "ctest passed" is not taken for a file. In the evidence below both entries
  // remain, without the duplicate and in alphabetical order, not in the order logged.
  EXPECT_EQ(retro.provenance.linked_files, std::vector<std::string>{"src/cache.cpp"});
  EXPECT_EQ(retro.provenance.evidence, (std::vector<std::string>{"ctest passed", "src/cache.cpp"}));
  const auto& source = std::get<recall::MissionRetrospectiveSource>(*retro.source);
  EXPECT_EQ(source.mission_id, "qst_1");
  EXPECT_EQ(source.completed_at, quest().completed_at);
  EXPECT_EQ(quest().retro_artifact, retro.id);
  // The body is composed again from the saved quest and its saved awards and must match exactly,
  // so the text may depend only on what the quest file holds.
  EXPECT_EQ(recall::read_artifact_body(ws_, retro.slug), compose_retrospective(quest(), quest().xp_awards));

  const auto edges = load_edges(ws_, clock_);
  ASSERT_EQ(edges.size(), 1u);
  // The link runs from the retrospective to the memory it drew on. Swapping the two ends would
  // reverse the meaning of DerivedFrom.
  EXPECT_EQ(edges[0].from, retro.id);
  EXPECT_EQ(edges[0].to, "mem_a");
  EXPECT_EQ(edges[0].relation, EdgeRelation::DerivedFrom);

  // Without this count the loop below would pass even if no episode had been written, since it
  // skips every other kind.
  ASSERT_EQ(episodes(), 1u);
  for (const memory::MemoryRecord& r : memories()) {
    if (r.kind != memory::MemoryKind::Event) continue;
    EXPECT_EQ(r.text, "Episode: completed \"Fix parser cache\". Skills exercised: parser. See retrospective " +
                          retro.id +
                          " for the full trace. Tagged relatedArtifacts so substrate briefs can pull the full "
                          "retrospective when this episode is recalled.");
    EXPECT_EQ(r.extra.at("missionId"), "qst_1");
    EXPECT_EQ(r.extra.at("relatedArtifacts"), Json::array({retro.id}));
  }
}

TEST_F(MissionCredit, ArtifactsTrimTagsRefuseBlankTitlesAndADamagedIndex) {
  ASSERT_TRUE(create_artifact(ws_, "Runbook", recall::ArtifactKind::Runbook, "body", {" ops ", ""}, std::nullopt,
                              {}, clock_, NoticeSink([](const std::string&) {})));
  // A title of punctuation is not blank, so it is accepted, but it leaves nothing to build a slug
  // from and falls back to a fixed word.
  EXPECT_EQ(create_artifact(ws_, " !? ", recall::ArtifactKind::Guide, "b", {}, std::nullopt, {}, clock_,
                            NoticeSink([](const std::string&) {}))
                ->slug,
            "artifact");
  EXPECT_EQ(create_artifact(ws_, "   ", recall::ArtifactKind::Guide, "b", {}, std::nullopt, {}, clock_,
                            NoticeSink([](const std::string&) {}))
                .error()
                .message,
            "Artifact title must not be empty.");
  // The runbook was created first and is still at the front. Its blank tag is dropped, not stored
  // as an empty string.
  EXPECT_EQ(recall::load_artifacts(ws_).at(0).tags, std::vector<std::string>{"ops"});
  // A damaged index is moved aside and nothing is written over it.
  ::vessarin::testing::write_text(recall::artifacts_json_path(ws_), "{broken");
  EXPECT_FALSE(create_artifact(ws_, "Second", recall::ArtifactKind::Guide, "b", {}, std::nullopt, {}, clock_,
                               NoticeSink([](const std::string&) {})));
  // Refusing is not enough: a body file written before the index was read would be left behind
  // with no entry pointing to it.
  EXPECT_FALSE(stdfs::exists(recall::artifacts_dir(ws_) / "second.md"));
}

TEST_F(MissionCredit, UnknownMissionsAndMissionsWithoutSkillsOrMemories) {
  EXPECT_EQ(assign_mission_credit(ws_, "qst_none", services()).error().message, "Quest not found.");
  EXPECT_EQ(assign_mission_credit(ws_, "", services()).error().message, "Quest not found.");
  // The id is trimmed before it is tested, so blanks count as no id at all.
  EXPECT_EQ(credit_mission_memories(ws_, "  ", "x", {}, clock_).error().message,
            "Outcome credit requires a mission id.");
  seed({}, {"mem_missing"});
  auto awards = assign_mission_credit(ws_, "qst_1", services());
  ASSERT_TRUE(awards) << awards.error().message;
  // An empty list is a success here, and the mission does complete. So an empty result alone
  // doesn't tell a caller that the mission was completed earlier.
  EXPECT_TRUE(awards->empty());
  EXPECT_EQ(quest().status, QuestStatus::Completed);
  EXPECT_TRUE(read_credit_events(ws_).empty());
  // Reading a log that doesn't exist gives an empty list, so this checks separately that no empty
  // file was created.
  EXPECT_FALSE(stdfs::exists(brain("credit-events.jsonl")));
}

TEST_F(MissionCredit, RetiresTheCompletedMissionsOwnHandoffs) {
  seed({}, {});
  auto handoff = [](std::string id, std::string mission, bool retire) {
    memory::MemoryRecord r = memory_record(std::move(id));
    r.kind = memory::MemoryKind::Handoff;
    r.mission_ownership = memory::MissionMemoryOwnership{std::move(mission), retire, std::nullopt};
    return r;
  };
  // Differs from mem_own only in its salience, which is enough to keep it from retiring.
  memory::MemoryRecord salient = handoff("mem_salient", "qst_1", true);
  salient.salience = 3;
  // Each of the others breaks one condition: mem_keep is not marked for retirement, and mem_other
  // belongs to another mission.
  seed_memories({handoff("mem_own", "qst_1", true), handoff("mem_keep", "qst_1", false),
                 handoff("mem_other", "qst_2", true), salient});
  // Not completed yet: nothing retires.
  EXPECT_TRUE(retire_mission_handoffs(ws_, "qst_1", services())->empty());
  // Completion retires the handoffs itself; no separate call is made before the checks below.
  ASSERT_TRUE(assign_mission_credit(ws_, "qst_1", services()));
  for (const memory::MemoryRecord& r : memories()) {
    const bool retired = r.id == "mem_own";
    EXPECT_EQ(r.status == memory::MemoryStatus::Archived, retired) << r.id;
    EXPECT_EQ(r.invalidated_at.has_value(), retired) << r.id;
    if (retired) {
      // Both fields must hold the same time, so they have to come from one clock reading.
      EXPECT_EQ(r.mission_ownership->retired_at, r.invalidated_at);
    }
  }
  // mem_own is archived by now, so a repeat finds nothing to retire and reports nothing.
  EXPECT_TRUE(retire_mission_handoffs(ws_, "qst_1", services())->empty());
}

}  // namespace
}  // namespace vessarin::brain::rpg
