// The capture paths beyond the plain remember, on real stores under the lock:
// temporary handoffs owned by the claimed mission, corrections that supersede
// in one save, and team captures that never write through a link.
#include "agent/vessarin/capture.hpp"

#include <gtest/gtest.h>

#include "memory/store.hpp"
#include "memory/team.hpp"
#include "support/fake_mission_board.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::agent::vessarin {
namespace capture_test {

namespace stdfs = std::filesystem;
using memory::MemoryKind;
using memory::MemoryRecord;
using memory::MemoryStatus;
using relaunch::testing::FakeBoard;

// Calls the capture functions directly on a memory store in a temp folder, with FakeBoard playing
// the mission side. Its quests and claimed fields decide whether a handoff is allowed, while
// staged and the fail_ texts show or steer what a team capture does. A typical test saves records,
// captures, then compares the returned record with what is on disk. env holds the address of
// clock, so a Workspace must not be copied or moved.
struct Workspace {
  testing::TempDir dir{"vessarin-capture", testing::TempDir::memory_base()};
  ManualClock clock{1'800'000'000'000};
  memory::MemoryOpsEnv env;
  Workspace() { env.clock = &clock; }
  const stdfs::path& root() const { return dir.path(); }
  std::vector<MemoryRecord> records() const {
    // A store that fails to load looks the same as an empty one here, so tests check the exact
    // number of records before they index into the list.
    auto r = memory::load_memory_store(root());
    return r ? *r : std::vector<MemoryRecord>{};
  }
  // The raw bytes, for tests that must show the store was not rewritten at all.
  std::string store_text() const { return testing::read_text(memory::memory_store_path(root())); }
};

MemoryRecord rec(std::string id, MemoryStatus status = MemoryStatus::Active) {
  MemoryRecord r;
  r.id = std::move(id);
  r.status = status;
  // Built from r.id because id was moved from above and no longer holds a known value.
  r.text = "text of " + r.id;
  return r;
}

// Words are trimmed and their case ignored, and whatever is not recognised becomes a Lesson
// instead of an error. The match is on the whole word: "facts" and "open question" with a space
// both fall back.
TEST(ParseMemoryKind, Table) {
  const struct {
    const char* word;
    MemoryKind kind;
  } cases[] = {
      {"Fact", MemoryKind::Fact},         {" fact", MemoryKind::Fact},          {"fact\n", MemoryKind::Fact},
      {"note", MemoryKind::Lesson},       {"", MemoryKind::Lesson},             {"lesson", MemoryKind::Lesson},
      {"HANDOFF", MemoryKind::Handoff},   {"warning", MemoryKind::Warning},     {"Skill", MemoryKind::Skill},
      {"open-question", MemoryKind::OpenQuestion}, {"open question", MemoryKind::Lesson},
      {"deferred", MemoryKind::Deferred}, {"event", MemoryKind::Event},         {"facts", MemoryKind::Lesson},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_memory_kind(c.word), c.kind) << "'" << c.word << "'";
}

TEST(StringListArg, ArraysOfTextsOnly) {
  // Texts are trimmed, then blanks and non-texts dropped, nested arrays included. Order and
  // repeats are kept, so the second "a" stays; removing repeats is left to the capture itself.
  EXPECT_EQ(string_list_arg(Json::parse(R"([" a ", "", 3, null, "b", "a", ["c"]])")),
            (std::vector<std::string>{"a", "b", "a"}));
  // A bare text is not taken as a list of one.
  EXPECT_TRUE(string_list_arg(Json("tag")).empty());
  EXPECT_TRUE(string_list_arg(Json()).empty());
  EXPECT_TRUE(string_list_arg(Json::object()).empty());
}

TEST(RememberTemporaryHandoff, BoundToTheClaimedActiveMission) {
  Workspace w;
  FakeBoard board;
  board.quests.push_back(relaunch::testing::quest("qst_1", relaunch::QuestStatus::Active));
  board.claimed = "qst_1";
  // The text and tags are untidy on purpose: the text must be stored trimmed, and "next" and "next
  // " must become a single tag.
  auto out = remember_temporary_handoff(&board, w.root(), "sess-1", "  Resume at the parser step.  ", {"next", "next "},
                                        w.env);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->kind, MemoryKind::Handoff);
  EXPECT_EQ(out->text, "Resume at the parser step.");
  EXPECT_EQ(out->tags, std::vector<std::string>{"next"});
  ASSERT_TRUE(out->mission_ownership);
  EXPECT_EQ(out->mission_ownership->mission_id, "qst_1");
  // These two fields make the handoff temporary: it is marked to be retired when the mission
  // completes, and it is not retired yet.
  EXPECT_TRUE(out->mission_ownership->retire_on_completion);
  EXPECT_FALSE(out->mission_ownership->retired_at);
  ASSERT_EQ(w.records().size(), 1u);
  EXPECT_EQ(w.records()[0], *out);
}

