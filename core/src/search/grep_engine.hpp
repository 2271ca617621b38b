// The search behind Grep: one compiled pattern, run over a list of files.
//
// A pattern comes from a model, so it is compiled with RE2 (linear time, no
// back-references, no look-around). Matching is per line (lines split at
// "\n", a "\r" kept at the line's end, the piece after a final "\n" counting
// as an empty last line), but a file is searched as whole buffers, never
// line by line: the pattern finds its candidates over the buffer (a
// vectorised literal scan, or RE2 over the buffer behind a literal
// prefilter; grep_pattern.cpp tells which) and line boundaries are looked for
// only around a hit.
//
// Each worker reads a file into one buffer it keeps for every file (256 KiB,
// larger only while a single line does not fit): a file that fits is read
// and searched whole, a larger one block by block, each block cut after its
// last "\n" and the cut line carried into the next, so memory stays bounded
// whatever the file's size. A file is skipped when it cannot be read, is not
// valid UTF-8 or holds a zero byte (binary): a file read whole is only
// checked once it matched; a larger one is checked block by block as it is
// read and left at its first zero byte.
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
// The read buffer of each worker.
inline constexpr std::size_t kGrepBlockBytes = 256u << 10;

class GrepPattern {
 public:
  // The error is RE2's own text (for "Grep: invalid regex pattern: {}").
  static Result<GrepPattern> compile(std::string_view pattern);
  // The same pattern compiled afresh (its own automaton, for another thread).
  std::optional<GrepPattern> copy() const;
  ~GrepPattern();
  GrepPattern(GrepPattern&&) noexcept;
  GrepPattern& operator=(GrepPattern&&) noexcept;

  // Told each matching line of a scan.
  class LineSink {
   public:
    // The line's bounds in the scanned text, its "\n" left out. False ends
    // the scan.
    virtual bool line(std::size_t start, std::size_t end) = 0;

   protected:
    ~LineSink() = default;
  };
  // Tells `sink` the matching lines of `text` in order.
  void scan(std::string_view text, LineSink& sink) const;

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
  std::string rel;             // the text handed over with the file
  std::uint64_t count = 0;     // matching lines (1 when only the first match was looked for)
  std::string rows;            // content rows joined with "\n"
  std::size_t row_count = 0;
};

struct GrepRunOptions {
  bool collect_rows = true;                  // content mode
  std::size_t max_rows = kGrepContentRows;   // content mode: stop opening files once this many exist
  unsigned threads = 0;                      // 0: one per usable core; 1: all on the calling thread
  bool first_match_only = false;             // files mode: a file's first match is enough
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
// found. A file's index is the number of files handed over before it. With
// one thread every file is searched at once on the calling thread; with more,
// files are handed to workers in small batches (workers start as files
// arrive, and a small search is done on the calling thread without any), and
// when the workers fall behind the caller searches a batch itself, so a huge
// walk never piles up.
class GrepStream {
 public:
  // Files under the folder `root` (when given) are opened relative to it.
  GrepStream(const GrepPattern& pattern, const GrepRunOptions& options, std::string_view root = {});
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

// A byte buffer for reading files into, starting on a page boundary.
// The kernel's copy out of the page cache runs about half again as long into
// a destination 16 bytes past a page start (where a large heap block
// begins) as into an aligned one, and reading is most of a search's cost.
// Growing keeps the bytes; the new bytes are not cleared.
class ReadBuffer {
 public:
  ReadBuffer() = default;
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  ReadBuffer(ReadBuffer&& other) noexcept;
  ReadBuffer& operator=(ReadBuffer&& other) noexcept;
  ~ReadBuffer();

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  void resize(std::size_t size);

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Reads a whole file into `buffer` (reused across calls; its size only grows
// and the file's bytes are its first `length` bytes). Links are not followed.
// False when the file cannot be opened or read.
bool read_whole_file(const stdfs::path& path, ReadBuffer& buffer, std::size_t& length);
bool read_whole_file(const char* path, ReadBuffer& buffer, std::size_t& length);

}  // namespace vessarin::search
