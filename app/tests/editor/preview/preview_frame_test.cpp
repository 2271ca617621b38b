// The editor's Markdown preview window in headless frames: opened from the
// strip and from another view, the open tab's text or the file on disk,
// the pause of a large file and "Render full preview", tabs that switch and
// keep their scroll positions, closing one preview or all, and the files it
// cannot read.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>

#include "editor/editor_support.hpp"
#include "support/wait.hpp"

namespace vessarin::editor {
namespace {

using testing::EditorRig;

bool drawn(const EditorRig& rig, std::string_view needle) {
  for (const std::string& t : const_cast<EditorRig&>(rig).ui().texts()) {
    if (t.find(needle) != std::string::npos) return true;
  }
  return false;
}

std::string numbered_doc(int sections) {
  std::string text;
  for (int i = 0; i < sections; ++i) {
    text += "## Section " + std::to_string(i) + "\n\n";
    for (int j = 0; j < 8; ++j) text += "Paragraph line " + std::to_string(j) + " of section " + std::to_string(i) + ".\n";
    text += "\n";
  }
  return text;
}

TEST(PreviewWindow, StripToggleOpensTheWindowWithTheTabsText) {
  EditorRig rig;
  Editor& e = rig.editor();
  rig.open_kept("notes.md", "# Plan\n\nFirst **step** here.\n");
  TabStripRequests r;
  r.toggle_preview = 0;
  e.apply_strip_requests(rig.ui().ctx(), r);
  rig.frame();
  rig.frame();
  ASSERT_TRUE(e.preview_layout());
  EXPECT_TRUE(drawn(rig, "Plan"));
  EXPECT_TRUE(drawn(rig, "step"));
  EXPECT_EQ(e.preview_layout()->tabs.size(), 1u);
  EXPECT_EQ(e.preview_layout()->header.height(), 36);
  // An edit of the tab shows at once.
  e.tabs()[0].file.document.insert(0, std::string_view("Changed words\n\n"));
  rig.frame();
  rig.frame();
  EXPECT_TRUE(drawn(rig, "Changed"));
  // The tab's toggle again closes it.
  e.apply_strip_requests(rig.ui().ctx(), r);
  rig.frame();
  EXPECT_FALSE(e.preview_layout());
  EXPECT_TRUE(e.preview_windows().empty());
}

TEST(PreviewWindow, AnotherViewsRequestReadsTheFileFromDiskOnce) {
  EditorRig rig;
  Editor& e = rig.editor();
  const stdfs::path p = rig.file("docs/guide.md", "# Guide\n\nOn disk \xff\xfe bytes.\n");
  e.open_preview(p);
  // Read on the pool: the window reads "Loading…" until then.
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    rig.frame();
    return drawn(rig, "Guide");
  }));
  EXPECT_TRUE(drawn(rig, "bytes")) << "bad bytes are replaced, the file still shows";
  // Read once: a later change on disk of a file not open is not reread.
  vessarin::testing::write_text(p, "# Other\n");
  rig.frame();
  EXPECT_TRUE(drawn(rig, "Guide"));
  EXPECT_TRUE(e.tabs().empty()) << "previewing opens no tab";
}

TEST(PreviewWindow, AFileThatCannotBeReadClosesItsPreview) {
  EditorRig rig;
  Editor& e = rig.editor();
  const stdfs::path kept = rig.file("kept.md", "# Kept\n");
  e.open_preview(kept);
  e.open_preview(rig.root() / "deleted.md");
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    rig.frame();
    return e.preview_windows().size() == 1u;
  }));
  EXPECT_EQ(e.preview_windows(), std::vector<stdfs::path>{kept});
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    rig.frame();
    return drawn(rig, "Kept");
  }));
}

TEST(PreviewWindow, BlankFileDrawsNothing) {
  EditorRig rig;
  Editor& e = rig.editor();
  e.open_preview(rig.file("blank.md", "\n\n   \r\n\n"));
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    rig.frame();
    return e.preview_layout() && !drawn(rig, std::string(kLoadingNotice));
  }));
  rig.frame();
  ASSERT_TRUE(e.preview_layout());
  EXPECT_TRUE(e.preview_state().parts_cache.begin()->second.parts.empty());
}

