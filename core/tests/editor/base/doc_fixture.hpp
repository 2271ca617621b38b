// Shared by the editor tests: a document loaded with a text, and a view's
// selections made of plain ranges.
#pragma once

#include <initializer_list>
#include <string_view>

#include "editor/base/document.hpp"
#include "editor/base/selections.hpp"

namespace vessarin::editor::testing {

inline EditorDocument doc_with(std::string_view text) {
  EditorDocument d;
  d.set_text(text);
  return d;
}

inline ViewSelections carets(std::initializer_list<SelectionRange> ranges) {
  ViewSelections v;
  v.selections.clear();
  for (const auto& r : ranges) v.selections.push_back({std::nullopt, r.anchor, r.head});
  return v;
}

}  // namespace vessarin::editor::testing
