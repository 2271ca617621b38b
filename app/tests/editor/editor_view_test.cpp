// The text view in headless frames: the gutter, the rows laid out for what is
// in sight, caret reveal and goto_line, folds, selections past a line's end,
// the mouse (click, double click, Alt+click, drag past the area), the blink
// and the kept layouts' trim; and the document queries the view reads.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "editor/view/editor_view.hpp"
#include "editor_support.hpp"
#include "ui/fonts.hpp"

namespace vessarin::editor {
namespace {

using app::testing::has_text;
using testing::EditorRig;

std::string numbered_lines(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += "line " + std::to_string(i);
    if (i + 1 < n) s += "\n";
  }
  return s;
}

// The largest right edge of what the last frame filled in `color` between
// `top` and `bottom`.
float widest_fill(ui::Color32 color, float top, float bottom) {
  // Stays -1 when nothing matches, so a comparison with a real edge fails instead of passing by
  // accident.
  float right = -1;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawVert& v : list->VtxBuffer) {
      // Works on bare vertices, so whatever is drawn in this colour within the band counts, not
      // just one kind of shape. The half point of slack also lets in the top edge of the row
      // below.
      if (v.col == color.packed() && v.pos.y >= top - 0.5f && v.pos.y <= bottom + 0.5f) right = std::max(right, v.pos.x);
    }
  }
  return right;
}

// Caret bars (quads 1.5 points wide) filled in `color` by the last frame, by
// their left edges.
std::set<float> caret_lefts(ui::Color32 color) {
  std::set<float> lefts;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    // Steps four vertices at a time, the way ImGui writes a plain filled rectangle or a glyph:
    // corner 0 is the top left and corner 2 the bottom right. Their difference in x is the width
    // of the quad.
    for (int i = 0; i + 3 < list->VtxBuffer.Size; i += 4) {
      const ImDrawVert& a = list->VtxBuffer[i];
      const ImDrawVert& c = list->VtxBuffer[i + 2];
      // Glyphs can share the caret's colour, so the width is what tells a caret bar from text.
      if (a.col == color.packed() && c.col == color.packed() && std::abs(c.pos.x - a.pos.x - 1.5f) < 0.01f) {
        lefts.insert(a.pos.x);
      }
    }
  }
  // A set keyed by x: carets in the same column of different lines come back as one entry.
  return lefts;
}

// Opens the text as a kept tab and draws it twice, so the tests start with drawn rows and a known
// text origin. The helpers turn lines and columns into window points using what the last frame
// stored in the view, so draw a frame after a scroll or an edit before asking for a point.
struct ViewRig {
  EditorRig rig;
  explicit ViewRig(std::string_view text, const std::string& name = "a.txt") {
    rig.open_kept(name, text);
    rig.frame();
    rig.frame();
  }
  OpenTab& tab() { return rig.editor().tabs()[rig.editor().active()]; }
  EditorView& view() { return tab().view; }
  ViewSelections& sel() { return tab().file.selections; }
  // Rounded to whole points, because the error of a fractional height would grow with each row
  // counted down from the first.
  float line_height() const { return std::round(ui::monospace_font(EditorView::kFontSize)->FontSize); }
  // A point on line `line` (of the rows drawn from drawn_first), `x` past the text origin.
  std::pair<float, float> at(std::size_t line, float x) {
    // The subtraction is unsigned, so `line` must not be less than drawn_first, or the row wraps
    // to a huge number. It also counts document lines, so the result holds only while no collapsed
    // fold lies in between.
    const float top = view().first_row_top() + static_cast<float>(line - view().text.drawn_first) * line_height();
    return {view().text_left() + x, top + line_height() / 2};
  }
  float char_x(std::size_t column) {
    // One advance per column fits plain monospaced characters; it says nothing about tabs or wide
    // glyphs.
    return static_cast<float>(column) * ui::monospace_font(EditorView::kFontSize)->GetCharAdvance('0');
  }
  void click_at(std::size_t line, std::size_t column) {
    // One point past the column's left edge: close enough that the nearest column is still this
    // one, without sitting on the edge itself.
    const auto [x, y] = at(line, char_x(column) + 1);
    rig.click(x, y);
  }
};

