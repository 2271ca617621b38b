// The editor's reads and writes of files on disk: what a file on disk is (its
// stamp: length and FNV-1a hash), the whole-file read every check and save
// compares with, the short error texts the editor shows, and the one atomic
// write every file the editor writes goes through (saves, recovery copies).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::editor {

namespace stdfs = std::filesystem;

// A file as last read or written. Two stamps are equal when length and hash
// are; the modification time is kept for display only and never compared.
struct DiskStamp {
  // Milliseconds since the UNIX epoch; absent before it or when unreadable.
  std::optional<std::uint64_t> modified_ms;
  std::uint64_t len = 0;
  std::uint64_t hash = 0;  // FNV-1a 64 of every byte

  bool operator==(const DiskStamp& other) const { return len == other.len && hash == other.hash; }
};

// The stamp of `bytes` (the modification time left absent).
DiskStamp stamp_of(std::string_view bytes);

// What the file system tells of a file without reading it: which file it is
// and the times and size any write moves. The change time cannot be set
// back by a writer, so a rewrite that keeps size and modification time
// still moves it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the file at `path` (links followed); none when it cannot
// be read or is not a regular file.
std::optional<FileIdentity> file_identity(const stdfs::path& path);

// What a whole read of a file found.
struct DiskPresent {
  DiskStamp stamp;
  std::string bytes;
  // The file's identity when it was opened, before its bytes were read: a
  // write during the read moves it, so the bytes are never vouched for by
  // an identity newer than them.
  std::optional<FileIdentity> identity;
};
struct DiskMissing {};
struct DiskFailed {
  std::string text;  // io_error_brief of the error
};
using DiskState = std::variant<DiskPresent, DiskMissing, DiskFailed>;

// Reads the whole file (links followed). No such file (ENOENT) is Missing;
// any other failure, a folder included, is Failed with io_error_brief. A
// FIFO or a device is Failed ("not a regular file") without being read: a
// read of one could block or never end. A file that grows while it is read
// is read to the size it had when opened (one that tells no size, to its
// end). The stamp's time is taken from the open file after its bytes were
// read, and the hash is of exactly the bytes returned, so a growing file
// still gets a true stamp and the next read sees the rest.
DiskState read_disk_state(const stdfs::path& path);

// The start of the file for a first screen: at most `max_bytes` read from
// its beginning, cut after the last line break in them (at the last whole
// character when there is none). Nothing when the file cannot be read or
// those bytes are not UTF-8 text.
std::optional<std::string> read_text_prefix(const stdfs::path& path, std::size_t max_bytes);

// The file's last-write time in milliseconds since the UNIX epoch; absent
// before the epoch or when the metadata cannot be read.
std::optional<std::uint64_t> file_modified_ms(const stdfs::path& path);

// The text when `bytes` are valid UTF-8 (no overlong forms, no surrogates),
// else nothing. A byte-order mark stays part of the text.
std::optional<std::string_view> utf8_text(std::string_view bytes);

// The first 16,384 characters of `text`; a longer text gets "\n…" after them.
inline constexpr std::size_t kPreviewChars = 16'384;
std::string truncate_preview(std::string_view text);

// The short text shown wherever the editor reports a file error: the error
// class's description ("permission denied", "entity not found"), then, for
// an error from the system, " (os {code})". An attached message is left out.
std::string io_error_brief(const Error& error);
// The description of an errno's class alone ("not a directory").
std::string_view errno_class_description(int code);

struct AtomicWriteOptions {
  // Permission bits of a file that does not exist yet.
  unsigned new_file_mode = 0644;
  // An existing file keeps its own permission bits (a 0755 script stays
  // 0755). Off: the file ends with `new_file_mode` at most (an older copy
  // never keeps bits wider than that).
  bool keep_existing_mode = true;
  // Paces the pauses between attempts (the system clock when null).
  const Clock* clock = nullptr;
};

// The temporary name of one attempt: ".{name}.{pid}.{ns}.vessarin-tmp".
std::string atomic_temp_name(std::string_view file_name, long pid, std::uint64_t epoch_ns);

// Replaces `path` with `bytes`: the bytes go to a temporary file beside it
// (created exclusively, synced; its {name} is the file's name cut to 200
// bytes, so a long name still fits the folder's limit of 255), which is then
// renamed over the target, so a reader (or a crash) sees the whole old or the
// whole new file. The parent folder is created when its metadata cannot be
// read. Temporaries that a writer which has since died left for the same
// file name are removed first.
// A failed attempt removes its own temporary; an attempt that failed because
// access was refused or the file was busy (EACCES, EPERM, EBUSY, ETXTBSY) is
// repeated up to 8 attempts in all, pausing 2, 4, 8, 16, 32, 64, 64 ms.
// A link at `path` is replaced, not followed: callers that mean the file a
// link points to resolve it first (resolve_link_target).
Status write_file_atomic(const stdfs::path& path, std::string_view bytes, const AtomicWriteOptions& options = {});

// The file a chain of symbolic links at `path` ends on (relative targets
// taken from the link's folder); `path` itself when it is no link. More than
// 40 links in a row fail with ELOOP. A dangling chain ends on the missing
// file it names, so a save through it creates that file.
Result<stdfs::path> resolve_link_target(const stdfs::path& path);

}  // namespace vessarin::editor
