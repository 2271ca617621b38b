// File access that never follows a symbolic link. Callers pass paths they
// already resolved and checked (`workspace::resolve_workspace_path`, the
// brain's read_inside/write_inside); such a path holds no link, so every open
// here refuses to follow one: a link that
// appears between the check and the access (another process racing the tool)
// makes the access fail instead of leading it somewhere else. Writes replace
// the file atomically in its folder (temporary file, fsync, rename) and keep
// the permission bits of the file they replace.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vessarin::platform {

namespace stdfs = std::filesystem;

// Error texts are the operating system's own ("No such file or directory").
// The whole file as bytes; only regular files are read (a folder fails with
// "Is a directory", a pipe or device with "not a regular file").
Result<std::string> read_bytes_no_links(const stdfs::path& path);

// The whole file as UTF-8 text; invalid UTF-8 fails with "file is not valid UTF-8 text".
Result<std::string> read_text_no_links(const stdfs::path& path);

// True when the path names an existing regular file (not followed through a link).
bool is_regular_file_no_links(const stdfs::path& path);
// True when anything exists at the path (a link counts).
bool exists_no_links(const stdfs::path& path);

// Creates the missing folders of `dir`, refusing to pass through a link.
Status create_dirs_no_links(const stdfs::path& dir);

// Replaces (or creates) the file with `bytes`. Missing parent folders are not
// created here.
Status write_file_no_links(const stdfs::path& path, std::string_view bytes);

// Creates a new file; fails when anything exists at the path (EEXIST).
Status create_file_exclusive_no_links(const stdfs::path& path, std::string_view bytes);

// Removes a file (never a folder).
Status remove_file_no_links(const stdfs::path& path);

}  // namespace vessarin::platform
