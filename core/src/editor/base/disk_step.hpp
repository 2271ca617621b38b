// The editor's periodic step: about every 750 ms while the editor is drawn,
// each tab in order gets its disk check (the file compared with the tab's
// baseline, a clean tab reloaded, a dirty one given a conflict) and then its
// recovery write. The reading and writing run as one job on the blocking
// pool; the frame only copies what the job needs (a text is an O(1) rope
// snapshot) and applies what it found.
//
// A check compares contents (length and hash), but reads a file whole only
// when its identity moved (device, inode, size, modification and change
// times): once a read has found the file equal to the tab's baseline, its
// identity at that read vouches for the baseline until it moves. Only an
// identity whose times are at least kTrustedIdentityAgeMs older than the
// read vouches, so a second write within the file system's time step of the
// first is still found by content. A tab whose baseline changes (a save, a
// reload) is read again.
//
// A result applies only to a tab still open in the state the job saw (the
// same document version, saved revision and baseline, and still without a
// conflict); otherwise it is dropped and the tab is taken again by the next
// step. A recovery copy written for a tab that has since been saved or
// closed is removed again, so no stale copy outlives the save that ended it.
// One step is in flight at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "editor/base/file_tab.hpp"

namespace vessarin {
class BlockingPool;
class Clock;
}  // namespace vessarin

namespace vessarin::editor {

namespace stdfs = std::filesystem;

inline constexpr std::int64_t kDiskStepCadenceMs = 750;
inline constexpr std::int64_t kTrustedIdentityAgeMs = 2000;

struct DiskStepReport {
  bool started = false;       // a job was started in this frame
  std::size_t applied = 0;    // tabs a finished job's result was applied to
  std::size_t dropped = 0;    // results dropped: the tab changed or closed meanwhile
  std::size_t files_read = 0; // files the finished job read whole
  std::size_t texts_taken = 0; // texts the started job was given to store as recovery copies
};

class PeriodicDiskStep {
 public:
  // `clock` times the cadence, stamps recovery copies and paces the writer's
  // retries; it must outlive every job. `wake` is called on the pool's thread
  // when a job's results are ready (to ask for a frame); it must not call
  // back into this object, and it is never called once this object is gone.
  PeriodicDiskStep(const Clock& clock, BlockingPool& pool, std::function<void()> wake);
  ~PeriodicDiskStep();
  PeriodicDiskStep(const PeriodicDiskStep&) = delete;
  PeriodicDiskStep& operator=(const PeriodicDiskStep&) = delete;

  // The frame's part, on the UI thread: applies a finished job's results,
  // then starts the next job when none is in flight and no step has run yet
  // or the last one started at least 750 ms ago.
  DiskStepReport frame(std::span<EditorTab* const> tabs, const std::optional<stdfs::path>& workspace_root);

  bool in_flight() const { return in_flight_; }

 private:
  struct Shared;
  struct TabWork;
  struct TabResult;

  std::size_t apply(std::span<EditorTab* const> tabs, std::vector<TabResult>& results, std::size_t& dropped);
  bool start(std::span<EditorTab* const> tabs, const std::optional<stdfs::path>& workspace_root,
             std::size_t& texts_taken);

  // The identity that vouches for a tab's baseline, by tab id.
  struct KnownIdentity {
    Baseline baseline;
    FileIdentity identity;
  };

  const Clock& clock_;
  BlockingPool& pool_;
  std::shared_ptr<Shared> shared_;
  std::map<std::uint64_t, KnownIdentity> known_;
  std::optional<std::int64_t> last_step_ms_;
  bool in_flight_ = false;
};

}  // namespace vessarin::editor
