// The palette as a feature over a registry, handlers and a window of test
// doubles: what it lists (the registered commands, the pages and rows the
// window has), the window command each picked row pushes, its keys read at
// the shortcut point and drawn as an overlay, and the command pill.
#include "command_palette/palette_feature.hpp"

#include <gtest/gtest.h>

#include <deque>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/settings.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::command_palette {
namespace {

using app::testing::HeadlessUi;
using app::testing::vessarin_fonts;
namespace cmd = app::cmd;

class FakeWindow final : public PaletteWindow {
 public:
  std::vector<NamedPage> settings_categories() const override {
    return {{app::SettingsCategory::General, "General"}, {app::SettingsCategory::Safety, "Safety"}};
  }
  std::vector<NamedView> views() const override { return {{app::SidebarView::Search, "Search"}}; }
  std::vector<NamedTheme> themes() const override { return {{"win95", "Windows 95"}}; }
  std::span<const extensions::InstalledExtension> extensions() const override { return {}; }
  FileSnapshot file_snapshot() const override {
    ++snapshots;
    FileSnapshot snap;
    snap.entries.push_back({"src/main.rs", stdfs::path("/proj/src/main.rs")});
    snap.revision = 3;
    return snap;
  }
  mutable int snapshots = 0;
};

class FakeFacts final : public app::WindowFacts {
 public:
  const std::optional<stdfs::path>& workspace() const override { return workspace_; }
  std::optional<stdfs::path> active_file() const override { return std::nullopt; }
  app::CentreView centre_view() const override { return app::CentreView::Editor; }
  const settings::Settings& settings() const override { return settings_; }
  const std::deque<float>& frame_times() const override { return frame_times_; }
  float ui_build_ms() const override { return 0; }
  bool any_run_active() const override { return false; }
  std::optional<stdfs::path> workspace_ = stdfs::path("/proj");
  std::deque<float> frame_times_;
  settings::Settings settings_;
};

class PaletteFeatureTest : public ::testing::Test {
 protected:
  void install(bool with_season) {
    places_.add(app::PaletteCommand{"memory-tidy", "Clean up memory", 0, cmd::StartMemoryTidy{}, {}, "Memory"});
    places_.add(app::PaletteCommand{"hidden", "Hidden", 0, cmd::PickWorkspace{}, [] { return false; }});
    places_.add(app::SettingsPageEntry{app::SettingsCategory::General, [](ui::Context&) {}});
    if (with_season) handlers_.on<cmd::StartNewSeason>([](const cmd::StartNewSeason&) {});
    app::FeatureSetup setup{places_, handlers_};
    feature_.install(setup);
  }
  bool listed(const std::string& label) const {
    const std::vector<PaletteEntry> entries = feature_.palette_entries();
    return std::any_of(entries.begin(), entries.end(), [&](const PaletteEntry& e) { return e.label == label; });
  }
  // One frame as the window runs it: the shortcut readers, then the overlays.
  void frame() {
    ui_.frame([&](ui::Context& ctx) {
      for (const app::ShortcutReader& reader : places_.shortcut_readers()) reader.read(ctx);
      for (const app::FrameStepEntry& overlay : places_.top_overlays()) overlay.draw(ctx);
    });
  }

