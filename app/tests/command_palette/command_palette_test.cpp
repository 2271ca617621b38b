// The palette widget in headless frames: the command filter, the keys it
// takes (selection wrapping, nothing chosen without rows, Escape), a click
// and a press outside, file mode's status lines, sections and rank cache, and
// queries of odd bytes and sizes.
#include "command_palette/command_palette.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_palette/palette_entries.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::command_palette {
namespace {

using app::testing::has_text;
using app::testing::HeadlessUi;
using app::testing::vessarin_fonts;

const git::PathsEqual kSamePath = [](const stdfs::path& a, const stdfs::path& b) { return a == b; };

std::vector<PaletteEntry> sample_entries() {
  PaletteSources s;
  s.settings_pages = {{app::SettingsCategory::General, "General"}, {app::SettingsCategory::Safety, "Safety"}};
  s.views = {{app::SidebarView::Files, "Explorer"}, {app::SidebarView::Search, "Search"}};
  s.themes = {{"win95", "Windows 95"}};
  return build_palette_entries(s);
}

FileSnapshot snapshot_of(const std::vector<std::string>& rels, std::vector<stdfs::path> recents = {}) {
  FileSnapshot snap;
  for (const std::string& r : rels) snap.entries.push_back({r, stdfs::path("/repo") / r});
  snap.revision = 7;
  snap.recent_files = std::move(recents);
  return snap;
}

class PaletteFrames : public ::testing::Test {
 protected:
  PaletteFrames() : ui_(1280, 800, vessarin_fonts()) {}
  // One frame as the window runs it: the keys first, the palette last.
  std::optional<PaletteAction> frame() {
    std::optional<PaletteAction> picked;
    ui_.frame([&](ui::Context& ctx) {
      palette_.take_keys(ctx);
      picked = palette_.show(ctx, entries_);
    });
    return picked;
  }
  // A press, and a frame with the key up again.
  std::optional<PaletteAction> press(ui::Key key) {
    ui_.key(key);
    const auto picked = frame();
    (void)frame();
    return picked;
  }
  // Opened, and the frames the field takes to get the keyboard focus.
  void open_commands() {
    palette_.open_commands();
    (void)frame();
    (void)frame();
  }
  void type(const std::string& text) {
    ui_.text(text);
    (void)frame();
  }

  HeadlessUi ui_;
  CommandPalette palette_;
  std::vector<PaletteEntry> entries_ = sample_entries();
};

TEST(PaletteRules, WidthLeftAndSelection) {
  EXPECT_FLOAT_EQ(palette_width(1920), 560);
  EXPECT_FLOAT_EQ(palette_left(1920), 680);
  EXPECT_FLOAT_EQ(palette_width(500), 460);
  EXPECT_FLOAT_EQ(palette_left(500), 20);
  EXPECT_FLOAT_EQ(palette_left(1001), std::round(220.5f * 32) / 32);
  struct Case {
    std::size_t selected, count;
    PaletteKeys keys;
    std::size_t after;
  };
  const std::vector<Case> cases = {
      {0, 0, {1, 0, 0, 0}, 0},  // no rows: stays at 0
      {0, 3, {1, 0, 0, 0}, 1},
      {2, 3, {3, 0, 0, 0}, 0},  // any number of presses moves one; wraps
      {0, 3, {0, 1, 0, 0}, 2},  // wraps upwards
      {1, 3, {1, 1, 0, 0}, 1},  // down then up
      {9, 3, {0, 0, 0, 0}, 2},  // kept below the count
  };
  for (const Case& c : cases) EXPECT_EQ(select_after_keys(c.selected, c.count, c.keys), c.after) << c.selected;
  EXPECT_TRUE(command_row_visible("Preferences", "Open Settings", "PREFER"));
  EXPECT_TRUE(command_row_visible("View", "View: Search", "w v"));  // across category and label
  EXPECT_FALSE(command_row_visible("View", "View: Search", "explorer"));
}

TEST_F(PaletteFrames, PreferShowsThePreferencesRowsAndEnterPicksTheSelectedOne) {
  open_commands();
  EXPECT_TRUE(has_text(ui_.texts(), kCommandHint));
  type("prefer");
  std::vector<std::string> shown;
  for (const PaletteRow& r : palette_.rows()) {
    EXPECT_EQ(r.category, "Preferences") << r.label;
    shown.push_back(r.label);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"Open Settings", "Open Themes Folder", "Settings: General",
                                             "Settings: Safety", "Theme: Windows 95"}));
  EXPECT_FALSE(press(ui::Key::Down));
  EXPECT_FALSE(press(ui::Key::Down));
  EXPECT_EQ(palette_.selected(), 2u);
  const auto picked = press(ui::Key::Enter);
  ASSERT_TRUE(picked);
  const auto* page = std::get_if<app::cmd::OpenSettingsPage>(&*picked);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->page, app::SettingsCategory::General);
  EXPECT_FALSE(palette_.open());
}

