// The curation arms through the dispatcher on real brains: single-memory
// edits, merge, global and team promotion (real team folders), skill
// promotion, consolidation, the two reports from fixture review data, and
// team publication's authority rules over a fake mission board.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent/vessarin/curation_tools.hpp"
#include "agent/vessarin/dispatcher.hpp"
#include "agent/vessarin/team_promotion.hpp"
#include "memory/store.hpp"
#include "memory/team.hpp"
#include "recall/artifacts.hpp"
#include "support/fake_brain_services.hpp"
#include "support/fake_mission_board.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_output_print.hpp"
#include "util/time.hpp"

namespace vessarin::agent::vessarin {
namespace curation_tools_test {

namespace stdfs = std::filesystem;
using memory::MemoryKind;
using memory::MemoryRecord;
using memory::MemoryStatus;
using tools::ToolOutput;

// Calls the curation tools by name and compares whole answers, then looks at the project store,
// the team folder and the fake board to see what really changed. Most tests save records through
// Brains, call a tool, and read back with status_of or from the file; the report renderers are
// also called directly on hand-built data. Records made here share one fixed date and a summary
// derived from their text, so a test sets only the fields it is about.
MemoryRecord fixture(const std::string& id, const std::string& text, MemoryKind kind = MemoryKind::Lesson) {
  MemoryRecord r;
  r.id = id;
  r.kind = kind;
  r.text = text;
  r.summary = memory::derive_summary(text);
  r.created_at = r.updated_at = r.valid_from = "2026-05-01T00:00:00.000Z";
  return r;
}

// One project brain, one global brain and the fakes around them, wired into services. Member order
// matters, since progression is made from skills as the object is built. services keeps the
// addresses of clock, progression and maintenance_services, so a Brains must not be copied or
// moved.
struct Brains {
  testing::TempDir workspace{"curation-ws", testing::TempDir::memory_base()};
  testing::TempDir global{"curation-global", testing::TempDir::memory_base()};
  ManualClock clock{*timefmt::parse_rfc3339("2026-06-01T12:00:00Z")};
  testing::FakeMaintenance maintenance;
  brain::MaintenanceServices maintenance_services;
  testing::FakeSkills skills;
  brain::ProgressionServices progression = skills.services();
  std::shared_ptr<relaunch::testing::FakeBoard> board = std::make_shared<relaunch::testing::FakeBoard>();
  BrainToolServices services;
  RunContext ctx;

