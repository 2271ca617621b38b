// The view state an editor tab keeps beside its document: how far it is
// scrolled, a scroll the next frame applies, and the folds. The carets are
// the tab's `ViewSelections` (with their reveal and blink requests).
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "editor/file_tab.hpp"
#include "ui/context.hpp"

namespace vessarin::editor {

// Foldable line ranges and the ones collapsed (by start line).
struct FoldRange {
  std::size_t start_line = 0;
  std::size_t end_line = 0;
  bool operator==(const FoldRange&) const = default;
};
struct FoldState {
  std::vector<FoldRange> ranges;
  std::set<std::size_t> collapsed;
  // Whether a collapsed range hides `line` (its start line stays shown).
  bool is_hidden(std::size_t line) const;
};
// Expands every range that holds `line` (start ≤ line ≤ end).
void unfold_line(FoldState& folds, std::size_t line);

struct EditorView {
  std::string language;  // the file-type key
  float scroll_y = 0;    // points, as drawn last
  std::optional<float> pending_scroll_y;  // applied by the next frame
  float viewport_height = 0;
  FoldState folds;
};

// The tab's text as the simplest honest view draws it: read only, line
// numbers and the caret's line marked, only the rows in sight laid out (a
// very long line is cut). It applies the view's pending scroll and the
// carets' reveal request.
void draw_read_only_text(ui::Context& ctx, EditorTab& tab, EditorView& view);

}  // namespace vessarin::editor
