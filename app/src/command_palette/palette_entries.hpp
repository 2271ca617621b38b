// The command palette's command list, rebuilt every frame the palette is
// open from what the window holds now: the fixed commands, the settings
// pages, the side-bar views, the guided tours, the themes, the recent
// projects and the commands of the enabled extensions, in that order.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command_palette/palette_action.hpp"
#include "extensions/loader.hpp"

namespace vessarin::command_palette {

struct NamedPage {
  app::SettingsCategory page = app::SettingsCategory::General;
  std::string name;
};
struct NamedView {
  app::SidebarView view = app::SidebarView::Files;
  std::string name;
};
struct NamedTour {
  std::string id;
  std::string title;
};
struct NamedTheme {
  std::string slug;
  std::string label;
};

// What the list is made from; the window fills it each frame.
struct PaletteSources {
  std::vector<NamedPage> settings_pages;  // in the settings window's order
  std::vector<NamedView> views;           // in view order
  std::vector<NamedTour> tours;           // the tour catalogue, in its order
  std::vector<NamedTheme> themes;         // the theme registry, in its order
  std::span<const stdfs::path> recents;
  std::span<const extensions::InstalledExtension> extensions;  // in load order
  std::span<const std::string> disabled_extensions;
};

// The fixed commands: the 20 rows every build lists first.
inline constexpr std::size_t kFixedPaletteEntries = 20;

std::vector<PaletteEntry> build_palette_entries(const PaletteSources& sources);

}  // namespace vessarin::command_palette