  Brains() {
    services.board = board;
    services.memory.clock = &clock;
    services.memory.global_brain = global.path();
    services.briefing.progression = &progression;
    ctx.workspace_root = workspace.path();
    ctx.project_root = workspace.path();
    offer_maintenance();
  }
  // The maintenance services as the fake's state now stands.
  void offer_maintenance() {
    // services.memory holds only an address, so the new value is kept in a member. Tests change
    // maintenance.state() first and call this afterwards, before they call the tool.
    maintenance_services = maintenance.services();
    services.memory.maintenance = &maintenance_services;
  }
  const stdfs::path& root() const { return workspace.path(); }
  ToolOutput call(std::string_view name, const Json& args) {
    return dispatch_brain_tool(name, args, tools::call_context_without_run(ctx), services);
  }
  std::vector<MemoryRecord> records() const {
    auto r = memory::load_memory_store(root());
    return r ? *r : std::vector<MemoryRecord>{};
  }
  // A failed ASSERT in here leaves only this function: the test is marked as failed but its body
  // runs on.
  void save(const std::vector<MemoryRecord>& list) { ASSERT_TRUE(memory::save_memory_store(root(), list, clock)); }
  MemoryStatus status_of(const std::string& id) const {
    for (const MemoryRecord& r : records()) {
      if (r.id == id) return r.status;
    }
    // The Active returned below is just a filler. The failure added here makes the test fail even
    // where Active is the expected status.
    ADD_FAILURE() << "no record " << id;
    return MemoryStatus::Active;
  }
};

// -- Single-memory edits ----------------------------------------------------------

TEST(CurationEdits, ArchiveRestoreSupersedeAnswers) {
  Brains b;
  MemoryRecord correction = fixture("mem_new", "new fact");
  MemoryRecord old = fixture("mem_old", "old fact");
  old.status = MemoryStatus::Superseded;
  // mem_old points at a correction that is itself active, which sets up the refused restore at the
  // end.
  old.superseded_by = "mem_new";
  b.save({fixture("mem_a", "alpha"), correction, old});

  // The three tools share these rules. A blank id is an error, but an unknown id is answered as a
  // success that says nothing was found.
  for (const char* tool : {"MemoryArchive", "MemoryRestore", "MemorySupersede"}) {
    EXPECT_EQ(b.call(tool, {{"id", "  "}}), ToolOutput::error(std::string(tool) + ": missing id"));
    EXPECT_EQ(b.call(tool, {{"id", "mem_nope"}}), ToolOutput::success("No memory with id mem_nope."));
  }
  // The id is trimmed, and the answer shows the trimmed form.
  EXPECT_EQ(b.call("MemoryArchive", {{"id", " mem_a "}}), ToolOutput::success("Archived mem_a (reversible)."));
  EXPECT_EQ(b.status_of("mem_a"), MemoryStatus::Archived);
  EXPECT_EQ(b.call("MemoryRestore", {{"id", "mem_a"}}),
            ToolOutput::success("Restored mem_a to Active in this brain (text unchanged)."));
  EXPECT_EQ(b.status_of("mem_a"), MemoryStatus::Active);
  EXPECT_EQ(b.call("MemorySupersede", {{"id", "mem_a"}}),
            ToolOutput::success("Marked mem_a as superseded (dropped from recall, kept on disk)."));
  EXPECT_EQ(b.status_of("mem_a"), MemoryStatus::Superseded);
  // Restoring mem_old while mem_new is active would leave two active versions of one fact, so the
  // call is refused and the status stays as it was.
  EXPECT_EQ(b.call("MemoryRestore", {{"id", "mem_old"}}),
            ToolOutput::error("MemoryRestore: mem_old is superseded by active mem_new. Archive or restore that "
                              "correction first so authored data is not forked."));
  EXPECT_EQ(b.status_of("mem_old"), MemoryStatus::Superseded);
}

TEST(CurationEdits, MergeAnswersThroughTheDispatcher) {
  Brains b;
  b.save({fixture("mem_k", "k"), fixture("mem_l", "l")});
  std::string accented;
  for (int i = 0; i < 70; ++i) accented += "\u00e9";
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "\u00e9";
  EXPECT_EQ(b.call("MemoryMerge", {{"keeper_id", "mem_k"}, {"loser_id", "mem_l"}, {"merged_text", accented}}),
            ToolOutput::success("Merged mem_l into mem_k; loser archived. Keeper now: \"" + sixty + "\"."));
  // Both ids are unknown and the keeper is the one reported, so it is looked up first.
  EXPECT_EQ(b.call("MemoryMerge", {{"keeper_id", "mem_x"}, {"loser_id", "mem_y"}, {"merged_text", "t"}}),
            ToolOutput::error("Keeper memory mem_x not found."));
  EXPECT_EQ(b.call("MemoryMerge", {{"keeper_id", "mem_k"}, {"loser_id", "mem_y"}, {"merged_text", "t"}}),
            ToolOutput::error("Loser memory mem_y not found."));
  // With no arguments at all the complaint is about the text, so that is checked before either id.
  EXPECT_EQ(b.call("MemoryMerge", Json::object()), ToolOutput::error("Merged text must not be empty."));
}

// -- Global promotion ----------------------------------------------------------------

TEST(CurationPromoteGlobal, IdRulesAndOutcomes) {
  Brains b;
  b.save({fixture("mem_g", "promote me")});
  EXPECT_EQ(b.call("MemoryPromoteGlobal", Json::object()), ToolOutput::error("MemoryPromoteGlobal: missing id"));
  EXPECT_EQ(b.call("MemoryPromoteGlobal", {{"id", "abc"}}),
            ToolOutput::error("MemoryPromoteGlobal: invalid id abc \u2014 expected a mem_\u2026 id"));
  // Exactly "mem_" passes the id check and reaches the service.
  EXPECT_EQ(b.call("MemoryPromoteGlobal", {{"id", "mem_"}}),
            ToolOutput::error("MemoryPromoteGlobal: No project memory with id mem_."));
  EXPECT_EQ(b.call("MemoryPromoteGlobal", {{"id", "mem_g"}}),
            ToolOutput::success("Promoted mem_g to the GLOBAL brain (stored there) and superseded the project copy "
                                "so it no longer appears in project recall."));
  // The project copy is kept as Superseded, not deleted.
  EXPECT_EQ(b.status_of("mem_g"), MemoryStatus::Superseded);

  // Without a global brain folder the tool has nowhere to store the memory and must say so.
  b.services.memory.global_brain.reset();
  EXPECT_EQ(b.call("MemoryPromoteGlobal", {{"id", "mem_g"}}),
            ToolOutput::error("MemoryPromoteGlobal: no global brain directory is available on this machine."));
}

// -- Team promotion -------------------------------------------------------------------

const char* const kPreviewTail =
    " Call MemoryPromoteTeam again with confirm:true to perform the local move; use Share to team separately to "
    "commit/push .vessarin-team/.";
// Begins with a full stop because it follows straight after "project copy" or "project copies",
// and ends with a space because the eligibility list comes next.
const char* const kPromotedMiddle =
    ". No Git commit or push was performed; use MemoryPublishTeam or Share to team for exact-content publication. ";

TEST(CurationPromoteTeam, PreviewSortsDropsDuplicatesAndWritesNothing) {
  Brains b;
  b.save({fixture("mem_a", "alpha lesson"), fixture("mem_b", "beta lesson")});
  const std::string store_before = testing::read_text(memory::memory_store_path(b.root()));
  const std::string want = "Team promotion preview (no memory or Git state changed): Eligible: mem_a (explicitly "
                           "selected durable memory), mem_b (explicitly selected durable memory). Skipped: none." +
                           std::string(kPreviewTail);
  // Only the boolean true confirms. The null row leaves the argument out, and the text "true" and
  // the number 1 still give a preview.
  for (const Json& confirm : {Json(nullptr), Json("true"), Json(1), Json(false)}) {
    // ids and id are joined, repeats dropped and the rest sorted: four mentions become mem_a,
    // mem_b.
    Json args = {{"ids", {"mem_b", "mem_a", "mem_b"}}, {"id", "mem_a"}};
    if (!confirm.is_null()) args["confirm"] = confirm;
    EXPECT_EQ(b.call("MemoryPromoteTeam", args), ToolOutput::success(want)) << confirm.dump();
  }
  EXPECT_EQ(testing::read_text(memory::memory_store_path(b.root())), store_before);
  // A preview must not even create the team folder.
  EXPECT_FALSE(stdfs::exists(memory::team_dir(b.root())));
  EXPECT_TRUE(b.board->staged.empty());
}

TEST(CurationPromoteTeam, BadIdsAndNothingEligible) {
  Brains b;
  MemoryRecord handoff = fixture("mem_h", "handoff note", MemoryKind::Handoff);
  b.save({handoff});
  EXPECT_EQ(b.call("MemoryPromoteTeam", Json::object()), ToolOutput::error(kPromoteTeamMissingIds));
  // Asking for important memories when none is pinned or proven gives the same error as naming no
  // ids.
  EXPECT_EQ(b.call("MemoryPromoteTeam", {{"important", true}}), ToolOutput::error(kPromoteTeamMissingIds));
  EXPECT_EQ(b.call("MemoryPromoteTeam", {{"id", "abc"}}),
            ToolOutput::error("MemoryPromoteTeam: invalid id abc \u2014 expected a mem_\u2026 id"));
  // One malformed id refuses the whole call, and the error names that id, not the well-formed one
  // before it.
  EXPECT_EQ(b.call("MemoryPromoteTeam", {{"ids", {"mem_ok", "xyz"}}}),
            ToolOutput::error("MemoryPromoteTeam: invalid id xyz \u2014 expected a mem_\u2026 id"));
  // Both ids pass the prefix check and are then skipped for different reasons. When nothing is
  // left, a confirmed call is an error that explains each skip.
  EXPECT_EQ(b.call("MemoryPromoteTeam", {{"ids", {"mem_", "mem_h"}}, {"confirm", true}}),
            ToolOutput::error("MemoryPromoteTeam: no eligible memories to promote. Eligible: none. Skipped: mem_ (no "
                              "project memory with this id), mem_h (only lessons, facts, warnings, and skills can be "
                              "shared with a team)."));
}

TEST(CurationPromoteTeam, OneCopyTwoCopiesAndThePrettyTeamFile) {
  Brains b;
  b.save({fixture("mem_a", "alpha lesson"), fixture("mem_b", "beta lesson"), fixture("mem_c", "gamma lesson")});
  const ToolOutput one = b.call("MemoryPromoteTeam", {{"id", "mem_a"}, {"confirm", true}});
  EXPECT_EQ(one, ToolOutput::success("Promoted mem_a to the TEAM brain and superseded the project copy" +
                                     std::string(kPromotedMiddle) +
                                     "Eligible: mem_a (explicitly selected durable memory). Skipped: none."));
  // With more than one memory the wording changes to "copies", and the ids are sorted although
  // they were given as mem_c, mem_b.
  const ToolOutput two = b.call("MemoryPromoteTeam", {{"ids", {"mem_c", "mem_b"}}, {"confirm", true}});
  EXPECT_EQ(two, ToolOutput::success(
                     "Promoted mem_b, mem_c to the TEAM brain and superseded the project copies" +
                     std::string(kPromotedMiddle) +
                     "Eligible: mem_b (explicitly selected durable memory), mem_c (explicitly selected durable "
                     "memory). Skipped: none."));
  for (const char* id : {"mem_a", "mem_b", "mem_c"}) EXPECT_EQ(b.status_of(id), MemoryStatus::Superseded);
  const std::string file = testing::read_text(memory::team_dir(b.root()) / "mem_a.json");
  // Team files are indented by two spaces and end with a newline, unlike a record written on one
  // line.
  EXPECT_EQ(file.substr(0, 4), "{\n  ");
  EXPECT_EQ(file.back(), '\n');
  auto team_record = memory::parse_memory_record(file);
  ASSERT_TRUE(team_record);
  EXPECT_EQ(team_record->text, "alpha lesson");
  // The two copies part ways: the team's is Active while the project's is Superseded, so the
  // memory is not active in both places.
  EXPECT_EQ(team_record->status, MemoryStatus::Active);
  // One staging for each promoted memory over both calls, in the order they were promoted.
  ASSERT_EQ(b.board->staged.size(), 3u);
  EXPECT_EQ(b.board->staged[0].second, "mem_a");
}

TEST(CurationPromoteTeam, AnActiveTeamTwinTakesTheProjectCopysPlace) {
  Brains b;
  b.save({fixture("mem_p", "Shared wisdom about caching.")});
  // The twin differs only in its id and in outer blanks, which the comparison ignores.
  ASSERT_TRUE(memory::write_team_record(b.root(), fixture("mem_twin", "  Shared wisdom about caching. ")));
  // The answer holds two ids on purpose: mem_twin is what the team now has, and mem_p is what was
  // asked for.
  const ToolOutput out = b.call("MemoryPromoteTeam", {{"id", "mem_p"}, {"confirm", true}});
  EXPECT_EQ(out, ToolOutput::success("Promoted mem_twin to the TEAM brain and superseded the project copy" +
                                     std::string(kPromotedMiddle) +
                                     "Eligible: mem_p (explicitly selected durable memory). Skipped: none."));
  EXPECT_EQ(b.status_of("mem_p"), MemoryStatus::Superseded);
  // No second file with the same text is written; the twin already there is the one that gets
  // staged.
  EXPECT_FALSE(stdfs::exists(memory::team_dir(b.root()) / "mem_p.json"));
  ASSERT_EQ(b.board->staged.size(), 1u);
  EXPECT_EQ(b.board->staged[0].second, "mem_twin");
}

TEST(CurationPromoteTeam, ImportantTakesPinnedAndProvenMemories) {
  Brains b;
  MemoryRecord pinned = fixture("mem_pin", "pinned lesson");
  pinned.salience = 2;
  MemoryRecord private_pinned = fixture("mem_priv", "private pinned");
  private_pinned.salience = 1;
  // Being private wins over being pinned, so this record must show up among the skipped.
  private_pinned.is_private = true;
  b.save({fixture("mem_three", "three credits"), fixture("mem_two", "two credits"), pinned, private_pinned,
          fixture("mem_none", "no credits")});
  // Each mention counts, even twice in one event: mem_three gets 1 + 2 = 3 credits and just
  // qualifies, while mem_two gets 1 + 1 = 2 and falls one short.
  b.board->credit_events = {{{"mem_three", "mem_two"}}, {{"mem_three", "mem_three"}}, {{"mem_two"}}};
  auto candidates = team_promotion_candidates(b.root(), TeamPromotionEnv{b.board.get(), b.services.memory});
  ASSERT_TRUE(candidates);
  // Candidates keep the order of the store, not of the alphabet or the basis. A pinned memory
  // needs no credits, hence the 0.
  EXPECT_EQ(candidates->eligible, (std::vector<EligiblePromotion>{{"mem_three", PromotionBasis::Proven, 3},
                                                                  {"mem_pin", PromotionBasis::Pinned, 0}}));
  const std::string fewer = "not pinned and has fewer than 3 outcome credits; outcome credit is usage telemetry, not "
                            "AI review";
  EXPECT_EQ(candidates->skipped, (std::vector<SkippedPromotion>{{"mem_two", fewer},
                                                                {"mem_priv", "private records stay local"},
                                                                {"mem_none", fewer}}));
  EXPECT_EQ(promotion_basis_text(PromotionBasis::Proven, 3),
            "3 outcome credits from actual completed work (usage telemetry, not AI review)");
  // A single credit takes the singular form.
  EXPECT_EQ(promotion_basis_text(PromotionBasis::Proven, 1),
            "1 outcome credit from actual completed work (usage telemetry, not AI review)");
  // Here the list is not sorted as a whole: the named mem_none comes first, then the candidates in
  // their own order. All are described as explicitly selected, and the reasons for skipped
  // candidates are not carried into this answer.
  EXPECT_EQ(b.call("MemoryPromoteTeam", {{"important", true}, {"id", "mem_none"}}),
            ToolOutput::success("Team promotion preview (no memory or Git state changed): Eligible: mem_none "
                                "(explicitly selected durable memory), mem_three (explicitly selected durable memory), "
                                "mem_pin (explicitly selected durable memory). Skipped: none." +
                                std::string(kPreviewTail)));
}

TEST(CurationPromoteTeam, TeamFilesNeverLeaveTheTeamFolder) {
  Brains b;
  testing::TempDir outside{"curation-outside"};
  // The second id starts with "mem_" and so passes the tool's prefix check; it has to be stopped
  // where the file name is made.
  b.save({fixture("mem_x", "linked away"), fixture("mem_../../x", "escaping id")});
  stdfs::create_directory_symlink(outside.path(), memory::team_dir(b.root()));
  const ToolOutput linked = b.call("MemoryPromoteTeam", {{"id", "mem_x"}, {"confirm", true}});
  EXPECT_FALSE(linked.ok) << linked.text;
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
  // The project copy is retired only after the team file is written, so a refused write leaves the
  // memory active where it was.
  EXPECT_EQ(b.status_of("mem_x"), MemoryStatus::Active);

  // This removes the link, not its target. With the link gone, the next refusal can only come from
  // the id.
  stdfs::remove(memory::team_dir(b.root()));
  const ToolOutput escaping = b.call("MemoryPromoteTeam", {{"id", "mem_../../x"}, {"confirm", true}});
  EXPECT_EQ(escaping, ToolOutput::error("`mem_../../x` is not a memory id that can name a team file"));
  EXPECT_EQ(b.status_of("mem_../../x"), MemoryStatus::Active);
  EXPECT_FALSE(stdfs::exists(b.root().parent_path() / "x.json"));
}

TEST(CurationPromoteTeam, RunningAgainRestagesAndRetireFailuresSaySafeToRetry) {
  Brains b;
  b.save({fixture("mem_a", "alpha lesson")});
  const TeamPromotionEnv env{b.board.get(), b.services.memory};
  auto first = promote_memory_to_team(b.root(), "mem_a", env);
  ASSERT_TRUE(first) << first.error().message;
  // The project copy is retired already: a second run only stages again.
  auto again = promote_memory_to_team(b.root(), "mem_a", env);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->id, "mem_a");
  // Two runs, two stagings of the same id: a repeat is how a staging that did not get through can
  // be made up for.
  ASSERT_EQ(b.board->staged.size(), 2u);
  EXPECT_EQ(b.board->staged[1].second, "mem_a");

