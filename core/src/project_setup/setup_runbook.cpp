/*
 * Queues and runs the background job that scans a workspace, stores the findings as a runbook
 * artifact and a fact memory, then tidies the brain and refreshes the recall index.
 * start_setup_runbook raises a process-wide count before posting the job, and a guard inside the
 * job lowers it again, so waiters see queued and running jobs alike. The writing half may return
 * early at several points; write_setup_runbook goes on to the tidy pass and the refresh after each
 * of them.
 */
#include "project_setup/setup_runbook.hpp"

#include <algorithm>
#include <limits>

#include "brain/consolidate/tidy.hpp"
#include "brain/rpg/retrospective.hpp"
#include "memory/ops.hpp"
#include "project_scan/project_guide.hpp"
#include "project_scan/project_scan.hpp"
#include "prompt/guides.hpp"
#include "recall/artifacts.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::project_setup {

namespace stdfs = std::filesystem;

void PendingSetupScans::begin() {
  std::lock_guard lock(mu_);
  // At the maximum the count stays put instead of wrapping to zero, which would tell waiters that
  // nothing is pending.
  if (count_ < std::numeric_limits<std::uint32_t>::max()) ++count_;
}

void PendingSetupScans::end() {
  {
    std::lock_guard lock(mu_);
    if (count_ > 0) --count_;
  }
  // The inner scope has released the mutex by now, so a woken waiter can take it at once.
  idle_.notify_all();
}

std::uint32_t PendingSetupScans::count() const {
  std::lock_guard lock(mu_);
  return count_;
}

void PendingSetupScans::wait_idle() const {
  std::unique_lock lock(mu_);
  // The count is tested under the lock before sleeping and after each wake-up, so an idle process
  // returns at once, and one job ending while another remains releases nobody.
  idle_.wait(lock, [&] { return count_ == 0; });
}

bool PendingSetupScans::wait_idle_for(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return idle_.wait_for(lock, timeout, [&] { return count_ == 0; });
}

PendingSetupScans& pending_setup_scans() {
  static PendingSetupScans scans;
  return scans;
}

namespace {

constexpr std::string_view kBootstrapTag = prompt::kBootstrapTag;

// Steps 1 to 6: whatever stops early goes on to the common end.
void write_runbook_and_memory(const stdfs::path& workspace, const SetupRunbookServices& services,
                              const Clock& clock) {
  const project_scan::ProjectScan scan = project_scan::scan_project(workspace.string());
  if (project_scan::scan_is_empty_for_runbook(scan)) return;
  // An existing bootstrap artifact skips the memory step as well, not just the runbook.
  if (prompt::find_bootstrap_artifact(workspace)) return;

  recall::ArtifactProvenance provenance;
  provenance.evidence = {"Generated from a read-only workspace scan on first open."};
  provenance.linked_files = project_scan::runbook_linked_files(scan);
  auto artifact = brain::rpg::create_artifact(
      workspace, project_scan::setup_runbook_title(scan), recall::ArtifactKind::Runbook,
      project_scan::compose_setup_runbook(scan),
      {std::string(kBootstrapTag), "setup", "onboarding", "auto-generated"}, recall::ArtifactSource{recall::ManualSource{}},
      std::move(provenance), clock, services.notices);
  // The memory points at the runbook, so none is written when the runbook could not be stored.
  if (!artifact) return;

  const std::vector<memory::MemoryRecord> records = memory::load_project_memories(workspace);
  const bool has_memory = std::any_of(records.begin(), records.end(), [](const memory::MemoryRecord& r) {
    return std::find(r.tags.begin(), r.tags.end(), kBootstrapTag) != r.tags.end();
  });
  if (has_memory) return;
  memory::MemoryOpsEnv env;
  env.clock = &clock;
  (void)memory::remember_memory(workspace, memory::MemoryKind::Fact, project_scan::compose_bootstrap_memory(scan),
                                {std::string(kBootstrapTag), "setup", "onboarding"}, env);
}

}  // namespace

void write_setup_runbook(const stdfs::path& workspace, const SetupRunbookServices& services) {
  const Clock& clock = services.clock != nullptr ? *services.clock : system_clock();
  write_runbook_and_memory(workspace, services, clock);
  // Step 7, always: the tidy pass (not only when due: a first open is when a
  // brain copied from elsewhere most needs it) and a recall index that
  // includes what was just written.
  (void)brain::consolidate::run_tidy_pass(workspace, clock, services.notices);
  if (services.refresh_recall_index) services.refresh_recall_index(workspace);
}

void start_setup_runbook(const stdfs::path& workspace, SetupRunbookServices services) {
  pending_setup_scans().begin();
  // The workspace path is copied and the services are moved into the job, because the caller's
  // arguments may be gone by the time a pool thread runs it.
  BlockingPool::global().post([workspace, services = std::move(services)] {
    // The count drops in a destructor, after write_setup_runbook has returned or while an
    // exception from it unwinds, so no separate call is needed on each way out.
    struct End {
      ~End() { pending_setup_scans().end(); }
    } end;
    write_setup_runbook(workspace, services);
  });
}

}  // namespace vessarin::project_setup
