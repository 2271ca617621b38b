#include "search/grep_engine.hpp"

#include <re2/re2.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "search/text_scan.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::search {

namespace {

// How often each byte value turns up in source text, roughly (higher is more
// common). Used to pick the rarest byte of a literal, whose occurrences are
// then found with memchr and verified.
unsigned byte_rank(unsigned char c) {
  if (c >= 0x80) return 40;
  if (c == ' ') return 255;
  if (c == 'e') return 230;
  if (c == 't' || c == 'a' || c == 'o' || c == 'i' || c == 'n' || c == 's' || c == 'r') return 210;
  if (c == '\n' || c == 'l' || c == 'c' || c == 'd' || c == 'u' || c == 'h') return 180;
  if (c == 'p' || c == 'm' || c == 'f' || c == '(' || c == ')' || c == ';' || c == '.' || c == ',' || c == '_' ||
      c == '=' || c == 'g' || c == 'b' || c == '"')
    return 150;
  if (c >= 'a' && c <= 'z') return 110;
  if (c == '{' || c == '}' || c == ':' || c == '/' || c == '-' || c == '*' || c == '\'' || c == '\t') return 120;
  if (c >= 'A' && c <= 'Z') return 90;
  if (c >= '0' && c <= '9') return 100;
  return 60;
}

bool is_plain_literal(std::string_view p) {
  if (p.empty()) return false;
  for (const char c : p) {
    if (std::string_view("\\.+*?()|[]{}^$\n").find(c) != std::string_view::npos) return false;
  }
  return true;
}

// \A, \z or a flag group that names m: the line view and the buffer view of
// the pattern would differ, so such patterns run line by line.
bool needs_line_view(std::string_view p) {
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] == '\\') {
      if (p[i + 1] == 'A' || p[i + 1] == 'z') return true;
      ++i;
      continue;
    }
    if (p[i] == '(' && p[i + 1] == '?') {
      for (std::size_t j = i + 2; j < p.size(); ++j) {
        const char c = p[j];
        if (c == 'm') return true;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) break;
      }
    }
  }
  return false;
}

// The longest run of plain characters every match of `p` must contain (on
// one line), or "" when none is known. Only the top level of the pattern is
// read; groups, classes, optional characters and alternations end or cancel
// a run, and anything unusual (flag groups, quoting, hex and property
// escapes) gives "".
std::string required_literal(std::string_view p) {
  std::string best;
  std::string run;
  int depth = 0;
  const auto end_run = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  if (p.find('|') != std::string_view::npos) return {};
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '(') {
      if (i + 1 < p.size() && p[i + 1] == '?') return {};
      end_run();
      ++depth;
      continue;
    }
    if (c == ')') {
      end_run();
      --depth;
      continue;
    }
    if (c == '[') {
      end_run();
      std::size_t j = i + 1;
      if (j < p.size() && p[j] == '^') ++j;
      if (j < p.size() && p[j] == ']') ++j;
      for (; j < p.size() && p[j] != ']'; ++j) {
        if (p[j] == '\\') ++j;
        else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') return {};
      }
      if (j >= p.size()) return {};
      i = j;
      continue;
    }
    if (c == '?' || c == '*' || c == '{') {
      // The character before is optional: it leaves the run.
      if (!run.empty()) run.pop_back();
      end_run();
      if (c == '{') {
        const std::size_t close = p.find('}', i);
        if (close == std::string_view::npos) return {};
        if (p.substr(i + 1, close - i - 1).find_first_not_of("0123456789,") != std::string_view::npos) return {};
        i = close;
      }
      continue;
    }
    if (c == '+') {
      end_run();
      continue;
    }
    if (c == '.' || c == '^' || c == '$') {
      end_run();
      continue;
    }
    char literal = c;
    if (c == '\\') {
      if (i + 1 >= p.size()) return {};
      const char e = p[++i];
      if ((e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z') || (e >= '0' && e <= '9')) {
        if (std::string_view("bBwWdDsSAzftnrv").find(e) == std::string_view::npos) return {};
        end_run();
        continue;
      }
      if (static_cast<unsigned char>(e) >= 0x80) return {};
      literal = e;
    } else if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) {
      end_run();
      continue;
    }
    if (depth > 0) continue;
    // A quantifier after this character applies to it alone.
    run += literal;
  }
  end_run();
  return depth == 0 ? best : std::string{};
}