  // Called on its own with an id the store does not hold. The message must say that the team copy
  // is already saved, so the reader knows which half is still open.
  auto missing = retire_promoted_project_copy(b.root(), "mem_gone", "mem_team", env);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "Team copy mem_team is saved; project retirement pending for mem_gone (not found). Safe to retry; team "
            "content will be preserved.");
  // A lone bracket makes the store impossible to parse. The cause then sits in the middle of the
  // message, so the checks below compare just its start and end.
  testing::write_text(memory::memory_store_path(b.root()), "[");
  auto unreadable = retire_promoted_project_copy(b.root(), "mem_a", "mem_a", env);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().message.starts_with("Team copy mem_a is saved; project retirement pending for mem_a: "))
      << unreadable.error().message;
  EXPECT_TRUE(unreadable.error().message.ends_with(". Safe to retry; team content will be preserved."));
}

// -- Skill promotion ------------------------------------------------------------------

TEST(CurationSkillPromoteTeam, CopiesTheProjectSkillAndStagesIt) {
  Brains b;
  const stdfs::path source = b.root() / ".vessarin" / "skills" / "two-words" / "SKILL.md";
  testing::write_text(source, "# Two Words\nDo the thing.\n");
  // The slug is made from the given name, so "Two Words" finds the folder two-words, and the
  // answer shows the slug.
  EXPECT_EQ(b.call("SkillPromoteTeam", {{"slug", "Two Words"}}),
            ToolOutput::success("Staged skill two-words in the local team brain (.vessarin-team/skills/two-words/"
                                "SKILL.md). No Git commit or push was performed; publication uses the separate "
                                "exact-content path."));
  EXPECT_EQ(testing::read_text(memory::team_dir(b.root()) / "skills" / "two-words" / "SKILL.md"),
            "# Two Words\nDo the thing.\n");
  // Skills reach the board through recorded, not staged, and their id has a "skill:" prefix that
  // sets them apart from memory ids.
  ASSERT_EQ(b.board->recorded.size(), 1u);
  EXPECT_EQ(b.board->recorded[0].id, "skill:two-words");
  EXPECT_EQ(b.board->recorded[0].rel_path, ".vessarin-team/skills/two-words/SKILL.md");
  EXPECT_EQ(b.board->recorded[0].kind, "skill");

  // Nothing is left of this name once it is turned into a slug, so it counts as missing instead of
  // pointing at the skills folder itself.
  EXPECT_EQ(b.call("SkillPromoteTeam", {{"slug", " -- "}}), ToolOutput::error("SkillPromoteTeam: missing slug."));
  EXPECT_EQ(b.call("SkillPromoteTeam", {{"slug", "absent"}}),
            ToolOutput::error("SkillPromoteTeam: no local skill `absent` at .vessarin/skills/absent/SKILL.md."));
}