TEST(PreviewWindow, LargeFileWaitsForRenderFullPreviewForThatRevision) {
  EditorRig rig(1000, 700);
  Editor& e = rig.editor();
  std::string big;
  while (big.size() <= 5'000'000) big += numbered_doc(50);
  rig.open_kept("big.md", big);
  e.open_preview(e.tabs()[0].file.path);
  rig.frame();
  rig.frame();
  EXPECT_TRUE(drawn(rig, "Large markdown preview paused"));
  EXPECT_TRUE(drawn(rig, std::to_string(big.size() / 1024) + " KB would be rendered in full"));
  EXPECT_TRUE(e.preview_state().parts_cache.empty()) << "not split while paused";
  const std::uint64_t version = e.tabs()[0].file.document.version();
  e.preview_state().full_preview_allowed = std::make_pair(e.tabs()[0].file.path, version);
  rig.frame();
  rig.frame();
  EXPECT_FALSE(drawn(rig, "Large markdown preview paused"));
  EXPECT_TRUE(drawn(rig, "Section 0"));
  EXPECT_FALSE(drawn(rig, "Section 2000")) << "only what is near the window is laid out";
  e.tabs()[0].file.document.insert(0, std::string_view("x"));
  rig.frame();
  EXPECT_TRUE(drawn(rig, "Large markdown preview paused")) << "a new revision brings the notice back";
}

TEST(PreviewWindow, TabsSwitchAndKeepTheirScrollPositionsAndCloseOneOrAll) {
  EditorRig rig(1000, 700);
  Editor& e = rig.editor();
  const stdfs::path a = rig.file("a/same.md", numbered_doc(300));
  const stdfs::path b = rig.file("b/same.md", numbered_doc(300));
  e.open_preview(a);
  e.open_preview(b);
  for (int i = 0; i < 4; ++i) rig.frame();
  ASSERT_TRUE(e.preview_layout());
  ASSERT_EQ(e.preview_layout()->tabs.size(), 2u);
  const std::vector<std::string> texts = rig.ui().texts();
  // Both tabs carry the same label (the active one's strong text is drawn twice).
  EXPECT_GE(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.find("same.md") != std::string::npos; }),
            2)
      << "equal names, equal labels";
  EXPECT_EQ(e.focused_preview(), b);
  // Once settled, a frame parses nothing again: every piece keeps its entry.
  for (int i = 0; i < 6; ++i) rig.frame();
  const std::uint64_t parses = e.preview_state().commonmark_cache.parse_count();
  EXPECT_GT(parses, 1u);
  rig.frame();
  EXPECT_EQ(e.preview_state().commonmark_cache.parse_count(), parses);
  // Scroll b down with the wheel over its scroll area.
  const ui::Rect scroll = e.preview_layout()->scroll;
  rig.ui().move((scroll.x0 + scroll.x1) / 2, (scroll.y0 + scroll.y1) / 2);
  for (int i = 0; i < 30; ++i) {
    rig.ui().wheel(-10);
    rig.frame();
  }
  rig.frame();
  const float b_scroll = e.preview_layout()->scroll_y;
  EXPECT_GT(b_scroll, 1000);
  // Click a's tab: a shows from its top.
  const ui::Rect a_tab = e.preview_layout()->tabs[0].second;
  rig.click(a_tab.x0 + 14, (a_tab.y0 + a_tab.y1) / 2);
  rig.frame();
  EXPECT_EQ(e.focused_preview(), a);
  EXPECT_EQ(e.preview_layout()->scroll_y, 0);
  // Back to b: where it was.
  const ui::Rect b_tab = e.preview_layout()->tabs[1].second;
  rig.click(b_tab.x0 + 14, (b_tab.y0 + b_tab.y1) / 2);
  rig.frame();
  EXPECT_EQ(e.focused_preview(), b);
  EXPECT_NEAR(e.preview_layout()->scroll_y, b_scroll, 1);
  // The tab's close glyph closes that preview; the window's button all.
  const ui::Rect b_close = e.preview_layout()->tabs[1].second;
  rig.click(b_close.x1 - 8 - 8, (b_close.y0 + b_close.y1) / 2);
  rig.frame();
  EXPECT_EQ(e.preview_windows(), std::vector<stdfs::path>{a});
  EXPECT_EQ(e.focused_preview(), a);
  e.open_preview(b);
  rig.frame();
  rig.click(e.preview_layout()->close);
  EXPECT_TRUE(e.preview_windows().empty());
  EXPECT_FALSE(e.focused_preview());
  EXPECT_TRUE(e.preview_state().parts_cache.empty());
}

}  // namespace
}  // namespace vessarin::editor
