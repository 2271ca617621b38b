// The composer's focus between frames, which the panel holds for the
// composer (agent_panel/parts/panel_parts.hpp): whether the prompt field had the
// keyboard focus, the completions' queries, the caches and the file dialogs.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "composer_tools/composer_tools_state.hpp"
#include "window_api/picker_gate.hpp"

namespace vessarin::widgets {
class FileChooser;
}

namespace vessarin::agent_panel {

struct ComposerCaches;
class ComposerFilePick;

// The composer's focus between frames: the prompt field had the keyboard
// focus in the last frame (Ctrl+Enter counts only then), a request to give
// it focus, and what the composer and its tools keep between frames (the
// accounts its run-settings chip names, composer_caches.hpp; the tools',
// composer_tools_state.hpp).
struct ComposerFocus {
  bool composer_focused = false;
  bool focus_composer_requested = false;
  // The composer's text was put there from outside this frame (the window's
  // composer slot): the field shows it even while it is being edited.
  bool composer_text_replaced = false;
  // A pick of the mention list put the caret's word in: the field, once it
  // has the focus again, puts its caret at the end.
  bool composer_caret_to_end = false;
  // Ctrl+V was held at the last frame: one press pastes one image.
  bool paste_chord_down = false;
  // What the composer's tools keep between frames (the completions' queries
  // and rows, the strips' heights, the card's chips, the popups' rows).
  ComposerToolsState tools;
  std::shared_ptr<ComposerCaches> composer_caches;
  // The window's one file dialog at a time (a gate of the panel's own when
  // the window gives none), the chooser the add menu asks (the system's
  // when none), and its dialog being answered.
  std::shared_ptr<app::PickerGate> pickers = std::make_shared<app::PickerGate>();
  std::shared_ptr<widgets::FileChooser> file_chooser;
  std::shared_ptr<ComposerFilePick> file_pick;
  // The document whose chip menu is open.
  std::optional<std::size_t> chip_menu;
};

}  // namespace vessarin::agent_panel
