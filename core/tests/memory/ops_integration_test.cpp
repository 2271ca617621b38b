// Remembering on real brain folders under the real lock: reinforcement of a
// near-duplicate, the twins that never reinforce, the scan limit, two
// processes remembering at once, event memories, folders of record files
// and resolving an id across brains.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "brain/base/maintenance_services.hpp"
#include "brain/base/write_lock.hpp"
#include "memory/ops.hpp"
#include "memory/team.hpp"
#include "support/fake_brain_services.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::memory {
namespace ops_integration_test {

using testing::read_text;
using testing::write_text;

// A brain folder with a fixed clock and fake maintenance services that count the consolidation
// passes. env holds the addresses of clock and maintenance, so it must not outlive this object.
struct Brain {
  testing::TempDir dir{"vessarin-memops", testing::TempDir::memory_base()};
  ManualClock clock{1'800'000'000'000};
  testing::FakeMaintenance fake;
  brain::MaintenanceServices maintenance;
  std::size_t consolidations() { return fake.state().quiet_consolidations; }
  MemoryOpsEnv env;

  Brain() {
    fake.state().quiet_count = 0;  // every pass fails: the operations carry on
    maintenance = fake.services();
    env.clock = &clock;
    env.maintenance = &maintenance;
  }
  const std::filesystem::path& root() const { return dir.path(); }
  // The check is EXPECT_TRUE because ASSERT_TRUE contains a plain return and does not compile in a
  // function that returns a value. After a failed load the test goes on with an empty list.
  std::vector<MemoryRecord> records() const {
    auto r = load_memory_store(root());
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : std::vector<MemoryRecord>{};
  }
  void save(const std::vector<MemoryRecord>& records) { ASSERT_TRUE(save_memory_store(root(), records, clock)); }
};

// Tags and dates stay at their defaults, and the recall count starts at 0, so a reinforcement
// shows as a count of 1.
MemoryRecord stored(std::string id, std::string text, MemoryKind kind = MemoryKind::Lesson) {
  MemoryRecord r;
  r.id = std::move(id);
  r.kind = kind;
  r.text = std::move(text);
  r.summary = derive_summary(r.text);
  return r;
}

TEST(RememberOrReinforce, OneSentenceTwiceLeavesOneRecord) {
  Brain b;
  auto first = remember_or_reinforce_memory(b.root(), MemoryKind::Fact, "  The build needs ninja 1.11.  ", {"build"},
                                            b.env);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_FALSE(first->reinforced());
  EXPECT_EQ(first->record.text, "The build needs ninja 1.11.");
  EXPECT_EQ(b.consolidations(), 1u);
  // Without this minute the creation and reinforcement times would be equal, and the date checks
  // below could not tell them apart.
  b.clock.advance_ms(60'000);
  // The kind differs from the first call, yet the record is reinforced, so the kind passed in
  // plays no part in finding the twin.
  auto second =
      remember_or_reinforce_memory(b.root(), MemoryKind::Warning, "The build needs ninja 1.11.", {"ninja", "build"}, b.env);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE(second->reinforced());
  EXPECT_EQ(b.consolidations(), 1u);  // a reinforcement adds nothing to consolidate
  const auto records = b.records();
  ASSERT_EQ(records.size(), 1u);
  const MemoryRecord& r = records[0];
  EXPECT_EQ(r, second->record);
  EXPECT_EQ(r.id, first->record.id);
  EXPECT_EQ(r.kind, MemoryKind::Fact);  // kind, text and summary stay
  EXPECT_EQ(r.recall_count, 1u);
  // New tags are added behind the old ones without repeats: build, then ninja and build, gives
  // build, ninja.
  EXPECT_EQ(r.tags, (std::vector<std::string>{"build", "ninja"}));
  EXPECT_EQ(r.last_recalled_at, timefmt::rfc3339_ms(b.clock.now_ms()));
  EXPECT_EQ(r.updated_at, r.last_recalled_at);
  EXPECT_EQ(r.created_at, first->record.created_at);
}

TEST(RememberOrReinforce, ArchivedEventAndMissionOwnedTwinsGetASecondRecord) {
  const std::string text = "Deploys go through the staging cluster first.";
  // Each round uses a fresh brain and gives the twin one property that rules it out, while its
  // text is identical to the new one. Similarity alone would therefore have led to a
  // reinforcement.
  for (int variant = 0; variant < 3; ++variant) {
    Brain b;
    MemoryRecord twin = stored("mem_twin", text);
    if (variant == 0) twin.status = MemoryStatus::Archived;
    if (variant == 1) twin.kind = MemoryKind::Event;
    if (variant == 2) twin.mission_ownership = MissionMemoryOwnership{"qst_1", true, std::nullopt};
    b.save({twin});
    auto out = remember_or_reinforce_memory(b.root(), MemoryKind::Lesson, text, {}, b.env);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_FALSE(out->reinforced()) << variant;
    const auto records = b.records();
    ASSERT_EQ(records.size(), 2u) << variant;
    // The passed-over twin stays exactly as saved and keeps its place; the new record comes after
    // it.
    EXPECT_EQ(records[0], twin);
  }
}

TEST(RememberOrReinforce, EqualSimilarityGoesToTheLaterRecord) {
  Brain b;
  // The two texts differ only in case and punctuation, and both score the same against the new
  // sentence. On a tie the later record replaces the earlier candidate, so mem_b is the one
  // reinforced.
  b.save({stored("mem_a", "Cache keys include the compiler version"),
          stored("mem_b", "cache KEYS include the compiler version!")});
  auto out = remember_or_reinforce_memory(b.root(), MemoryKind::Lesson, "Cache keys include the compiler version.", {},
                                          b.env);
  ASSERT_TRUE(out) << out.error().message;
  ASSERT_TRUE(out->reinforced());
  EXPECT_EQ(out->record.id, "mem_b");
  EXPECT_EQ(b.records()[0].recall_count, 0u);
}

TEST(RememberOrReinforce, PastFourThousandRecordsNoScanRuns) {
  Brain b;
  std::vector<MemoryRecord> many;
  // Record i reads "note number" followed by 1000 + i, so the text remembered below, note number
  // 1007, is already stored word for word as mem_7.
  for (int i = 0; i < 4001; ++i) many.push_back(stored("mem_" + std::to_string(i), "note number " + std::to_string(1000 + i)));
  b.save(many);
  auto out = remember_or_reinforce_memory(b.root(), MemoryKind::Lesson, "note number 1007", {}, b.env);
  ASSERT_TRUE(out) << out.error().message;
  // The exact copy is in the store, so only the skipped scan explains why nothing was reinforced.
  // The text is added as record 4002.
  EXPECT_FALSE(out->reinforced());
  EXPECT_EQ(b.records().size(), 4002u);

  // At exactly 4000 the scan still runs.
  Brain c;
  // This drops only the last record, mem_4000. The twin mem_7 stays, so the store's size is the
  // one thing that differs from the first half.
  many.resize(4000);
  c.save(many);
  auto again = remember_or_reinforce_memory(c.root(), MemoryKind::Lesson, "note number 1007", {}, c.env);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(again->reinforced());
  EXPECT_EQ(again->record.id, "mem_7");
}

TEST(RememberOrReinforce, RecallCountStaysAtItsMaximum) {
  Brain b;
  MemoryRecord r = stored("mem_max", "Keep the lockfile committed.");
  // This is the largest 32-bit unsigned value. Adding one would wrap it to 0 and make the most
  // recalled memory look unused, so the count has to stop here.
  r.recall_count = 4'294'967'295u;
  b.save({r});
  auto out = remember_or_reinforce_memory(b.root(), MemoryKind::Lesson, "Keep the lockfile committed.", {}, b.env);
  ASSERT_TRUE(out && out->reinforced());
  EXPECT_EQ(b.records()[0].recall_count, 4'294'967'295u);
}

TEST(RememberOrReinforce, BadTextAndPortablePaths) {
  Brain b;
  for (const char* blank : {"", "   ", "\t\n"}) {
    auto out = remember_or_reinforce_memory(b.root(), MemoryKind::Lesson, blank, {}, b.env);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "Memory text must not be empty.");
  }
  // Blank text is turned down before anything is written, so not even an empty store file appears.
  EXPECT_FALSE(std::filesystem::exists(memory_store_path(b.root())));
  // All stop words: a zero vector is nobody's twin, so the repeat is stored.
  for (int i = 0; i < 2; ++i) {
    auto out = remember_or_reinforce_memory(b.root(), MemoryKind::Lesson, "the and this", {}, b.env);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_FALSE(out->reinforced());
  }
  EXPECT_EQ(b.records().size(), 2u);
  // An absolute path under the brain root is stored relative to it, so the record still makes
  // sense when the folder lies elsewhere.
  const std::string inside = (b.root() / "src" / "main.cpp").string();
  auto out = remember_or_reinforce_memory(b.root(), MemoryKind::Fact, "Entry point is " + inside + ".", {}, b.env);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->record.text, "Entry point is src/main.cpp.");
}

TEST(RememberOrReinforce, AStoreThatCannotBeReadIsLeftAlone) {
  Brain b;
  write_text(memory_store_path(b.root()), "{not json");
  auto out = remember_or_reinforce_memory(b.root(), MemoryKind::Lesson, "anything at all", {}, b.env);
  ASSERT_FALSE(out);
  // Treating the unreadable file as an empty store would replace it with a single new record; the
  // call has to fail and leave the text as it was.
  EXPECT_EQ(read_text(memory_store_path(b.root())), "{not json");
}

TEST(RememberOrReinforce, TwoProcessesRememberingTheSameTextStoreOneRecord) {
  // The outcome of a race depends on timing, so the test runs five times, each round in a new
  // folder.
  for (int round = 0; round < 5; ++round) {
    testing::TempDir ws("vessarin-memops", testing::TempDir::memory_base());
    // The pipe serves as a starting gate. Each child blocks in read until the last write end is
    // closed, and then both go on at nearly the same moment.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t children[2];
    for (pid_t& child : children) {
      child = ::fork();
      ASSERT_GE(child, 0);
      // The child closes its own copy of the write end first, or its read would wait on itself for
      // ever. It leaves through _exit, which runs no destructors, so it cannot delete the
      // temporary folder that its sibling and the parent still use.
      if (child == 0) {
        ::close(go[1]);
        // No byte is ever sent. The read ends with 0 at end of file, and the negation with the
        // cast to void only silences the unused-result warning.
        char c;
        (void)!::read(go[0], &c, 1);
        // The write lock gives up after about half a second; a busy machine
        // can hold one save that long, and the caller is told to retry.
        auto out = remember_or_reinforce_memory(ws.path(), MemoryKind::Lesson, "Both processes learned this.", {});
        // Only a lock timeout is tried again, at most 50 times. Any other error ends the loop at
        // once and becomes exit status 1.
        for (int tries = 0; !out && out.error().message.find(brain::kWriteLockTimeout) != std::string::npos && tries < 50; ++tries) {
          out = remember_or_reinforce_memory(ws.path(), MemoryKind::Lesson, "Both processes learned this.", {});
        }
        ::_exit(out ? 0 : 1);
      }
    }
    ::close(go[0]);
    ::close(go[1]);  // releases both at once
    // Both children must have finished before the store is read, or the parent could see it
    // between the two saves.
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto records = load_memory_store(ws.path());
    ASSERT_TRUE(records) << records.error().message;
    ASSERT_EQ(records->size(), 1u) << "round " << round;
    // One process creates the record and the other reinforces it, whichever comes first. A lost
    // update would leave a count of 0, and a search made outside the lock could leave two records.
    EXPECT_EQ((*records)[0].recall_count, 1u);
  }
}

TEST(RememberMemory, StoresWithoutLookingForTwins) {
  Brain b;
  ASSERT_TRUE(remember_memory(b.root(), MemoryKind::Skill, "Same text", {"t"}, b.env));
  auto again = remember_memory(b.root(), MemoryKind::Skill, "Same text", {}, b.env);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(b.records().size(), 2u);
  // Each call adds a record, so each one brings its own consolidation pass, unlike a
  // reinforcement.
  EXPECT_EQ(b.consolidations(), 2u);
}

TEST(RecordEventMemory, RelatedFilesArtifactsAndMission) {
  Brain b;
  const std::string file = (b.root() / "docs" / "plan.md").string();
  // The text and the mission id carry spaces at both ends, and the expected values show both
  // trimmed. Of the files, the absolute one under the root becomes docs/plan.md, while the
  // relative one is kept as given.
  auto out = record_event_memory(b.root(), " Shipped the importer. ", {"release"}, {file, "rel/x.txt"},
                                 {Json{{"id", "art_1"}, {"slug", "importer"}}}, "  qst_9  ", b.env);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->kind, MemoryKind::Event);
  EXPECT_EQ(out->text, "Shipped the importer.");
  EXPECT_EQ(out->related_files, (std::vector<std::string>{"docs/plan.md", "rel/x.txt"}));
  // Artifacts and the mission id are kept in the extra fields under these JSON names.
  EXPECT_EQ(out->extra.at("relatedArtifacts"), Json::parse(R"([{"id":"art_1","slug":"importer"}])"));
  EXPECT_EQ(out->extra.at("missionId"), "qst_9");
  EXPECT_EQ(b.consolidations(), 1u);
  ASSERT_EQ(b.records().size(), 1u);
  EXPECT_EQ(b.records()[0], *out);

