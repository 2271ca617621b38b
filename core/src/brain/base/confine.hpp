// The one way to read and write brain content that may have come with a
// repository (a workspace's .vessarin folder, the team folder, the global
// brain): such files and folders can be symbolic links planted to lead a read
// or a write somewhere else (~/.ssh, another project). Every access here
// resolves the folder and the path, refuses unless the folder lies inside the
// trusted root and the path inside the folder, and then opens without
// following any link (platform/confined_io.hpp), so a link swapped in after
// the check makes the access fail instead of escaping.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain {

namespace stdfs = std::filesystem;

// `root` is the trusted root (a workspace root or the global brain root),
// `folder` the brain folder inside it that holds the content, and `path` the
// file: absolute, or relative to `folder`. Links are followed while resolving
// only as far as they stay inside: a link from the folder to another file of
// the folder is read; one that leaves it (or the root), or loops, is refused.
// Refusals are ErrorKind::InvalidInput naming the path; a missing file (or
// folder) is ErrorKind::NotFound.
Result<std::string> read_inside(const stdfs::path& root, const stdfs::path& folder, const stdfs::path& path);

// read_inside for brain files that writers replace atomically: transient
// errors are retried on the brain write lock's schedule (sleeping on
// `clock`), and text that is not UTF-8 fails with InvalidData.
Result<std::string> read_inside_with_retry(const stdfs::path& root, const stdfs::path& folder, const stdfs::path& path,
                                           const Clock& clock);

// The resolved target of a write of `path` inside `folder` under `root`:
// the folder (links resolved) must lie inside the root (links resolved), the
// path must stay inside the folder lexically, and no existing component
// below the folder (the file itself included) may be a symbolic link.
// Missing components are fine (the write creates them).
Result<stdfs::path> write_target_inside(const stdfs::path& root, const stdfs::path& folder, const stdfs::path& path);

// Replaces the file atomically after the checks of write_target_inside,
// creating missing folders below `folder` without passing through a link.
Status write_inside(const stdfs::path& root, const stdfs::path& folder, const stdfs::path& path,
                    std::string_view bytes);

}  // namespace vessarin::brain