TEST(EditorView, GutterHoldsAtLeastThreeDigits) {
  struct Case {
    std::size_t lines;
    float digits;
  };
  for (const Case c : {Case{1, 3}, Case{99, 3}, Case{999, 3}, Case{1000, 4}, Case{100000, 6}}) {
    // With a digit 7.5 points wide, 1 to 999 lines give 7.5 * 3 + 12 = 34.5, 1000 lines give 42
    // and 100000 give 57.
    EXPECT_FLOAT_EQ(gutter_width(7.5f, c.lines), 7.5f * c.digits + 12) << c.lines;
  }
}

TEST(EditorView, VisibleRowsCoverTheViewAndKeepTheirCountAtTheEnd) {
  EXPECT_EQ(visible_code_rows(0, 1000, 20, 10), (std::pair<std::size_t, std::size_t>{0, 10}));
  // 500 points of 20-point rows are 25 rows, and one more covers a row cut at the edge: 1000 to
  // 1026.
  const auto middle = visible_code_rows(20000, 20500, 20, 10000);
  EXPECT_EQ(middle, (std::pair<std::size_t, std::size_t>{1000, 1026}));
  // The offset alone would start at row 9990 with only 10 rows left. The end is capped at 10000
  // and the start moves back to 9974, so the count stays 26.
  const auto last = visible_code_rows(199800, 200300, 20, 10000);
  EXPECT_EQ(last.second, 10000u);
  EXPECT_EQ(last.second - last.first, middle.second - middle.first);
  // A region of no height or a line height that is no number still gives a row.
  EXPECT_EQ(visible_code_rows(0, 0, std::nanf(""), 5), (std::pair<std::size_t, std::size_t>{0, 1}));
  EXPECT_EQ(visible_code_rows(0, 0, 20, 1), (std::pair<std::size_t, std::size_t>{0, 1}));
}

TEST(EditorView, RevealKeepsTwoLineHeightsOfMargin) {
  // Two line heights above row 0 would be -40, so the offset stops at 0.
  EXPECT_FLOAT_EQ(reveal_offset(0, 20, 300, 400, 20), 0);
  // Below the view: its bottom two line heights above the view's bottom.
  EXPECT_FLOAT_EQ(reveal_offset(1000, 20, 0, 400, 20), 40 + 1020 - 400);
  // Already in sight: the offset stays.
  EXPECT_FLOAT_EQ(reveal_offset(200, 20, 100, 400, 20), 100);
}

// Line numbers here count from 1, and 0 is taken as the first line. The caret goes to the start of
// the line: "bb" starts at 2 and "ccc" at 5, which is also where 99 ends up.
TEST(EditorView, GotoLineClampsToTheDocument) {
  EditorDocument doc;
  doc.set_text("a\nbb\nccc");
  ViewSelections sel;
  goto_line(sel, doc, 0);
  EXPECT_EQ(sel.selections.front().head, 0u);
  EXPECT_TRUE(sel.reveal_caret);
  EXPECT_EQ(sel.reveal_mode, RevealMode::Vertical);
  goto_line(sel, doc, 2);
  EXPECT_EQ(sel.selections.front().head, 2u);
  goto_line(sel, doc, 99);
  EXPECT_EQ(sel.selections.front().head, 5u);
}

TEST(EditorView, DrawsOnlyTheRowsInSightOfALongFile) {
  ViewRig r(numbered_lines(100000));
  EXPECT_EQ(r.view().text.drawn_first, 0u);
  EXPECT_LT(r.view().text.drawn_end, 100u);
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "line 5"));
  EXPECT_FALSE(has_text(r.rig.ui().texts(), "line 500"));
  // To the end: the last line and its number are drawn.
  goto_line(r.sel(), r.tab().file.document, 100000);
  r.rig.frame();
  r.rig.frame();
  EXPECT_EQ(r.view().text.drawn_end, 100000u);
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "line 99999"));
  // The lines' own text stops at 99999, so this string can only come from the gutter, which counts
  // from 1.
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "100000"));
}

