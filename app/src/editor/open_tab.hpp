// One open file of the editor: its file side (document, disk baseline,
// notice, conflict), its view, its find and go-to-line bars, and the two
// flags of the tab strip: a preview tab is a casual open the next open
// replaces; a pinned tab stays.
#pragma once

#include "editor/base/file_tab.hpp"
#include "editor/base/find.hpp"
#include "editor/view/editor_view.hpp"

namespace vessarin::editor {

struct OpenTab {
  EditorTab file;
  EditorView view;
  FindBar find;
  bool preview = false;
  bool pinned = false;

  bool dirty() const { return file.dirty(); }
};

}  // namespace vessarin::editor
