// The composer's focus between frames, which the panel holds for the
// composer (agent_panel/parts/panel_parts.hpp): whether the prompt field had the
// keyboard focus, the completions' queries, the caches and the file dialogs.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "window_api/picker_gate.hpp"

namespace vessarin::widgets {
class FileChooser;
}

namespace vessarin::agent_panel {

struct ComposerCaches;
class ComposerFilePick;

// The composer's focus between frames: the prompt field had the keyboard
// focus in the last frame (Ctrl+Enter counts only then), a request to give
// it focus, and what the composer keeps between frames (whether its CI watch
// strip showed, the accounts its run-settings chip names; composer_caches.hpp).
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
  // The mention completion's remembered query (none: forgotten) and its
  // selected row.
  std::optional<std::string> mention_query;
  std::size_t mention_selected = 0;
  // The command completion's remembered query and its selected row.
  std::optional<std::string> slash_query;
  std::size_t slash_selected = 0;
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
