// The parallel folder walk every file search rides.
//
// Folders are listed by a pool of workers (every core unless capped): each
// worker takes a whole folder, opens it relative to the walk's root with
// openat and reads its entries in large getdents64 batches, keeping only the
// names (no path object per entry). Links are never followed, neither to
// files nor to folders; sockets, pipes and devices are left out. The
// caller's filters run while a folder is listed, so a refused folder is never
// opened and a refused file never reaches the consumer.
//
// The consumer sees the files on the calling thread, one at a time, in a
// fixed walk order that does not depend on which worker listed what: the
// calling thread walks the tree in order and waits for (or lists itself) the
// folder it needs next, while the workers list the folders it will need soon.
// Workers stay at most a window of entries ahead of the consumer, so a huge
// tree costs bounded memory, and a consumer that stops ends the walk at once.
// A consumer that wants whole folders (walk_tree_folders) sees each folder
// once, in the same order, with its entries sorted by name. Folders deeper
// than the system's path limit are still reached.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::platform {

enum class TreeOrder {
  // Depth first: a folder's files in listing order, then its subfolders, the
  // last listed first.
  FilesThenFoldersLastFirst,
  // Depth first: a folder's entries sorted by name (byte order), each
  // subfolder walked where its name sorts.
  SortedByName,
  // Depth first: a folder's files sorted by name (byte order), then its
  // subfolders sorted by name, each walked in turn.
  FilesThenFoldersByName,
  // Depth first: a folder's files sorted by name (byte order), then its
  // subfolders in descending name order, each walked in turn (the order a
  // stack of folders gives when each folder's subfolders are pushed in name
  // order).
  FilesThenFoldersByNameLastFirst,
};

// The processors this process may run on (its affinity mask; at least 1).
unsigned usable_cores();

struct TreeWalkOptions {
  TreeOrder order = TreeOrder::FilesThenFoldersLastFirst;
  // Workers listing folders, the calling thread included; 0: one per usable core.
  unsigned max_workers = 0;
  // Entries listed but not yet handed to the consumer before workers pause.
  std::size_t window = 1u << 16;
  // A subfolder is entered only when this accepts its name (empty: all are).
  std::function<bool(std::string_view name)> enter_folder;
  // A regular file is handed over only when this accepts its name (empty:
  // all are).
  std::function<bool(std::string_view name)> keep_file;
};

// Called for each file in walk order with its path relative to the root
// ("a/b/c.txt", "/" separators). Returning false ends the walk.
using TreeFileSink = std::function<bool(std::string_view rel)>;

// Walks the folder `root` (a link as the root itself is followed). A root that
// cannot be opened, and folders that cannot be listed, contribute nothing.
// Returns false when the sink ended the walk.
bool walk_tree(const std::string& root, const TreeWalkOptions& options, const TreeFileSink& sink);

// One entry of a listed folder: its name and whether it is a folder (else a
// regular file). Links, sockets, pipes and devices are never entries.
struct TreeEntry {
  std::string_view name;
  bool folder = false;
};

// Called once per folder in walk order, the root first (path ""), with the
// folder's path relative to the root and its entries (those the filters
// accepted) sorted by name in byte order; a folder that cannot be listed has
// none. The views last until the call returns. Returning false ends the walk.
using TreeFolderSink = std::function<bool(std::string_view rel, const std::vector<TreeEntry>& entries)>;

// walk_tree for a consumer of whole folders; every subfolder of an entry
// list is walked later in the options' order (unless the walk ended).
bool walk_tree_folders(const std::string& root, const TreeWalkOptions& options, const TreeFolderSink& sink);

}  // namespace vessarin::platform
