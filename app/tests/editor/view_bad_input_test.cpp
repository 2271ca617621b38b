// The text view on awkward input: a line of a million characters is laid out
// only around the part in sight (and places the caret, clicks and reveals
// from its table); the theme changing after the view drew; a character the
// font lacks; a view squeezed to no width.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "editor/base/unicode.hpp"
#include "editor/view/editor_view.hpp"
#include "editor_support.hpp"
#include "ui/fonts.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"

namespace vessarin::editor {
namespace {

using app::testing::has_text;
using testing::EditorRig;

struct BadInputRig : testing::ViewTabRig {
  settings::EditorSettings settings;
  explicit BadInputRig(std::string_view text) : ViewTabRig(text) {}
  static float adv() { return ui::monospace_font(EditorView::kFontSize)->GetCharAdvance('x'); }
};

TEST(EditorViewBadInput, AMegabyteLineIsLaidOutOnlyWhereItIsSeen) {
  constexpr std::size_t kLen = 1'000'000;
  BadInputRig r(std::string(kLen, 'x') + "\nend\n");
  const EditorView& v = r.view();
  ASSERT_TRUE(v.text.line_windows.count(0));
  EXPECT_EQ(v.text.line_windows.at(0).first, 0u);
  EXPECT_LE(v.text.line_galleys.at(0).glyph_count(), 4 * kLineWindowStep);
  EXPECT_NEAR(v.text.line_windows.at(0).width, static_cast<double>(kLen) * r.adv(), 2.0);
  EXPECT_FALSE(v.text.line_windows.count(1));  // short lines are laid out whole
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "end"));

  // A caret far along the line: the view scrolls to it and lays out that part.
  constexpr std::size_t kAt = 600'000;
  set_selection(r.sel(), kAt, kAt, RevealMode::Both);
  for (int i = 0; i < 3; ++i) r.rig.frame();
  const float gutter = gutter_width(ui::monospace_font(EditorView::kFontSize)->GetCharAdvance('0'), 3);
  EXPECT_NEAR(v.text.scroll_x, gutter + static_cast<double>(kAt) * r.adv() - 48, 2.0);
  const LineWindow& w = v.text.line_windows.at(0);
  EXPECT_LE(w.first, kAt);
  EXPECT_GT(w.first + v.text.line_galleys.at(0).glyph_count(), kAt);
  EXPECT_LE(v.text.line_galleys.at(0).glyph_count(), 4 * kLineWindowStep);
  ASSERT_TRUE(v.text.caret_valid);
  EXPECT_GT(v.text.caret_pos.x, 0);
  EXPECT_LT(v.text.caret_pos.x, 1000);

  // A click ten characters to the right of the caret lands there.
  r.rig.click(v.text.caret_pos.x + 10 * r.adv() + 1, v.first_row_top() + r.line_height() / 2);
  EXPECT_EQ(r.sel().selections.front().head, kAt + 10);
  // An edit of the line makes its table again.
  r.tab().file.document.insert(0, std::string_view("yy"));
  r.rig.frame();
  EXPECT_NEAR(r.view().text.line_windows.at(0).width, static_cast<double>(kLen + 2) * r.adv(), 2.0);
}

// Past sixteen million points a float steps by more than a pixel: a line of
// five million characters has its end that far right. What is typed at its
// end is drawn where the caret is, glyph after glyph one advance apart.
TEST(EditorViewBadInput, TextTypedAtTheEndOfAFiveMegabyteLineIsDrawnAtTheCaret) {
  constexpr std::size_t kLen = 5'000'000;
  std::string text(kLen - 4, 'x');
  text += " end";
  BadInputRig r(text);
  r.rig.click(r.view().text_left() + 2, r.view().first_row_top() + r.line_height() / 2);
  const std::size_t end = r.tab().file.document.size();
  set_selection(r.sel(), end, end, RevealMode::Both);
  for (int i = 0; i < 3; ++i) r.rig.frame();
  r.rig.ui().text(" typed");
  for (int i = 0; i < 3; ++i) r.rig.frame();
  EXPECT_EQ(r.tab().file.document.size(), end + 6);
  const EditorView& v = r.view();
  ASSERT_TRUE(v.text.caret_valid);
  const std::vector<ImVec2> typed = r.rig.ui().word_centres("typed");
  const std::vector<ImVec2> before = r.rig.ui().word_centres("end");
  ASSERT_EQ(typed.size(), 1u) << "the typed word is not drawn";
  ASSERT_EQ(before.size(), 1u);
  const float adv = BadInputRig::adv();
  EXPECT_NEAR(typed[0].x, v.text.caret_pos.x - 2.5f * adv, 1.0) << "caret at " << v.text.caret_pos.x;
  EXPECT_NEAR(before[0].x, v.text.caret_pos.x - 7.5f * adv, 1.0);
}

