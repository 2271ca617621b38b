// One folder's children, one level, for the window and the engine alike:
// the listing says it blocks (util/blocking_check.hpp), so a frame that
// reaches it is caught and the work goes to the blocking pool. Beside
// util/fs's reads and writes; the recursive walk is the platform's
// (platform/tree_walk.hpp).
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace vessarin::fs {

namespace stdfs = std::filesystem;

// One child of a listed folder, its status read without following a link.
struct FolderEntry {
  stdfs::path path;               // the folder joined with the child's raw name
  stdfs::file_status status;      // the child's own status (a link is a link)
  std::error_code status_error;   // set when the status could not be read
};

// One folder's children as the system hands them out ("." and ".." left
// out, no order promised). `error` is the failure that ended the listing:
// opening the folder (nothing listed then) or stepping to a later child
// (the children before it are listed).
struct FolderListing {
  std::vector<FolderEntry> entries;
  std::error_code error;
};

// Lists the children of `folder`, one level, without descending.
FolderListing list_folder(const stdfs::path& folder);

}  // namespace vessarin::fs
