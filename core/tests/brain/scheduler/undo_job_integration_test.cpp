// The undo of a maintenance job on a real store and queue: what each kind
// restores from the keys its work left, the counts in the summary, and the
// jobs that cannot be undone, which change nothing.
#include "brain/scheduler/undo_job.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brain/scheduler/maintenance_queue.hpp"
#include "memory/store.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::brain::scheduler {
namespace {

namespace stdfs = std::filesystem;
using memory::MemoryRecord;
using memory::MemoryStatus;

// Later than the times given to the records, so a record stamped by the undo can be told from one
// left alone.
constexpr std::int64_t kNow = 1'800'000'000'000;

// One workspace folder and one clock per test. The helpers and the undo meet only through the
// files in that folder, so each step has to be saved before the next one can see it.
struct UndoRig {
  testing::TempDir dir{"vessarin-undo"};
  // No test moves this clock, so a stamp made by the undo must equal queue_time(kNow) exactly.
  ManualClock clock{kNow};
  const stdfs::path& ws() const { return dir.path(); }
  MemoryRecord record(const std::string& id, MemoryStatus status = MemoryStatus::Active) {
    MemoryRecord r;
    r.id = id;
    r.text = "text of " + id;
    r.summary = r.text;
    r.status = status;
    r.created_at = "2026-01-01T00:00:00.000Z";
    r.updated_at = "2026-02-01T00:00:00.000Z";
    return r;
  }
  // Adds a job to the saved queue in the state a finished run would leave, without running any
  // work, and returns its id for the undo.
  std::string job(MaintenanceJobKind kind, std::vector<std::string> ids,
                  MaintenanceJobStatus status = MaintenanceJobStatus::Succeeded, bool undone = false) {
    MaintenanceQueue q = MaintenanceQueue::load(ws());
    // The queue size makes each fingerprint different: fp0, fp1, fp2. With a shared one, enqueue
    // would return an open job instead of adding a new one, and the lines below would change the
    // wrong job. The time is a second before kNow, so the undo's own stamp shows.
    const std::string id = q.enqueue(kind, "fp" + std::to_string(q.jobs.size()), kNow - 1000).id;
    q.jobs.back().status = status;
    q.jobs.back().reversible_ids = std::move(ids);
    q.jobs.back().undone = undone;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(MaintenanceQueue::save(ws(), q, clock));
    return id;
  }
  // Reads the store again from disk, keyed by id. Looking up an id that is not there with [] gives
  // a default record, not a failure.
  std::map<std::string, MemoryRecord> records() {
    std::map<std::string, MemoryRecord> out;
    const std::vector<MemoryRecord> loaded = memory::load_memory_store(ws()).value();
    for (const MemoryRecord& r : loaded) out[r.id] = r;
    return out;
  }
};

TEST(UndoMaintenanceJob, TidyReactivatesTheArchivedOnes) {
  UndoRig rig;
  ASSERT_TRUE(memory::save_memory_store(
      rig.ws(), {rig.record("a", MemoryStatus::Archived), rig.record("b"), rig.record("c", MemoryStatus::Archived)},
      rig.clock));
  // Of the three ids, a is archived, b is already active and gone is not in the store. Record c is
  // archived but not named by the job.
  const std::string id = rig.job(MaintenanceJobKind::AutoTidy, {"a", "b", "gone"});
  auto undone = undo_maintenance_job(rig.ws(), id, rig.clock);
  ASSERT_TRUE(undone) << undone.error().message;
  // Counts the records that were changed, not the ids in the job: 1 out of 3.
  EXPECT_EQ(*undone, "Undid tidy (1 restored).");
  auto r = rig.records();
  EXPECT_EQ(r["a"].status, MemoryStatus::Active);
  EXPECT_EQ(r["a"].updated_at, queue_time(kNow));
  // A record that needed no change keeps its old time.
  EXPECT_EQ(r["b"].updated_at, "2026-02-01T00:00:00.000Z");
  EXPECT_EQ(r["c"].status, MemoryStatus::Archived);
  const MaintenanceQueue q = MaintenanceQueue::load(rig.ws());
  EXPECT_TRUE(q.jobs[0].undone);
  EXPECT_EQ(q.jobs[0].updated_at, queue_time(kNow));
  // The job keeps the same sentence that the caller got back.
  EXPECT_EQ(q.jobs[0].summary, "Undid tidy (1 restored).");
}

TEST(UndoMaintenanceJob, DistillTakesTheEpisodeTextBack) {
  UndoRig rig;
  MemoryRecord e = rig.record("e");
  e.extra["originalEpisodeText"] = "Worked on the cache";
  e.extra["distilled"] = true;
  e.extra["relatedArtifacts"] = std::vector<std::string>{"art_1"};
  e.text = "The lesson";
  MemoryRecord plain = rig.record("p");
  plain.extra["distilled"] = true;  // no kept text: left alone
  ASSERT_TRUE(memory::save_memory_store(rig.ws(), {e, plain}, rig.clock));
  // Both ids are in the job, but p has no originalEpisodeText to go back to, so it is skipped and
  // not counted.
  auto undone = undo_maintenance_job(rig.ws(), rig.job(MaintenanceJobKind::Distill, {"e", "p"}), rig.clock);
  ASSERT_TRUE(undone);
  EXPECT_EQ(*undone, "Undid distill (1 restored).");
  auto r = rig.records();
  EXPECT_EQ(r["e"].text, "Worked on the cache");
  // The summary is derived again from the restored text, since only the text itself was kept.
  EXPECT_EQ(r["e"].summary, memory::derive_summary("Worked on the cache"));
  // Of the three extra keys the undo removes originalEpisodeText and distilled; relatedArtifacts
  // is not part of the distilling and stays.
  EXPECT_EQ(r["e"].extra.size(), 1u);
  EXPECT_TRUE(r["e"].extra.contains("relatedArtifacts"));
  EXPECT_TRUE(r["p"].extra.contains("distilled"));
}

TEST(UndoMaintenanceJob, ConsolidateRestoresKeepersAndRetiredRecords) {
  UndoRig rig;
  MemoryRecord keeper = rig.record("k");
  keeper.extra["preMergeText"] = "keeper before";
  keeper.extra["consolidatedFrom"] = std::vector<std::string>{"l"};
  keeper.text = "merged";
  MemoryRecord loser = rig.record("l", MemoryStatus::Superseded);
  // Invalidated at the very time of its last update, unlike the older record below, whose
  // invalidation lies 17 days before its update.
  loser.invalidated_at = loser.updated_at;
  loser.extra["consolidatedInto"] = "k";
  MemoryRecord older = rig.record("o", MemoryStatus::Superseded);
  older.invalidated_at = "2026-01-15T00:00:00.000Z";  // invalid before the job retired it
  ASSERT_TRUE(memory::save_memory_store(rig.ws(), {keeper, loser, older}, rig.clock));
  auto undone = undo_maintenance_job(rig.ws(), rig.job(MaintenanceJobKind::Consolidate, {"k", "l", "o"}), rig.clock);
  ASSERT_TRUE(undone);
  // One keeper and two retired records; the older one counts too, although it stays invalidated.
  EXPECT_EQ(*undone, "Undid consolidate (3 restored).");
  auto r = rig.records();
  EXPECT_EQ(r["k"].text, "keeper before");
  // Both preMergeText and consolidatedFrom are gone, so nothing is left that marks the record as
  // merged.
  EXPECT_TRUE(r["k"].extra.empty());
  EXPECT_EQ(r["l"].status, MemoryStatus::Active);
  EXPECT_FALSE(r["l"].invalidated_at);
  EXPECT_TRUE(r["l"].extra.empty());
  EXPECT_EQ(r["o"].status, MemoryStatus::Active);
  // The status comes back, but an invalidation from before the job is not the job's to clear.
  EXPECT_EQ(r["o"].invalidated_at, "2026-01-15T00:00:00.000Z");
}

TEST(UndoMaintenanceJob, JobsThatCannotBeUndoneChangeNothing) {
  UndoRig rig;
  ASSERT_TRUE(memory::save_memory_store(rig.ws(), {rig.record("a", MemoryStatus::Archived)}, rig.clock));
  // Each of the three jobs names the archived record a, so an undo that wrongly went through would
  // change the store and show up in the comparison at the end.
  const std::string failed = rig.job(MaintenanceJobKind::AutoTidy, {"a"}, MaintenanceJobStatus::Failed);
  const std::string pending = rig.job(MaintenanceJobKind::AutoTidy, {"a"}, MaintenanceJobStatus::Pending);
  const std::string undone =
      rig.job(MaintenanceJobKind::AutoTidy, {"a"}, MaintenanceJobStatus::Succeeded, /*undone=*/true);
  // Taken after the last job is saved, because every call of rig.job rewrites the queue file.
  const std::string queue_before = testing::read_text(maintenance_jobs_path(rig.ws()));
  const std::string store_before = testing::read_text(memory::memory_store_path(rig.ws()));
  const struct {
    std::string id;
    std::string error;
  } cases[] = {
      {"mnt_unknown", "No maintenance job \"mnt_unknown\" is recorded."},
      {failed, "Maintenance job \"" + failed + "\" is failed; only a succeeded job can be undone."},
      {pending, "Maintenance job \"" + pending + "\" is pending; only a succeeded job can be undone."},
      {undone, "Maintenance job \"" + undone + "\" was already undone."},
  };
  for (const auto& c : cases) {
    auto out = undo_maintenance_job(rig.ws(), c.id, rig.clock);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, c.error);
  }
  // The cases ran one after another on the same files, so comparing the full texts once finds a
  // change made by any of them, even a new time stamp.
  EXPECT_EQ(testing::read_text(maintenance_jobs_path(rig.ws())), queue_before);
  EXPECT_EQ(testing::read_text(memory::memory_store_path(rig.ws())), store_before);
}

}  // namespace
}  // namespace vessarin::brain::scheduler
