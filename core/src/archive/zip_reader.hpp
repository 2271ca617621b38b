// The one reader of ZIP archives that come from outside (extension share
// packs, update packages): entry names checked before anything is written,
// links and Unix modes told apart, every entry's bytes counted as they are
// inflated rather than taken from its header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vessarin::archive {

enum class ZipEntryKind { File, Folder, Link };

struct ZipEntry {
  std::string name;  // as stored, not decoded
  ZipEntryKind kind = ZipEntryKind::File;
  // The Unix permission bits (07777) when the archive was made on a Unix
  // system; none otherwise.
  std::optional<std::uint32_t> unix_mode;
  std::uint64_t declared_size = 0;  // the header's word, never trusted
};

// An entry name that could reach outside the folder it is unpacked into: a
// NUL byte, a leading "/" or "\\", a drive or device prefix ("c:"), or a ".."
// part (parts split at "/" and "\\").
bool unsafe_entry_name(std::string_view raw);

// The error text of a libzip error code.
std::string zip_error_text(int code);

class ZipReader {
 public:
  static Result<ZipReader> open(const std::filesystem::path& file);
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  std::size_t size() const;
  Result<ZipEntry> entry(std::size_t index) const;
  // Inflates the entry, handing its bytes to `sink` piece by piece; the
  // sink's error stops the read and is returned. The result is the number
  // of bytes read.
  Result<std::uint64_t> read(std::size_t index, const std::function<Status(std::string_view)>& sink) const;

 private:
  struct Impl;
  explicit ZipReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessarin::archive
