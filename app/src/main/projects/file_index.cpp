/*
 * Runs git listings off the UI thread and brings their results back into the index. A start
 * numbers a job, publishes that number in a shared atomic cell and posts the job; the job compares
 * its own number with the cell and sends on the channel, and a later apply_results swaps the
 * result in. Jobs share ownership of cell and channel, so one may outlast its index.
 */
#include "main/projects/file_index.hpp"

#include <limits>
#include <thread>
#include <utility>

#include "util/blocking_pool.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::app {

namespace {

// No job is ever started with this generation: a retired cell makes every
// job of its index stale.
constexpr std::uint64_t kRetiredGeneration = std::numeric_limits<std::uint64_t>::max();

}  // namespace

FileIndexServices window_file_index_services(std::shared_ptr<perf::JobGate> gate, ui::Context ctx) {
  FileIndexServices s;
  s.gate = std::move(gate);
  s.now_ms = perf::elapsed_ms_since_start;
  s.pause = [] { std::this_thread::sleep_for(kFileIndexGatePoll); };
  s.run_git = [](const stdfs::path& folder, const std::vector<std::string>& args) {
    return git::run_git_retrying_on_index_lock(folder, args);
  };
  s.post = [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); };
  s.ctx = std::move(ctx);
  return s;
}

void run_file_index_job(const FileIndexJob& job, const FileIndexServices& services) {
  auto wanted = [&] { return job.current_generation->load() == job.generation; };
  perf::JobGate& gate = *services.gate;
  for (;;) {
    const std::uint64_t now = services.now_ms();
    if (!wanted()) return;
    if (gate.try_enter(now)) break;
    services.pause();
  }
  const perf::JobGateSlot slot(gate);
  // A newer start may have come while the slot was taken: its job does the work.
  if (!wanted()) return;
  git::TrackedFiles listed = git::list_tracked_files(job.workspace, services.run_git);
  if (!wanted()) return;
  // Built before the entries are moved into the result below; afterwards the list would be empty.
  git::FileNames names = git::unique_names(listed.entries);
  job.results->send(FileIndexResult{job.workspace, std::move(listed.entries), std::move(names), std::move(listed.error),
                                    job.generation});
  services.ctx.request_repaint("file index");
}

FileIndex::GenerationCell& FileIndex::GenerationCell::operator=(GenerationCell&& other) noexcept {
  if (this != &other) {
    // Jobs of the index being replaced hold the old cell, so it is marked before the pointer to it
    // is lost.
    retire();
    cell_ = std::move(other.cell_);
  }
  return *this;
}

void FileIndex::GenerationCell::store(std::uint64_t generation) {
  if (!cell_) cell_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  cell_->store(generation);
}

std::shared_ptr<const std::atomic<std::uint64_t>> FileIndex::GenerationCell::shared() {
  if (!cell_) cell_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  return cell_;
}

void FileIndex::GenerationCell::retire() {
  // The cell is null after a move: destroying the moved-from index then retires nothing, and the
  // jobs that went over to the new index carry on.
  if (cell_) cell_->store(kRetiredGeneration);
}

void FileIndex::open_workspace(const stdfs::path& folder, const FileIndexServices& services) {
  if (root_ && workspace::paths_equal(*root_, folder)) return;
  root_ = folder;
  entries_.clear();
  unique_names_ = std::make_shared<const git::FileNames>();
  error_.reset();
  start(services);
}

void FileIndex::start(const FileIndexServices& services) {
  if (!root_) {
    entries_.clear();
    unique_names_ = std::make_shared<const git::FileNames>();
    indexing_ = false;
    error_.reset();
    return;
  }
  if (!results_) results_ = make_channel<FileIndexResult>();
  ++generation_;
  // With job 3 running and 4 stored here, job 3 returns at its next check.
  current_generation_.store(generation_);
  indexing_ = true;
  error_.reset();
  post_ = services.post;
  FileIndexJob job{results_, *root_, current_generation_.shared(), generation_};
  services.post([job = std::move(job), services] { run_file_index_job(job, services); });
}

std::size_t FileIndex::apply_results() {
  if (!results_) return 0;
  std::size_t applied = 0;
  while (std::optional<FileIndexResult> result = results_->try_recv()) {
    // A job's last check comes before its send, so a late result can still arrive. With
    // generation_ at 5 and results 4 and 5 waiting, 4 is dropped, 5 is applied and the count is 1.
    if (!root_ || !workspace::paths_equal(*root_, result->root) || result->generation != generation_) {
      let_go(std::move(result->entries), std::make_shared<const git::FileNames>(std::move(result->unique_names)));
      continue;
    }
    let_go(std::exchange(entries_, std::move(result->entries)),
           std::exchange(unique_names_, std::make_shared<const git::FileNames>(std::move(result->unique_names))));
    error_ = std::move(result->error);
    indexing_ = false;
    ++revision_;
    ++applied;
  }
  return applied;
}

void FileIndex::let_go(std::vector<git::FileIndexEntry> entries, std::shared_ptr<const git::FileNames> names) {
  if (!post_ || entries.empty()) return;
  // Shared, so however the executor passes the job on, nothing is copied.
  auto list = std::make_shared<std::vector<git::FileIndexEntry>>(std::move(entries));
  // The empty job does its work by being destroyed: the list goes with it, and the names too
  // unless a reader still shares them.
  post_([list = std::move(list), names = std::move(names)] {});
}

}  // namespace vessarin::app