TEST(EditorView, ACollapsedFoldHidesItsLinesAndShowsTheClosedMarker) {
  ViewRig r(numbered_lines(40));
  r.view().text.folds.ranges = {FoldRange{10, 20}};
  r.rig.frame();
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "\u25BE"));
  // A fold is collapsed by its first line. That line stays visible to carry the marker, so the
  // range 10 to 20 hides 11 to 20.
  r.view().text.folds.collapsed.insert(10);
  r.rig.frame();
  for (std::size_t l = 0; l < 40; ++l) EXPECT_EQ(r.view().text.folds.is_hidden(l), l >= 11 && l <= 20) << l;
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "\u25B8"));
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "line 10"));
  EXPECT_FALSE(has_text(r.rig.ui().texts(), "line 15"));
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "line 21"));
}

TEST(EditorView, ASelectionAcrossALineEndShowsTheBreak) {
  ViewRig r("abc\ndef\n");
  const ui::Color32 selection = view_colors(r.rig.ui().ctx().visuals()).selection;
  r.sel().set_selection_ranges({SelectionRange{1, 2}}, r.tab().file.document.size());
  r.rig.frame();
  const float top = r.view().first_row_top();
  const float bottom = top + r.line_height();
  // The range 1 to 2 ends inside the line, so the fill stops at column 2.
  EXPECT_NEAR(widest_fill(selection, top, bottom), r.view().text_left() + r.char_x(2), 0.5f);
  r.sel().set_selection_ranges({SelectionRange{1, 5}}, r.tab().file.document.size());
  r.rig.frame();
  // The range 1 to 5 takes in the break at offset 3, shown as 4 more points after column 3. The
  // second line's fill reaches only column 1, so it can't raise the maximum even if its top edge
  // falls in the band.
  EXPECT_NEAR(widest_fill(selection, top, bottom), r.view().text_left() + r.char_x(3) + 4, 0.5f);
}

TEST(EditorView, ClickPlacesTheCaretAndTakesFocus) {
  ViewRig r("hello world\nsecond line\n");
  EXPECT_FALSE(r.view().text.focused);
  r.click_at(1, 3);
  EXPECT_TRUE(r.view().text.focused);
  EXPECT_EQ(r.sel().selections.front().head, 12u + 3u);
  EXPECT_TRUE(r.view().text.caret_valid);
}

TEST(EditorView, DoubleClickSelectsAWordAndNothingOnPunctuation) {
  ViewRig r("x = foo_bar(1);\n");
  const auto double_click = [&](std::size_t column) {
    const auto [x, y] = r.at(0, r.char_x(column) + 1);
    r.rig.ui().move(x, y);
    r.rig.frame();
    r.rig.ui().double_press();
    r.rig.frame();
    r.rig.ui().release();
    r.rig.frame();
  };
  double_click(6);
  // The underscore belongs to the word: foo_bar runs from 4 up to 11, where the bracket stands.
  EXPECT_EQ(r.sel().selections.front().min(), 4u);
  EXPECT_EQ(r.sel().selections.front().max(), 11u);
  double_click(11);
  // Column 11 touches the end of the word, yet the character there is the bracket, so only a bare
  // caret is left.
  EXPECT_EQ(r.sel().selections.front(), (Selection{std::nullopt, 11, 11}));
}

TEST(EditorView, AltClickAddsACaretThatMergesIntoASelection) {
  ViewRig r("one two three\n");
  r.click_at(0, 0);
  r.click_at(0, 0);
  // Alt+click elsewhere adds a second caret.
  const auto alt_click = [&](std::size_t column) {
    const auto [x, y] = r.at(0, r.char_x(column) + 1);
    r.rig.ui().move(x, y);
    r.rig.frame();
    r.rig.ui().press();
    // The press carries no modifiers here, so Alt comes in with a key event ahead of the same
    // frame.
    r.rig.ui().key(ui::Key::F9, ui::Mods::alt_only());
    r.rig.frame();
    r.rig.ui().release();
    r.rig.frame();
  };
  alt_click(8);
  EXPECT_EQ(r.sel().selections.size(), 2u);
  // Inside a selection, it merges.
  r.sel().set_selection_ranges({SelectionRange{2, 10}}, r.tab().file.document.size());
  alt_click(5);
  // The new caret at 5 lies inside 2 to 10, so it is absorbed and the selection keeps both ends.
  ASSERT_EQ(r.sel().selections.size(), 1u);
  EXPECT_EQ(r.sel().selections.front().min(), 2u);
  EXPECT_EQ(r.sel().selections.front().max(), 10u);
}

