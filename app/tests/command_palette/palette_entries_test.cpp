// The palette's command list: the fixed rows, pages and views in their
// order with their categories, then the features' commands, tours, themes, recent
// projects and the commands of enabled extensions only.
#include "command_palette/palette_entries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vessarin::command_palette {
namespace {

using app::SettingsCategory;
using app::SidebarView;

// Shared input of the three tests: each offer on, nine settings pages and nine views. With the 16
// fixed rows this gives the 34 entries the tests count from, so a page or view added here shifts
// the row numbers they use.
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
  // The loop index is cast straight to SidebarView, so the names above must stand in the order of
  // the enum's values 0 to 8. A name out of step would still give the right labels but the wrong
  // command; of the views, the first test checks that only for Search, at index 1.
  for (int i = 0; i < 9; ++i) s.views.push_back({static_cast<SidebarView>(i), views[i]});
  return s;
}

// Joins category and label into one string, so a single vector comparison covers the text, the
// category and the order of the rows, and a failure prints them readably.
std::vector<std::string> labels(const std::vector<PaletteEntry>& entries) {
  std::vector<std::string> out;
  for (const PaletteEntry& e : entries) out.push_back(e.category + " | " + e.label);
  return out;
}

// Builds an extension with just an id and commands. Each pair is title first, category second, and
// an empty category is allowed. Whether the extension counts as enabled is not set here: that
// comes from disabled_extensions in the sources.
extensions::InstalledExtension extension(std::string id, std::vector<std::pair<std::string, std::string>> commands) {
  extensions::InstalledExtension ext;
  ext.manifest.id = std::move(id);
  for (auto& [title, category] : commands) ext.manifest.commands.push_back({title, category, {}});
  return ext;
}

// The count is 16 fixed rows, then 9 settings pages, then 9 views: pages fill rows 16 to 24 and
// views rows 25 to 33.
TEST(PaletteEntries, TheBareListHolds34EntriesInOrder) {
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
      "View | Terminal: Toggle Console",
      "Application | Check for Updates\u2026",
      "File | Reveal Workspace in File Manager",
      "Application | Copy Diagnostics",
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
  // Row 12 is the console toggle; its shortcut is optional text, so the comparison also fails when
  // the row has none.
  EXPECT_EQ(entries[12].shortcut, std::optional<std::string>("Ctrl+`"));
  // Each row holds the window command that carries it out.
  namespace cmd = app::cmd;
  // Checks the 16 fixed rows in full and one row of each generated group. Row 20 is 16 + 4, the
  // fifth page, Safety; row 26 is 16 + 9 + 1, the second view, Search.
  const std::vector<std::pair<std::size_t, app::AppCommand>> commands = {
      {0, cmd::ShowProjectsHome{}},
      {1, cmd::PickWorkspace{}},
      {2, cmd::OpenDialog{std::string(app::kCloneDialog)}},
      {3, cmd::OpenPastConversations{}},
      {4, cmd::OpenDialog{std::string(app::kSettingsWindow)}},
      {5, cmd::OpenAccountManager{}},
      {6, cmd::OpenDialog{std::string(app::kConnectPhoneDialog)}},
      {7, cmd::OpenThemesFolder{}},
      {8, cmd::StartNewSeason{}},
      {9, cmd::ToggleAgentPanel{}},
      {10, cmd::OpenRunLog{}},
      {11, cmd::GenerateAgentsMd{}},
      {12, cmd::ToggleConsole{}},
      {13, cmd::CheckForUpdates{}},
      {14, cmd::RevealWorkspace{}},
      {15, cmd::CopyDiagnostics{}},
      {20, cmd::OpenSettingsPage{SettingsCategory::Safety}},
      {26, cmd::ShowSideBarView{SidebarView::Search}},
  };
  for (const auto& [row, command] : commands) {
    EXPECT_EQ(entries[row].action, command) << entries[row].label;
  }
}

// A row whose subsystem the window does not hold is not listed; the others
// keep their order.
TEST(PaletteEntries, RowsOfSubsystemsNotOfferedAreLeftOut) {
  PaletteSources s = base_sources();
  // Taken while each offer is still on, as the expected short list is derived from it by removing
  // labels. That way the order of the remaining rows is checked without writing them out again.
  const std::vector<std::string> full = labels(build_palette_entries(s));
  s.offers = PaletteOffers{};
  const std::vector<std::string> bare = labels(build_palette_entries(s));
  const std::vector<std::string> left_out = {"File | Clone Repository\u2026", "Phone | Connect a Phone\u2026",
                                             "Agent | New Season",
                                             "Application | Check for Updates\u2026",
                                             "Agent | Agent: Generate AGENTS.md"};
  std::vector<std::string> expected;
  for (const std::string& label : full) {
    if (std::find(left_out.begin(), left_out.end(), label) == left_out.end()) expected.push_back(label);
  }
  EXPECT_EQ(bare, expected);
  // Here 34 - 5 = 29. This also catches a label in left_out that matches no row: it would remove
  // nothing from the expected list, and the comparison above could still pass.
  EXPECT_EQ(bare.size(), 34u - left_out.size());
  // One flag brings back its own row only, in its place.
  s.offers.clone_repository = true;
  const std::vector<std::string> with_clone = labels(build_palette_entries(s));
  // Stops the test when the size is off, before the row is read by its index.
  ASSERT_EQ(with_clone.size(), bare.size() + 1);
  // Index 2 is the row's place in the full list as well, after Projects: Home and Open Folder, so
  // the row returns to its old place and is not appended.
  EXPECT_EQ(with_clone[2], "File | Clone Repository\u2026");
}

