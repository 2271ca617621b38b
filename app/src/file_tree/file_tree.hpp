// The Explorer's file tree of the open workspace: the listing cache, the
// expanded folders, the selection and a pending reveal, and the flattened
// rows with the key they were built for, so a quiet frame reuses them.
// `FileTree::ui` (file_tree_view.cpp) draws it; the rest here has no toolkit
// types and is tested without a window.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// Held by the active project's `ProjectRecord`, so a warm project keeps its open folders. The listing cache
// (`dir_listing.hpp`: `list_dir_cached`, a folder read once (on the blocking pool while a frame draws, its last
// listing shown meanwhile) until `FileTree::refresh`, an unreadable one cached as
// none, links listed as files, ".git" left out); the flattened rows (`tree_rows.hpp`: `flatten_tree`, the
// 500-children and 500-row caps, the status letters from source control's snapshot by the path below the
// repository's top, rebuilt only when the root, the fingerprint, the revision or the pending new item moved,
// `FileTreeStats`); reveals (`reveal_path`); the drawing (file_tree_view.cpp, only the rows in view;
// `tree_paint.hpp`: icons and letter colours); the actions (`actions.hpp`: a new item's name rules and its making,
// the menu's entries, the reveal in the file manager; `tree_menu.hpp`: the rows' context menu). A clicked file is
// `cmd::OpenFile`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "file_tree/dir_listing.hpp"
#include "util/channel.hpp"
#include "file_tree/tree_menu.hpp"
#include "file_tree/tree_rows.hpp"

namespace vessarin::scm {
class StatusSnapshot;
}

namespace vessarin::ui {
class Context;
}

namespace vessarin::app::file_tree {

// Listings kept beyond the root and the expanded folders.
inline constexpr std::size_t kMaxCachedListings = 512;

struct PendingCreate {
  stdfs::path parent;
  std::string name;
  bool is_folder = false;
  bool focus_requested = false;
};

// What the performance panel's retained-state row shows of the tree.
struct FileTreeStats {
  std::uint64_t row_count = 0;
  std::uint64_t visible_row_count = 0;
  std::uint64_t reused_count = 0;
  std::uint64_t rebuilt_count = 0;
  bool show_all_rows = false;
  bool operator==(const FileTreeStats&) const = default;
};

// What a frame of the tree asks of the window: a file clicked (or just
// made) to open, a markdown file's preview, a file for the system opener, a
// file to show in the file manager.
struct FileTreeRequests {
  std::optional<stdfs::path> open;
  bool open_is_new = false;  // `open` was just created: typing goes into it
  std::optional<stdfs::path> preview;
  std::optional<stdfs::path> open_with_system;
  std::optional<stdfs::path> reveal;
};

using SharedRows = std::shared_ptr<const std::vector<TreeRow>>;

class FileTree;

// The performance panel's "tree" row: cached listings and open folders, the
// rows and those in view, whether every row shows, whether a row is
// selected, and the rows' reuses and rebuilds.
std::string file_tree_retained_text(const FileTree& tree);

class FileTree {
 public:
  // A fresh workspace: nothing selected, expanded or cached.
  void open_workspace(const stdfs::path& folder);
  // Every listing is read again on the next draw; open folders stay open.
  void refresh();
  // Opens the name field of a new file or folder in `folder`; the text of
  // the notice when `folder` is no existing folder.
  std::optional<std::string> begin_create(const stdfs::path& folder, bool is_folder);
  // Selects `path` and opens its folders inside the root, the caps lifted,
  // so the row shows and is scrolled to.
  void reveal_path(const stdfs::path& path);

  // Draws the tab (the "Files" header and toolbar, `notice` in red under it,
  // the rows, their context menu). The status letters come from `status`
  // (none: no letters); the menu offers no "Open in default app" for a file
  // `refuses_opener` holds for (none: any file with an execute bit).
  FileTreeRequests ui(ui::Context& ctx, const scm::StatusSnapshot* status, std::optional<std::string>& notice,
                      const RefusesOpener& refuses_opener = {});
  // Makes the pending item from its typed name: on success the item is
  // selected and its folder read again, a new folder opened; a new file is
  // returned to be opened. A refused name or a failure goes to `notice` and
  // keeps the field open.
  std::optional<stdfs::path> commit_create(std::optional<std::string>& notice);