  HeadlessUi ui_{1280, 800, vessarin_fonts()};
  app::CommandList commands_;
  FakeFacts facts_;
  std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>();
  app::Registry places_;
  app::CommandHandlers handlers_;
  PaletteFeature feature_{ui_.ctx(), commands_, facts_, window_};
};

TEST_F(PaletteFeatureTest, ListsWhatTheWindowHasAndNothingElse) {
  facts_.settings_.recents = {stdfs::path("/work/other")};
  install(false);
  EXPECT_TRUE(listed("Clean up memory"));
  EXPECT_FALSE(listed("Hidden"));  // its condition does not hold
  EXPECT_TRUE(listed("Settings: General"));
  EXPECT_FALSE(listed("Settings: Safety"));  // no page registered
  EXPECT_FALSE(listed("Clone Repository\u2026"));  // no clone dialog
  EXPECT_FALSE(listed("New Season"));  // nobody handles it
  EXPECT_TRUE(listed("View: Search"));
  EXPECT_TRUE(listed("Theme: Windows 95"));
  EXPECT_TRUE(listed("Open Recent: other"));
}

TEST_F(PaletteFeatureTest, NewSeasonIsListedOnceTheWindowHandlesIt) {
  install(true);
  EXPECT_TRUE(listed("New Season"));
}

TEST_F(PaletteFeatureTest, EachPickedRowPushesTheCommandThatCarriesItOut) {
  install(false);
  struct Case {
    PaletteAction action;
    app::AppCommand pushed;
  };
  const std::vector<Case> cases = {
      {act::OpenFolder{}, cmd::PickWorkspace{}},
      {act::CloneRepository{}, cmd::OpenDialog{std::string(app::kCloneDialog)}},
      {act::OpenSettings{}, cmd::OpenDialog{std::string(app::kSettingsWindow)}},
      {act::SettingsPage{app::SettingsCategory::Safety}, cmd::OpenSettingsPage{app::SettingsCategory::Safety}},
      {act::OpenAccountManager{}, cmd::OpenAccountManager{}},
      {act::OpenThemesFolder{}, cmd::OpenThemesFolder{}},
      {act::NewSeason{}, cmd::StartNewSeason{}},
      {act::ToggleAgentPanel{}, cmd::ToggleAgentPanel{}},
      {act::OpenRunLog{}, cmd::OpenRunLog{}},
      {act::ToggleConsole{}, cmd::ToggleConsole{}},
      {act::ApplyTheme{"win95", "Windows 95"}, cmd::ApplyTheme{"win95"}},
      {act::ShowView{app::SidebarView::Search}, cmd::ShowSideBarView{app::SidebarView::Search}},
      {act::OpenRecent{"/work/other"}, cmd::OpenWorkspace{"/work/other"}},
      {act::OpenPastConversation{}, cmd::OpenPastConversations{}},
      {act::ProjectsHome{}, cmd::ShowProjectsHome{}},
      {act::OpenFile{"/proj/a.txt"}, cmd::OpenFile{"/proj/a.txt", std::nullopt, std::nullopt, std::nullopt}},
      {act::CopyDiagnostics{}, cmd::CopyDiagnostics{}},
      {act::RevealWorkspace{}, cmd::RevealWorkspace{}},
      {act::WindowCommand{cmd::StartMemoryTidy{}}, cmd::StartMemoryTidy{}},
      {act::ExtensionCommand{"Show Search", "Proj", {}, "proj", 2}, cmd::RunExtensionCommand{"proj", 2, "Show Search"}},
  };
  ASSERT_EQ(cases.size(), std::variant_size_v<PaletteAction>);  // every kind of row
  for (const Case& c : cases) {
    feature_.run_palette_action(c.action);
    const std::vector<app::AppCommand> pushed = commands_.take_all();
    ASSERT_EQ(pushed.size(), 1u) << app::command_name(c.pushed);
    EXPECT_EQ(pushed[0], c.pushed) << app::command_name(c.pushed);
  }
}

TEST_F(PaletteFeatureTest, ItsKeysAreReadAtTheShortcutPointAndItDrawsAsAnOverlay) {
  install(false);
  ui_.key(ui::Key::P, ui::Mods::ctrl_only());
  frame();
  const CommandPalette& palette = feature_.command_palette();
  ASSERT_TRUE(palette.open());
  EXPECT_TRUE(palette.file_mode());
  EXPECT_EQ(window_->snapshots, 1);  // taken once, when file mode opened
  ASSERT_EQ(palette.snapshot().entries.size(), 1u);
  frame();
  EXPECT_TRUE(app::testing::has_text(ui_.texts(), "Go to Git-tracked file\u2026"));
  EXPECT_EQ(window_->snapshots, 1);
  ui_.key(ui::Key::P, ui::Mods::ctrl_shift());
  frame();
  EXPECT_TRUE(palette.open());
  EXPECT_FALSE(palette.file_mode());
  // A pick from the list is pushed, not carried out here.
  ui_.key(ui::Key::Enter);
  frame();
  EXPECT_FALSE(palette.open());
  EXPECT_EQ(commands_.size(), 1u);
}

TEST_F(PaletteFeatureTest, ThePillOpensTheCommandListAndItsPressOnTheOpenListClosesIt) {
  install(false);
  const CommandPalette& palette = feature_.command_palette();
  ASSERT_TRUE(handlers_.run(cmd::PressCommandPill{}));
  ASSERT_TRUE(handlers_.run(cmd::ClickCommandPill{}));
  EXPECT_TRUE(palette.open());
  EXPECT_FALSE(palette.file_mode());
  ASSERT_TRUE(handlers_.run(cmd::PressCommandPill{}));
  ASSERT_TRUE(handlers_.run(cmd::ClickCommandPill{}));
  EXPECT_FALSE(palette.open());
}

}  // namespace
}  // namespace vessarin::command_palette
