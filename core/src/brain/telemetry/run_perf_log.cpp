#include "brain/telemetry/run_perf_log.hpp"

#include <pthread.h>

#include <system_error>
#include <utility>
#include <vector>

#include "util/file_lock.hpp"
#include "util/fs.hpp"

namespace vessarin::brain::telemetry {

bool write_run_perf_record(const std::filesystem::path& workspace, const RunPerfRecord& record) {
  const std::filesystem::path dir = perf_dir(workspace);
  std::error_code ec;
  // A workspace removed since the run ended is not made again for a record.
  if (!std::filesystem::is_directory(workspace, ec)) return false;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) return false;
  auto lock = FileLock::acquire(dir / "runs.lock");
  if (!lock) return false;

  const std::filesystem::path runs = dir / "runs.jsonl";
  std::vector<std::string> lines = read_nonblank_lines(runs);
  lines.push_back(run_perf_record_line(record));
  const std::size_t drop = lines.size() > kKeptRunPerfLines ? lines.size() - kKeptRunPerfLines : 0;
  std::string text;
  for (std::size_t i = drop; i < lines.size(); ++i) {
    text += lines[i];
    text += '\n';
  }
  if (!fs::write_file_atomic(runs, text)) return false;
  (void)fs::write_file_atomic(dir / "latest.json", run_perf_record_pretty(record));
  return true;
}

RunPerfLog::~RunPerfLog() { finish(); }

void RunPerfLog::write(std::filesystem::path workspace, RunPerfRecord record) {
  std::list<Writer> finished;
  std::lock_guard lock(mu_);
  for (auto it = writers_.begin(); it != writers_.end();) {
    auto next = std::next(it);
    if (it->done->load(std::memory_order_acquire)) finished.splice(finished.end(), writers_, it);
    it = next;
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::jthread thread([done, workspace = std::move(workspace), record = std::move(record)] {
      pthread_setname_np(pthread_self(), "vessarin-perf-l");
      try {
        (void)write_run_perf_record(workspace, record);
      } catch (...) {
        // A record that could not be written is lost; the program goes on.
      }
      done->store(true, std::memory_order_release);
    });
    writers_.push_back(Writer{std::move(done), std::move(thread)});
  } catch (const std::system_error&) {
    // No thread: the record is dropped.
  }
  // `finished` goes out of scope here, joining threads that have returned.
}

void RunPerfLog::finish() {
  std::list<Writer> pending;
  {
    std::lock_guard lock(mu_);
    pending.swap(writers_);
  }
  for (Writer& w : pending) {
    if (w.thread.joinable()) w.thread.join();
  }
}

}  // namespace vessarin::brain::telemetry
