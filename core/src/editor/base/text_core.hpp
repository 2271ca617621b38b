// The editor's text core, usable without a window: what every keystroke,
// completion, format and workspace edit goes through.
//
// - rope.hpp: `Rope`, the text (characters, lines, UTF-8 and UTF-16 offsets,
//   O(1) immutable snapshots for worker threads), stored as UTF-8 leaves of a
//   few kilobytes under sixteen-way nodes; `Rope::Builder` builds one from a
//   file read in pieces.
// - document.hpp: `EditorDocument`, the text with its edit history (edit
//   primitives, begin/end groups, typing merge, undo and redo with selection
//   snapshots, version and history revision).
// - selections.hpp: `Selection`, `ViewSelections` (the view's carets and
//   their motions, copying), `normalize_selection_ranges`, `selected_lines`.
// - motion.hpp: grapheme cluster and word steps, the word class.
// - typing.hpp: auto-pair rules, the comment and string scanner, line comment
//   tokens; typing itself is `ViewSelections::insert_text` / `type_char`.
// - unicode.hpp: UTF-8 decoding, grapheme clusters, character classes and
//   case mapping (utf8proc).
// - find.hpp: the find engine (`find_matches`, kept in step with the text),
//   replace one and all, `find_step` and `reveal_line`.
//
// The file side of a tab:
// - disk_io.hpp: `DiskStamp` (length and FNV-1a hash), `read_disk_state`,
//   `utf8_text`, `truncate_preview`, `io_error_brief`, `write_file_atomic`
//   (the one write of every file the editor writes) and the link resolution
//   of saves.
// - file_tab.hpp: `EditorTab` (kind, baseline, notice, conflict, disk link,
//   saved revision, recovery version), `opens_in_default_app`,
//   `load_tab`, `save_tab`, `reload_tab`, `check_disk` and the choices of the
//   disk-conflict dialog (`resolve_conflict`, `dismiss_conflict`; the
//   window reads on the pool with `read_conflict_disk` and applies in a
//   frame with `apply_conflict_choice`, `apply_conflict_dismiss`).
// - recovery.hpp: the unsaved-text store (`recovery_root`, `recovery_key`,
//   `recovery_file_name`, the writer with its pruning, `restore_recovery`,
//   `remove_recovery_file`).
// - disk_step.hpp: `PeriodicDiskStep`, the 750 ms disk check and recovery
//   pass as one blocking-pool job whose results the frame applies.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The area has no UI types. `find_matches` is rebuilt only when the version, the query or an option changed: a byte
// search for case-sensitive literals, PCRE2 with Unicode properties otherwise, whose hit limits end the search as
// an error; a replace of many ranges rebuilds the text in one pass (`EditorDocument::replace_ranges`), in one undo
// step. `opens_in_default_app` is the one list of document types handed to the system's application. The
// unsaved-text store lives in .vessarin/editor-recovery (0600 copies, a damaged copy moved aside). This header is
// named apart from the window's editor/editor.hpp, whose editor owns the tabs and starts the disk step each frame.
#pragma once

#include "editor/base/disk_io.hpp"
#include "editor/base/disk_step.hpp"
#include "editor/base/document.hpp"
#include "editor/base/file_tab.hpp"
#include "editor/base/find.hpp"
#include "editor/base/motion.hpp"
#include "editor/base/recovery.hpp"
#include "editor/base/rope.hpp"
#include "editor/base/selections.hpp"
#include "editor/base/typing.hpp"
#include "editor/base/unicode.hpp"
