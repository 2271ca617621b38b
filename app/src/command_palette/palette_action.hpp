// What a command palette entry or file row does when the operator picks it
// (a window command), and the entry the palette's list is made of. The
// palette only hands the picked command back; the window carries it out. Plain data, so the
// entry list and the ranking are tested without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "window_api/app_command.hpp"
#include "window_api/view_ids.hpp"

namespace vessarin::command_palette {

namespace stdfs = std::filesystem;

// A row's action is the window command it pushes when picked: the palette
// hands it back and its feature pushes it on the command list as it stands.
using PaletteAction = app::AppCommand;

// One entry of the command list: what its row shows and what it does.
struct PaletteEntry {
  std::string label;
  std::string category;
  std::optional<std::string> shortcut;
  PaletteAction action;
};

// One visible row of the palette. `section` is set in file mode only
// ("recently opened" or "file results"); `detail` is a file's folder.
struct PaletteRow {
  std::string label;
  std::string category;
  std::string section;
  std::string detail;
  std::optional<std::string> shortcut;
  char32_t icon = 0;
  PaletteAction action;
};

}  // namespace vessarin::command_palette
