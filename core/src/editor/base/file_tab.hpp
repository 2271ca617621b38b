// The file side of an editor tab: what kind of file it shows, what the tab
// believes is on disk (its baseline), and the operations that move text
// between the tab and the disk: loading, saving without overwriting a change
// made by another program, reloading, the disk check and the choices of the
// disk-conflict dialog. What takes an EditorTab runs on the thread that owns
// the tab (the UI thread); the periodic check runs the reading half of
// `check_disk` on the blocking pool (disk_step.hpp), and a save's disk half
// (`write_save`) runs there too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "editor/base/disk_io.hpp"
#include "editor/base/document.hpp"
#include "editor/base/rope.hpp"
#include "editor/base/selections.hpp"

namespace vessarin::editor {

// Text: loaded as text; Image: shown as a picture; Other: a file type that is
// not previewed (opened with the system's application).
enum class TabKind : std::uint8_t { Text = 0, Image = 1, Other = 2 };

// Normal: the text is the file's; DeletedKept: no file on disk (new, or its
// deletion was accepted), a save creates it; NotText: the file could not be
// loaded as text and is never overwritten.
enum class DiskLink : std::uint8_t { Normal = 0, DeletedKept = 1, NotText = 2 };

// A tab's pending disagreement with the disk (at most one per tab).
struct TabConflict {
  enum class Kind : std::uint8_t { Deleted, ChangedNotText, Changed };
  Kind kind = Kind::Deleted;
  std::string preview;  // Changed: truncate_preview of the new disk text
  bool operator==(const TabConflict&) const = default;
};

// The tab's belief about the disk: a stamp, or nothing (Missing: the file
// did not exist when last looked at).
using Baseline = std::optional<DiskStamp>;

// The extension key of a file name: the part after the last dot, ASCII
// letters lowered; empty for a name without one, a name whose only dot is its
// first character (".gitignore"), or an extension that is not valid UTF-8.
std::string extension_key(const stdfs::path& path);
// The 42 document types never opened as text but handed to the system's
// application ("a.tar.gz" is "gz").
bool opens_in_default_app(const stdfs::path& path);
// Image for png, jpg, jpeg, gif, bmp, webp and ico; Other for the types of
// opens_in_default_app; Text for everything else.
TabKind tab_kind_of(const stdfs::path& path);

struct EditorTab {
  // Unique in the process: the periodic step matches its results by it.
  std::uint64_t id = 0;
  stdfs::path path;
  TabKind kind = TabKind::Text;
  EditorDocument document;
  // The tab's carets; the view draws and moves them.
  ViewSelections selections;
  Baseline baseline;
  std::optional<std::string> notice;  // one line shown under the tab header
  std::optional<TabConflict> conflict;
  DiskLink disk_link = DiskLink::Normal;
  // The document's history revision at the last load, reload or save.
  std::uint64_t saved_revision = 0;
  // The document version the recovery copy on disk holds.
  std::optional<std::uint64_t> recovery_version;
  // Image and Other tabs: the file's size when its metadata could be read.
  std::optional<std::uint64_t> byte_size;
  // The file is still being read and built on another thread: the document
  // holds at most its first lines, read-only, with no baseline. Nothing is
  // checked against the disk, stored or saved until the load ends
  // (finish_loading).
  bool loading = false;
  // A workspace edit that changes this tab writes its other files: the tab
  // is read-only until that answers.
  bool edit_held = false;