  auto plain = record_event_memory(b.root(), "Another event", {}, {}, {}, "  ", b.env);
  ASSERT_TRUE(plain);
  // With no artifacts and a mission id of blanks only, the keys are left out altogether and not
  // stored empty.
  EXPECT_TRUE(plain->extra.empty());
  auto blank = record_event_memory(b.root(), "  ", {}, {}, {}, "qst_1", b.env);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Memory text must not be empty.");
}

TEST(ReadMemoryFolder, SkipsCapitalsFoldersAndBrokenFiles) {
  testing::TempDir dir;
  write_text(dir / "mem_a.json", memory_record_pretty(stored("mem_a", "a")));
  // The contents of this file are valid, so only the capitals in its extension keep it out. The
  // same goes for notes.txt and for the bare .json, which has nothing before the dot.
  write_text(dir / "mem_b.JSON", memory_record_pretty(stored("mem_b", "b")));
  write_text(dir / "mem_c.json", "{ not json");
  write_text(dir / "notes.txt", memory_record_pretty(stored("mem_d", "d")));
  // x.json is a folder here. It is not read as a record despite its name, and the valid file
  // inside it is not picked up either.
  write_text(dir / "x.json" / "inner.json", memory_record_pretty(stored("mem_e", "e")));
  write_text(dir / ".json", memory_record_pretty(stored("mem_f", "f")));
  const auto records = read_memory_folder(dir.path());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].id, "mem_a");
  // A folder that does not exist reads as empty, so callers need not check for it first.
  EXPECT_TRUE(read_memory_folder(dir / "missing").empty());
}

