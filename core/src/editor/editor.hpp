// The editor's text core, usable without a window: what every keystroke,
// completion, format and workspace edit goes through.
//
// - rope.hpp: `Rope`, the text (characters, lines, UTF-8 and UTF-16 offsets,
//   O(1) immutable snapshots for worker threads).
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
#pragma once

#include "editor/document.hpp"
#include "editor/motion.hpp"
#include "editor/rope.hpp"
#include "editor/selections.hpp"
#include "editor/typing.hpp"
#include "editor/unicode.hpp"
