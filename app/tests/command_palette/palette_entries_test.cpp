// The palette's command list: the fixed rows, pages and views in their
// order with their categories, then tours, themes, recent projects and the
// commands of enabled extensions only.
#include "command_palette/palette_entries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vessarin::command_palette {
namespace {

using app::SettingsCategory;
using app::SidebarView;

PaletteSources base_sources() {
  PaletteSources s;
  s.offers = PaletteOffers::all();
  s.settings_pages = {{SettingsCategory::General, "General"},
                      {SettingsCategory::AccountCloud, "Account & Cloud"},
                      {SettingsCategory::Phone, "Phone"},
                      {SettingsCategory::AgentsMissions, "Agents & Missions"},
                      {SettingsCategory::Safety, "Safety"},
                      {SettingsCategory::Editor, "Editor"},
                      {SettingsCategory::DataBackup, "Data & Backup"},
                      {SettingsCategory::Help, "Help"},
                      {SettingsCategory::About, "About"}};
  const char* views[] = {"Explorer", "Search", "Source Control", "Memory", "Artifacts",
                         "Skills",   "Agents", "Missions",       "Extensions"};
  for (int i = 0; i < 9; ++i) s.views.push_back({static_cast<SidebarView>(i), views[i]});
  return s;
}

std::vector<std::string> labels(const std::vector<PaletteEntry>& entries) {
  std::vector<std::string> out;
  for (const PaletteEntry& e : entries) out.push_back(e.category + " | " + e.label);
  return out;
}

extensions::InstalledExtension extension(std::string id, std::vector<std::pair<std::string, std::string>> commands) {
  extensions::InstalledExtension ext;
  ext.manifest.id = std::move(id);
  for (auto& [title, category] : commands) ext.manifest.commands.push_back({title, category, {}});
  return ext;
}

TEST(PaletteEntries, TheBareListHolds38EntriesInOrder) {
  const std::vector<std::string> expected = {
      "File | Projects: Home",
      "File | Open Folder\u2026",
      "File | Clone Repository\u2026",
      "File | Open Past Conversation\u2026",
      "Preferences | Open Settings",
      "Account | Open Account Manager\u2026",
      "Phone | Connect a Phone\u2026",
      "Preferences | Open Themes Folder",
      "Agent | New Season",
      "Agent | Agent: Toggle Panel",
      "Agent | Agent: Open Run Log",
      "Agent | Agent: Generate AGENTS.md",
      "Memory | Memory: Initialize Project",
      "View | Terminal: Toggle Console",
      "Learning | Learning: Open Center",
      "File | Reveal Workspace in File Manager",
      "Application | Check for Updates\u2026",
      "Application | Copy Diagnostics",
      "Application | Export Data\u2026",
      "Application | Import Data\u2026",
      "Preferences | Settings: General",
      "Preferences | Settings: Account & Cloud",
      "Preferences | Settings: Phone",
      "Preferences | Settings: Agents & Missions",
      "Preferences | Settings: Safety",
      "Preferences | Settings: Editor",
      "Preferences | Settings: Data & Backup",
      "Preferences | Settings: Help",
      "Preferences | Settings: About",
      "View | View: Explorer",
      "View | View: Search",
      "View | View: Source Control",
      "View | View: Memory",
      "View | View: Artifacts",
      "View | View: Skills",
      "View | View: Agents",
      "View | View: Missions",
      "View | View: Extensions",
  };
  const auto entries = build_palette_entries(base_sources());
  EXPECT_EQ(labels(entries), expected);
  EXPECT_EQ(entries[13].shortcut, std::optional<std::string>("Ctrl+`"));
  const auto* safety = std::get_if<act::SettingsPage>(&entries[24].action);
  ASSERT_NE(safety, nullptr);
  EXPECT_EQ(safety->page, SettingsCategory::Safety);
  const auto* search = std::get_if<act::ShowView>(&entries[30].action);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->view, SidebarView::Search);
}

// A row whose subsystem the window does not hold is not listed; the others
// keep their order.
TEST(PaletteEntries, RowsOfSubsystemsNotOfferedAreLeftOut) {
  PaletteSources s = base_sources();
  const std::vector<std::string> full = labels(build_palette_entries(s));
  s.offers = PaletteOffers{};
  const std::vector<std::string> bare = labels(build_palette_entries(s));
  const std::vector<std::string> left_out = {
      "File | Clone Repository\u2026",        "Phone | Connect a Phone\u2026",
      "Agent | New Season",                    "Agent | Agent: Generate AGENTS.md",
      "Memory | Memory: Initialize Project",   "Learning | Learning: Open Center",
      "Application | Check for Updates\u2026", "Application | Export Data\u2026",
      "Application | Import Data\u2026"};
  std::vector<std::string> expected;
  for (const std::string& label : full) {
    if (std::find(left_out.begin(), left_out.end(), label) == left_out.end()) expected.push_back(label);
  }
  EXPECT_EQ(bare, expected);
  EXPECT_EQ(bare.size(), 38u - left_out.size());
  // One flag brings back its own row only, in its place.
  s.offers.clone_repository = true;
  const std::vector<std::string> with_clone = labels(build_palette_entries(s));
  ASSERT_EQ(with_clone.size(), bare.size() + 1);
  EXPECT_EQ(with_clone[2], "File | Clone Repository\u2026");
}

TEST(PaletteEntries, ToursThemesRecentsAndEnabledExtensionsFollowInOrder) {
  PaletteSources s = base_sources();
  s.tours = {{"connect-model", "Connect a model"},
             {"find-your-way", "Find your way around"},
             {"memory-basics", "Meet the project brain"}};
  s.themes = {{"hacker", "Hacker"}, {"win95", "Windows 95"}};
  const std::vector<stdfs::path> recents = {"/work/shop", "/work/old/"};
  s.recents = recents;
  const std::vector<extensions::InstalledExtension> exts = {
      extension("acme.tools", {{"Lint All", "Acme"}, {"Format", ""}}),
      extension("acme.off", {{"Hidden", "Off"}}),
      extension("ACME.TOOLS2", {{"Deploy", ""}}),
  };
  s.extensions = exts;
  const std::vector<std::string> disabled = {"acme.off", "acme.tools2"};  // case matters
  s.disabled_extensions = disabled;
  const auto entries = build_palette_entries(s);
  ASSERT_EQ(entries.size(), 38u + 3 + 2 + 2 + 3);
  const std::vector<std::string> all = labels(entries);
  const std::vector<std::string> tail(all.begin() + 38, all.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "Learning | Tour: Connect a model", "Learning | Tour: Find your way around",
                      "Learning | Tour: Meet the project brain", "Preferences | Theme: Hacker",
                      "Preferences | Theme: Windows 95", "File | Open Recent: shop", "File | Open Recent: old",
                      "Acme | Lint All", "Extension | Format", "Extension | Deploy"}));
  const auto* cmd = std::get_if<act::ExtensionCommand>(&entries[45].action);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->extension_id, "acme.tools");
  EXPECT_EQ(cmd->category, "Acme");
  const auto* recent = std::get_if<act::OpenRecent>(&entries[43].action);
  ASSERT_NE(recent, nullptr);
  EXPECT_EQ(recent->path, stdfs::path("/work/shop"));
}

}  // namespace
}  // namespace vessarin::command_palette
