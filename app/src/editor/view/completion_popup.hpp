// The view's completion popup: the keys it takes while open, what the
// frame's typing does to it (open, refresh, close), acceptance of an entry,
// and its drawing at the caret. The state, matcher, ranking and sources are
// the engine's (editor/complete/).
#pragma once

#include <optional>
#include <string_view>

#include "editor/base/file_tab.hpp"
#include "editor/complete/completion.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"

namespace vessarin::editor {

struct EditorView;

// The identifier of the popup's toolkit area.
inline constexpr std::string_view kCompletionPopupId = "vessarin_editor_completion_popup";
inline constexpr float kCompletionMinWidth = 180;
inline constexpr float kCompletionMaxWidth = 480;
inline constexpr std::size_t kCompletionVisibleRows = 8;
inline constexpr std::size_t kCompletionDetailChars = 48;
inline constexpr std::size_t kCompletionDocChars = 280;

// What the frame's input asked of the popup.
struct CompletionInput {
  bool any = false;           // keys or text came in
  bool explicit_ask = false;  // Ctrl+Space
  bool trigger = false;       // the typed text holds a trigger character
  bool word_text = false;     // the typed text is word characters only
};

// A press the open popup takes (Up, Down, Escape, Enter, Tab without
// modifiers); false when it is the view's.
bool completion_takes_key(EditorView& view, const ui::KeyPress& key);

// After the frame's keys and text: the popup opens, follows the word being
// typed or closes.
void completion_after_input(EditorView& view, EditorTab& tab, const CompletionInput& input);

// When a source's scan came in: the open popup's entries are made again, and
// an automatic open that found nothing asks again while the caret still
// follows its word.
void completion_after_scan(EditorView& view, EditorTab& tab);

// The first `n` characters of a UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t n);

// Draws the open popup with entries under the caret (above it near the
// screen's bottom); a click on a row accepts it.
void show_completion_popup(EditorView& view, ui::Context& ctx);

}  // namespace vessarin::editor
