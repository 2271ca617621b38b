// The window's file index: the files git tracks in a project's workspace,
// kept on the project record (a warm project keeps its list). A start posts
// an indexing job to the blocking pool; the job waits at the window's job
// gate, runs git and sends its result on the index's own channel; the logic
// pass applies what waits, and only a result of the current workspace and
// generation is ever applied, so the list never shows another workspace's
// files. Readers (the agent side's name table for the transcript, the
// palette's file search, which copies the list when its file mode opens)
// compare `revision` or take the shared name table.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "git/base/file_index.hpp"
#include "perf/job_gate.hpp"
#include "ui/context.hpp"
#include "util/channel.hpp"

namespace vessarin::app {

namespace stdfs = std::filesystem;

// A job waiting at the gate looks again after this long.
inline constexpr std::chrono::milliseconds kFileIndexGatePoll{12};

// The message of one indexing job.
struct FileIndexResult {
  stdfs::path root;  // the workspace the job was started for
  std::vector<git::FileIndexEntry> entries;  // empty with an error
  // Derived from `entries` on the job's thread, so applying only moves it in.
  git::FileNames unique_names;
  std::optional<std::string> error;
  std::uint64_t generation = 0;
};

// What indexing jobs take from the window. Tests hand in their own clock,
// git and executor.
struct FileIndexServices {
  std::shared_ptr<perf::JobGate> gate;
  // The gate's clock, and the wait before the gate is looked at again.
  std::function<std::uint64_t()> now_ms;
  std::function<void()> pause;
  git::GitRunner run_git;
  // Runs a job off the UI thread.
  std::function<void(std::function<void()>)> post;
  // Asked for a frame when a result waits.
  ui::Context ctx;
};

// The window's: the gate on perf::elapsed_ms_since_start with 12 ms between
// looks, git through run_git_retrying_on_index_lock, jobs on the blocking pool.
FileIndexServices window_file_index_services(std::shared_ptr<perf::JobGate> gate, ui::Context ctx);

// One job's record: where it sends, what it indexes, and the cell that tells
// it whether it is still wanted.
struct FileIndexJob {
  ChannelPtr<FileIndexResult> results;
  stdfs::path workspace;
  std::shared_ptr<const std::atomic<std::uint64_t>> current_generation;
  std::uint64_t generation = 0;
};

// The job's body: waits for a gate slot (ending at once, without git, when a
// newer start made it stale), lists the tracked files, sends the result
// unless it went stale meanwhile, asks for a frame, and gives the slot back
// on every road.
void run_file_index_job(const FileIndexJob& job, const FileIndexServices& services);

class FileIndex {
 public:
  FileIndex() = default;

  // Binds the index to `folder`: nothing happens when it is bound to that
  // folder already (the list stays); otherwise the list, the names and the
  // error are cleared and a job starts.
  void open_workspace(const stdfs::path& folder, const FileIndexServices& services);
  // Starts a new job for the bound folder (the old list stays readable until
  // its result applies); with no folder, clears the index instead.
  void start(const FileIndexServices& services);
  // Applies every waiting result of the bound folder and the latest
  // generation, dropping the others; how many applied. The list and table
  // it lets go of (and the results it drops) are freed where the jobs run:
  // 20,000 paths take milliseconds to free.
  std::size_t apply_results();

  const std::optional<stdfs::path>& root() const { return root_; }
  const std::vector<git::FileIndexEntry>& entries() const { return entries_; }
  const std::optional<std::string>& error() const { return error_; }
  // File names that occur once (ASCII lower case) to their `rel`. The table
  // is replaced, never changed, so a reader may keep the shared one: a new
  // pointer is a new table.
  const git::FileNames& unique_names() const { return *unique_names_; }
  const std::shared_ptr<const git::FileNames>& shared_unique_names() const { return unique_names_; }
  // Jobs started; results applied; whether the newest job's result is awaited.
  std::uint64_t generation() const { return generation_; }
  std::uint64_t revision() const { return revision_; }
  bool indexing() const { return indexing_; }

 private:
  // The generation the running jobs compare with theirs. An index that is
  // dropped (or replaced) retires it, so its jobs end at the gate.
  class GenerationCell {
   public:
    GenerationCell() = default;
    GenerationCell(GenerationCell&& other) noexcept : cell_(std::move(other.cell_)) {}
    GenerationCell& operator=(GenerationCell&& other) noexcept;
    ~GenerationCell() { retire(); }
    void store(std::uint64_t generation);
    std::shared_ptr<const std::atomic<std::uint64_t>> shared();

   private:
    void retire();
    std::shared_ptr<std::atomic<std::uint64_t>> cell_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  };

  void let_go(std::vector<git::FileIndexEntry> entries, std::shared_ptr<const git::FileNames> names);

  ChannelPtr<FileIndexResult> results_ = make_channel<FileIndexResult>();
  GenerationCell current_generation_;
  // Where the jobs of the last start ran.
  std::function<void(std::function<void()>)> post_;
  std::optional<stdfs::path> root_;
  std::vector<git::FileIndexEntry> entries_;
  std::optional<std::string> error_;
  std::shared_ptr<const git::FileNames> unique_names_ = std::make_shared<const git::FileNames>();
  std::uint64_t generation_ = 0;
  std::uint64_t revision_ = 0;
  bool indexing_ = false;
};

}  // namespace vessarin::app
