// The focused text view's keyboard: the frame's key presses, typed text and
// pastes become caret moves, edits and the triggers the language features
// read. Motions, typing with its pairs and undo are the text core's
// (`ViewSelections`, `EditorDocument`); the line edits (indent, outdent, a
// new line with its indentation, a bracket pair's removal, line comments)
// are made here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "editor/base/file_tab.hpp"
#include "ui/context.hpp"

namespace vessarin::editor {

struct EditorView;

// What the view's input left for the language features to pick up.
struct ViewTriggers {
  // A typed character that asks for completion, or Ctrl+Space (`explicit_request`).
  std::optional<std::string> completion;
  bool explicit_request = false;
  // "(" or "," asks for signature help; ")" or ";" drops it.
  std::optional<std::string> signature;
  bool drop_signature = false;
  // "\n", ";" or "}" typed: formatting as one types.
  std::optional<std::string> on_type_format;
  // Where the last paste landed, [first, second).
  std::optional<std::pair<std::size_t, std::size_t>> last_paste;
};

// The line comment token of a lower-case file extension; empty for others.
std::string_view line_comment_token(std::string_view extension);

// The newline Enter inserts: "\r\n" when the first 8,000 characters hold one.
std::u32string_view newline_of(const EditorDocument& doc);

// The frame's events, in order, for the focused view.
void handle_view_input(EditorView& view, ui::Context& ctx, EditorTab& tab);

}  // namespace vessarin::editor
