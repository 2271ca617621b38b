// The editor's small shared pieces: paths shown relative to the workspace,
// Markdown heading levels, checklist rows, the preview's text blocks, and
// the close glyph and unsaved dot drawn.
#include <gtest/gtest.h>

#include <imgui.h>

#include "editor/common/view_helpers.hpp"
#include "support/headless_ui.hpp"
#include "ui/layers.hpp"

namespace vessarin::editor {
namespace {

// The folder must match as whole path components: "/work/projects/a" begins with the characters of
// "/work/proj" but is not inside it. A trailing slash on the folder changes nothing, a backslash
// is an ordinary character of a name, and the folder itself gives an empty path, which differs
// from none.
TEST(WorkspaceRelativePath, InsideByComponentsElseNothing) {
  struct Case {
    const char* path;
    const char* folder;
    const char* rel;  // nullptr: none
  };
  const Case cases[] = {
      {"/work/proj/src/main.rs", "/work/proj", "src/main.rs"},
      {"/work/proj/src/main.rs", "/work/proj/", "src/main.rs"},
      {"/work/proj/src/main.rs", "/work/pro", nullptr},
      {"/work/proj", "/work/proj", ""},
      {"/work/projects/a", "/work/proj", nullptr},
      {"/work/proj/dir\\name.txt", "/work/proj", "dir\\name.txt"},
      {"relative/x", "/work/proj", nullptr},
  };
  for (const Case& c : cases) {
    const auto rel = workspace_relative_path(c.path, c.folder);
    // This tests whether the optional holds a value, so an empty relative path would fail here.
    if (c.rel == nullptr) {
      EXPECT_FALSE(rel) << c.path << " in " << c.folder;
    } else {
      EXPECT_EQ(rel, std::optional<std::string>(c.rel)) << c.path << " in " << c.folder;
    }
  }
  // A lone E9 byte is not valid UTF-8; it comes back as U+FFFD, the three bytes EF BF BD.
  EXPECT_EQ(workspace_relative_path(std::string("/w/caf\xE9"), "/w"), std::optional<std::string>("caf\xEF\xBF\xBD"));
  EXPECT_EQ(strip_verbatim_prefix("/a/b"), stdfs::path("/a/b"));
}

// One to six signs count, from the first column only: seven give 0, not 6.
TEST(MarkdownHeadingLevel, SignsThenASpaceATabOrTheEnd) {
  const std::pair<const char*, int> cases[] = {
      {"## Two", 2}, {"###", 3},     {"####### seven", 0}, {"#letter", 0}, {" # indented", 0},
      {"#\tTab", 1}, {"###### six", 6}, {"", 0},            {"plain", 0},   {"#", 1},
  };
  for (const auto& [line, level] : cases) EXPECT_EQ(markdown_heading_level(line), level) << line;
}

TEST(CheckRow, CopiesItsArguments) {
  const CheckRow empty = check_row("Node 18+", CheckState::Blocked, "");
  // The aggregate takes the detail before the state, while check_row takes the state second.
  EXPECT_EQ(empty, (CheckRow{"Node 18+", "", CheckState::Blocked}));
  std::string title = "caf\xC3\xA9", detail = "needs  two spaces ";
  const CheckRow row = check_row(title, CheckState::Workable, detail);
  // A row that only referred to the caller's string would now read "changed".
  title = "changed";
  EXPECT_EQ(row.title, "caf\xC3\xA9");
  EXPECT_EQ(row.detail, "needs  two spaces ");
  EXPECT_EQ(row.state, CheckState::Workable);
}

TEST(FlushTextBlock, BlankBuffersAddNothingOthersMoveWhole) {
  std::vector<PreviewBlock> blocks;
  // C2 A0 is a no-break space, so blank covers more than ASCII whitespace.
  std::string buffer = " \n\t\xC2\xA0\n";
  buffer.reserve(64);
  flush_text_block(blocks, buffer);
  EXPECT_TRUE(blocks.empty());
  EXPECT_TRUE(buffer.empty());
  EXPECT_GE(buffer.capacity(), 64u) << "the storage stays for the next block";
  buffer = "  word\n";
  flush_text_block(blocks, buffer);
  ASSERT_EQ(blocks.size(), 1u);
  // The spaces and line feed around the word stay in the block; nothing is trimmed.
  EXPECT_EQ(blocks[0], (PreviewBlock{PreviewBlock::Kind::Text, "  word\n", std::nullopt}));
  EXPECT_TRUE(buffer.empty());
  flush_text_block(blocks, buffer);
  EXPECT_EQ(blocks.size(), 1u);
}

TEST(EditorGlyphs, TheCloseGlyphIsSixteenPointsAndClicks) {
  app::testing::HeadlessUi h(400, 200, app::testing::vessarin_fonts());
  ui::ButtonResponse r;
  bool dot_hovered = false;
  auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    r = tab_close_glyph(ctx, "x");
    draw_unsaved_dot(ctx, 3.5f);
    dot_hovered = ImGui::IsItemHovered();
    ImGui::End();
  };
  // This first frame fills r.rect, which the click below needs to aim at the centre, 8 points in
  // from each edge.
  h.frame(draw);
  EXPECT_FLOAT_EQ(r.rect.width(), 16);
  EXPECT_FLOAT_EQ(r.rect.height(), 16);
  EXPECT_TRUE(app::testing::has_text(h.texts(), "\xEE\x93\xB6"));
  bool clicked = false;
  h.click(r.rect.x0 + 8, r.rect.y0 + 8, [&](ui::Context& ctx) {
    draw(ctx);
    // Each draw overwrites r, so a click reported in one frame is kept here even if a later frame
    // reports none.
    clicked = clicked || r.clicked;
  });
  EXPECT_TRUE(clicked);
}

}  // namespace
}  // namespace vessarin::editor