TEST(EditorView, DragAboveTheAreaMovesTheCaretUpAndReveals) {
  ViewRig r(numbered_lines(2000));
  r.view().text.pending_scroll_y = 500 * r.line_height();
  r.rig.frame();
  r.rig.frame();
  const std::size_t first = r.view().text.drawn_first;
  // The drag needs room to scroll up; near the top the later scroll check could not hold.
  ASSERT_GT(first, 100u);
  const auto [x, y] = r.at(first + 5, r.char_x(2) + 1);
  r.rig.ui().move(x, y);
  r.rig.frame();
  r.rig.ui().press();
  r.rig.frame();
  const std::size_t pressed_head = r.sel().selections.front().head;
  // Above the text area: a line above the first row, and a reveal each frame.
  r.rig.ui().move(x, r.view().first_row_top() - 3 * r.line_height());
  r.rig.frame();
  const std::size_t head = r.sel().selections.front().head;
  EXPECT_LT(head, pressed_head);
  EXPECT_EQ(r.sel().selections.front().anchor, pressed_head);
  // Read after the first drag frame. The pointer then rests for two frames, so a smaller offset
  // shows that scrolling goes on without mouse movement.
  const float before = r.view().text.scroll_y;
  r.rig.frame();
  r.rig.frame();
  EXPECT_LT(r.view().text.scroll_y, before);
  r.rig.ui().release();
  r.rig.frame();
  EXPECT_FALSE(r.view().text.dragging);
}

TEST(EditorView, TwoCaretsBlinkTogether) {
  ViewRig r("abcdef\n");
  r.click_at(0, 0);
  r.sel().set_selection_ranges({SelectionRange{1, 1}, SelectionRange{4, 4}}, 7);
  // Restarts the blink, so the next frame draws the carets whatever phase the click left.
  r.sel().blink_reset = true;
  const ui::Color32 text = view_colors(r.rig.ui().ctx().visuals()).text;
  r.rig.frame();
  const std::set<float> shown = caret_lefts(text);
  // The set is searched for an exact float, so this sum has to give the very value the view drew
  // at.
  EXPECT_EQ(shown.count(r.view().text_left() + r.char_x(1)), 1u);
  EXPECT_EQ(shown.count(r.view().text_left() + r.char_x(4)), 1u);
  // Into the hidden phase (0.55 of a 1/1.6 s cycle): both go.
  for (int i = 0; i < 24; ++i) r.rig.frame();
  // A cycle lasts 1 / 1.6 = 0.625 s, so the 24 frames above depend on the time each headless frame
  // adds; another step could land in a visible phase.
  const std::set<float> hidden = caret_lefts(text);
  EXPECT_EQ(hidden.count(r.view().text_left() + r.char_x(1)), 0u);
  EXPECT_EQ(hidden.count(r.view().text_left() + r.char_x(4)), 0u);
  // The caret's position is kept up to date even while its bar is not drawn.
  EXPECT_NEAR(r.view().text.caret_pos.x, r.view().text_left() + r.char_x(1), 0.5f);
}

TEST(EditorView, KeptLayoutsAreTrimmedAroundTheRowsInSight) {
  ViewRig r(numbered_lines(3000));
  // Plants 241 empty layouts far below the rows in sight, which the next frame has to drop.
  for (std::size_t l = 1000; l < 1241; ++l) {
    r.view().text.line_galleys.emplace(l, ui::Galley{});
  }
  r.rig.frame();
  for (const auto& [line, galley] : r.view().text.line_galleys) EXPECT_LT(line, r.view().text.drawn_end + 64) << line;
  EXPECT_LT(r.view().text.line_galleys.size(), 241u);
}

TEST(EditorView, AnEditDropsTheLayoutsFromItsLineOn) {
  ViewRig r(numbered_lines(30));
  ASSERT_TRUE(r.view().text.line_galleys.count(3));
  // Cleared first, so the value checked at the end can only come from this edit.
  r.view().highlighting.rehighlight_from.reset();
  r.tab().file.document.insert(r.tab().file.document.line_start(5), std::string_view("x"));
  r.view().sync_with_document(r.tab().file.document);
  EXPECT_TRUE(r.view().text.line_galleys.count(3));
  EXPECT_FALSE(r.view().text.line_galleys.count(5));
  EXPECT_FALSE(r.view().text.line_galleys.count(8));
  EXPECT_EQ(r.view().highlighting.rehighlight_from, std::optional<std::size_t>(5));
}

