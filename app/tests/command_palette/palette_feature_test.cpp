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
#include "support/fake_window_facts.hpp"

namespace vessarin::command_palette {
namespace {

using app::testing::HeadlessUi;
using app::testing::vessarin_fonts;
namespace cmd = app::cmd;

// A window with small fixed answers, so that a row in the list can be traced to one source. It
// also counts the file snapshots asked of it.
class FakeWindow final : public PaletteWindow {
 public:
  std::vector<NamedPage> settings_categories() const override {
    // Offers Safety as well, although install() registers a page for General alone. The difference
    // lets a test see that a category without a page is not listed.
    return {{app::SettingsCategory::General, "General"}, {app::SettingsCategory::Safety, "Safety"}};
  }
  std::vector<NamedView> views() const override { return {{app::SidebarView::Search, "Search"}}; }
  std::vector<NamedTheme> themes() const override { return {{"win95", "Windows 95"}}; }
  std::span<const extensions::InstalledExtension> extensions() const override { return {}; }
  // Returns one file at a fixed revision and counts the call; the counter is mutable because the
  // interface makes this method const.
  FileSnapshot file_snapshot() const override {
    ++snapshots;
    FileSnapshot snap;
    snap.entries.push_back({"src/main.rs", stdfs::path("/proj/src/main.rs")});
    snap.revision = 3;
    return snap;
  }
  mutable int snapshots = 0;
};

class PaletteFeatureTest : public ::testing::Test {
 protected:
  // Registers the commands, the page and, on request, a season handler, then lets the feature add
  // its own parts to the same registry and handlers. Each test calls it once, before running
  // frames or handlers.
  void install(bool with_season) {
    places_.add(app::PaletteCommand{"memory-tidy", "Clean up memory", 0, cmd::StartMemoryTidy{}, {}, "Memory"});
    // The last argument is the condition for listing the row, here never met. The command above
    // passes an empty condition and is listed.
    places_.add(app::PaletteCommand{"hidden", "Hidden", 0, cmd::PickWorkspace{}, [] { return false; }});
    places_.add(app::SettingsPageEntry{app::SettingsCategory::General, [](ui::Context&) {}});
    // The handler does nothing: it is the presence of a handler that makes New Season appear.
    if (with_season) handlers_.on<cmd::StartNewSeason>([](const cmd::StartNewSeason&) {});
    app::FeatureSetup setup{places_, handlers_};
    feature_.install(setup);
  }
  // Builds the list afresh on each call and compares the exact label, leaving the category out.
  bool listed(const std::string& label) const {
    const std::vector<PaletteEntry> entries = feature_.palette_entries();
    return std::any_of(entries.begin(), entries.end(), [&](const PaletteEntry& e) { return e.label == label; });
  }
  // One frame as the window runs it: the shortcut readers, then the overlays.
  void frame() {
    ui_.frame([&](ui::Context& ctx) {
      // Readers run before overlays in one frame, so a shortcut that opens the palette takes
      // effect before the drawing of that same frame.
      for (const app::ShortcutReader& reader : places_.shortcut_readers()) reader.read(ctx);
      for (const app::FrameStepEntry& overlay : places_.top_overlays()) overlay.draw(ctx);
    });
  }

  HeadlessUi ui_{1280, 800, vessarin_fonts()};
  app::CommandList commands_;
  settings::Settings settings_;
  app::testing::FakeWindowFacts facts_{settings_, stdfs::path("/proj")};
  std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>();
  app::Registry places_;
  app::CommandHandlers handlers_;
  // Declared last because it is built from the members above: members are constructed in the order
  // of declaration and destroyed in reverse, so the feature goes first. The test shares window_
  // with it to read the snapshot counter.
  PaletteFeature feature_{ui_.ctx(), commands_, facts_, window_};
};

TEST_F(PaletteFeatureTest, ListsWhatTheWindowHasAndNothingElse) {
  // Set after facts_ was built from settings_; the row expected below shows that the change still
  // reaches the list.
  settings_.recents = {stdfs::path("/work/other")};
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

TEST_F(PaletteFeatureTest, APickedRowPushesItsCommandAsItStands) {
  install(false);
  const std::vector<app::AppCommand> picks = {
      cmd::PickWorkspace{},
      cmd::OpenFile{"/proj/a.txt", std::nullopt, std::nullopt, std::nullopt},
      cmd::RunExtensionCommand{"proj", 2, "Show Search"},
  };
  for (const app::AppCommand& pick : picks) {
    feature_.run_palette_action(pick);
    // Empties the command list as well, so each round sees just the command of its own pick.
    // Exactly one is expected, equal to the pick in every field.
    const std::vector<app::AppCommand> pushed = commands_.take_all();
    ASSERT_EQ(pushed.size(), 1u) << app::command_name(pick);
    EXPECT_EQ(pushed[0], pick) << app::command_name(pick);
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
  // The frame before opened the palette; the hint is looked for after a second one, since an area
  // that fits its content is first measured unseen.
  frame();
  EXPECT_TRUE(app::testing::has_text(ui_.texts(), "Go to Git-tracked file\u2026"));
  // Still one: drawing an open palette does not ask the window for its files again.
  EXPECT_EQ(window_->snapshots, 1);
  // Pressed while file mode is open, this switches to the command list instead of closing the
  // palette.
  ui_.key(ui::Key::P, ui::Mods::ctrl_shift());
  frame();
  EXPECT_TRUE(palette.open());
  EXPECT_FALSE(palette.file_mode());
  // A pick from the list is pushed, not carried out here.
  ui_.key(ui::Key::Enter);
  // With no query typed, Enter takes the selected row; in this one frame the palette closes and
  // the command is queued.
  frame();
  EXPECT_FALSE(palette.open());
  EXPECT_EQ(commands_.size(), 1u);
}

// One click on the pill arrives as two commands, press and then click. The second pair must leave
// the list closed, so the click may not open again what its press found open. No frame runs in
// between, so the result comes from the handlers alone.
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
