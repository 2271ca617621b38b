// The palette lists the commands of the extensions the App loaded, under
// their category ("Extension" without one), leaves out a disabled
// extension's, and runs a picked one through the extension host, as the
// extension lists it when the command is carried out.
#include <gtest/gtest.h>

#include <algorithm>

#include "command_palette/palette_feature.hpp"
#include "main/extension_host_fixture.hpp"
#include "support/settings_change.hpp"

namespace vessarin::app::testing {
namespace {

void write_command_extension(const stdfs::path& project) {
  vessarin::testing::write_text(project / ".vessarin" / "extensions" / "proj" / "extension.json",
                                R"({"id":"proj","name":"Proj","commands":[)"
                                R"({"title":"Show Search","category":"Proj","action":{"type":"show-panel","panel":"search"}},)"
                                R"({"title":"Plain","action":{"type":"show-panel","panel":"files"}}]})");
}

const command_palette::PaletteEntry* find_entry(const std::vector<command_palette::PaletteEntry>& entries,
                                                const std::string& label) {
  const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.label == label; });
  return it == entries.end() ? nullptr : &*it;
}

TEST(PaletteExtensions, EnabledExtensionCommandsAreListedAndRun) {
  ExtensionHostApp h(write_command_extension);
  ASSERT_TRUE(h.app);
  command_palette::PaletteFeature& palette = h.app->feature<command_palette::PaletteFeature>();
  const auto entries = palette.palette_entries();
  const auto* show = find_entry(entries, "Show Search");
  const auto* plain = find_entry(entries, "Plain");
  ASSERT_NE(show, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(show->category, "Proj");
  EXPECT_EQ(plain->category, "Extension");
  EXPECT_EQ(&entries.back(), plain);  // the extensions' commands come last
  h.app->shell().sidebar_view = SidebarView::Files;
  palette.run_palette_action(show->action);
  h.app->run_commands();
  EXPECT_EQ(h.app->shell().sidebar_view, SidebarView::Search);
  // A command the extension no longer lists as it was asked for runs nothing.
  h.app->shell().sidebar_view = SidebarView::Files;
  h.app->commands().push(cmd::RunExtensionCommand{"proj", 0, "Renamed"});
  h.app->commands().push(cmd::RunExtensionCommand{"proj", 7, "Show Search"});
  h.app->commands().push(cmd::RunExtensionCommand{"gone", 0, "Show Search"});
  h.app->run_commands();
  EXPECT_EQ(h.app->shell().sidebar_view, SidebarView::Files);

  change_settings(*h.app, [](settings::Settings& s) { s.disabled_extensions = {"proj"}; });
  const auto without = palette.palette_entries();
  EXPECT_EQ(find_entry(without, "Show Search"), nullptr);
  EXPECT_EQ(without.size(), entries.size() - 2);
  // Nor does a disabled extension's.
  h.app->commands().push(cmd::RunExtensionCommand{"proj", 0, "Show Search"});
  h.app->run_commands();
  EXPECT_EQ(h.app->shell().sidebar_view, SidebarView::Files);
}

}  // namespace
}  // namespace vessarin::app::testing
