// The command palette: a floating search box at the top of the window with
// two modes. In command mode ("Type a command…") it filters the window's
// command list by a substring of "{category} {label}"; in file mode ("Go to
// Git-tracked file…") it ranks the workspace's tracked files against the
// query, recently opened files first (git/base/file_rank.hpp). The file mode works
// on a snapshot of the file index and the recent files taken when it opens,
// and ranks again only when the query, the recent list or the index revision
// differs from the ones its rows were ranked for.
//
// The window opens and closes it (Ctrl+Shift+P, Ctrl+P, the command pill),
// takes the four keys the palette reads at the start of the frame, before
// any field sees them, and draws it with show() once per frame; a picked
// entry comes back as its action and closes the palette.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// The command list (`palette_entries.hpp`: `build_palette_entries` over the window's `PaletteSources`, fixed in its
// order; a row whose subsystem is not built is not listed) and the `PaletteAction` each entry hands back
// (`palette_action.hpp`), which the palette feature (`palette_feature.hpp`) pushes as the window command that does
// it. The file rows are ranked by the engine's git/base/file_rank.hpp, 240 rows at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "command_palette/palette_action.hpp"
#include "git/base/file_rank.hpp"
#include "ui/context.hpp"

namespace vessarin::command_palette {

// What file mode searches, taken when it opens and fixed while it is open.
struct FileSnapshot {
  std::vector<git::FileIndexEntry> entries;
  std::uint64_t revision = 0;
  bool indexing = false;
  std::optional<std::string> error;
  std::vector<stdfs::path> recent_files;  // most recent first
};

// The presses of this frame the palette reads, taken from the input.
struct PaletteKeys {
  int down = 0;
  int up = 0;
  int enter = 0;
  int escape = 0;
};

// Layout, in points.
inline constexpr float kPaletteMaxWidth = 560;
inline constexpr float kPaletteScreenMargin = 40;
inline constexpr float kPaletteTop = 38;
inline constexpr float kPaletteRowHeight = 32;
inline constexpr std::size_t kPaletteMaxItems = 500;
inline constexpr std::size_t kPaletteListRows = 10;  // rows in sight before the list scrolls

inline constexpr const char* kCommandHint = "Type a command\u2026";
inline constexpr const char* kFileHint = "Go to Git-tracked file\u2026";
inline constexpr const char* kRecentSection = "recently opened";
inline constexpr const char* kResultsSection = "file results";

// The palette's width on a screen `screen_width` points wide, and its left
// edge there (both rounded to 1/32 point).
float palette_width(float screen_width);
float palette_left(float screen_width);

// Whether a command row shows for `query`: every row for an empty query,
// else the rows whose lower-cased "{category} {label}" holds the lower-cased
// query.
bool command_row_visible(std::string_view category, std::string_view label, std::string_view query);

// The selection after this frame's keys over `count` rows: ArrowDown (any
// number of presses) moves one down, then ArrowUp one up, both wrapping;
// then it is kept below `count`; 0 with no rows.
std::size_t select_after_keys(std::size_t selected, std::size_t count, const PaletteKeys& keys);

// The folder status line of file mode, or none.
std::optional<std::string> file_status_line(const FileSnapshot& snapshot);

// The icon of a file row, by its lower-cased extension.
char32_t file_row_icon(std::string_view rel);

class CommandPalette {
 public:
  bool open() const { return open_; }
  bool file_mode() const { return file_mode_; }
  const std::string& query() const { return query_; }
  std::size_t selected() const { return selected_; }
  const FileSnapshot& snapshot() const { return snapshot_; }

  // Opens in command mode with an empty query and the first row selected.
  void open_commands();
  // Opens in file mode with an empty query, the first row selected, the
  // snapshot, no cached rows and an empty rank key; `equal` decides which
  // index entries are the recent files.
  void open_files(FileSnapshot snapshot, const git::PathsEqual& equal);
  void close();

  // Reads and takes this frame's ArrowDown, ArrowUp, Enter and Escape
  // presses (without modifiers) while open, hiding them from the fields
  // drawn after.
  void take_keys(const ui::Context& ctx);

  // One frame: nothing while closed. Escape closes; otherwise the rows of
  // the mode are made (file rows only when the rank key changed), the keys
  // move the selection, and Enter or a click picks a row: its action is
  // returned and the palette closes. A press outside the palette closes it.
  std::optional<PaletteAction> show(ui::Context& ctx, std::span<const PaletteEntry> entries);

  // The rows of the last frame, and how often the file rows were ranked
  // since the palette was made.
  const std::vector<PaletteRow>& rows() const { return file_mode_ ? file_rows_ : rows_; }
  std::uint64_t rank_runs() const { return rank_runs_; }
  // Replaces the query as if typed (tests and the benchmark).
  void set_query(std::string query) {
    query_ = std::move(query);
    query_replaced_ = true;
  }

  // The rows of the current mode for `entries` (file mode: the cached rows,
  // ranked again when the key changed).
  void update_rows(std::span<const PaletteEntry> entries);

 private:
  struct RankKey {
    std::string query;
    std::vector<stdfs::path> recents;
    std::uint64_t revision = 0;
    bool operator==(const RankKey&) const = default;
  };
  void open_common(bool file_mode);
  void rank_file_rows();
  std::optional<PaletteAction> draw(ui::Context& ctx, std::span<const PaletteEntry> entries);

  bool open_ = false;
  bool file_mode_ = false;
  bool focus_field_ = false;
  bool keys_moved_ = false;
  bool query_replaced_ = false;
  int focus_asks_ = 0;
  std::string query_;
  std::size_t selected_ = 0;
  PaletteKeys keys_;
  FileSnapshot snapshot_;
  git::RecentEntries recent_entries_;
  std::optional<RankKey> rank_key_;
  std::vector<PaletteRow> file_rows_;
  std::vector<PaletteRow> rows_;  // command mode's
  std::uint64_t rank_runs_ = 0;
};

}  // namespace vessarin::command_palette