// After an edit a long line's table is measured again only from the step
// before the changed column: it must still match the whole line measured
// from nothing, for characters of unequal widths and every kind of edit.
TEST(EditorViewBadInput, ALongLineEditedAnywhereKeepsATableEqualToOneMadeFromNothing) {
  std::u32string line;
  const std::u32string pattern = U"xW\u00e9\u4e2d.";
  while (line.size() < 300'000) line += pattern;
  struct Edit {
    const char* name;
    std::function<void(EditorDocument&)> apply;
  };
  const std::vector<Edit> edits = {
      {"typed at the end", [](EditorDocument& d) { d.insert(d.line_len(0), std::string_view("\u4e2d\u4e2dy")); }},
      {"typed in the middle", [](EditorDocument& d) { d.insert(150'001, std::string_view("WW")); }},
      {"a span removed", [](EditorDocument& d) { d.remove(100'000, 101'300); }},
      {"split by a line feed", [](EditorDocument& d) { d.insert(200'003, std::string_view("\n")); }},
      {"two edits before a frame", [](EditorDocument& d) {
         d.insert(250'000, std::string_view("abc"));
         d.insert(1'000, std::string_view("\u4e2d"));
       }},
      {"undone", [](EditorDocument& d) {
         d.insert(299'000, std::string_view("zz"));
         (void)d.undo();
       }},
  };
  ui::TextFormat format;
  format.size = EditorView::kFontSize;
  format.family = ui::FontFamily::monospace();
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    BadInputRig r(encode_utf8(line) + "\nend\n");
    ASSERT_TRUE(r.view().text.line_windows.count(0));
    EditorDocument& doc = r.tab().file.document;
    e.apply(doc);
    r.rig.frame();
    ASSERT_TRUE(r.view().text.line_windows.count(0));
    const LineWindow& w = r.view().text.line_windows.at(0);
    EXPECT_FALSE(w.partial);
    const std::vector<float> whole = ui::row_checkpoints(doc.line_text(0), format, kLineWindowStep);
    ASSERT_EQ(w.checkpoints.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(w.checkpoints[i], whole[i], 0.5) << i;
    EXPECT_NEAR(w.width, whole.back(), 0.5);
  }
}

TEST(EditorViewBadInput, TheRowsTakeATextThemeChangedAfterTheViewDrew) {
  BadInputRig r("hello\nworld\n");
  ui::Context& ctx = r.rig.ui().ctx();
  const ui::Visuals light = ui::Visuals::light_defaults();
  const ui::Color32 light_text = view_colors(light).text;
  ASSERT_NE(r.view().text.line_galleys.at(0).spans.at(0).format.color, light_text);
  // The switch lands after the editor drew in a frame.
  r.rig.ui().frame([&](ui::Context& c) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::Begin("editor_host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    r.rig.editor().ui(c, r.settings);
    ImGui::End();
    c.set_visuals(light);
  });
  r.rig.frame();
  EXPECT_EQ(r.view().text.line_galleys.at(0).spans.at(0).format.color, light_text);
  EXPECT_EQ(r.view().text.line_galleys.at(1).spans.at(0).format.color, light_text);
  // The worker was told the text again, from the top, for the new brightness.
  EXPECT_FALSE(r.view().highlighting.rehighlight_all);
  EXPECT_TRUE(r.view().highlighting.sent_version.is_for(r.tab().file.document.version()));
  ctx.set_visuals(ui::Visuals::dark_defaults());
  r.rig.frame();
  EXPECT_EQ(r.view().text.line_galleys.at(0).spans.at(0).format.color, view_colors(ui::Visuals::dark_defaults()).text);
}

TEST(EditorViewBadInput, ACharacterTheFontLacksKeepsItsColumn) {
  // U+0F00 (Tibetan) is in none of the window's fonts: the fallback glyph
  // stands in for it, one column wide.
  BadInputRig r("a\u0F00b\n");
  const ui::Galley& g = r.view().text.line_galleys.at(0);
  ASSERT_EQ(g.glyph_count(), 3u);
  const float after_missing = ui::cursor_rect(g, 2).x;
  EXPECT_GT(after_missing, ui::cursor_rect(g, 1).x);
  r.rig.click(r.view().text_left() + ui::cursor_rect(g, 2).x + 1, r.view().first_row_top() + r.line_height() / 2);
  EXPECT_EQ(r.sel().selections.front().head, 2u);
}

TEST(EditorViewBadInput, AViewOfNoWidthStillDrawsARow) {
  EditorRig rig;
  EditorTab tab;
  tab.document.set_text("one\ntwo\n");
  EditorView view;
  view.language = "md";
  const settings::EditorSettings settings;
  for (const float w : {0.0f, std::nanf("")}) {
    rig.ui().frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 300));
      ImGui::Begin("narrow_host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      ImGui::BeginChild("narrow", ImVec2(w, 200));
      view.show(ctx, tab, settings);
      ImGui::EndChild();
      ImGui::End();
    });
    EXPECT_GE(view.text.drawn_end, 1u);
    EXPECT_GE(view.text.wrap_width, 48);
  }
}

}  // namespace
}  // namespace vessarin::editor
