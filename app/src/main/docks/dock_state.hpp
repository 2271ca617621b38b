// The docks' places as the settings describe them: each dockable panel's
// attachment, anchor, floating position and whether it is enabled, and the
// terminal dock's sizes, held to the settings file's own limits.
#pragma once

#include <optional>
#include <utility>

#include "settings/settings.hpp"

namespace vessarin::app {

// One dockable panel's place.
struct DockPlace {
  bool attached = true;
  float anchor_y = 0.5f;
  std::optional<std::pair<float, float>> floating_pos;  // only with both coordinates finite
  bool enabled = false;
};

struct DockState {
  DockPlace terminal;
  DockPlace performance;
  DockPlace debug;
  DockPlace learning;
  float terminal_width = 420.0f;
  float terminal_height = 0.0f;  // 0: automatic
  float terminal_font_size = 13.0f;
  bool compact_tabs = false;
};

// The docks as the settings describe them, held to the settings file's own
// limits (a value out of range or not finite takes its default).
DockState dock_state_from(const settings::Settings& settings);

}  // namespace vessarin::app
