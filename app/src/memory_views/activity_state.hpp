// The activity dashboard's and the progress view's state. The dashboard keeps
// the last summary it loaded with the stamp it was loaded at (the workspace,
// whether "run-telemetry.jsonl" existed and its modification time): while it
// is open a job reads the file's facts again (on opening, then every second)
// and the log is summarised only when the stamp moved, so reopening it
// without a new run reads nothing but the metadata. The workspace is part of
// the stamp: two projects whose logs carry the same time never share figures.
// The progress view loads the statistics each time it opens.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "memory_views/brain_view.hpp"
#include "memory_views/memory_tab.hpp"
#include "memory_views/team_share.hpp"

namespace vessarin::memory_views {

struct UsageStamp {
  stdfs::path workspace;
  bool exists = false;
  std::int64_t mtime_ns = 0;
  bool operator==(const UsageStamp&) const = default;
};
// The telemetry log's facts; a failing read counts as a missing file.
UsageStamp usage_stamp(const stdfs::path& workspace);

class ActivityDashboard {
 public:
  explicit ActivityDashboard(MemoryViewServices services);
  ActivityDashboard(const ActivityDashboard&) = delete;
  ActivityDashboard& operator=(const ActivityDashboard&) = delete;

  void open();
  // Takes the job's answer, then (while open, with a workspace) starts the
  // next stamp check when one is due.
  void step(const std::optional<stdfs::path>& workspace, double now);
  // The figures for `workspace`, or none (no workspace, not loaded yet).
  const brain::telemetry::UsageSummary* data(const std::optional<stdfs::path>& workspace) const;

  bool is_open = false;
  std::uint64_t loads_done() const { return loads_done_; }
  std::uint64_t checks_done() const { return checks_done_; }

 private:
  struct Reply;
  MemoryViewServices services_;
  std::shared_ptr<Channel<Reply>> replies_;
  std::optional<brain::telemetry::UsageSummary> cache_;
  std::optional<UsageStamp> stamp_;
  bool check_out_ = false;
  bool check_now_ = false;
  double last_check_ = -1e300;
  std::uint64_t loads_done_ = 0;
  std::uint64_t checks_done_ = 0;
};

class ProgressState {
 public:
  explicit ProgressState(MemoryViewServices services);
  ProgressState(const ProgressState&) = delete;
  ProgressState& operator=(const ProgressState&) = delete;

  // Opens the view and loads the workspace's statistics (none: no data).
  void open(const std::optional<stdfs::path>& workspace);
  void poll();

  bool is_open = false;
  bool loading = false;
  std::optional<stdfs::path> workspace;
  std::optional<brain::progress::ProgressionStats> stats;

 private:
  struct Reply;
  MemoryViewServices services_;
  std::shared_ptr<Channel<Reply>> replies_;
  std::uint64_t serial_ = 0;
};

// The jobs the views have out; going, the views wait for them, since a
// remember job runs over services its owner keeps (the engine's brain pass).
class ViewJobs {
 public:
  void begin();
  void end();
  void wait_idle();

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int out_ = 0;
};

// Everything the memory views keep for one window.
class MemoryViews {
 public:
  explicit MemoryViews(MemoryViewServices services);
  ~MemoryViews();
  MemoryViews(const MemoryViews&) = delete;
  MemoryViews& operator=(const MemoryViews&) = delete;

 private:
  std::shared_ptr<ViewJobs> jobs_ = std::make_shared<ViewJobs>();
  static MemoryViewServices counted(MemoryViewServices services, const std::shared_ptr<ViewJobs>& jobs);

 public:
  MemoryTab tab;
  ActivityDashboard dashboard;
  ProgressState progress;
  // The memory centre's brain map.
  BrainView brain;
  // The side bar's team row.
  TeamShareRow team;
};

// The records row of the performance panel's retained state: "memory
// records p/t/g {}/{}/{} rows {}/+{} graph raw {}/{} filtered {}/{}
// loading={} maintenance={} query={} chars". The views hold the project's
// records only (team and global read "n/a"); the rows are the side bar's list
// as last derived and the records its filter leaves out; the graph's nodes
// and links as loaded and as reduced for display; a load and a health refresh
// out; the filter's length.
std::string records_retained_row(const MemoryTab& tab, const BrainView& brain);

// The memory views' retained-state rows, following the views their owner
// holds now (it may replace them).
class MemoryViewsRetainedState : public app::RetainedStateSource {
 public:
  explicit MemoryViewsRetainedState(const std::unique_ptr<MemoryViews>& views) : views_(views) {}
  void retained_state_rows(app::RetainedStateRows& rows) const override {
    if (!views_) return;
    rows.set(app::RetainedRow::MemoryRecords, records_retained_row(views_->tab, views_->brain));
    views_->brain.retained_state_rows(rows);
  }

 private:
  const std::unique_ptr<MemoryViews>& views_;
};

}  // namespace vessarin::memory_views
