// Supersede, archive and restore on a real store under the lock.
#include "memory/edits.hpp"

#include <gtest/gtest.h>

#include "brain/base/maintenance_services.hpp"
#include "support/fake_brain_services.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::memory {
namespace edits_test {

// Gives each test its own store on disk, a clock that moves only when told to, and a fake
// maintenance service that counts consolidations. Tests save records, call an edit with the
// environment, and then read the store again, so they check what was written and not only what was
// returned. The environment points at the clock and the services inside the same object, so a
// copied or moved Store would still point at the old one.
struct Store {
  testing::TempDir dir{"vessarin-edits", testing::TempDir::memory_base()};
  ManualClock clock{1'800'000'000'000};
  testing::FakeMaintenance fake;
  brain::MaintenanceServices maintenance;
  std::size_t consolidations() { return fake.state().quiet_consolidations; }
  MemoryOpsEnv env;
  Store() {
    maintenance = fake.services();
    env.clock = &clock;
    env.maintenance = &maintenance;
  }
  const std::filesystem::path& root() const { return dir.path(); }
  void save(const std::vector<MemoryRecord>& records) { ASSERT_TRUE(save_memory_store(root(), records, clock)); }
  // Loads the store anew on each call. A store that can't be read, or an id that isn't there,
  // fails the test and returns a default record, so the caller goes on without a crash.
  MemoryRecord get(std::string_view id) const {
    const auto records = load_memory_store(root());
    if (!records) ADD_FAILURE() << records.error().message;
    for (const MemoryRecord& r : records ? *records : std::vector<MemoryRecord>{}) {
      if (r.id == id) return r;
    }
    ADD_FAILURE() << "no record " << id;
    return {};
  }
  std::string now() const { return timefmt::rfc3339_ms(clock.now_ms()); }
};

// The fixed time in 2020 lies well before the test clock, which starts in 2027, so a changed
// updated_at shows that an edit touched the record.
MemoryRecord rec(std::string id, MemoryStatus status = MemoryStatus::Active) {
  MemoryRecord r;
  r.id = std::move(id);
  r.status = status;
  // The text is built from r.id because the parameter was moved from above.
  r.text = "text of " + r.id;
  r.updated_at = "2020-01-01T00:00:00.000Z";
  return r;
}

TEST(MemoryEdits, SupersedeKeepsTheFirstInvalidation) {
  Store s;
  s.save({rec("mem_a")});
  // The star takes the yes or no out of the result: true means that the record was found.
  ASSERT_TRUE(*supersede_memory(s.root(), "mem_a", s.env));
  const std::string first = s.now();
  EXPECT_EQ(s.get("mem_a").status, MemoryStatus::Superseded);
  EXPECT_EQ(s.get("mem_a").invalidated_at, first);
  // No correction was named, so the record is superseded without a link to another one.
  EXPECT_FALSE(s.get("mem_a").superseded_by);
  s.clock.advance_ms(5000);
  // The spaces around the id are trimmed. The second call moves updated_at five seconds on and
  // consolidates again, but keeps the first invalidation time.
  ASSERT_TRUE(*supersede_memory(s.root(), "  mem_a ", s.env));
  EXPECT_EQ(s.get("mem_a").invalidated_at, first);
  EXPECT_EQ(s.get("mem_a").updated_at, s.now());
  EXPECT_EQ(s.consolidations(), 2u);
}

TEST(MemoryEdits, UnknownIdsAndCaseChangeNothing) {
  Store s;
  s.save({rec("mem_a")});
  const std::string before = testing::read_text(memory_store_path(s.root()));
  // Ids are matched with regard to case. An unknown id is a successful result holding false, and
  // it neither writes nor consolidates.
  EXPECT_FALSE(*supersede_memory(s.root(), "MEM_A", s.env));
  EXPECT_FALSE(*archive_memory(s.root(), "mem_b", s.env));
  auto restored = restore_memory(s.root(), "mem_b", s.env);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->kind, RestoreOutcome::Kind::NotFound);
  EXPECT_EQ(testing::read_text(memory_store_path(s.root())), before);
  EXPECT_EQ(s.consolidations(), 0u);
}

TEST(MemoryEdits, ArchiveThenRestore) {
  Store s;
  s.save({rec("mem_a")});
  ASSERT_TRUE(*archive_memory(s.root(), "mem_a", s.env));
  EXPECT_EQ(s.get("mem_a").status, MemoryStatus::Archived);
  // Unlike superseding, archiving sets no invalidation time.
  EXPECT_FALSE(s.get("mem_a").invalidated_at);
  s.clock.advance_ms(1000);
  auto restored = restore_memory(s.root(), "mem_a", s.env);
  ASSERT_TRUE(restored);
  ASSERT_EQ(restored->kind, RestoreOutcome::Kind::Restored);
  EXPECT_EQ(restored->record.status, MemoryStatus::Active);
  // The returned record has to equal the stored one in full, so callers can use it without loading
  // again.
  EXPECT_EQ(s.get("mem_a"), restored->record);
  EXPECT_EQ(s.get("mem_a").updated_at, s.now());
  EXPECT_EQ(s.consolidations(), 2u);
}

