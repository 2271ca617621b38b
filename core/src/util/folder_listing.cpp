/*
 * Walks one folder with the error-code forms of the filesystem calls, so failures come back as
 * data inside the listing.
 */
#include "util/folder_listing.hpp"

#include <utility>

#include "util/blocking_check.hpp"

namespace vessarin::fs {

FolderListing list_folder(const stdfs::path& folder) {
  note_blocking("list folder", folder.native());
  FolderListing out;
  stdfs::directory_iterator it(folder, out.error);
  for (const stdfs::directory_iterator end; !out.error && it != end; it.increment(out.error)) {
    FolderEntry entry;
    entry.path = it->path();
    // A child whose status can't be read is still listed with its own error, and the walk goes on.
    entry.status = it->symlink_status(entry.status_error);
    out.entries.push_back(std::move(entry));
  }
  return out;
}

}  // namespace vessarin::fs
