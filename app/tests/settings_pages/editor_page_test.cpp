// The Editor page in headless frames over real settings: one save per frame
// that changed anything, the indent width settled at the next change, the
// language-server table's switches, tiers and hints (clangd found by the
// real program search is editor_page_peer_test.cpp).
#include "settings_pages/editor_page.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <variant>

#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app::settings_pages {
namespace {

using app::testing::has_text;
using vessarin::testing::TempDir;

// The install hint is the same for every row, so a test that looks for it on the page can tell
// whose it is only while one server is missing.
lsp::LanguageServerRow server(std::string_view id, std::string_view name, bool installed) {
  lsp::LanguageServerRow row;
  row.id = id;
  row.display_name = name;
  row.install_hint = "apt install some-server";
  row.installed = installed;
  return row;
}

// The tests share one settings object and one file. The page reads the members anew each time it
// is drawn, so a test changes `settings_` between frames and sees the result in the next one.
class EditorPageTest : public ::testing::Test {
 protected:
  // Saves go to the writer job, as in the window: no frame writes the file.
  EditorPageTest() {
    file_.write_in_jobs([](std::function<void()> job) { BlockingPool::global().post(std::move(job)); });
  }
  std::function<void(ui::Context&)> page() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(760, 1400));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      // `control()` returns the first match, so rectangles kept from an earlier frame would hide
      // the ones just drawn.
      controls_.clear();
      EditorPageParts parts;
      parts.settings = &settings_;
      parts.store = [this](settings::SectionValue section) {
        // Counts the page's requests to store, not writes to the file, which the writer job does
        // later.
        ++saves_;
        EXPECT_TRUE(std::holds_alternative<settings::EditorSection>(section));
        // The section goes into `settings_` first, because the save that follows writes
        // `settings_` and not the section.
        settings::store_section(settings_, section);
        (void)settings_.save(file_);
      };
      parts.servers = servers_;
      parts.controls = &controls_;
      draw_editor_page(ctx, parts);
      ImGui::End();
    };
  }
  // Two frames: the table measures its columns in the first.
  std::vector<std::string> frame() {
    ui_.frame(page());
    ui_.frame(page());
    return ui_.texts();
  }
  bool click(std::string_view word) { return ui_.click_word(word, page()); }
  std::optional<ui::Rect> control(std::string_view name) const {
    for (const auto& [n, r] : controls_) {
      if (n == name) return r;
    }
    return std::nullopt;
  }
  // Draws first, so that the rectangle fits the current settings, then clicks its middle. The
  // assertion ends only this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void click_control(std::string_view name) {
    frame();
    const auto r = control(name);
    ASSERT_TRUE(r) << name;
    ui_.click((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2, page());
  }

  // What the file holds once the writer job has written the last save, read
  // outside any frame.
  settings::Settings on_disk() {
    // A save may still be queued on the pool, so it is waited for. A second SettingsFile then
    // reads the folder, so the result does not come from `file_` or `settings_`.
    file_.flush();
    settings::SettingsFile reader{tmp_.path() / "config", nullptr};
    return settings::Settings::load(reader).settings;
  }

  app::testing::HeadlessUi ui_{800, 1400, app::testing::vessarin_fonts()};
  // Declared before `file_`, which takes its path from it. Members are destroyed in reverse, so
  // the folder also outlives `file_`.
  TempDir tmp_{"editor-page"};
  settings::SettingsFile file_{tmp_.path() / "config", nullptr};
  settings::Settings settings_ = settings::Settings::defaults();
  // One installed and one missing server; the tests rely on their order, 0 for Rust and 1 for Go.
  std::vector<lsp::LanguageServerRow> servers_ = {server("rust", "Rust", true), server("go", "Go", false)};
  ControlRects controls_;
  int saves_ = 0;
};

TEST_F(EditorPageTest, FormatOnSaveSavesInTheSameFrame) {
  frame();
  EXPECT_EQ(saves_, 0);
  ASSERT_NO_FATAL_FAILURE(click_control("Format on save"));
  EXPECT_TRUE(settings_.editor.format_on_save);
  EXPECT_TRUE(on_disk().editor.format_on_save);
  EXPECT_EQ(saves_, 1);
}

