// Extensions as file sets: an extension folder read under fixed limits, a
// share pack (a ZIP archive of one extension) read safely, either written
// into a new extension folder, and a folder written out as a share pack.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin::extensions {

// One file of an extension: its "/"-joined relative path and its bytes.
struct PackFile {
  std::string path;
  std::string bytes;
};

inline constexpr std::size_t kPackMaxFiles = 64;
inline constexpr std::size_t kPackMaxFileBytes = 524288;
inline constexpr std::size_t kPackMaxTotalBytes = 2097152;

// The folder's files (hidden names and links left out, at most three
// folders deep); it must hold extension.json.
Result<std::vector<PackFile>> collect_pack_files(const std::filesystem::path& folder);

// Adds the files of `dir` (at `depth` below `root`) to `files`.
Status collect_extension_files(const std::filesystem::path& root, const std::filesystem::path& dir, int depth,
                               std::vector<PackFile>& files, std::size_t& total);

// Unpacks a share pack into a new folder of `extensions_root`. The limits
// hold on the bytes actually inflated, whatever the headers declare.
Result<std::filesystem::path> import_share_pack_zip(const std::filesystem::path& zip_path,
                                                    const std::filesystem::path& extensions_root);

// Writes `files` (with their extension.json) into a new folder named from
// `label`'s last part or the manifest id.
Result<std::filesystem::path> write_extension_files(const std::filesystem::path& extensions_root,
                                                    const std::filesystem::path& label,
                                                    const std::vector<PackFile>& files);

// ASCII letters and digits kept (lower-cased), every other byte a hyphen.
std::string slug_from_text(std::string_view text);

// The share pack of an extension folder: one Deflate entry per file, no
// directory entries.
Status export_share_pack(const std::filesystem::path& folder, const std::filesystem::path& zip_path);

// A .zip file goes through import_share_pack_zip, anything else is read as
// a folder and copied.
Result<std::filesystem::path> install_extension_from_path(const std::filesystem::path& source,
                                                          const std::filesystem::path& extensions_root);

}  // namespace vessarin::extensions
