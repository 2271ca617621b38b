#include "editor/base/disk_step.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "editor/base/recovery.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::editor {

// What the job is given of one tab.
struct PeriodicDiskStep::TabWork {
  std::uint64_t id = 0;
  std::uint64_t version = 0;
  std::uint64_t saved_revision = 0;
  DiskCheckInput check;
  std::optional<FileIdentity> known;  // vouches for the baseline while unmoved
  bool write_recovery = false;
  Rope text;  // the snapshot to store, when write_recovery
};

// What the job found for one tab, with the state it saw.
struct PeriodicDiskStep::TabResult {
  std::uint64_t id = 0;
  std::uint64_t version = 0;
  std::uint64_t saved_revision = 0;
  Baseline baseline;
  stdfs::path path;
  DiskCheckOutcome outcome;
  bool read = false;  // the file was read whole
  // What the read found, with the identity that may vouch for it from now.
  std::optional<DiskStamp> read_stamp;
  std::optional<FileIdentity> trusted_identity;
  std::optional<stdfs::path> recovery_written_under;  // the root whose store got the copy
};

struct PeriodicDiskStep::Shared {
  std::mutex mutex;
  std::optional<std::vector<TabResult>> results;
  std::function<void()> wake;  // emptied when the owner goes
};

namespace {

bool same_baseline(const Baseline& a, const Baseline& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

// Whether a file's identity is old enough at `read_at_ms` (wall time) that
// any later write must move it.
bool identity_settled(const FileIdentity& id, std::int64_t read_at_ms) {
  const std::int64_t newest_ms = std::max(id.modified_ns, id.changed_ns) / 1'000'000;
  return newest_ms + kTrustedIdentityAgeMs <= read_at_ms;
}

}  // namespace

PeriodicDiskStep::PeriodicDiskStep(const Clock& clock, BlockingPool& pool, std::function<void()> wake)
    : clock_(clock), pool_(pool), shared_(std::make_shared<Shared>()) {
  shared_->wake = std::move(wake);
}

PeriodicDiskStep::~PeriodicDiskStep() {
  std::lock_guard lock(shared_->mutex);
  shared_->wake = nullptr;
}

DiskStepReport PeriodicDiskStep::frame(std::span<EditorTab* const> tabs,
                                       const std::optional<stdfs::path>& workspace_root) {
  DiskStepReport report;
  if (in_flight_) {
    std::optional<std::vector<TabResult>> done;
    {
      std::lock_guard lock(shared_->mutex);
      done.swap(shared_->results);
    }
    if (!done) return report;
    in_flight_ = false;
    for (const TabResult& r : *done) report.files_read += r.read ? 1 : 0;
    report.applied = apply(tabs, *done, report.dropped);
  }
  const std::int64_t now = clock_.monotonic_ms();
  if (last_step_ms_ && now - *last_step_ms_ < kDiskStepCadenceMs) return report;
  last_step_ms_ = now;
  report.started = start(tabs, workspace_root, report.texts_taken);
  return report;
}

bool PeriodicDiskStep::start(std::span<EditorTab* const> tabs, const std::optional<stdfs::path>& workspace_root,
                             std::size_t& texts_taken) {
  // Identities of tabs closed since go with them.
  std::erase_if(known_, [&](const auto& entry) {
    return std::none_of(tabs.begin(), tabs.end(), [&](const EditorTab* t) { return t && t->id == entry.first; });
  });
  std::vector<TabWork> work;
  for (EditorTab* tab : tabs) {
    if (tab == nullptr || tab->kind != TabKind::Text) continue;
    TabWork w;
    w.check = disk_check_input(*tab);
    // A text over the copies' limit is never stored: it is not encoded for
    // a write that would refuse it (at every step, for as long as it stays
    // unsaved).
    w.write_recovery = recovery_write_due(*tab) && tab->document.text().byte_size() <= kRecoveryTextLimit;
    if (!w.check.checked && !w.write_recovery) continue;
    if (auto known = known_.find(tab->id); known != known_.end()) {
      if (same_baseline(known->second.baseline, tab->baseline)) {
        w.known = known->second.identity;
      } else {
        known_.erase(known);
      }
    }
    w.id = tab->id;
    w.version = tab->document.version();
    w.saved_revision = tab->saved_revision;
    if (w.write_recovery) {
      w.text = tab->document.snapshot();
      ++texts_taken;
    }
    work.push_back(std::move(w));
  }
  if (work.empty()) return false;
  in_flight_ = true;
  pool_.post([shared = shared_, work = std::move(work), workspace_root, &clock = clock_]() mutable {
    std::vector<TabResult> results;
    results.reserve(work.size());
    for (TabWork& w : work) {
      TabResult r;
      r.id = w.id;
      r.version = w.version;
      r.saved_revision = w.saved_revision;
      r.baseline = w.check.baseline;
      r.path = w.check.path;
      if (w.check.checked) {
        const std::optional<FileIdentity> now_identity =
            w.known ? file_identity(w.check.path) : std::optional<FileIdentity>();
        if (w.known && now_identity == w.known) {
          r.outcome = CheckUnchanged{};
        } else {
          const std::int64_t read_at = clock.now_ms();
          DiskState state = read_disk_state(w.check.path);
          r.read = true;
          if (const auto* present = std::get_if<DiskPresent>(&state);
              present != nullptr && present->identity && identity_settled(*present->identity, read_at)) {
            r.read_stamp = present->stamp;
            r.trusted_identity = present->identity;
          }
          r.outcome = decide_disk_check(w.check, std::move(state));
        }
      }
      if (w.write_recovery) {
        if (const auto root = recovery_root(workspace_root, w.check.path)) {
          if (write_recovery_file(*root, w.check.path, w.text.to_utf8(), clock)) r.recovery_written_under = *root;
        }
      }
      results.push_back(std::move(r));
    }
    std::lock_guard lock(shared->mutex);
    shared->results = std::move(results);
    if (shared->wake) shared->wake();
  });
  return true;
}

std::size_t PeriodicDiskStep::apply(std::span<EditorTab* const> tabs, std::vector<TabResult>& results,
                                    std::size_t& dropped) {
  const auto find = [&](std::uint64_t id) -> EditorTab* {
    for (EditorTab* tab : tabs) {
      if (tab != nullptr && tab->id == id) return tab;
    }
    return nullptr;
  };
  std::size_t applied = 0;
  for (TabResult& r : results) {
    EditorTab* tab = find(r.id);
    const bool current = tab != nullptr && tab->document.version() == r.version &&
                         tab->saved_revision == r.saved_revision && same_baseline(tab->baseline, r.baseline);
    if (r.recovery_written_under && (tab == nullptr || !tab->dirty())) {
      // Saved or closed while the job wrote: the copy the save or close
      // removed must not come back. Another open tab of the same file that
      // still has unsaved text is stored again at the next step.
      remove_recovery_file(*r.recovery_written_under, r.path);
      for (EditorTab* other : tabs) {
        if (other != nullptr && other != tab && other->path == r.path) other->recovery_version.reset();
      }
    }
    if (!current) {
      ++dropped;
      continue;
    }
    if (!tab->conflict) apply_disk_check(*tab, std::move(r.outcome));
    if (r.recovery_written_under) tab->recovery_version = r.version;
    if (r.read) {
      known_.erase(tab->id);
      // The identity vouches only for the bytes the tab now holds as its
      // baseline (unchanged, or just reloaded).
      if (r.trusted_identity && tab->baseline && r.read_stamp && *tab->baseline == *r.read_stamp && !tab->conflict) {
        known_[tab->id] = KnownIdentity{tab->baseline, *r.trusted_identity};
      }
    }
    ++applied;
  }
  return applied;
}

}  // namespace vessarin::editor