TEST(MemoryEdits, RestoringAnActiveRecordWritesNothingUnlessInvalidated) {
  Store s;
  MemoryRecord stamped = rec("mem_b");
  // An active record with an invalidation time is a mixed state, which a restore has to clean up.
  stamped.invalidated_at = "2021-01-01T00:00:00.000Z";
  s.save({rec("mem_a"), stamped});
  const std::string before = testing::read_text(memory_store_path(s.root()));
  auto same = restore_memory(s.root(), "mem_a", s.env);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->kind, RestoreOutcome::Kind::Restored);
  EXPECT_EQ(same->record, rec("mem_a"));
  // The file is the same byte for byte, so restoring a record that is already active skips the
  // write and the consolidation.
  EXPECT_EQ(testing::read_text(memory_store_path(s.root())), before);
  EXPECT_EQ(s.consolidations(), 0u);
  auto cleared = restore_memory(s.root(), "mem_b", s.env);
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(s.get("mem_b").invalidated_at);
  // Only the second restore changed something, so it alone is counted.
  EXPECT_EQ(s.consolidations(), 1u);
}

TEST(MemoryEdits, RestoreIsRefusedWhileTheCorrectionIsActive) {
  Store s;
  MemoryRecord old = rec("mem_old", MemoryStatus::Superseded);
  // The link to an active record is what makes the restore a conflict.
  old.superseded_by = "mem_new";
  old.invalidated_at = "2021-01-01T00:00:00.000Z";
  s.save({old, rec("mem_new")});
  const std::string before = testing::read_text(memory_store_path(s.root()));
  auto refused = restore_memory(s.root(), "mem_old", s.env);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, RestoreOutcome::Kind::Conflict);
  EXPECT_EQ(refused->active_correction, "mem_new");
  EXPECT_EQ(testing::read_text(memory_store_path(s.root())), before);

  // Once the correction is archived the same restore goes through, and it clears both the link and
  // the invalidation time.
  ASSERT_TRUE(*archive_memory(s.root(), "mem_new", s.env));
  auto restored = restore_memory(s.root(), "mem_old", s.env);
  ASSERT_TRUE(restored);
  ASSERT_EQ(restored->kind, RestoreOutcome::Kind::Restored);
  EXPECT_EQ(s.get("mem_old").status, MemoryStatus::Active);
  EXPECT_FALSE(s.get("mem_old").superseded_by);
  EXPECT_FALSE(s.get("mem_old").invalidated_at);
}

TEST(MemoryEdits, ACorrectionThatIsGoneDoesNotBlock) {
  Store s;
  MemoryRecord old = rec("mem_old", MemoryStatus::Superseded);
  // No record has this id, so there is no active correction to conflict with.
  old.superseded_by = "mem_missing";
  s.save({old});
  auto restored = restore_memory(s.root(), "mem_old", s.env);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->kind, RestoreOutcome::Kind::Restored);
}

TEST(MemoryEdits, RestoringAHandoffStopsItsRetirementAndKeepsItsMission) {
  Store s;
  MemoryRecord handoff = rec("mem_h", MemoryStatus::Archived);
  handoff.kind = MemoryKind::Handoff;
  // The flag starts as true, so finding it false afterwards is the work of the restore, while the
  // mission id stays.
  handoff.mission_ownership = MissionMemoryOwnership{"qst_7", true, "2021-01-01T00:00:00.000Z"};
  s.save({handoff});
  ASSERT_TRUE(restore_memory(s.root(), "mem_h", s.env));
  const MemoryRecord back = s.get("mem_h");
  ASSERT_TRUE(back.mission_ownership);
  EXPECT_FALSE(back.mission_ownership->retire_on_completion);
  EXPECT_EQ(back.mission_ownership->mission_id, "qst_7");
}

TEST(MemoryEdits, AnUnreadableStoreIsAnErrorAndStaysAsItIs) {
  Store s;
  // The text breaks off in the middle of an object and is not valid JSON.
  testing::write_text(memory_store_path(s.root()), "[1, {");
  // There is no star here: the result itself has to be an error, unlike the false value for an
  // unknown id.
  EXPECT_FALSE(supersede_memory(s.root(), "mem_a", s.env));
  EXPECT_FALSE(archive_memory(s.root(), "mem_a", s.env));
  EXPECT_FALSE(restore_memory(s.root(), "mem_a", s.env));
  EXPECT_EQ(testing::read_text(memory_store_path(s.root())), "[1, {");
}

}  // namespace edits_test
}  // namespace vessarin::memory
