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

// The fixed rows whose subsystem a build may not hold yet. A row is listed
// only when its flag is on: the palette offers what this window can do, and
// each subsystem turns its row on when it joins the window.
struct PaletteOffers {
  bool clone_repository = false;
  bool connect_phone = false;
  bool new_season = false;
  bool generate_agents_md = false;
  bool initialize_memory = false;
  bool learning_center = false;
  bool check_for_updates = false;
  bool export_data = false;
  bool import_data = false;

  // Every row on: the whole list, in its order.
  static PaletteOffers all() { return {true, true, true, true, true, true, true, true, true}; }
};

// What the list is made from; the window fills it each frame.
struct PaletteSources {
  PaletteOffers offers;
  std::vector<NamedPage> settings_pages;  // in the settings window's order
  std::vector<NamedView> views;           // in view order
  std::vector<NamedTour> tours;           // the tour catalogue, in its order
  std::vector<NamedTheme> themes;         // the theme registry, in its order
  std::span<const stdfs::path> recents;
  std::span<const extensions::InstalledExtension> extensions;  // in load order
  std::span<const std::string> disabled_extensions;
};

// The fixed commands: the 20 rows listed first when every subsystem is there.
inline constexpr std::size_t kFixedPaletteEntries = 20;

std::vector<PaletteEntry> build_palette_entries(const PaletteSources& sources);

}  // namespace vessarin::command_palette