// The offset of the next `needle` at or after `from`, found with memchr on
// its rarest byte (at `rare_at`); npos when there is none.
std::size_t find_literal(const char* base, std::size_t n, std::size_t from, std::string_view needle,
                         std::size_t rare_at) {
  const unsigned char rare = static_cast<unsigned char>(needle[rare_at]);
  std::size_t scan = from + rare_at;
  while (scan < n) {
    const void* p = std::memchr(base + scan, rare, n - scan);
    if (!p) return std::string_view::npos;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(p) - base);
    const std::size_t start = at - rare_at;
    if (start + needle.size() <= n && std::memcmp(base + start, needle.data(), needle.size()) == 0) return start;
    scan = at + 1;
  }
  return std::string_view::npos;
}

std::size_t rarest_byte(std::string_view s) {
  unsigned best = 1000;
  std::size_t at = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned r = byte_rank(static_cast<unsigned char>(s[i]));
    if (r < best) {
      best = r;
      at = i;
    }
  }
  return at;
}

// Exact count of "\n" bytes (eight at a time).
std::size_t count_newlines(const char* p, std::size_t n) {
  std::size_t total = 0;
  std::size_t i = 0;
  constexpr std::uint64_t k7f = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t knl = 0x0A0A0A0A0A0A0A0AULL;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t x = w ^ knl;  // zero bytes where "\n" was
    const std::uint64_t y = ~(((x & k7f) + k7f) | x | k7f);
    total += static_cast<std::size_t>(std::popcount(y));
  }
  for (; i < n; ++i) total += p[i] == '\n';
  return total;
}

void append_row(std::string& rows, std::string_view prefix, std::size_t line_no, std::string_view line) {
  if (!rows.empty()) rows += '\n';
  rows.append(prefix);
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof digits, line_no);
  rows.append(digits, static_cast<std::size_t>(res.ptr - digits));
  rows += ':';
  rows.append(line);
}

}  // namespace

struct GrepPattern::Impl {
  std::string source;
  std::unique_ptr<RE2> line_re;    // the pattern as given (line view)
  std::unique_ptr<RE2> buffer_re;  // "(?m)" + pattern, no match across "\n" (buffer view)
  bool whole_buffer = false;
  bool literal = false;
  std::size_t rare_at = 0;  // offset of the literal's rarest byte
  // Text every match holds: only lines with it are tried with the pattern.
  std::string required;
  std::size_t required_rare_at = 0;
};

GrepPattern::GrepPattern(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

std::optional<GrepPattern> GrepPattern::copy() const {
  auto again = compile(impl_->source);
  if (!again) return std::nullopt;
  return std::move(*again);
}
GrepPattern::~GrepPattern() = default;
GrepPattern::GrepPattern(GrepPattern&&) noexcept = default;
GrepPattern& GrepPattern::operator=(GrepPattern&&) noexcept = default;

Result<GrepPattern> GrepPattern::compile(std::string_view pattern) {
  auto impl = std::make_shared<Impl>();
  impl->source.assign(pattern);
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_max_mem(64 << 20);
  impl->line_re = std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()), opts);
  if (!impl->line_re->ok()) return Error(ErrorKind::InvalidInput, impl->line_re->error());

  impl->literal = is_plain_literal(pattern);
  if (impl->literal) {
    impl->rare_at = rarest_byte(pattern);
    impl->whole_buffer = true;
    return GrepPattern(std::move(impl));
  }
  if (!needs_line_view(pattern)) {
    impl->required = required_literal(pattern);
    if (impl->required.size() < 2) impl->required.clear();
    impl->required_rare_at = rarest_byte(impl->required);
    RE2::Options bopts = opts;
    bopts.set_never_nl(true);
    std::string text = "(?m)";
    text.append(pattern);
    auto re = std::make_unique<RE2>(text, bopts);
    if (re->ok()) {
      impl->buffer_re = std::move(re);
      impl->whole_buffer = true;
    }
  }
  return GrepPattern(std::move(impl));
}