  bool dirty() const { return document.history_revision() != saved_revision; }
};

// A fresh tab id (never 0).
std::uint64_t next_tab_id();

// After the text was replaced: every caret end lowered to the new length,
// overlaps merged; the carets stay where they were otherwise (no reveal, no
// blink restart: nothing was moved by hand).
void clamp_tab_selections(EditorTab& tab);

// Opens `path` in a new tab. Image and Other tabs read only the file's size.
// A Text tab reads the file: a missing one opens empty (DeletedKept, saving
// creates it); another read error opens empty as NotText with the error as
// the notice; bytes that are not UTF-8 open empty as NotText with the notice
// kNotUtf8OnLoad (the baseline still records them); else the text is the
// bytes exactly (no mark removed, no line ending changed). The new tab has
// no unsaved changes. It never fails.
EditorTab load_tab(const stdfs::path& path);

inline constexpr std::string_view kNotUtf8OnLoad =
    "This file is not valid UTF-8 text and will not be overwritten by Save.";
inline constexpr std::string_view kNotLoadedAsText = "This file was not loaded as text and will not be overwritten.";
inline constexpr std::string_view kChangedOnSave = "File changed on disk; save was not written.";
inline constexpr std::string_view kDeletedOnSave = "File was deleted on disk.";
inline constexpr std::string_view kNoLongerUtf8OnCheck = "file on disk is no longer valid UTF-8 text";
inline constexpr std::string_view kNoLongerUtf8OnReload = "Disk file is no longer valid UTF-8 text.";

// Writes the tab's text. A tab that is not Text succeeds without writing; a
// tab still loading fails without a notice, writing nothing; a NotText tab
// fails with kNotLoadedAsText. Unless `force`, the disk is read
// first: a read failure, a file that changed since the baseline (or appeared
// while the baseline says Missing) and a deleted file fail with their notice
// and conflict, writing nothing. The write goes to the file a link at the
// path points to, so the link stays a link. Success records the written
// bytes' stamp as the baseline, makes the tab clean, clears conflict and
// notice and removes the recovery copy (found with `workspace_root`).
// A Text tab of `path` whose load runs elsewhere: it shows the file's first
// up to `prefix_bytes` (read_text_prefix) at once, read-only, while the
// whole file is read with load_tab.
EditorTab loading_tab(const stdfs::path& path, std::size_t prefix_bytes);
// The same without touching the disk: the tab is empty until its first lines
// (show_first_lines) or its whole text (finish_loading) arrive.
EditorTab loading_tab(const stdfs::path& path);
// A loading tab takes the file's first lines, read elsewhere with
// read_text_prefix; still read-only, still without unsaved changes.
void show_first_lines(EditorTab& tab, std::string_view text);
// The load's end: `tab` takes what load_tab (and the recovery store) made of
// the file in `loaded`, as if it had been loaded in place: its text (the
// view sees one change of the whole text), baseline, link, notice, whether
// it has unsaved changes and which version the recovery store holds; the
// carets are kept where the text allows. The tab keeps its id.
void finish_loading(EditorTab& tab, const EditorTab& loaded);

bool save_tab(EditorTab& tab, bool force, const std::optional<stdfs::path>& workspace_root);

// save_tab in two halves, so the disk's half can run on another thread: what
// the save needs of the tab (its text an O(1) rope snapshot), the reading,
// comparing and writing done with it, and the answer applied to the tab.
struct SaveInput {
  stdfs::path path;
  TabKind kind = TabKind::Text;
  DiskLink disk_link = DiskLink::Normal;
  bool loading = false;
  Baseline baseline;
  Rope text;
  // The document's history revision the text is of: a tab edited while the
  // save ran stays dirty.
  std::uint64_t revision = 0;
  bool force = false;
  std::optional<stdfs::path> workspace_root;
};
SaveInput save_input(const EditorTab& tab, bool force, const std::optional<stdfs::path>& workspace_root);

struct SaveOutcome {
  bool written = false;
  // Written: the stamp of the bytes now on disk.
  DiskStamp stamp;
  // Refused: the tab's notice and conflict to show (none for a tab still
  // loading, which shows nothing).
  std::optional<std::string> notice;
  std::optional<TabConflict> conflict;
  // A tab that is not Text: nothing to write, and nothing refused.
  bool nothing_to_write = false;
};
// The blocking half: reads and compares the disk (unless forced), writes the
// bytes and, once written, removes the recovery copy.
SaveOutcome write_save(const SaveInput& input);
// The answer on the tab's thread; returns whether the save succeeded. A tab
// edited since `input_revision` keeps its unsaved changes, and its recovery
// copy (removed by the write) is stored again by the next step.
bool apply_save(EditorTab& tab, SaveOutcome outcome, std::uint64_t input_revision);

// Makes `text` (read from disk with `stamp`) the tab's clean text: the
// history is emptied, the carets are kept where the new text allows, and
// conflict and notice are cleared.
void reload_tab(EditorTab& tab, const DiskStamp& stamp, Rope text);
void reload_tab(EditorTab& tab, const DiskStamp& stamp, std::string_view text);

// What the disk check needs of a tab, copied so the reading half can run on
// another thread.
struct DiskCheckInput {
  stdfs::path path;
  bool checked = false;  // a loaded Text tab without a conflict
  Baseline baseline;
  bool dirty = false;
};
DiskCheckInput disk_check_input(const EditorTab& tab);

// What one check found, before it touches the tab.
struct CheckUnchanged {};
struct CheckDeleted {};
struct CheckNotice {
  std::string text;
};
struct CheckReload {
  DiskStamp stamp;
  Rope text;
};
struct CheckConflict {
  TabConflict conflict;
};
using DiskCheckOutcome = std::variant<CheckUnchanged, CheckDeleted, CheckNotice, CheckReload, CheckConflict>;

// The reading half: compares the file with the baseline (no tab needed).
DiskCheckOutcome decide_disk_check(const DiskCheckInput& input, DiskState state);
// The applying half, on the tab's thread.
void apply_disk_check(EditorTab& tab, DiskCheckOutcome outcome);
// Both halves at once, for one tab.
void check_disk(EditorTab& tab);

// The choices of the disk-conflict dialog.
enum class ConflictChoice : std::uint8_t { Reload, KeepLocal, OverwriteDisk, CloseTab };
// Applies a choice to the tab with a conflict. Returns true for CloseTab,
// which the editor carries out itself (closing without saving); every other
// choice is done here.
bool resolve_conflict(EditorTab& tab, ConflictChoice choice, const std::optional<stdfs::path>& workspace_root);
// The dialog dismissed without a choice: a Changed or ChangedNotText conflict
// takes the disk's present stamp as the baseline, then the conflict is
// cleared (a Deleted conflict is only cleared, so it comes back at the next
// check).
void dismiss_conflict(EditorTab& tab);

// What a Reload, a Keep local or a dismissal needs of the disk, read off the
// tab's thread: the file as it is now and, for a Reload of UTF-8 bytes, its
// text already built.
struct ConflictDiskRead {
  enum class Kind : std::uint8_t { Present, Missing, Failed };
  Kind kind = Kind::Missing;
  DiskStamp stamp;
  std::optional<Rope> text;
  std::string failure;  // Failed: io_error_brief of the error
};
// The reading half; `with_text` for a Reload.
ConflictDiskRead read_conflict_disk(const stdfs::path& path, bool with_text);
// The applying halves, on the tab's thread, with what the read found: a
// Reload or a Keep local as `resolve_conflict` does them (other choices read
// nothing and are left to it), and a dismissal as `dismiss_conflict`.
void apply_conflict_choice(EditorTab& tab, ConflictChoice choice, ConflictDiskRead read);
void apply_conflict_dismiss(EditorTab& tab, const ConflictDiskRead& read);

}  // namespace vessarin::editor
