#include "search/grep_engine.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "platform/tree_walk.hpp"
#include "search/byte_scan.hpp"
#include "search/text_scan.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::search {

namespace {

void append_row(std::string& rows, std::string_view prefix, std::uint64_t line_no, std::string_view line) {
  if (!rows.empty()) rows += '\n';
  rows.append(prefix);
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof digits, line_no);
  rows.append(digits, static_cast<std::size_t>(res.ptr - digits));
  rows += ':';
  rows.append(line);
}

// Counts (and in content mode collects) the matching lines of one file, a
// block at a time. Line numbers are counted only in content mode, and only
// up to the latest reported line.
class FileLines final : public GrepPattern::LineSink {
 public:
  FileLines(std::string_view prefix, std::string* rows, std::size_t max_rows, bool first_only)
      : prefix_(prefix), rows_(rows), max_rows_(max_rows), first_only_(first_only) {}

  void begin_block(const char* base, std::uint64_t first_line) {
    base_ = base;
    counted_to_ = 0;
    line_no_ = first_line;
  }
  // The number of the first line after a block whose lines end at `text_end`.
  std::uint64_t line_after(std::size_t text_end) const {
    return line_no_ + count_byte(base_ + counted_to_, text_end - counted_to_, '\n') + 1;
  }
  bool numbers_lines() const { return rows_ != nullptr; }

  bool line(std::size_t start, std::size_t end) override {
    ++count_;
    if (first_only_) {
      done_ = true;
      return false;
    }
    if (rows_ == nullptr) return true;
    line_no_ += count_byte(base_ + counted_to_, start - counted_to_, '\n');
    counted_to_ = start;
    append_row(*rows_, prefix_, line_no_, std::string_view(base_ + start, end - start));
    if (++collected_ < max_rows_) return true;
    done_ = true;
    return false;
  }

  std::uint64_t count() const { return count_; }
  std::size_t collected() const { return collected_; }
  // Nothing more is wanted from the file's lines.
  bool done() const { return done_; }

 private:
  std::string_view prefix_;
  std::string* rows_;
  std::size_t max_rows_;
  bool first_only_;
  const char* base_ = nullptr;
  std::size_t counted_to_ = 0;
  std::uint64_t line_no_ = 1;
  std::uint64_t count_ = 0;
  std::size_t collected_ = 0;
  bool done_ = false;
};

