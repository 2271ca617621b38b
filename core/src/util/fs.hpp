// File operations for state files: atomic writes (temporary file in the same
// folder, fsync, rename, fsync of the folder) and the rule that a state file
// which fails to parse is moved aside, never overwritten by a later save.
#pragma once

#include <filesystem>
#include <functional>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// JsonLoad holds a Json by value, which needs the complete type.
#include <nlohmann/json.hpp>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::fs {

namespace stdfs = std::filesystem;

// Maps an errno to an Error with the right kind and "<what>: <strerror>" text.
Error os_error(int err, std::string_view what);

// Reads a whole file as bytes. A missing file is ErrorKind::NotFound.
Result<std::string> read_file(const stdfs::path& path);

// Reads a regular file of at most `max_bytes` bytes (links followed). The
// file is opened without blocking and checked before anything is read, so a
// FIFO or a device fails at once ("not a regular file", InvalidInput) instead
// of waiting for a writer or reading for ever; a larger file fails with
// os_code EFBIG (InvalidData) without being read. Other failures carry the
// system's own text ("No such file or directory", "Is a directory").
Result<std::string> read_regular_file(const stdfs::path& path, std::size_t max_bytes);

// Writes all of `bytes` to `fd`, going on after short writes and EINTR.
// Returns 0, or the errno of the write that failed.
int write_all(int fd, std::string_view bytes);

// A temporary name for a file beside the one named `file_name` that no other
// writer (thread or process) picks at the same time:
// ".<file_name>.tmp-<pid>-<sequence>-<random>".
std::string unique_temp_name(std::string_view file_name);

struct WriteOptions {
  bool create_parents = true;
  // Permission bits of a new file (secret files use 0600). An existing file
  // never gains a permission it lacked: the result is its bits & `mode`.
  unsigned mode = 0644;
  // Whether the file and its folder are synced to disk. Caches that may be
  // lost in a crash (but must never be seen half-written) skip the sync.
  bool sync = true;
  // A temporary name of the caller's choosing (a plain file name in the
  // target's folder), created exclusively: when something already has that
  // name the write fails with EEXIST. Empty: a fresh unique_temp_name.
  std::string temp_name;
};

// Replaces `path` with `bytes` so that readers see either the old or the new
// contents, never a mix; survives a crash at any point.
Status write_file_atomic(const stdfs::path& path, std::string_view bytes, const WriteOptions& options = {});

// Appends one line (adds '\n') with O_APPEND so concurrent appenders interleave whole lines.
Status append_line(const stdfs::path& path, std::string_view line);

// Appends the lines (each followed by '\n') as one batch: one write call with
// O_APPEND, so a concurrent appender's lines never land inside the batch.
// Missing parent folders are created; no lines is no write at all.
Status append_lines(const stdfs::path& path, std::span<const std::string> lines);

// Moves a broken state file aside as "<name>.corrupt-<ms>" and returns the new path.
Result<stdfs::path> move_aside_corrupt(const stdfs::path& path, const Clock& clock);

// Outcome of loading a JSON state file.
struct JsonLoad {
  std::optional<Json> value;             // nullopt: missing (or moved aside)
  std::optional<stdfs::path> moved_to;   // set when the file was broken and moved aside
  std::string problem;                   // operator-readable text when moved_to is set
};

// Loads a JSON state file. Missing -> empty JsonLoad. Unparseable (or failing
// `validate`, when given) -> moved aside as "<name>.corrupt-<ms>" with the
// problem text filled in, so the next save cannot overwrite the operator's data.
// Read errors other than not-found are returned as errors and nothing is moved.
Result<JsonLoad> load_json_state(const stdfs::path& path, const Clock& clock,
                                 const json::ParseOptions& options = {});
// The same with a `validate` step: a file that parses but fails it (the error
// text says why) is moved aside just like an unparseable one.
Result<JsonLoad> load_json_state_checked(const stdfs::path& path, const Clock& clock,
                                         const std::function<Status(const Json&)>& validate,
                                         const json::ParseOptions& options = {});

// Saves `value` pretty-printed (two spaces, trailing newline) atomically.
Status save_json_state(const stdfs::path& path, const Json& value, const WriteOptions& options = {});

// True when `path` is `root` itself or lies below it. Both sides are
// normalised lexically first ("." and ".." folded, a trailing separator
// ignored), then whole components compare, case-sensitively: "/a/bc" is not
// within "/a/b", "/a/b/c/.." is within it, a relative path is never within an
// absolute root nor the other way round, and an empty root or path is never
// part of a containment. Links are not followed: a caller that decides on the
// real location resolves both sides first (or uses resolved_path_within).
bool path_within(const stdfs::path& root, const stdfs::path& path);

// The normalised part of `path` below `root` ("" for the root itself), or
// nothing when `path` is not within `root` by the rule of path_within.
std::optional<stdfs::path> path_below(const stdfs::path& root, const stdfs::path& path);

// path_within on both sides with their links resolved (weakly_canonical); a
// side that cannot be resolved is not within anything.
bool resolved_path_within(const stdfs::path& root, const stdfs::path& path);

// The last-write time of `path` in the file system clock's own ticks: for
// telling whether a file changed between two readings, not as a date.
// Nothing when it cannot be read (missing, no access).
std::optional<std::uint64_t> modified_ticks(const stdfs::path& path);

}  // namespace vessarin::fs