TEST(RememberTemporaryHandoff, RefusalsWriteNothing) {
  // Each case gets an empty workspace, so the absence of a store file proves that the refusal came
  // before any write.
  const auto run = [](FakeBoard* board, const char* text) {
    Workspace w;
    auto out = remember_temporary_handoff(board, w.root(), "sess-1", text, {}, w.env);
    EXPECT_FALSE(std::filesystem::exists(memory::memory_store_path(w.root())));
    return out ? std::string("stored") : out.error().message;
  };
  FakeBoard unclaimed;
  unclaimed.quests.push_back(relaunch::testing::quest("qst_1", relaunch::QuestStatus::Active));
  EXPECT_EQ(run(&unclaimed, "x"), kHandoffNeedsClaim);
  EXPECT_EQ(run(nullptr, "x"), kHandoffNeedsClaim);
  FakeBoard gone;
  // The claim names a quest that the board does not hold, which has its own message apart from
  // having no claim.
  gone.claimed = "qst_9";
  EXPECT_EQ(run(&gone, "x"), kHandoffMissionMissing);
  FakeBoard done;
  done.quests.push_back(relaunch::testing::quest("qst_1", relaunch::QuestStatus::Completed));
  done.claimed = "qst_1";
  EXPECT_EQ(run(&done, "x"), kHandoffMissionInactive);
  FakeBoard archived;
  archived.quests.push_back(relaunch::testing::quest("qst_1", relaunch::QuestStatus::Active));
  // The archived flag outweighs the status: this quest is still Active but is refused like a
  // completed one.
  archived.quests.back().archived = true;
  archived.claimed = "qst_1";
  EXPECT_EQ(run(&archived, "x"), kHandoffMissionInactive);
  // A valid claim on an active mission, so the blank text is the only thing left to refuse.
  FakeBoard fine;
  fine.quests.push_back(relaunch::testing::quest("qst_1", relaunch::QuestStatus::Active));
  fine.claimed = "qst_1";
  EXPECT_EQ(run(&fine, "   "), "Memory text must not be empty.");
}

TEST(RememberCorrection, SupersedesEveryNamedRecordInOneSave) {
  Workspace w;
  // mem_b is already archived and mem_c is never named: a correction may supersede an archived
  // record and must leave the others alone.
  ASSERT_TRUE(memory::save_memory_store(w.root(), {rec("mem_a"), rec("mem_b", MemoryStatus::Archived), rec("mem_c")},
                                        w.clock));
  auto out = remember_correction(w.root(), MemoryKind::Fact, "The port is 8080.", {"net"},
                                 {"mem_a", " mem_a ", "", "mem_b"}, w.env);
  ASSERT_TRUE(out) << out.error().message;
  // The ids are trimmed, blanks dropped and repeats removed in the order first seen, so four
  // entries become two.
  EXPECT_EQ(out->superseded, (std::vector<std::string>{"mem_a", "mem_b"}));
  EXPECT_EQ(out->record.supersedes, out->superseded);
  EXPECT_EQ(out->record.provenance, (memory::MemoryProvenance{"agent", "correction", {"mem_a", "mem_b"}}));
  const auto records = w.records();
  ASSERT_EQ(records.size(), 4u);
  // The manual clock does not advance during the test, so both old records must carry this exact
  // time.
  const std::string now = timefmt::rfc3339_ms(w.clock.now_ms());
  for (int i : {0, 1}) {
    EXPECT_EQ(records[i].status, MemoryStatus::Superseded);
    EXPECT_EQ(records[i].superseded_by, out->record.id);
    EXPECT_EQ(records[i].invalidated_at, now);
    EXPECT_EQ(records[i].updated_at, now);
  }
  // Compared as a whole, which also shows that saving does not restamp records the correction did
  // not touch.
  EXPECT_EQ(records[2], rec("mem_c"));
  EXPECT_EQ(records[3], out->record);
}

TEST(RememberCorrection, AnUnknownIdOrNoIdChangesNothing) {
  Workspace w;
  ASSERT_TRUE(memory::save_memory_store(w.root(), {rec("mem_a"), rec("mem_b")}, w.clock));
  const std::string before = w.store_text();
  // The unknown id stands between two good ones, so the ids have to be checked before anything is
  // saved; otherwise mem_a would be superseded with no replacement.
  auto missing = remember_correction(w.root(), MemoryKind::Fact, "New truth.", {}, {"mem_a", "mem_x", "mem_b"}, w.env);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Memory mem_x to supersede was not found.");
  auto none = remember_correction(w.root(), MemoryKind::Fact, "New truth.", {}, {" ", ""}, w.env);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "A replacement must supersede at least one memory.");
  auto blank = remember_correction(w.root(), MemoryKind::Fact, " ", {}, {"mem_a"}, w.env);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Memory text must not be empty.");
  EXPECT_EQ(w.store_text(), before);
}