TEST(CurationSkillPromoteTeam, ASkillFileLinkedOutsideTheProjectIsNotCopied) {
  Brains b;
  testing::TempDir outside{"curation-secret"};
  testing::write_text(outside.path() / "secret.txt", "secret");
  const stdfs::path folder = b.root() / ".vessarin" / "skills" / "leak";
  stdfs::create_directories(folder);
  // The folder is real and only the file is a link. Following it would copy the text of a file
  // outside the project into a folder meant for sharing.
  stdfs::create_symlink(outside.path() / "secret.txt", folder / "SKILL.md");
  const ToolOutput out = b.call("SkillPromoteTeam", {{"slug", "leak"}});
  EXPECT_FALSE(out.ok) << out.text;
  EXPECT_FALSE(stdfs::exists(memory::team_dir(b.root()) / "skills" / "leak" / "SKILL.md"));
  EXPECT_TRUE(b.board->recorded.empty());
}

TEST(CurationSkillPromoteTeam, ATeamSkillsFolderLinkedAwayIsNotWrittenThrough) {
  Brains b;
  testing::TempDir outside{"curation-away"};
  testing::write_text(b.root() / ".vessarin" / "skills" / "ok" / "SKILL.md", "# ok\n");
  stdfs::create_directories(memory::team_dir(b.root()));
  // Here the link is on the receiving side and one level down: the team folder is real, so
  // checking that folder alone would let the write through.
  stdfs::create_directory_symlink(outside.path(), memory::team_dir(b.root()) / "skills");
  const ToolOutput out = b.call("SkillPromoteTeam", {{"slug", "ok"}});
  EXPECT_FALSE(out.ok) << out.text;
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
  EXPECT_TRUE(b.board->recorded.empty());
}