std::uint64_t GrepPattern::search(std::string_view text, std::string_view prefix, std::string* rows,
                                  std::size_t max_rows, std::size_t* row_count) const {
  const Impl& im = *impl_;
  std::uint64_t count = 0;
  std::size_t collected = 0;
  const bool want_rows = rows != nullptr;
  if (want_rows && max_rows == 0) return 0;
  const char* const base = text.data();
  const std::size_t n = text.size();

  // Line numbering is incremental: newlines are counted once, up to the
  // start of the latest reported line.
  std::size_t counted_to = 0;
  std::size_t line_no = 1;
  const auto report = [&](std::size_t line_start, std::size_t line_end) -> bool {
    ++count;
    if (!want_rows) return true;
    line_no += count_newlines(base + counted_to, line_start - counted_to);
    counted_to = line_start;
    append_row(*rows, prefix, line_no, text.substr(line_start, line_end - line_start));
    ++collected;
    return collected < max_rows;
  };

  if (im.whole_buffer && !im.literal && !im.required.empty()) {
    // Only the lines holding the required text can match; each is tried whole.
    std::size_t pos = 0;
    while (pos < n) {
      const std::size_t at = find_literal(base, n, pos, im.required, im.required_rare_at);
      if (at == std::string_view::npos) break;
      const void* before = at > pos ? memrchr(base + pos, '\n', at - pos) : nullptr;
      const std::size_t line_start =
          before ? static_cast<std::size_t>(static_cast<const char*>(before) - base) + 1 : pos;
      const void* after = std::memchr(base + at, '\n', n - at);
      const std::size_t line_end = after ? static_cast<std::size_t>(static_cast<const char*>(after) - base) : n;
      if (RE2::PartialMatch(re2::StringPiece(base + line_start, line_end - line_start), *im.line_re)) {
        if (!report(line_start, line_end)) break;
      }
      if (line_end >= n) break;
      pos = line_end + 1;
    }
  } else if (im.whole_buffer) {
    const std::string_view needle = im.source;
    std::size_t pos = 0;
    while (pos <= n) {
      std::size_t hit_at;
      if (im.literal) {
        // memchr on the rarest byte, then compare the whole literal.
        const unsigned char rare = static_cast<unsigned char>(needle[im.rare_at]);
        std::size_t scan = pos + im.rare_at;
        hit_at = std::string_view::npos;
        while (scan < n) {
          const void* p = std::memchr(base + scan, rare, n - scan);
          if (!p) break;
          const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(p) - base);
          const std::size_t start = at - im.rare_at;
          if (start + needle.size() <= n && std::memcmp(base + start, needle.data(), needle.size()) == 0) {
            hit_at = start;
            break;
          }
          scan = at + 1;
        }
        if (hit_at == std::string_view::npos) break;
      } else {
        re2::StringPiece m;
        if (!im.buffer_re->Match(re2::StringPiece(base, n), pos, n, RE2::UNANCHORED, &m, 1)) break;
        hit_at = static_cast<std::size_t>(m.data() - base);
      }
      const void* before = hit_at > pos ? memrchr(base + pos, '\n', hit_at - pos) : nullptr;
      const std::size_t line_start =
          before ? static_cast<std::size_t>(static_cast<const char*>(before) - base) + 1 : pos;
      const void* after = hit_at < n ? std::memchr(base + hit_at, '\n', n - hit_at) : nullptr;
      const std::size_t line_end = after ? static_cast<std::size_t>(static_cast<const char*>(after) - base) : n;
      if (!report(line_start, line_end)) break;
      if (line_end >= n) break;
      pos = line_end + 1;
    }
  } else {
    std::size_t start = 0;
    while (true) {
      const void* nl = start < n ? std::memchr(base + start, '\n', n - start) : nullptr;
      const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - base) : n;
      if (RE2::PartialMatch(re2::StringPiece(base + start, end - start), *im.line_re)) {
        if (!report(start, end)) break;
      }
      if (!nl) break;
      start = end + 1;
    }
  }
  if (row_count) *row_count += collected;
  return count;
}

bool read_whole_file(const stdfs::path& path, std::string& buffer, std::size_t& length) {
  return read_whole_file(path.c_str(), buffer, length);
}