TEST(RememberInTeam, NewThenKnownAndStaged) {
  Workspace w;
  FakeBoard board;
  auto first = remember_in_team(&board, w.root(), MemoryKind::Warning, " Never force-push main. ", {"git"}, w.env);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->kind, TeamCaptureOutcome::Kind::New);
  const stdfs::path file = memory::team_dir(w.root()) / (first->record.id + ".json");
  EXPECT_EQ(testing::read_text(file), memory::memory_record_pretty(first->record));
  // The text alone decides whether a memory is known. The kind differs and the tags are gone, yet
  // the first record is returned unchanged in id and no second file appears.
  auto again = remember_in_team(&board, w.root(), MemoryKind::Lesson, "Never force-push main.", {}, w.env);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->kind, TeamCaptureOutcome::Kind::Known);
  EXPECT_EQ(again->record.id, first->record.id);
  EXPECT_EQ(memory::read_memory_folder(memory::team_dir(w.root())).size(), 1u);
  // A known record is staged again, so two captures give two entries for the same id.
  ASSERT_EQ(board.staged.size(), 2u);
  EXPECT_EQ(board.staged[1], std::make_pair(memory::team_dir(w.root()), first->record.id));
  EXPECT_FALSE(std::filesystem::exists(memory::memory_store_path(w.root())));
  // A staging failure on a known record does not undo knowing it.
  board.fail_staging = "outbox is read-only";
  EXPECT_TRUE(remember_in_team(&board, w.root(), MemoryKind::Lesson, "Never force-push main.", {}, w.env));
  auto listing = FakeBoard{};
  // Without the team list the capture cannot tell new from known, so it fails.
  listing.fail_team_list = "cannot list";
  EXPECT_FALSE(remember_in_team(&listing, w.root(), MemoryKind::Lesson, "Other text", {}, w.env));
}

TEST(RememberInTeam, ALinkedTeamFolderIsRefusedAndItsTargetUnchanged) {
  Workspace w;
  testing::TempDir outside;
  testing::write_text(outside / "keep.json", "{}");
  // The team folder itself is the link, so a write by plain path would land in the outside folder.
  stdfs::create_directory_symlink(outside.path(), memory::team_dir(w.root()));
  FakeBoard board;
  auto out = remember_in_team(&board, w.root(), MemoryKind::Fact, "Redirected?", {}, w.env);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, ErrorKind::InvalidInput);
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(outside.path())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"keep.json"});
  EXPECT_TRUE(board.staged.empty());
}

// A board without a team outbox answers the staging call with not_provided:
// the record is written and nothing is staged, as without a board.
TEST(RememberInTeam, ABoardWithoutAnOutboxWritesTheRecordAndStagesNothing) {
  Workspace w;
  FakeBoard board;
  // The fake fails with the very text not_provided gives. That text sets this case apart from the
  // failure further down, which must still be reported.
  board.fail_staging = relaunch::MissionBoard::not_provided("a team outbox").message;
  auto out = remember_in_team(&board, w.root(), MemoryKind::Fact, "Shared fact.", {}, w.env);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->kind, TeamCaptureOutcome::Kind::New);
  EXPECT_EQ(memory::read_memory_folder(memory::team_dir(w.root())).size(), 1u);
  EXPECT_TRUE(board.staged.empty());
  // Any other staging failure still fails the capture.
  board.fail_staging = "outbox is read-only";
  EXPECT_FALSE(remember_in_team(&board, w.root(), MemoryKind::Fact, "Another fact.", {}, w.env));
}

TEST(RememberInTeam, WithoutABoardTheFolderIsReadAndNothingStaged) {
  Workspace w;
  auto out = remember_in_team(nullptr, w.root(), MemoryKind::Fact, "Shared fact.", {}, w.env);
  ASSERT_TRUE(out) << out.error().message;
  // With a null board the second capture has to find the first one by reading the folder.
  auto known = remember_in_team(nullptr, w.root(), MemoryKind::Fact, "Shared fact.", {}, w.env);
  ASSERT_TRUE(known);
  EXPECT_EQ(known->kind, TeamCaptureOutcome::Kind::Known);
}

}  // namespace capture_test
}  // namespace vessarin::agent::vessarin