// -- Consolidation ----------------------------------------------------------------------

TEST(CurationConsolidate, PartsAndNotes) {
  // After the first field come clusters, memories retired and unused skills; the flag says whether
  // a model did the merging. A part with a zero count is left out. Without a model, clusters are
  // "deduped" instead of "merged" and the closing note is added, except when there was nothing to
  // do at all, as in the first row.
  const struct {
    brain::ConsolidationOutcome report;
    const char* want;
  } cases[] = {
      {{{}, 0, 0, 0, false},
       "Nothing to consolidate \u2014 no duplicate clusters, supersede pairs, or unused skills are pending. The brain "
       "is already tidy."},
      {{{}, 0, 0, 2, false},
       "Consolidated the brain \u2014 2 unused skills deprecated. All reversible in the Memory tab. (No maintenance "
       "model configured, so duplicates were deduped deterministically rather than smart-merged.)"},
      {{{}, 1, 3, 0, true}, "Consolidated the brain \u2014 1 duplicate cluster merged, 3 memories retired. All reversible "
                        "in the Memory tab."},
      {{{}, 2, 0, 1, false},
       "Consolidated the brain \u2014 2 duplicate clusters deduped (kept the best, retired the rest), 1 unused skills "
       "deprecated. All reversible in the Memory tab. (No maintenance model configured, so duplicates were deduped "
       "deterministically rather than smart-merged.)"},
  };
  for (const auto& c : cases) {
    // The fake's outcome is set before the services are offered again, so the tool sees this row's
    // report.
    Brains b;
    b.maintenance.state().consolidation = c.report;
    b.offer_maintenance();
    EXPECT_EQ(b.call("MemoryConsolidate", Json::object()), ToolOutput::success(c.want));
  }
  Brains failing;
  failing.maintenance.state().consolidation = Result<brain::ConsolidationOutcome>(Error("memories.json: locked"));
  failing.offer_maintenance();
  // The service's error is passed on as it is, without the tool's name in front.
  EXPECT_EQ(failing.call("MemoryConsolidate", Json::object()), ToolOutput::error("memories.json: locked"));
  // No outcome is set on this one, and the tool has to answer with an error.
  Brains absent;
  EXPECT_FALSE(absent.call("MemoryConsolidate", Json::object()).ok);
}

// -- The reports ---------------------------------------------------------------------------

const char* const kUsefulnessNote =
    "Usefulness signals are evidence, not proof of causation: recall means the memory was surfaced; outcome means it "
    "rode a clean mission completion while still active; earned links come from actual use trails/provenance, while "
    "inferred links are deterministic similarity/entity edges.\n";

TEST(CurationReview, AnEmptyBrainGivesOnlyHeaderCountsNoteAndNoCandidates) {
  // Pins the length of this copy of the note, final newline included, so a slip in it shows up
  // here before the long comparisons below.
  EXPECT_EQ(std::string_view(kUsefulnessNote).size(), 281u);
  Brains b;
  b.maintenance.state().review = brain::ReviewCandidates{};
  b.offer_maintenance();
  EXPECT_EQ(b.call("MemoryReviewCandidates", Json::object()),
            ToolOutput::success(
                "# Memory maintenance report\n0 total memories: 0 visible active, 0 hidden (0 episode/history, 0 "
                "dormant, 0 archived, 0 superseded), 0 proven/useful, 0 frequently recalled but unproven, 0 "
                "stale-but-strong, 0 never recalled.\n\n" +
                std::string(kUsefulnessNote) +
                "No review candidates surfaced. That means there is no deterministic maintenance action to propose "
                "right now; it does not mean every hidden/history/dormant record is current active knowledge. Keep "
                "destructive changes human-approved."));
  // Usefulness rows alone are no candidates.
  brain::ReviewCandidates rows_only;
  rows_only.usefulness_rows.push_back({"mem_a", "never recalled", 0, 0, 0.1F, 0, 0, false, "why"});
  EXPECT_TRUE(brain::review_report_is_empty(rows_only));
  // A single conflict id is enough to make the report count as non-empty.
  rows_only.conflict_candidates.push_back("mem_a");
  EXPECT_FALSE(brain::review_report_is_empty(rows_only));
}