// Searches one file (`path` relative to the folder `dir` unless absolute)
// through `buffer` (see the header). True when the file matched and is UTF-8
// text.
bool search_file(const GrepPattern& pattern, int dir, const char* path, ReadBuffer& buffer, FileLines& lines) {
  const UniqueFd fd(::openat(dir, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
  if (!fd) return false;
  if (buffer.size() < kGrepBlockBytes) buffer.resize(kGrepBlockBytes);
  std::size_t carry = 0;  // bytes of a cut line, kept at the buffer's start
  std::uint64_t first_line = 1;
  bool searching = true;
  for (bool first = true;; first = false) {
    std::size_t end = carry;
    bool eof = false;
    while (end < buffer.size()) {
      const ssize_t got = ::read(fd.get(), buffer.data() + end, buffer.size() - end);
      if (got < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (got == 0) {
        eof = true;
        break;
      }
      end += static_cast<std::size_t>(got);
    }
    const char* b = buffer.data();
    if (first && eof) {
      // Read whole: searched first, checked only once it matched.
      lines.begin_block(b, 1);
      pattern.scan(std::string_view(b, end), lines);
      return lines.count() > 0 && std::memchr(b, 0, end) == nullptr && valid_utf8_fast(std::string_view(b, end));
    }
    if (std::memchr(b + carry, 0, end - carry) != nullptr) return false;
    std::size_t text_end = end;  // the block's whole lines, without the "\n" after the last
    std::size_t next = end;
    if (!eof) {
      const void* nl = memrchr(b + carry, '\n', end - carry);
      if (nl == nullptr) {
        // One line fills the buffer: it grows until the line fits.
        carry = end;
        buffer.resize(buffer.size() * 2);
        continue;
      }
      text_end = static_cast<std::size_t>(static_cast<const char*>(nl) - b);
      next = text_end + 1;
    }
    // No UTF-8 sequence holds a "\n", so the cut never splits one.
    if (!valid_utf8_fast(std::string_view(b, next))) return false;
    if (searching) {
      lines.begin_block(b, first_line);
      pattern.scan(std::string_view(b, text_end), lines);
      searching = !lines.done();
      if (searching && !eof && lines.numbers_lines()) first_line = lines.line_after(text_end);
    }
    if (eof) break;
    carry = end - next;
    std::memmove(buffer.data(), b + next, carry);
  }
  return lines.count() > 0;
}

constexpr std::size_t kBatch = 16;          // files handed over together
constexpr std::size_t kQueuedFiles = 4096;  // beyond this the caller searches too
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

}  // namespace

std::uint64_t GrepPattern::search(std::string_view text, std::string_view prefix, std::string* rows,
                                  std::size_t max_rows, std::size_t* row_count) const {
  if (rows != nullptr && max_rows == 0) return 0;
  FileLines lines(prefix, rows, max_rows, false);
  lines.begin_block(text.data(), 1);
  scan(text, lines);
  if (row_count) *row_count += lines.collected();
  return lines.count();
}

ReadBuffer::ReadBuffer(ReadBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ReadBuffer& ReadBuffer::operator=(ReadBuffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

ReadBuffer::~ReadBuffer() { std::free(data_); }

void ReadBuffer::resize(std::size_t size) {
  if (size == size_) return;
  constexpr std::size_t kPage = 4096;
  char* fresh = nullptr;
  if (size > 0) {
    fresh = static_cast<char*>(std::aligned_alloc(kPage, (size + kPage - 1) / kPage * kPage));
    if (fresh == nullptr) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(fresh, data_, std::min(size, size_));
  }
  std::free(data_);
  data_ = fresh;
  size_ = size;
}

bool read_whole_file(const stdfs::path& path, ReadBuffer& buffer, std::size_t& length) {
  return read_whole_file(path.c_str(), buffer, length);
}

bool read_whole_file(const char* path, ReadBuffer& buffer, std::size_t& length) {
  length = 0;
  const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
  if (!fd) return false;
  if (buffer.size() < (256u << 10)) buffer.resize(256u << 10);
  while (true) {
    if (length == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t got = ::read(fd.get(), buffer.data() + length, buffer.size() - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  return true;
}

// Files wait in the queue in order, each as its path, a zero byte and its
// rel. In content mode each finished file records its row count; the files
// finished so far, in order, are folded and once they hold enough rows that
// position is published: no file after it is opened, and the caller is told
// to stop handing files over.
struct GrepStream::State {
  // What one thread needs to search files: its buffer and its hits.
  struct Searcher {
    ReadBuffer buffer;
    std::string prefix;
    std::vector<GrepFileHit> hits;

    // The file's row count (0 when it did not match). `path` is relative
    // to the folder `dir` unless absolute.
    std::size_t search(const GrepPattern& pattern, const GrepRunOptions& options, std::size_t index, int dir,
                       const char* path, std::string_view rel) {
      prefix.assign(rel);
      prefix += ':';
      GrepFileHit hit;
      FileLines lines(prefix, options.collect_rows ? &hit.rows : nullptr, options.max_rows,
                      options.first_match_only && !options.collect_rows);
      const bool matched = search_file(pattern, dir, path, buffer, lines);
      if (buffer.size() > kGrepBlockBytes) {
        // A long line grew it; the next files need no more than the usual.
        buffer.resize(kGrepBlockBytes);
      }
      if (!matched) return 0;
      hit.index = index;
      hit.rel.assign(rel);
      hit.count = lines.count();
      hit.row_count = lines.collected();
      hits.push_back(std::move(hit));
      return hits.back().row_count;
    }
  };

  struct Job {
    std::size_t index;
    std::string text;  // path, "\0", rel
    std::size_t path_len;
  };
  const GrepPattern& pattern;
  GrepRunOptions options;
  unsigned max_threads = 1;
  Searcher caller;  // the calling thread's share
  std::string caller_path;
  std::vector<Job> pending;  // the caller's batch, not yet queued
  std::size_t next_index = 0;
  std::atomic<std::size_t> stop_after{kNone};

  std::mutex mu;
  std::condition_variable has_job;
  std::deque<Job> queue;
  unsigned idle = 0;  // workers waiting for a batch
  std::atomic<std::size_t> queued{0};  // the queue's size, read without the lock
  std::atomic<bool> closed_flag{false};
  bool closed = false;
  std::vector<std::int64_t> rows_of;  // content mode: -1 until the file is done
  std::size_t fold_pos = 0;
  std::size_t fold_rows = 0;
  std::vector<std::vector<GrepFileHit>> per_worker;
  std::vector<std::thread> threads;

  // Paths under `root` are opened from it: a shorter lookup for the kernel.
  UniqueFd root;
  std::string root_prefix;
  int root_fd() const { return root ? root.get() : AT_FDCWD; }

  State(const GrepPattern& p, const GrepRunOptions& o) : pattern(p), options(o) {}

  bool content_full() const { return stop_after.load(std::memory_order_acquire) != kNone; }

  // Content mode, under `mu`: file `index` is done with `rows` rows.
  void record(std::size_t index, std::size_t rows) {
    rows_of[index] = static_cast<std::int64_t>(rows);
    while (fold_pos < rows_of.size() && rows_of[fold_pos] >= 0) {
      fold_rows += static_cast<std::size_t>(rows_of[fold_pos]);
      if (fold_rows >= options.max_rows) {
        stop_after.store(fold_pos, std::memory_order_release);
        fold_pos = kNone / 2;  // nothing later is needed
        queue.clear();
        queued.store(0, std::memory_order_relaxed);
        return;
      }
      ++fold_pos;
    }
  }

  // Searches the jobs in order; records their rows in content mode. A file
  // with rows is recorded at once (it may complete the rows), the others
  // together at the end.
  void run(const GrepPattern& re, Searcher& s, std::vector<Job>& jobs) {
    std::size_t unrecorded = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const Job& job = jobs[i];
      if (job.index > stop_after.load(std::memory_order_acquire)) continue;
      const std::string_view rel = std::string_view(job.text).substr(job.path_len + 1);
      const std::size_t rows = s.search(re, options, job.index, root_fd(), job.text.c_str(), rel);
      if (!options.collect_rows || rows == 0) continue;
      const std::lock_guard lock(mu);
      for (; unrecorded < i; ++unrecorded) record(jobs[unrecorded].index, 0);
      record(job.index, rows);
      unrecorded = i + 1;
    }
    if (options.collect_rows && unrecorded < jobs.size()) {
      const std::lock_guard lock(mu);
      for (; unrecorded < jobs.size(); ++unrecorded) {
        const std::size_t index = jobs[unrecorded].index;
        if (rows_of[index] < 0) record(index, 0);
      }
    }
  }

  // Under `mu`: moves the next batch into `out`; once the walk is over, a
  // fair share of what is left.
  void take(std::vector<Job>& out) {
    std::size_t n = std::min(queue.size(), kBatch);
    if (closed) n = std::clamp<std::size_t>(queue.size() / (threads.size() + 1), 1, kBatch);
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(std::move(queue.front()));
      queue.pop_front();
    }
    queued.store(queue.size(), std::memory_order_relaxed);
  }

  void work(std::size_t w) {
    Searcher mine;
    // RE2 guards its lazily built automaton with a lock; a copy per worker
    // keeps the workers from contending on it.
    const std::optional<GrepPattern> own = pattern.copy();
    const GrepPattern& re = own ? *own : pattern;
    std::vector<Job> jobs;
    while (true) {
      jobs.clear();
      // A batch usually follows soon: waiting for it a little while awake
      // spares the caller a wake-up per batch.
      for (int spin = 0; spin < 64 && queued.load(std::memory_order_relaxed) == 0 &&
                         !closed_flag.load(std::memory_order_relaxed);
           ++spin)
        std::this_thread::yield();
      {
        std::unique_lock lock(mu);
        if (queue.empty() && !closed) {
          ++idle;
          has_job.wait(lock, [&] { return !queue.empty() || closed; });
          --idle;
        }
        if (queue.empty()) break;
        take(jobs);
      }
      run(re, mine, jobs);
    }
    const std::lock_guard lock(mu);
    per_worker[w] = std::move(mine.hits);
  }

  // Queues the caller's batch for one worker: a waiting one, else a new one
  // while there are fewer than the threads allowed; past the queue's bound
  // the caller searches a batch itself.
  void flush() {
    if (pending.empty()) return;
    bool help = false;
    bool wake = false;
    {
      const std::lock_guard lock(mu);
      if (content_full()) {
        pending.clear();
        return;
      }
      for (Job& j : pending) queue.push_back(std::move(j));
      pending.clear();
      queued.store(queue.size(), std::memory_order_relaxed);
      if (idle > 0) {
        wake = true;
      } else if (threads.size() < max_threads - 1) {
        const std::size_t w = threads.size();
        per_worker.emplace_back();
        threads.emplace_back([this, w] { work(w); });
      }
      help = queue.size() > kQueuedFiles;
    }
    if (wake) has_job.notify_one();
    if (help) {
      std::vector<Job> jobs;
      {
        const std::lock_guard lock(mu);
        take(jobs);
      }
      run(pattern, caller, jobs);
    }
  }
};

GrepStream::GrepStream(const GrepPattern& pattern, const GrepRunOptions& options, std::string_view root)
    : state_(std::make_unique<State>(pattern, options)) {
  if (!root.empty()) {
    const std::string folder(root);
    state_->root = UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    state_->root_prefix = folder;
    if (!state_->root_prefix.ends_with('/')) state_->root_prefix += '/';
  }
  unsigned threads = options.threads;
  if (threads == 0) threads = platform::usable_cores();
  state_->max_threads = std::max(1u, threads);
  state_->per_worker.reserve(state_->max_threads);
}

GrepStream::~GrepStream() {
  if (!state_->threads.empty()) finish();
}

bool GrepStream::add(std::string_view path, std::string_view rel) {
  State& s = *state_;
  if (s.options.collect_rows && s.options.max_rows == 0) return false;
  if (s.content_full()) return false;
  const std::size_t index = s.next_index++;
  if (s.options.collect_rows) {
    const std::lock_guard lock(s.mu);
    s.rows_of.push_back(-1);
  }
  if (s.root && path.starts_with(s.root_prefix)) path.remove_prefix(s.root_prefix.size());
  if (s.max_threads == 1) {
    // One thread: the file is searched here and now.
    s.caller_path.assign(path);
    const std::size_t rows = s.caller.search(s.pattern, s.options, index, s.root_fd(), s.caller_path.c_str(), rel);
    if (s.options.collect_rows) {
      const std::lock_guard lock(s.mu);
      s.record(index, rows);
    }
    return true;
  }
  State::Job job{index, std::string(), path.size()};
  job.text.reserve(path.size() + 1 + rel.size());
  job.text.append(path);
  job.text += '\0';
  job.text.append(rel);
  s.pending.push_back(std::move(job));
  if (s.pending.size() >= kBatch) s.flush();
  return true;
}

std::vector<GrepFileHit> GrepStream::finish() {
  State& s = *state_;
  if (s.threads.empty() && s.pending.size() <= kBatch) {
    // A small search: no worker is worth starting.
    s.run(s.pattern, s.caller, s.pending);
    s.pending.clear();
  }
  s.flush();
  {
    const std::lock_guard lock(s.mu);
    s.closed = true;
    s.closed_flag.store(true, std::memory_order_relaxed);
  }
  s.has_job.notify_all();
  // The caller searches what is left beside the workers.
  std::vector<State::Job> jobs;
  while (true) {
    jobs.clear();
    {
      const std::lock_guard lock(s.mu);
      if (s.queue.empty()) break;
      s.take(jobs);
    }
    s.run(s.pattern, s.caller, jobs);
  }
  for (auto& t : s.threads) t.join();
  s.threads.clear();
  std::vector<GrepFileHit> hits = std::move(s.caller.hits);
  s.caller.hits.clear();
  for (auto& v : s.per_worker) {
    for (auto& h : v) hits.push_back(std::move(h));
    v.clear();
  }
  std::sort(hits.begin(), hits.end(), [](const GrepFileHit& a, const GrepFileHit& b) { return a.index < b.index; });
  return hits;
}

std::vector<GrepFileHit> grep_files(const GrepPattern& pattern, const std::vector<GrepFileRef>& files,
                                    const GrepRunOptions& options) {
  if (files.empty()) return {};
  GrepStream stream(pattern, options);
  for (const GrepFileRef& f : files) {
    if (!stream.add(f.path->native(), f.rel)) break;
  }
  return stream.finish();
}

}  // namespace vessarin::search