// Fills each optional source at once to fix the order of the groups. Two feature commands at rows
// 16 and 17 push the pages to 18 to 26 and the views to 27 to 35; then come the tour at 36, themes
// at 37 and 38, recent projects at 39 and 40, and extension commands from 41 to 43.
TEST(PaletteEntries, FeatureCommandsThemesRecentsAndEnabledExtensionsFollowInOrder) {
  PaletteSources s = base_sources();
  s.commands = {{"Clean up memory", "Memory", app::cmd::StartMemoryTidy{}},
                {"Report & feedback", "Application", app::cmd::OpenDialog{"feedback"}}};
  s.themes = {{"hacker", "Hacker"}, {"win95", "Windows 95"}};
  s.tours = {{"find-your-way", "Find your way around"}};
  // The second path ends in a slash, for which std::filesystem's filename() is empty. The expected
  // label "Open Recent: old" makes sure such a folder still gets its name.
  const std::vector<stdfs::path> recents = {"/work/shop", "/work/old/"};
  s.recents = recents;
  const std::vector<extensions::InstalledExtension> exts = {
      extension("acme.tools", {{"Lint All", "Acme"}, {"Format", ""}}),
      extension("acme.off", {{"Hidden", "Off"}}),
      extension("ACME.TOOLS2", {{"Deploy", ""}}),
  };
  s.extensions = exts;
  // acme.off matches exactly and loses its command. The lower-case acme.tools2 does not match
  // ACME.TOOLS2, so Deploy stays listed, which leaves three of the four extension commands.
  const std::vector<std::string> disabled = {"acme.off", "acme.tools2"};  // case matters
  s.disabled_extensions = disabled;
  const auto entries = build_palette_entries(s);
  // The terms follow the order of the groups: base rows, feature commands, tour, themes, recent
  // projects, extension commands, 44 in total. It is an assert because rows up to 42 are read by
  // index below.
  ASSERT_EQ(entries.size(), 34u + 2 + 1 + 2 + 2 + 3);
  const std::vector<std::string> all = labels(entries);
  // The features' commands follow the fixed rows, before the settings pages.
  EXPECT_EQ(all[16], "Memory | Clean up memory");
  EXPECT_EQ(all[17], "Application | Report & feedback");
  EXPECT_EQ(entries[16].action, app::AppCommand(app::cmd::StartMemoryTidy{}));
  // The tours come before the themes.
  EXPECT_EQ(all[36], "Learning | Tour: Find your way around");
  EXPECT_EQ(entries[36].action, app::AppCommand(app::cmd::StartTour{"find-your-way"}));
  const std::vector<std::string> tail(all.begin() + 37, all.end());
  // Comparing everything from row 37 to the end also proves that Hidden appears nowhere in the
  // tail. Format and Deploy were given an empty category and are listed under "Extension" instead.
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "Preferences | Theme: Hacker",
                      "Preferences | Theme: Windows 95", "File | Open Recent: shop", "File | Open Recent: old",
                      "Acme | Lint All", "Extension | Format", "Extension | Deploy"}));
  // The command carries the theme's id, not the title shown in the row.
  EXPECT_EQ(entries[37].action, app::AppCommand(app::cmd::ApplyTheme{"hacker"}));
  // The row shows just the folder's name, while the command keeps the full path, so two projects
  // with equal folder names would still open the right one.
  EXPECT_EQ(entries[39].action, app::AppCommand(app::cmd::OpenWorkspace{"/work/shop"}));
  // An extension's command names the extension and its place in its list.
  EXPECT_EQ(entries[41].action, app::AppCommand(app::cmd::RunExtensionCommand{"acme.tools", 0, "Lint All"}));
  // The number is the command's position within its own extension, counted from 0, and not the
  // palette row: row 42 holds index 1 of acme.tools.
  EXPECT_EQ(entries[42].action, app::AppCommand(app::cmd::RunExtensionCommand{"acme.tools", 1, "Format"}));
}

}  // namespace
}  // namespace vessarin::command_palette