TEST(CurationReview, AFullReportHasEverySectionInOrder) {
  // The renderer is called directly, so the review data can name ids that are in none of the
  // lists. mem_gone and art_missing are then shown as bare ids, and unknown-skill gets an empty
  // title in quotes.
  std::vector<MemoryRecord> records = {fixture("mem_a", "Alpha lesson."), fixture("mem_b", "Beta lesson.")};
  records[0].recall_count = 4;
  records[0].outcome_count = 1;
  recall::Artifact retro;
  retro.id = "art_r";
  retro.title = "Retrospective: release";
  retro.usage_count = 2;
  retro.quality = 0.7F;
  brain::SkillStat stat = brain::new_skill_stat("old-skill", "Old Skill");
  brain::ReviewCandidates r;
  // The header prints the counters, not the lengths of the lists. Only these two are set, so it
  // says 0 proven/useful although proven_memories holds an id.
  r.total = 2;
  r.visible_active = 2;
  r.duplicate_clusters = {{"mem_a", "mem_b"}};
  // The newer memory comes first in the pair and the older one second.
  r.supersession_pairs = {{"mem_b", "mem_a"}};
  // This id appears nowhere in the expected text: conflict candidates get no section of their own.
  r.conflict_candidates = {"mem_hidden"};
  r.archive_candidates = {"mem_gone"};
  r.dormant_candidates = {"mem_b"};
  r.episode_clusters = {{"mem_a"}};
  r.retrospective_artifacts = {"art_r", "art_missing"};
  r.proven_memories = {"mem_a"};
  // Three rows go in but the heading counts 2, because the "some evidence" row is left out.
  // mem_gone has no record, so its id stands in for the text. Strengths are printed with two
  // decimals, 0.5 as 0.50.
  r.usefulness_rows = {{"mem_a", "proven/useful", 4, 1, 0.5F, 2, 1, true, "rode completions"},
                       {"mem_x", "some evidence", 0, 0, 0.0F, 0, 0, false, "skipped"},
                       {"mem_gone", "never recalled", 0, 0, 0.12F, 0, 0, false, "never surfaced"}};
  r.unused_skills = {"old-skill", "unknown-skill"};
  // The line for a record is the same in the sections that show it, so it is built once here and
  // reused below.
  const std::string a = "mem_a [recalled 4 \u00b7 outcome 1] \u2014 \"Alpha lesson.\"";
  const std::string bl = "mem_b [recalled 0 \u00b7 outcome 0] \u2014 \"Beta lesson.\"";
  const std::string want =
      "# Memory maintenance report\n2 total memories: 2 visible active, 0 hidden (0 episode/history, 0 dormant, 0 "
      "archived, 0 superseded), 0 proven/useful, 0 frequently recalled but unproven, 0 stale-but-strong, 0 never "
      "recalled.\n\n" +
      std::string(kUsefulnessNote) +
      "Destructive/reversible changes (archive, supersede, merge, skill deprecation) require explicit human approval "
      "before applying. Proven memories are keep/distill signals, not cleanup chores.\n"
      "\n## Duplicate merge candidates (1)\n  1. " + a + "  |  " + bl + "\n"
      "\n## Supersession candidates (1)\n- newer " + bl + "  supersedes  older " + a + "\n"
      "\n## Archive/prune candidates (1)\n- mem_gone\n"
      "\n## Dormant/demotion candidates (1)\n- " + bl + "\n"
      "\n## Episode clusters ready for distillation (1)\n  1. " + a + "\n"
      "\n## Retrospectives ready for pattern distillation (2)\n- art_r [used 2 \u00b7 quality 0.70] \u2014 "
      "\"Retrospective: release\"\n- art_missing\n"
      "\n## Proven/useful memories (1) \u2014 keep active; consider distilling only if reusable\n- " + a + "\n"
      "\n## Memory usefulness explanations (2)\nCategories: proven/useful, frequently recalled but unproven, stale but "
      "strong, never recalled, dormant. These explain why a memory is trusted, watched, or demoted without "
      "overclaiming that it caused success.\n"
      "- mem_a [proven/useful \u00b7 recalled 4 \u00b7 outcome 1 \u00b7 strength 0.50 \u00b7 earned links 2 \u00b7 "
      "inferred links 1 \u00b7 pin true] \u2014 \"Alpha lesson.\" \u2014 rode completions\n"
      "- mem_gone [never recalled \u00b7 recalled 0 \u00b7 outcome 0 \u00b7 strength 0.12 \u00b7 earned links 0 "
      "\u00b7 inferred links 0 \u00b7 pin false] \u2014 \"mem_gone\" \u2014 never surfaced\n"
      "\n## Skills to deprecate (2) \u2014 installed but unused\n- old-skill \u2014 \"Old Skill\"\n- unknown-skill "
      "\u2014 \"\"";
  EXPECT_EQ(render_review_report(r, records, {retro}, {stat}), want);
}

TEST(CurationReview, AtMostEightyUsefulnessRowsAreExplained) {
  brain::ReviewCandidates r;
  // Twenty rows more than the limit. The first 80 are kept in the order given, mem_0 to mem_79,
  // and the heading must count the rows shown, not the 100 passed in.
  for (int i = 0; i < 100; ++i) r.usefulness_rows.push_back({"mem_" + std::to_string(i), "dormant", 0, 0, 0, 0, 0, false, "x"});
  // Usefulness rows alone count as an empty report, which would give the short answer without any
  // rows. One proven memory makes the full report appear.
  r.proven_memories = {"mem_0"};
  const std::string text = render_review_report(r, {}, {}, {});
  EXPECT_NE(text.find("## Memory usefulness explanations (80)\n"), std::string::npos);
  EXPECT_NE(text.find("- mem_79 ["), std::string::npos);
  // The bracket after the id ends the match, so a longer id beginning with the same digits could
  // not be mistaken for this one.
  EXPECT_EQ(text.find("- mem_80 ["), std::string::npos);
}

TEST(CurationScorecard, TheInspectorAppearsOnlyForAQuery) {
  Brains b;
  b.save({fixture("mem_a", "Alpha lesson.")});
  brain::MemoryScorecard card;
  card.total = 1;
  card.active = 1;
  card.visible_active = 1;
  card.tokens_all = card.tokens_active = card.tokens_visible_active = 4;
  card.top_token_cost = {{"mem_a", "durable", 0, 0, 0.0F, 4, std::nullopt}};
  // One cluster makes the "1 distillation backlog items" in the counts. mem_b has no record, but
  // the cluster line prints ids only.
  card.episode_clusters = {{"mem_a", "mem_b"}};
  b.maintenance.state().scorecard = card;
  // One event naming a saved memory and an unknown one. mem_a gets "surfaced 1" and is still
  // passive-only, because being surfaced does not count as active use.
  b.maintenance.state().uses = {{brain::MemoryUseKind::Surfaced, {"mem_a", "mem_unknown"}, {}, {}, "prompt-brief"}};
  b.offer_maintenance();
  // The report is split in two here because the recall inspector, when there is one, goes between
  // the counts and the lists.
  const std::string body =
      "# Memory scorecard\n1 memories: 1 active, 1 visible active, 0 hidden (0 episode/history, 0 dormant, 0 archived, "
      "0 superseded).\nToken pressure: ~4 total, ~4 active, ~4 visible-active, ~0 dormant, ~0 episode/history "
      "tokens.\nReview signals: 0 proven/useful, 0 frequently recalled but unproven, 0 stale-but-strong, 0 never "
      "recalled; 0 passive-credit hubs; 1 distillation backlog items.\nActive-use status counts explicit recalls and "
      "evidence links as active use. Surfaced and completion-credit-only events are passive context signals, useful "
      "for review but not proof that the memory was deliberately used.\n";
  const std::string lists =
      "\n## Top token-cost active memories\n- mem_a - \"Alpha lesson.\" [durable; ~4 tokens; passive-only so far; "
      "surfaced 1, explicit 0, evidence 0, completion 0]\n"
      "\n## Focused distillation review\n- Retrospective artifacts ready: 0 ()\n- Episode clusters ready: 1\n  1. "
      "mem_a, mem_b";
  // A query of blanks is treated as no query.
  EXPECT_EQ(b.call("MemoryScorecard", {{"query", "  "}}), ToolOutput::success(body + lists));
  // The fake noted how many records it was handed: the one saved above, so the tool loads the
  // project store and passes it on.
  EXPECT_EQ(b.maintenance.state().scorecard_records, 1u);

  // The heading shows the first 60 of the 100 characters. Brains sets up no recall service, so the
  // inspector says so and the rest of the report still follows.
  const std::string query(100, 'q');
  const ToolOutput with_query = b.call("MemoryScorecard", {{"query", query}});
  EXPECT_EQ(with_query, ToolOutput::success(body + "\n## Recall inspector for \"" + std::string(60, 'q') +
                                            "\"\nRecall is not available here.\n\n" + lists));
}

