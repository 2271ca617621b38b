// The search behind Grep: one compiled pattern, run over a list of files.
//
// A pattern comes from a model, so it is compiled with RE2 (linear time, no
// back-references, no look-around). Matching is per line (lines split at
// "\n", a "\r" kept at the line's end, the piece after a final "\n" counting
// as an empty last line), but a file is searched as one buffer: with ^ and $
// at line breaks and no match allowed to cross a "\n", a hit in the buffer
// is exactly a hit in its line, so files without a match cost one linear scan
// and no per-line work. Patterns whose meaning differs between the two views
// (\A, \z, or a toggled m flag) are run line by line instead.
//
// A file is skipped when it cannot be read, is not valid UTF-8 or holds a zero
// byte (binary); this is only checked for files that match, since the others
// contribute nothing.
// Files are read into a buffer each worker reuses, so the search allocates
// only for the rows it reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin::search {

namespace stdfs = std::filesystem;

inline constexpr std::size_t kGrepWalkCap = 20000;
inline constexpr std::size_t kGrepContentRows = 100;

class GrepPattern {
 public:
  // The error is RE2's own text (for "Grep: invalid regex pattern: {}").
  static Result<GrepPattern> compile(std::string_view pattern);
  // The same pattern compiled afresh (its own automaton, for another thread).
  std::optional<GrepPattern> copy() const;
  ~GrepPattern();
  GrepPattern(GrepPattern&&) noexcept;
  GrepPattern& operator=(GrepPattern&&) noexcept;

  // Number of matching lines of `text`; when `rows` is given, appends up to
  // `max_rows` rows "{prefix}{line number}:{line}" separated by "\n" (a
  // leading "\n" when `rows` is not empty) and counts them in `row_count`.
  // With rows wanted the scan stops once `max_rows` are collected.
  std::uint64_t search(std::string_view text, std::string_view prefix, std::string* rows, std::size_t max_rows,
                       std::size_t* row_count) const;

 private:
  struct Impl;
  explicit GrepPattern(std::shared_ptr<const Impl> impl);
  std::shared_ptr<const Impl> impl_;
};

struct GrepFileHit {
  std::size_t index = 0;       // position in the input list
  std::uint64_t count = 0;     // matching lines
  std::string rows;            // content rows joined with "\n"
  std::size_t row_count = 0;
};

struct GrepRunOptions {
  bool collect_rows = true;                  // content mode
  std::size_t max_rows = kGrepContentRows;   // content mode: stop opening files once this many exist
  unsigned threads = 0;                      // 0: one worker per core (started as files arrive)
};

struct GrepFileRef {
  const stdfs::path* path = nullptr;
  std::string_view rel;
};

// Searches the files in order. Returns the files with at least one match, in
// input order. In content mode the rows of the returned files, taken in order,
// hold at least the first `max_rows` rows of the whole search (callers cut
// the total to `max_rows`), and no file after the one that completed them is
// opened by a single worker (several workers may read a few files ahead).
std::vector<GrepFileHit> grep_files(const GrepPattern& pattern, const std::vector<GrepFileRef>& files,
                                    const GrepRunOptions& options);

// The same search over files handed over one at a time while they are being
// found: workers start as files arrive and search them at once. A file's
// index is the number of files handed over before it. The queue between the
// caller and the workers is bounded (the caller waits when it is full), so a
// huge walk never piles up.
class GrepStream {
 public:
  GrepStream(const GrepPattern& pattern, const GrepRunOptions& options);
  ~GrepStream();
  GrepStream(const GrepStream&) = delete;
  GrepStream& operator=(const GrepStream&) = delete;

  // Hands over the next file: its full path and the text its rows begin with.
  // False once no later file is needed (content mode holds enough rows); the
  // file is then not taken.
  bool add(std::string_view path, std::string_view rel);
  // Waits for the workers and returns the files with at least one match, in
  // order, with the guarantees of grep_files.
  std::vector<GrepFileHit> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Reads a whole file into `buffer` (reused across calls; its size only grows
// and the file's bytes are its first `length` bytes). Links are not followed.
// False when the file cannot be opened or read.
bool read_whole_file(const stdfs::path& path, std::string& buffer, std::size_t& length);
bool read_whole_file(const char* path, std::string& buffer, std::size_t& length);

}  // namespace vessarin::search