TEST(ResolveMemoryById, AcrossProjectGlobalAndTeam) {
  Brain b;
  testing::TempDir global;
  // The lambda is called on the spot to build an archived record inside the list.
  b.save({stored("mem_both", "p"), stored("mem_project", "p2"), [] {
            MemoryRecord r = stored("mem_gone", "archived");
            r.status = MemoryStatus::Archived;
            return r;
          }()});
  ASSERT_TRUE(save_memory_store(global.path(), {stored("mem_global", "g")}, b.clock));
  // Team records are single files in the team folder. This one shares its id with a project record
  // but has another text, so the text tells which of the two was found.
  write_text(team_dir(b.root()) / "mem_both.json", memory_record_pretty(stored("mem_both", "t")));

  // With no origin given, an id found in two brains is refused; picking one quietly could hand
  // back the wrong text.
  auto both = resolve_memory_by_id(b.root(), std::nullopt, "mem_both", b.env);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message,
            "Memory mem_both exists in more than one brain; pass origin (project, global, or team).");
  auto team = resolve_memory_by_id(b.root(), MemoryOrigin::Team, "mem_both", b.env);
  ASSERT_TRUE(team) << team.error().message;
  EXPECT_EQ(team->origin, MemoryOrigin::Team);
  EXPECT_EQ(team->record.text, "t");

  auto project = resolve_memory_by_id(b.root(), std::nullopt, "mem_project", b.env);
  ASSERT_TRUE(project);
  EXPECT_EQ(project->origin, MemoryOrigin::Project);

  // The archived record is in the store, but a lookup treats it as not visible, and the message
  // leaves open which of the listed reasons applies.
  auto gone = resolve_memory_by_id(b.root(), std::nullopt, "mem_gone", b.env);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "Memory mem_gone is not visible (missing, private, expired, or superseded).");

  // Without a global brain, origin global never matches.
  EXPECT_FALSE(resolve_memory_by_id(b.root(), MemoryOrigin::Global, "mem_global", b.env));
  // A copy of the environment gets the global brain, so b.env stays without one for the last
  // check.
  MemoryOpsEnv with_global = b.env;
  with_global.global_brain = global.path();
  auto g = resolve_memory_by_id(b.root(), std::nullopt, "mem_global", with_global);
  ASSERT_TRUE(g) << g.error().message;
  EXPECT_EQ(g->origin, MemoryOrigin::Global);
  // The capitals alone make this lookup fail, since mem_project was found above.
  EXPECT_FALSE(resolve_memory_by_id(b.root(), std::nullopt, "MEM_PROJECT", b.env));
}

}  // namespace ops_integration_test
}  // namespace vessarin::memory