TEST(CurationScorecard, UseStatusTexts) {
  const std::vector<MemoryRecord> records = {fixture("mem_a", "a"), fixture("mem_b", "b"), fixture("mem_c", "c")};
  // mem_z is in an event but not in records, so the tally must leave it out.
  const UseTally tally = tally_memory_use({{brain::MemoryUseKind::ExplicitRecall, {"mem_a"}, {}, {}, "MemoryRecall"},
                                           {brain::MemoryUseKind::CompletionCredited, {"mem_b", "mem_z"}, {}, {}, "x"}},
                                          records);
  EXPECT_EQ(use_status_text(tally, "mem_a"), "active-use observed; surfaced 0, explicit 1, evidence 0, completion 0");
  // A completion credit by itself stays passive; the explicit recall of mem_a is what makes its
  // use active.
  EXPECT_EQ(use_status_text(tally, "mem_b"), "passive-only so far; surfaced 0, explicit 0, evidence 0, completion 1");
  EXPECT_EQ(use_status_text(tally, "mem_c"), "no use telemetry yet; surfaced 0, explicit 0, evidence 0, completion 0");
  EXPECT_FALSE(tally.contains("mem_z"));
}

TEST(CurationScorecard, HubAndScoreRowLines) {
  std::vector<MemoryRecord> records = {fixture("mem_a", "Alpha lesson."), fixture("mem_b", " Beta text ")};
  records[1].summary = "  ";  // a blank summary shows the text
  brain::MemoryScorecard card;
  // The numbers appear in the line in this order: surfaced, explicit, evidence, completion, then
  // the legacy recalled and outcome counts.
  card.passive_credit_hubs = {{"mem_a", "passive reason", 2, 0, 0, 1, 3, 2}};
  // Strength is rounded to two decimals, 0.456 to 0.46, and an age of 95 is written as "95d old".
  // The row below has no age and reads "age unknown".
  card.frequently_recalled = {{"mem_a", "durable", 12, 0, 0.456F, 7, std::uint64_t{95}}};
  card.aged_never_recalled = {{"mem_b", "dormant", 0, 0, 0.0F, 1, std::nullopt}};
  // No use events are passed, so the score rows say "no use telemetry yet" for mem_a even though
  // its hub line shows surfaced 2. The hub line takes its numbers from the card, the rows take
  // theirs from the tally.
  const std::string text = render_scorecard(card, records, {}, "");
  EXPECT_NE(text.find("\n## Passive-credit hubs\n- mem_a [surfaced 2; explicit 0; evidence 0; completion 1; legacy "
                      "recalled 3; legacy outcome 2] - passive reason\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n## Frequently recalled but unproven\n- mem_a - \"Alpha lesson.\" [durable; recalled 12; "
                      "outcome 0; strength 0.46; ~7 tokens; 95d old; no use telemetry yet; surfaced 0, explicit 0, "
                      "evidence 0, completion 0]\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n## Aged never-recalled memories\n- mem_b - \"Beta text\" [dormant; recalled 0; outcome 0; strength "
                      "0.00; ~1 tokens; age unknown; "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("; 1 passive-credit hubs; 0 distillation backlog items.\n"), std::string::npos);
  // With no backlog the whole distillation section is left out, heading included.
  EXPECT_EQ(text.find("Focused distillation"), std::string::npos);
}

// -- Publication ----------------------------------------------------------------------------

const char* const kPublishTail =
    " Exact-content publication does not include unrelated outbox items, operator staging, or non-team branch history.";

TEST(CurationPublishTeam, PreviewListsIdsOrTheOutbox) {
  Brains b;
  const std::string tail =
      ". Call MemoryPublishTeam with confirm:true to publish exact outbox content. Unrelated team files, staged "
      "operator work, and non-team branch commits are never included.";
  // Without ids the preview shows what is in the outbox, here nothing.
  EXPECT_EQ(b.call("MemoryPublishTeam", Json::object()),
            ToolOutput::success("Team publication preview (no Git state changed): outbox is empty" + tail));
  // Blanks, repeats and the number are dropped and the rest sorted, giving a, b. They are listed
  // although the outbox is empty, so a preview does not check named ids against it. The text
  // "true" does not confirm.
  EXPECT_EQ(b.call("MemoryPublishTeam", {{"ids", {"b", "a", "b", " ", 3}}, {"id", "a"}, {"confirm", "true"}}),
            ToolOutput::success("Team publication preview (no Git state changed): a, b" + tail));
  b.board->outbox = {{"mem_1", ".vessarin-team/mem_1.json", "r1", "memory", ""},
                     {"skill:s", ".vessarin-team/skills/s/SKILL.md", "r2", "skill", ""}};
  EXPECT_EQ(b.call("MemoryPublishTeam", Json::object()),
            ToolOutput::success("Team publication preview (no Git state changed): mem_1 (.vessarin-team/mem_1.json), "
                                "skill:s (.vessarin-team/skills/s/SKILL.md)" +
                                tail));
  b.board->outbox_error = "Team outbox is unreadable: expected value at line 1 column 1";
  // Neither a permission nor a grant is set here, yet the confirmed call reports the unreadable
  // outbox and not the refusal: the outbox is read before authority is checked.
  for (const bool confirm : {false, true}) {
    EXPECT_EQ(b.call("MemoryPublishTeam", {{"confirm", confirm}}),
              ToolOutput::error("Team outbox is unreadable: expected value at line 1 column 1"));
  }
  EXPECT_EQ(b.board->publishes->load(), 0u);
}

// Plan mode and the ReadOnly and DocsOnly postures refuse whatever else is allowed, and leave the
// grant unspent. Otherwise a standing permission publishes without touching the grant, and without
// the permission a grant is used up by the publication. With neither, the call is refused.
TEST(CurationPublishTeam, TheAuthorityTable) {
  const struct {
    bool plan_mode;
    std::optional<ToolPosture> posture;
    bool permission;
    bool grant;
    bool publishes;
    bool grant_after;
  } rows[] = {
      {true, std::nullopt, true, true, false, true},
      {false, ToolPosture::ReadOnly, true, true, false, true},
      {false, ToolPosture::DocsOnly, false, true, false, true},
      {false, ToolPosture::Full, true, false, true, false},
      {false, std::nullopt, true, true, true, true},  // the permission leaves the grant alone
      {false, std::nullopt, false, true, true, false},
      {false, ToolPosture::Full, false, false, false, false},
  };
  for (const auto& row : rows) {
    Brains b;
    // The report says that one file was shared. That matters for the grant column, since a
    // publication that shares nothing does not use the grant up.
    b.board->publish_result = relaunch::PublishReport{"Shared 1 team brain files with your team.", 1, true};
    b.ctx.plan_mode = row.plan_mode;
    b.ctx.tool_posture = row.posture;
    b.ctx.team_publish_permission = row.permission;
    b.ctx.team_publish_grant->store(row.grant);
    const ToolOutput out = b.call("MemoryPublishTeam", {{"confirm", true}});
    if (row.publishes) {
      EXPECT_EQ(out, ToolOutput::success("Shared 1 team brain files with your team." + std::string(kPublishTail)));
    } else {
      EXPECT_EQ(out, ToolOutput::error(kPublishRefusal));
    }
    // Counts calls that reached the board, so a refused row is known to have stopped before it.
    EXPECT_EQ(b.board->publishes->load(), row.publishes ? 1u : 0u);
    EXPECT_EQ(b.ctx.team_publish_grant->load(), row.grant_after);
  }
  // Pins the length of the refusal text, so a change to its wording is noticed here.
  EXPECT_EQ(std::string_view(kPublishRefusal).size(), 223u);
}

TEST(CurationPublishTeam, NothingNewKeepsTheGrantAndPushDefaultsOn) {
  Brains b;
  b.ctx.team_publish_grant->store(true);
  // "no" is not a boolean, so push keeps its default of true; only a real false, as in the second
  // half, turns it off.
  EXPECT_EQ(b.call("MemoryPublishTeam", {{"confirm", true}, {"push", "no"}}),
            ToolOutput::success("Nothing new to share." + std::string(kPublishTail)));
  // Nothing was shared, so the grant is still there for a later call.
  EXPECT_TRUE(b.ctx.team_publish_grant->load());
  EXPECT_EQ(b.board->published_push, true);
  // With no ids named the board gets no list at all, which is different from an empty one.
  EXPECT_EQ(b.board->published_ids, std::nullopt);

  Brains c;
  c.ctx.team_publish_permission = true;
  c.board->publish_result = Result<relaunch::PublishReport>(
      Error("Exact content is committed locally; delivery failed, proposals retained for retry: offline"));
  // The ids reach the board sorted, and the board's error comes back word for word, without the
  // usual closing sentence.
  EXPECT_EQ(c.call("MemoryPublishTeam", {{"confirm", true}, {"push", false}, {"ids", {"mem_2", "mem_1"}}}),
            ToolOutput::error("Exact content is committed locally; delivery failed, proposals retained for retry: "
                              "offline"));
  EXPECT_EQ(c.board->published_push, false);
  EXPECT_EQ(c.board->published_ids, (std::vector<std::string>{"mem_1", "mem_2"}));
}

TEST(CurationPublishTeam, SixteenConfirmationsOnOneGrantPublishOnce) {
  Brains b;
  // The count must be above zero. With a report of nothing new the grant would be kept, and more
  // than one thread could publish.
  b.board->publish_result = relaunch::PublishReport{"Shared 2 team brain files with your team.", 2, true};
  b.ctx.team_publish_grant->store(true);
  // A delegated run shares the lead's grant.
  const RunContext sub = derive_sub_run_context(b.ctx, ToolPosture::Full);
  // Both contexts point at the same flag, so spending it in one run spends it in the other.
  ASSERT_EQ(sub.team_publish_grant, b.ctx.team_publish_grant);
  RunContext sub_ctx = sub;
  // Plan mode would refuse the publication by itself. It is turned off so that the shared grant is
  // the only thing that can hold these threads back.
  sub_ctx.plan_mode = false;
  std::atomic<int> published{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    // i is captured by value because the loop changes it while the threads run. Even threads use
    // the lead's context and odd ones the delegated run's, eight each.
    threads.emplace_back([&, i] {
      const RunContext& ctx = i % 2 == 0 ? b.ctx : sub_ctx;
      const ToolOutput out = dispatch_brain_tool("MemoryPublishTeam", {{"confirm", true}},
                                                 tools::call_context_without_run(ctx), b.services);
      if (out.ok) ++published;
    });
  }
  for (std::thread& t : threads) t.join();
  // Checking the grant and spending it have to be one atomic step. With a separate load and store,
  // two threads could both see true and publish twice.
  EXPECT_EQ(published.load(), 1);
  EXPECT_EQ(b.board->publishes->load(), 1u);
  EXPECT_FALSE(b.ctx.team_publish_grant->load());
}

}  // namespace curation_tools_test
}  // namespace vessarin::agent::vessarin