TEST_F(PaletteFrames, WithNoRowsArrowsAndEnterChooseNothingAndEscapeCloses) {
  open_commands();
  type("no such command");
  EXPECT_TRUE(palette_.rows().empty());
  EXPECT_FALSE(press(ui::Key::Down));
  EXPECT_EQ(palette_.selected(), 0u);
  EXPECT_FALSE(press(ui::Key::Enter));
  EXPECT_TRUE(palette_.open());
  EXPECT_FALSE(press(ui::Key::Escape));
  EXPECT_FALSE(palette_.open());
  // Closed, it draws nothing and takes no keys.
  EXPECT_FALSE(press(ui::Key::Enter));
  EXPECT_FALSE(has_text(ui_.texts(), kCommandHint));
}

TEST_F(PaletteFrames, AClickPicksARowAndAPressOutsideCloses) {
  open_commands();
  // The second row lies one row below the first; the list starts under the field.
  const float x = palette_left(1280) + 100;
  float first_row_y = -1;
  for (float y = kPaletteTop; y < kPaletteTop + 120 && first_row_y < 0; y += 2) {
    ui_.move(x, y);
    (void)frame();
    if (ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand) first_row_y = y;
  }
  ASSERT_GT(first_row_y, 0) << "no row under the pointer";
  std::optional<PaletteAction> picked;
  ui_.move(x, first_row_y + kPaletteRowHeight + 4);
  (void)frame();
  ui_.press();
  picked = picked ? picked : frame();
  ui_.release();
  picked = picked ? picked : frame();
  ASSERT_TRUE(picked);
  EXPECT_TRUE(std::holds_alternative<app::cmd::PickWorkspace>(*picked));
  EXPECT_FALSE(palette_.open());

  palette_.open_commands();
  (void)frame();
  ui_.move(20, 700);
  (void)frame();
  ui_.press();
  EXPECT_FALSE(frame());
  ui_.release();
  (void)frame();
  EXPECT_FALSE(palette_.open());
}

TEST_F(PaletteFrames, FileModeShowsItsStatusLines) {
  struct Case {
    FileSnapshot snap;
    std::string line;
  };
  FileSnapshot indexing;
  indexing.indexing = true;
  FileSnapshot failed;
  failed.error = "workspace is not a Git repository";
  std::vector<Case> cases;
  cases.push_back({indexing, "Indexing Git-tracked files\u2026"});
  cases.push_back({failed, "No Git file index: workspace is not a Git repository"});
  cases.push_back({FileSnapshot{}, "No Git-tracked files found."});
  for (Case& c : cases) {
    c.snap.recent_files = {"/repo/a.txt"};  // matched against nothing: no rows
    palette_.open_files(c.snap, kSamePath);
    (void)frame();  // an area that fits its content measures itself unseen first
    (void)frame();
    EXPECT_TRUE(has_text(ui_.texts(), c.line)) << c.line;
    EXPECT_TRUE(has_text(ui_.texts(), kFileHint));
    EXPECT_TRUE(palette_.rows().empty());
  }
  palette_.open_files(snapshot_of({"a.txt"}), kSamePath);
  (void)frame();
  EXPECT_FALSE(has_text(ui_.texts(), "No Git"));
}

TEST_F(PaletteFrames, FileRowsCarrySectionsAndRankOnlyWhenTheKeyChanges) {
  palette_.open_files(snapshot_of({"src/main.rs", "README.md", "docs/guide.md"}, {"/repo/docs/guide.md"}), kSamePath);
  (void)frame();
  (void)frame();
  ASSERT_EQ(palette_.rows().size(), 3u);
  EXPECT_EQ(palette_.rows()[0].label, "guide.md");
  EXPECT_EQ(palette_.rows()[0].detail, "docs");
  EXPECT_EQ(palette_.rows()[0].section, kRecentSection);
  EXPECT_EQ(palette_.rows()[1].section, kResultsSection);
  EXPECT_TRUE(has_text(ui_.texts(), kRecentSection));
  EXPECT_TRUE(has_text(ui_.texts(), kResultsSection));
  const std::uint64_t runs = palette_.rank_runs();
  (void)frame();
  (void)frame();
  EXPECT_EQ(palette_.rank_runs(), runs);
  type("main");
  EXPECT_EQ(palette_.rank_runs(), runs + 1);
  ASSERT_EQ(palette_.rows().size(), 1u);
  const auto picked = press(ui::Key::Enter);
  ASSERT_TRUE(picked);
  const auto* open = std::get_if<app::cmd::OpenFile>(&*picked);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->path, stdfs::path("/repo/src/main.rs"));
}

TEST_F(PaletteFrames, LargeIndexesAndOddQueriesStayBounded) {
  std::vector<std::string> rels;
  for (int i = 0; i < 20'000; ++i) rels.push_back("pkg" + std::to_string(i % 97) + "/f" + std::to_string(i) + ".c");
  palette_.open_files(snapshot_of(rels), kSamePath);
  (void)frame();
  EXPECT_EQ(palette_.rows().size(), git::kFileRankRows);
  for (const std::string& q : {std::string(10 * 1024, 'x'), std::string("\xf0\x9f\x98\x80\xf0\x9f\x8e\x89"),
                               std::string("f1\xff\xfe")}) {
    palette_.set_query(q);
    (void)frame();
    EXPECT_TRUE(palette_.open());
    EXPECT_LE(palette_.rows().size(), git::kFileRankRows);
  }
  // The field keeps valid UTF-8: the invalid bytes became U+FFFD, which no path holds.
  EXPECT_TRUE(palette_.rows().empty());
}

}  // namespace
}  // namespace vessarin::command_palette