TEST_F(EditorPageTest, TheIndentWidthIsSettledAtTheNextChangeOnly) {
  struct Case {
    std::uint8_t stored, settled;
  };
  // The cases show the range 1 to 8: 0 rises to 1, 12 and 255 fall to 8, and 4 stays.
  for (const Case c : {Case{0, 1}, Case{12, 8}, Case{255, 8}, Case{4, 4}}) {
    SCOPED_TRACE(int(c.stored));
    settings_.editor.indent_width = c.stored;
    // The pass before ended with Tabs chosen. Without this reset the click below would change
    // nothing, and the width would not be settled.
    settings_.editor.indent_style = settings::IndentStyle::Spaces;
    frame();
    frame();
    // Without a change the value is left as read.
    EXPECT_EQ(settings_.editor.indent_width, c.stored);
    // The count runs on through the passes, so each one compares with its own start.
    const int saves = saves_;
    ASSERT_TRUE(click("Tabs"));
    EXPECT_EQ(settings_.editor.indent_width, c.settled);
    EXPECT_EQ(on_disk().editor.indent_width, c.settled);
    EXPECT_EQ(saves_, saves + 1);
  }
}

TEST_F(EditorPageTest, TheIndentValueIsWholeBesideTheSlider) {
  for (const std::uint8_t width : {std::uint8_t{4}, std::uint8_t{8}}) {
    settings_.editor.indent_width = width;
    frame();
    const std::string shown = std::to_string(width) + " cols";
    std::optional<ui::Rect> value;
    // Reads the draw data of the frame just drawn, so no other frame may come in between. The text
    // must match whole, as in "4 cols".
    for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
      if (t.text == shown) value = t.rect;
    }
    ASSERT_TRUE(value) << shown;
    const std::optional<ui::Rect> slider = control("indent");
    ASSERT_TRUE(slider);
    EXPECT_GE(value->x0, slider->x1) << shown << " is beside the slider, past its right end";
    // Together with the next check this asks only that the two overlap in height: the text starts
    // above the slider's bottom and ends below its top. Their heights may differ.
    EXPECT_LT(value->y0, slider->y1);
    EXPECT_GT(value->y1, slider->y0);
  }
}

TEST_F(EditorPageTest, ASwitchedOffServerShowsOffAndItsHint) {
  // Rust is installed in `servers_`, so "Off" can come only from the switch.
  settings_.editor.lsp.rust = false;
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Off"));
  EXPECT_EQ(language_server_tier(servers_[0], false), "Off");
  EXPECT_EQ(lsp::language_server_hint(servers_[0], false), "Rust disabled in Settings \xE2\x86\x92 Editor.");
  // Its box turns it on again, saved under its id.
  ASSERT_NO_FATAL_FAILURE(click_control("use rust"));
  EXPECT_TRUE(on_disk().editor.lsp.rust);
  EXPECT_EQ(saves_, 1);
}

TEST_F(EditorPageTest, AMissingServerShowsMissingTwiceAndItsInstallHint) {
  const auto texts = frame();
  // Only whole texts equal to "Missing" are counted, and Go is the only missing server, so both
  // belong to its row or its tier.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Missing"), 2);
  EXPECT_TRUE(has_text(texts, "apt install some-server"));
  // The second argument is the switch. A server that is on but missing gets the install hint,
  // while one switched off gets the "disabled" text even when installed.
  EXPECT_EQ(lsp::language_server_hint(servers_[1], true), "Go not on PATH. Install: apt install some-server");
  EXPECT_TRUE(has_text(texts, "Vessarin LSP tier"));
}

TEST_F(EditorPageTest, UnknownIdsAreNotStored) {
  settings::EditorLspSettings lsp;
  EXPECT_FALSE(store_lsp_switch(lsp, "cobol", false));
  // Comparing the whole struct catches a write to any switch, not just to one the test thought of.
  EXPECT_EQ(lsp, settings::EditorLspSettings{});
  EXPECT_TRUE(store_lsp_switch(lsp, "clangd", false));
  EXPECT_FALSE(lsp.clangd);
}

TEST_F(EditorPageTest, ASettingsFileWithoutLspReadsEveryServerOn) {
  // The width is out of range on purpose: neither loading nor drawing such a file may cause a
  // save.
  vessarin::testing::write_text(tmp_.path() / "config" / "settings.json", R"({"editor": {"indent_width": 255}})");
  settings_ = settings::Settings::load(file_).settings;
  EXPECT_EQ(settings_.editor.lsp, settings::EditorLspSettings{});
  frame();
  EXPECT_EQ(saves_, 0);
}

}  // namespace
}  // namespace vessarin::app::settings_pages
