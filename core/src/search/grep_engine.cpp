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
#include <mutex>
#include <thread>

#include "search/text_scan.hpp"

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
};

GrepPattern::GrepPattern(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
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
    unsigned best = 1000;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const unsigned r = byte_rank(static_cast<unsigned char>(pattern[i]));
      if (r < best) {
        best = r;
        impl->rare_at = i;
      }
    }
    impl->whole_buffer = true;
    return GrepPattern(std::move(impl));
  }
  if (!needs_line_view(pattern)) {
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

  if (im.whole_buffer) {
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
  length = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) return false;
  if (buffer.size() < (256u << 10)) buffer.resize(256u << 10);
  bool ok = true;
  while (true) {
    if (length == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t got = ::read(fd, buffer.data() + length, buffer.size() - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return ok;
}

namespace {

// One worker's search of one file.
void search_one(const GrepPattern& pattern, const GrepFileRef& ref, std::size_t index, std::string& buffer,
                std::string& prefix, std::size_t max_rows, bool collect, std::vector<GrepFileHit>& out_hits) {
  std::size_t length = 0;
  if (!read_whole_file(*ref.path, buffer, length)) return;
  const std::string_view text(buffer.data(), length);
  prefix.assign(ref.rel);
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

}  // namespace

std::vector<GrepFileHit> grep_files(const GrepPattern& pattern, const std::vector<GrepFileRef>& files,
                                    const GrepRunOptions& options) {
  std::vector<GrepFileHit> hits;
  if (files.empty()) return hits;
  unsigned threads = options.threads;
  if (threads == 0) {
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    threads = std::min(4u, hw);
    if (files.size() < 64) threads = 1;
  }
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, files.size()));

  if (threads <= 1) {
    std::string buffer;
    std::string prefix;
    std::size_t rows = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (options.collect_rows && rows >= options.max_rows) break;
      const std::size_t before = hits.size();
      search_one(pattern, files[i], i, buffer, prefix, options.max_rows - rows, options.collect_rows, hits);
      if (hits.size() > before) rows += hits.back().row_count;
    }
    return hits;
  }

  // Workers take files in order from a shared counter. In content mode the
  // first worker to see that the files finished so far, in order, already
  // hold enough rows publishes that position, and no file after it is opened.
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> stop_after{files.size()};
  std::vector<std::uint32_t> rows_of(files.size(), 0);
  std::vector<std::atomic<bool>> done(files.size());
  std::mutex fold_mu;
  std::size_t fold_pos = 0;
  std::size_t fold_rows = 0;
  std::vector<std::vector<GrepFileHit>> per_worker(threads);

  const auto work = [&](unsigned w) {
    std::string buffer;
    std::string prefix;
    auto& mine = per_worker[w];
    while (true) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= files.size() || i > stop_after.load(std::memory_order_acquire)) break;
      const std::size_t before = mine.size();
      search_one(pattern, files[i], i, buffer, prefix, options.max_rows, options.collect_rows, mine);
      if (!options.collect_rows) continue;
      rows_of[i] = mine.size() > before ? static_cast<std::uint32_t>(mine.back().row_count) : 0;
      done[i].store(true, std::memory_order_release);
      std::unique_lock lock(fold_mu, std::try_to_lock);
      if (!lock.owns_lock()) continue;
      while (fold_pos < files.size() && done[fold_pos].load(std::memory_order_acquire)) {
        fold_rows += rows_of[fold_pos];
        if (fold_rows >= options.max_rows) {
          stop_after.store(fold_pos, std::memory_order_release);
          fold_pos = files.size();  // nothing later is needed
          break;
        }
        ++fold_pos;
      }
    }
  };
  {
    std::vector<std::jthread> pool;
    pool.reserve(threads - 1);
    for (unsigned w = 1; w < threads; ++w) pool.emplace_back(work, w);
    work(0);
  }
  for (auto& v : per_worker) {
    for (auto& h : v) hits.push_back(std::move(h));
  }
  std::sort(hits.begin(), hits.end(), [](const GrepFileHit& a, const GrepFileHit& b) { return a.index < b.index; });
  return hits;
}

}  // namespace vessarin::search
