/*
 * Moves the memory views' file reading into posted jobs and takes their answers back on a later
 * step or poll. Each state object hands its job a shared reply channel and copies of what it
 * needs, so the job touches no member of the object that posted it. The dashboard allows one check
 * at a time and reloads on a changed stamp, while the progress view numbers its openings and keeps
 * the latest answer. MemoryViews wraps the post function so that ViewJobs counts the jobs, and its
 * destructor waits for that count to reach zero.
 */
#include "memory_views/activity_state.hpp"

#include <system_error>

#include "sessions/run_telemetry.hpp"

namespace vessarin::memory_views {

namespace {

constexpr double kUsageCheckSeconds = 1.0;

}  // namespace

// Each early return gives the same stamp (exists false, time 0), so a log that stays missing
// compares equal from check to check and causes no reload.
UsageStamp usage_stamp(const stdfs::path& workspace) {
  UsageStamp stamp;
  stamp.workspace = workspace;
  std::error_code ec;
  const stdfs::path log = sessions::run_telemetry_path(workspace);
  const auto status = stdfs::status(log, ec);
  if (ec || !stdfs::exists(status)) return stamp;
  const auto mtime = stdfs::last_write_time(log, ec);
  if (ec) return stamp;
  stamp.exists = true;
  stamp.mtime_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count();
  return stamp;
}

struct ActivityDashboard::Reply {
  UsageStamp stamp;
  std::optional<brain::telemetry::UsageSummary> summary;  // none: the stamp had not moved
};

ActivityDashboard::ActivityDashboard(MemoryViewServices services)
    : services_(std::move(services)), replies_(std::make_shared<Channel<Reply>>()) {}

void ActivityDashboard::open() {
  is_open = true;
  check_now_ = true;
}

void ActivityDashboard::step(const std::optional<stdfs::path>& workspace, double now) {
  while (std::optional<Reply> reply = replies_->try_recv()) {
    check_out_ = false;
    ++checks_done_;
    if (reply->summary) {
      ++loads_done_;
      cache_ = std::move(reply->summary);
      stamp_ = std::move(reply->stamp);
    }
  }
  if (!is_open || !workspace || check_out_) return;
  // Another project's figures are never shown: its own are asked at once.
  const bool other_project = stamp_ && stamp_->workspace != *workspace;
  // With the last check at 10.0, a step at 10.4 returns here and one at 11.0 goes on. A clock that
  // ran backwards counts as due, otherwise checks would stall until it caught up.
  if (!check_now_ && !other_project && now - last_check_ < kUsageCheckSeconds && now >= last_check_) return;
  check_now_ = false;
  last_check_ = now;
  check_out_ = true;
  std::optional<UsageStamp> known;
  // Left empty without a cached summary or for another project, which makes the job load whatever
  // stamp it finds.
  if (cache_ && !other_project) known = stamp_;
  if (!services_.backend) return;
  services_.post([replies = replies_, backend = services_.backend, wake = services_.wake, root = *workspace, known] {
    Reply reply;
    // The stamp is taken before the log is read: a run written during the load then shows as a
    // moved stamp at the next check.
    reply.stamp = usage_stamp(root);
    if (!known || !(*known == reply.stamp)) reply.summary = backend->load_usage(root);
    replies->send(std::move(reply));
    if (wake) wake();
  });
}

// The pointer leads into cache_, whose contents a later step may replace, so fetch it again after
// each step.
const brain::telemetry::UsageSummary* ActivityDashboard::data(const std::optional<stdfs::path>& workspace) const {
  if (!workspace || !cache_ || !stamp_ || stamp_->workspace != *workspace) return nullptr;
  return &*cache_;
}

struct ProgressState::Reply {
  std::uint64_t serial = 0;
  brain::progress::ProgressionStats stats;
};

ProgressState::ProgressState(MemoryViewServices services)
    : services_(std::move(services)), replies_(std::make_shared<Channel<Reply>>()) {}

void ProgressState::open(const std::optional<stdfs::path>& folder) {
  is_open = true;
  workspace = folder;
  stats.reset();
  // Raised even when there is no folder, so an answer still out for the earlier opening no longer
  // matches. After two quick openings, reply 1 is dropped and reply 2 is kept.
  const std::uint64_t serial = ++serial_;
  loading = folder.has_value();
  if (!folder) return;
  if (!services_.backend) return;
  services_.post([replies = replies_, backend = services_.backend, wake = services_.wake, root = *folder, serial] {
    replies->send(Reply{serial, backend->load_progress(root)});
    if (wake) wake();
  });
}

void ProgressState::poll() {
  while (std::optional<Reply> reply = replies_->try_recv()) {
    // An answer for an earlier opening is dropped.
    if (reply->serial != serial_) continue;
    loading = false;
    stats = std::move(reply->stats);
  }
}

void ViewJobs::begin() {
  std::lock_guard lock(mu_);
  ++out_;
}

void ViewJobs::end() {
  std::lock_guard lock(mu_);
  if (--out_ == 0) idle_.notify_all();
}

void ViewJobs::wait_idle() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return out_ == 0; });
}

MemoryViewServices MemoryViews::counted(MemoryViewServices services, const std::shared_ptr<ViewJobs>& jobs) {
  services.post = [post = std::move(services.post), jobs](std::function<void()> job) {
    // Counted when posted rather than when started, so wait_idle also waits for jobs still queued.
    jobs->begin();
    post([jobs, job = std::move(job)] {
      // The destructor ends the count even if the job leaves by an exception.
      struct Done {
        ViewJobs& jobs;
        ~Done() { jobs.end(); }
      } done{*jobs};
      job();
    });
  };
  return services;
}

MemoryViews::MemoryViews(MemoryViewServices services)
    : tab(counted(services, jobs_)), dashboard(counted(services, jobs_)), progress(counted(services, jobs_)),
      brain(counted(services, jobs_)),
      team(services.team, counted(services, jobs_).post, services.wake) {}

// Runs before any member is destroyed, while the views and services are still whole.
MemoryViews::~MemoryViews() { jobs_->wait_idle(); }

std::string records_retained_row(const MemoryTab& tab, const BrainView& brain) {
  const std::size_t records = tab.records().size();
  const std::size_t shown = tab.visible_size();
  const auto& graph = brain.graph();
  const auto& reduced = brain.selection().graph;
  const auto n = [](std::size_t v) { return std::to_string(v); };
  return "memory records p/t/g " + n(records) + "/n/a/n/a rows " + n(shown) + "/+" +
         n(records > shown ? records - shown : 0) + " graph raw " + n(graph ? graph->nodes.size() : 0) + "/" +
         n(graph ? graph->links.size() : 0) + " filtered " + n(reduced ? reduced->nodes.size() : 0) + "/" +
         n(reduced ? reduced->links.size() : 0) + " loading=" + app::retained_flag(tab.loading()) +
         " maintenance=" + app::retained_flag(tab.health_running()) + " query=" + n(tab.filter.size()) + " chars";
}

}  // namespace vessarin::memory_views