TEST(EditorView, AnEmptyDocumentAndALongLineDraw) {
  ViewRig empty("");
  EXPECT_EQ(empty.view().text.drawn_end, 1u);
  EXPECT_TRUE(has_text(empty.rig.ui().texts(), "1"));
  // The literal is split before "b" because a hex escape takes in every hex digit that follows,
  // and b is one. The closing break makes an empty third row.
  ViewRig wide(std::string(200000, 'x') + "\n\tta\xE4\xB8\xAD" "b\n");
  EXPECT_EQ(wide.view().text.drawn_end, 3u);
}

TEST(EditorGalley, CursorRectsAndNearestColumns) {
  EditorRig rig;
  rig.frame();
  EditorDocument doc;
  doc.set_text("ab cd");
  const ui::Galley g = layout_line(doc, 0, nullptr, 13, ui::Color32::rgb(1, 2, 3), 0);
  const float adv = ui::monospace_font(13)->GetCharAdvance('0');
  EXPECT_FLOAT_EQ(ui::cursor_rect(g, 0).x, 0);
  EXPECT_NEAR(ui::cursor_rect(g, 2).x, 2 * adv, 0.01f);
  EXPECT_NEAR(ui::cursor_rect(g, 5).x, 5 * adv, 0.01f);
  EXPECT_NEAR(ui::cursor_rect(g, 99).x, 5 * adv, 0.01f);
  EXPECT_EQ(ui::column_at(g, ImVec2(-5, 0)), 0u);
  // The nearest column edge wins, not the character under the point: 2.4 advances give 2 and 2.6
  // give 3. The height of the point doesn't matter on a single row.
  EXPECT_EQ(ui::column_at(g, ImVec2(2.4f * adv, 3)), 2u);
  EXPECT_EQ(ui::column_at(g, ImVec2(2.6f * adv, 3)), 3u);
  EXPECT_EQ(ui::column_at(g, ImVec2(100 * adv, 300)), 5u);
  // Spans colour their columns, capped at the line.
  const std::vector<highlight::HighlightSpan> spans{{1, 2, highlight::Rgba{9, 9, 9, 255}},
                                                   {3, 99, highlight::Rgba{8, 8, 8, 255}}};
  const ui::Galley coloured = layout_line(doc, 0, &spans, 13, ui::Color32::rgb(1, 2, 3), 0);
  // Uncoloured gaps become spans too: "a", "b", the space and "cd". The end at 99 is cut to the 5
  // characters of the line.
  ASSERT_EQ(coloured.spans.size(), 4u);
  EXPECT_EQ(coloured.spans[1].text, "b");
  EXPECT_EQ(coloured.spans[3].text, "cd");
  // A line past the end lays out as empty, with its caret at 0.
  EXPECT_EQ(ui::cursor_rect(layout_line(doc, 7, nullptr, 13, {}, 0), 0).x, 0);
}

TEST(EditorDocumentQueries, LinesWhitespaceAndServerPositions) {
  EditorDocument doc;
  doc.set_text("\t  ab\r\nx\xF0\x9F\x98\x80" "y\n");
  EXPECT_EQ(doc.line_text(0), U"\t  ab");
  EXPECT_EQ(doc.line_text(9), U"");
  EXPECT_EQ(doc.leading_whitespace(0), 3u);
  EXPECT_EQ(doc.leading_whitespace(1), 0u);
  EXPECT_EQ(doc.leading_whitespace(9), 0u);
  const std::size_t s1 = doc.line_start(1);
  struct Case {
    std::size_t line, column, want;
  };
  for (const Case c : {Case{1, 0, s1}, Case{1, 1, s1 + 1}, Case{1, 2, s1 + 2}, Case{1, 3, s1 + 2},
                       Case{1, 4, s1 + 3}, Case{1, 50, s1 + 3}, Case{0, 50, 5}, Case{5, 0, doc.size()}}) {
    EXPECT_EQ(doc.lsp_position_to_char(c.line, c.column), c.want) << c.line << ":" << c.column;
  }
  EXPECT_TRUE(is_markdown_language("md"));
  EXPECT_TRUE(is_markdown_language("markdown"));
  EXPECT_FALSE(is_markdown_language("mdx"));
}

}  // namespace
}  // namespace vessarin::editor