  // The rows for the current state and letters, rebuilt only when the key
  // moved (counted in the stats either way). Listings not yet cached are
  // read here; `ui` reads them on the blocking pool instead.
  const SharedRows& rows_for(const StatusLetters& letters, const std::string& status_prefix);
  // Whether a listing asked of the pool has not been taken yet.
  bool listings_pending() const { return !asked_.empty(); }
  // Waits for the answer of a listing asked of the pool and takes it, with
  // any other answer already in: for the headless tests, never on a frame.
  void await_listing();
  // Drops surplus listings of folders neither the root nor open, in the
  // cache's order, down to kMaxCachedListings.
  void trim_cache();
  // The toolbar's target: the selected folder, a selected file's folder, the root.
  std::optional<stdfs::path> target_folder() const;
  // Opens or closes `folder`.
  void toggle(const stdfs::path& folder);
  void show_all_in(const stdfs::path& folder);
  void show_all();
  void cancel_create();
  // After something was made in `folder`: its listing is read again and the
  // selection scrolled to.
  void reread(const stdfs::path& folder);

  const std::optional<stdfs::path>& root() const { return root_; }
  std::optional<stdfs::path>& selected() { return selected_; }
  const std::optional<stdfs::path>& selected() const { return selected_; }
  const std::optional<stdfs::path>& reveal() const { return reveal_; }
  std::optional<PendingCreate>& creating() { return creating_; }
  const DirCache& dir_cache() const { return dir_cache_; }
  DirCache& dir_cache() { return dir_cache_; }
  const std::set<stdfs::path>& expanded() const { return expanded_; }
  const std::set<stdfs::path>& show_all_dirs() const { return show_all_dirs_; }
  std::uint64_t revision() const { return revision_; }
  bool show_all_rows() const { return show_all_rows_; }
  FileTreeStats stats() const {
    FileTreeStats s = counts_;
    s.show_all_rows = show_all_rows_;
    return s;
  }

  // The index of the revealed row among the visible rows, consuming the
  // reveal; none (the reveal kept for a later draw) when it is not there.
  std::optional<std::size_t> take_reveal_index();

 private:
  struct RowsKey {
    std::optional<stdfs::path> root;
    std::uint64_t fingerprint = 0;
    std::uint64_t revision = 0;
    std::optional<PendingKind> creating;
    bool operator==(const RowsKey&) const = default;
  };
  // A folder's listing read on the pool, with the ticket it was asked under.
  struct ListingAnswer {
    stdfs::path folder;
    std::uint64_t ticket = 0;
    DirListing listing;
  };
  void changed() { ++revision_; }
  // The answers in from the pool go into the cache (one whose ask was
  // outdated by a refresh or re-read is dropped).
  void take_listings();
  void take_listing(ListingAnswer answer);
  // `rows_for` on a frame: missing listings are asked of the pool.
  const SharedRows& rows_for_frame(const StatusLetters& letters, const std::string& status_prefix,
                                   const ui::Context& ctx);
  const SharedRows& build_rows(const StatusLetters& letters, const std::string& status_prefix,
                               std::vector<stdfs::path>* missing);
  // Listings dropped from the cache keep standing in here until their folder's
  // new answer is in, so a re-read does not blank the rows for a frame.
  void keep_stale(const stdfs::path& folder);
  void outdate_listings();

  std::optional<stdfs::path> root_;
  std::optional<stdfs::path> selected_;
  std::optional<stdfs::path> reveal_;
  std::optional<PendingCreate> creating_;
  // The row (or the root, for the empty area) whose context menu is open.
  std::optional<MenuTarget> menu_target_;
  DirCache dir_cache_;
  DirCache stale_;
  // The folders asked of the pool, each with its ask's ticket; a refresh or
  // re-read forgets the ask, so an answer read before it is not kept.
  std::map<stdfs::path, std::uint64_t> asked_;
  std::uint64_t last_ticket_ = 0;
  std::shared_ptr<Channel<ListingAnswer>> answers_ = std::make_shared<Channel<ListingAnswer>>();
  std::set<stdfs::path> expanded_;
  std::set<stdfs::path> show_all_dirs_;
  SharedRows rows_;
  std::optional<RowsKey> rows_key_;
  std::uint64_t revision_ = 0;
  bool show_all_rows_ = false;
  FileTreeStats counts_;
  // The status prefix worked out for this root and repository top.
  std::optional<std::pair<stdfs::path, stdfs::path>> prefix_for_;
  std::string prefix_;
};

// The workspace's place below the repository's top as a status-path prefix
// ("" when they are the same folder or the workspace is not inside it).
std::string status_prefix_of(const stdfs::path& workspace, const stdfs::path& top);

}  // namespace vessarin::app::file_tree