bool read_whole_file(const char* path, std::string& buffer, std::size_t& length) {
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

namespace {

// One worker's search of one file.
void search_one(const GrepPattern& pattern, const char* path, std::string_view rel, std::size_t index,
                std::string& buffer, std::string& prefix, std::size_t max_rows, bool collect,
                std::vector<GrepFileHit>& out_hits) {
  std::size_t length = 0;
  if (!read_whole_file(path, buffer, length)) return;
  const std::string_view text(buffer.data(), length);
  prefix.assign(rel);
  prefix += ':';
  GrepFileHit hit;
  hit.index = index;
  hit.count = pattern.search(text, prefix, collect ? &hit.rows : nullptr, max_rows, &hit.row_count);
  if (hit.count == 0) return;
  // Only a file that matched needs the text check: one that is not UTF-8, or
  // holds a zero byte (a binary file), is skipped whole.
  if (std::memchr(text.data(), 0, text.size()) != nullptr || !valid_utf8_fast(text)) return;
  out_hits.push_back(std::move(hit));
}

constexpr std::size_t kQueuedFiles = 2048;

}  // namespace

// Workers take files in order from the queue. In content mode each finished
// file records its row count; the files finished so far, in order, are folded
// and once they hold enough rows that position is published: no file after
// it is opened, and the caller is told to stop handing files over.
struct GrepStream::State {
  struct Job {
    std::size_t index;
    std::string path;
    std::string rel;
  };
  const GrepPattern& pattern;
  GrepRunOptions options;
  unsigned max_threads = 1;
  std::mutex mu;
  std::condition_variable has_job;
  std::condition_variable has_space;
  std::deque<Job> queue;
  bool closed = false;
  std::size_t next_index = 0;
  std::size_t stop_after = static_cast<std::size_t>(-1);
  std::vector<std::int64_t> rows_of;  // content mode: -1 until the file is done
  std::size_t fold_pos = 0;
  std::size_t fold_rows = 0;
  std::vector<std::vector<GrepFileHit>> per_worker;
  std::vector<std::thread> threads;

  State(const GrepPattern& p, const GrepRunOptions& o) : pattern(p), options(o) {}

  void work(std::size_t w) {
    std::string buffer;
    std::string prefix;
    std::vector<GrepFileHit> mine;
    // RE2 guards its lazily built automaton with a lock; a copy per worker
    // keeps the workers from contending on it.
    const std::optional<GrepPattern> own = w == 0 ? std::nullopt : pattern.copy();
    const GrepPattern& re = own ? *own : pattern;
    while (true) {
      Job job;
      {
        std::unique_lock lock(mu);
        has_job.wait(lock, [&] { return !queue.empty() || closed; });
        if (queue.empty()) break;
        job = std::move(queue.front());
        queue.pop_front();
        if (queue.size() + 1 == kQueuedFiles) has_space.notify_one();
        if (job.index > stop_after) continue;
      }
      const std::size_t before = mine.size();
      search_one(re, job.path.c_str(), job.rel, job.index, buffer, prefix, options.max_rows,
                 options.collect_rows, mine);
      if (!options.collect_rows) continue;
      const std::int64_t rows = mine.size() > before ? static_cast<std::int64_t>(mine.back().row_count) : 0;
      const std::lock_guard lock(mu);
      rows_of[job.index] = rows;
      while (fold_pos < rows_of.size() && rows_of[fold_pos] >= 0) {
        fold_rows += static_cast<std::size_t>(rows_of[fold_pos]);
        if (fold_rows >= options.max_rows) {
          stop_after = fold_pos;
          fold_pos = static_cast<std::size_t>(-1) / 2;  // nothing later is needed
          queue.clear();
          has_space.notify_all();
          break;
        }
        ++fold_pos;
      }
    }
    const std::lock_guard lock(mu);
    per_worker[w] = std::move(mine);
  }
};

GrepStream::GrepStream(const GrepPattern& pattern, const GrepRunOptions& options)
    : state_(std::make_unique<State>(pattern, options)) {
  unsigned threads = options.threads;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  state_->max_threads = threads;
  state_->per_worker.resize(threads);
}

GrepStream::~GrepStream() {
  if (!state_->threads.empty()) finish();
}

bool GrepStream::add(std::string_view path, std::string_view rel) {
  State& s = *state_;
  if (s.options.collect_rows && s.options.max_rows == 0) return false;
  std::unique_lock lock(s.mu);
  s.has_space.wait(lock, [&] { return s.queue.size() < kQueuedFiles || s.stop_after != static_cast<std::size_t>(-1); });
  if (s.stop_after != static_cast<std::size_t>(-1)) return false;
  const std::size_t index = s.next_index++;
  if (s.options.collect_rows) s.rows_of.push_back(-1);
  s.queue.push_back({index, std::string(path), std::string(rel)});
  // Workers start as the files come: one at first, more while files wait.
  const bool spawn = s.threads.size() < s.max_threads && (s.threads.empty() || s.queue.size() > 1);
  if (spawn) {
    const std::size_t w = s.threads.size();
    s.threads.emplace_back([&s, w] { s.work(w); });
  }
  lock.unlock();
  s.has_job.notify_one();
  return true;
}

std::vector<GrepFileHit> GrepStream::finish() {
  State& s = *state_;
  {
    const std::lock_guard lock(s.mu);
    s.closed = true;
  }
  s.has_job.notify_all();
  for (auto& t : s.threads) t.join();
  s.threads.clear();
  std::vector<GrepFileHit> hits;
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
  GrepRunOptions run = options;
  if (run.threads == 0) {
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    run.threads = files.size() < 64 ? 1 : hw;
  }
  GrepStream stream(pattern, run);
  for (const GrepFileRef& f : files) {
    if (!stream.add(f.path->native(), f.rel)) break;
  }
  return stream.finish();
}

}  // namespace vessarin::search
