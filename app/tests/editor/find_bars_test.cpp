// The find, replace and go-to-line bars and the document header drawn in
// headless frames: Ctrl+F and typing search, the count and the current
// match, F3 and Shift+F3, Escape; "0/0" with the replace buttons doing
// nothing; an invalid pattern in red; Replace all through its button; the
// go-to-line inputs; the language server badge; the unsaved dot; the matches
// painted in their colours; opening a file at a line with a text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/find_bars.hpp"
#include "editor_support.hpp"
#include "ui/frame_report.hpp"
#include "ui/visuals.hpp"

namespace vessarin::editor {
namespace {

using app::testing::has_text;
using testing::EditorRig;
using testing::ViewTabRig;

// Splits at spaces only, and a run of spaces gives no empty word: " a  b" becomes {"a", "b"},
// because a space found at `at` itself makes `end == at` and nothing is added.
std::vector<std::string> find_bars_words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    // Without a further space `find` returns npos, which `min` turns into the text's size. The
    // last word is then taken whole and `at` ends one past the size, which stops the loop.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) out.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The box of `text` drawn whole, or as a run of words inside a longer run
// (the row's items share one run of glyphs).
std::optional<ui::Rect> find_bars_text_rect(std::string_view text) {
  const std::vector<std::string> wanted = find_bars_words(text);
  for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
    if (t.text == text) return t.rect;
    const std::vector<std::string> words = find_bars_words(t.text);
    // `t.words` is read as two x positions per word, left then right, so a run whose count does
    // not fit would be indexed wrongly and is passed over. An empty `wanted` has no last word to
    // take a right edge from.
    if (wanted.empty() || words.size() * 2 != t.words.size()) continue;
    // The sum is kept on the left because the sizes are unsigned: `words.size() - wanted.size()`
    // would wrap when the label is longer than the run. The first hit wins, so "Replace" also
    // matches the start of "Replace all".
    for (std::size_t i = 0; i + wanted.size() <= words.size(); ++i) {
      if (!std::equal(wanted.begin(), wanted.end(), words.begin() + static_cast<std::ptrdiff_t>(i))) continue;
      // From the left edge of the first matched word to the right edge of the last. Two words
      // matched at i = 1 use words[2] and words[5]. The height is that of the whole run.
      return ui::Rect{t.words[2 * i], t.rect.y0, t.words[2 * (i + wanted.size() - 1) + 1], t.rect.y1};
    }
  }
  return std::nullopt;
}

// Only the very start of a run counts, since `rfind` with position 0 looks nowhere else. A prefix
// in the middle of a shared run is not found.
bool find_bars_text_starting(std::string_view prefix) {
  for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
    if (t.text.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Whether any vertex of the last frame inside `area` (the whole window when
// none) has exactly `colour`.
bool find_bars_paints(ui::Color32 colour, std::optional<ui::Rect> area = std::nullopt) {
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; i < data->CmdListsCount; ++i) {
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
      // The packed value has to be equal, alpha included, so a blended or faded colour does not
      // count. Corners are tested and not pixels: a shape that covers `area` with all its vertices
      // outside is not seen.
      if (v.col != colour.packed()) continue;
      if (!area || (v.pos.x >= area->x0 && v.pos.x <= area->x1 && v.pos.y >= area->y0 && v.pos.y <= area->y1)) {
        return true;
      }
    }
  }
  return false;
}

// Works on the last drawn frame, so a frame showing the label has to come first. A failed ASSERT
// leaves only this helper, and the calling test goes on. All drawn texts are gathered beforehand
// so that the failure message can list them.
void find_bars_click_text(EditorRig& rig, std::string_view label) {
  const std::optional<ui::Rect> r = find_bars_text_rect(label);
  std::string all;
  for (const auto& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) all += "[" + t.text + "]";
  ASSERT_TRUE(r) << label << " among " << all;
  rig.click(*r);
}

TEST(FindBars, CtrlFOpensTheBarTypingSearchesAndF3Steps) {
  ViewTabRig r("one two one\none\n");
  r.rig.ui().key(ui::Key::F, ui::Mods::ctrl_only());
  r.rig.frame();
  EXPECT_TRUE(r.tab().find.open);
  EXPECT_FALSE(r.tab().find.focus_request);  // taken by the field
  // One more frame between the opening and the typing, so that the field which took the focus
  // request is there to receive the text.
  r.rig.frame();
  r.rig.ui().text("one");
  r.rig.frame();
  r.rig.frame();
  EXPECT_EQ(r.tab().find.query, "one");
  ASSERT_TRUE(r.view().text.find_matches);
  // The matches are {0, 3}, {8, 11} and {12, 15}. The newline at offset 11 counts as a character,
  // which puts the second line's start at 12.
  EXPECT_EQ(r.view().text.find_matches->size(), 3u);
  EXPECT_EQ(r.view().text.find_current, (std::optional<FindMatch>(FindMatch{0, 3})));
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "1/3"));
  // The current match and the others in their colours (the dark theme).
  EXPECT_TRUE(find_bars_paints(ui::Color32::rgba(255, 153, 0, 150)));
  EXPECT_TRUE(find_bars_paints(ui::Color32::rgba(245, 166, 35, 90)));
  EXPECT_TRUE(find_bars_paints(ui::Color32::rgb(255, 193, 7)));

  r.rig.ui().key(ui::Key::F3);
  r.rig.frame();
  r.rig.frame();
  r.rig.ui().key(ui::Key::F3);
  r.rig.frame();
  // Two presses step the zero-based index from 0 to 2, while the bar shows it counted from one as
  // "3/3". Each step also selects the match in the text.
  EXPECT_EQ(r.tab().find.current, 2u);
  EXPECT_EQ(r.sel().snapshot(), (SelectionSnapshot{{12, 15}}));
  r.rig.frame();
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "3/3"));
  // Shift+F3 steps back from index 2 to 1, which selects {8, 11}.
  r.rig.ui().key(ui::Key::F3, ui::Mods{false, true, false, false});
  r.rig.frame();
  r.rig.frame();
  EXPECT_EQ(r.tab().find.current, 1u);
  EXPECT_EQ(r.sel().snapshot(), (SelectionSnapshot{{8, 11}}));

  r.rig.ui().key(ui::Key::Escape);
  r.rig.frame();
  EXPECT_FALSE(r.tab().find.open);
  r.rig.frame();
  // Read one frame after the close, when the view has dropped its matches. The index in
  // `find.current` outlives the close, which is why the last check can compare it with 1.
  EXPECT_FALSE(r.view().text.find_matches);
  EXPECT_FALSE(has_text(r.rig.ui().texts(), "Replace all"));
  // F3 with the bar closed does nothing.
  r.rig.ui().key(ui::Key::F3);
  r.rig.frame();
  EXPECT_EQ(r.tab().find.current, 1u);
}

TEST(FindBars, EscapeClosesTheBarAndKeepsTheQueryAsTyped) {
  ViewTabRig r("one two\n");
  r.rig.ui().key(ui::Key::F, ui::Mods::ctrl_only());
  r.rig.frame();
  r.rig.frame();
  r.rig.ui().text("two");
  r.rig.frame();
  EXPECT_EQ(r.tab().find.query, "two");
  r.rig.ui().key(ui::Key::Escape);
  r.rig.frame();
  r.rig.frame();
  EXPECT_FALSE(r.tab().find.open);
  // Closing hides the bar but does not reset the query, so the later Ctrl+F finds "1/1" without
  // any typing.
  EXPECT_EQ(r.tab().find.query, "two");
  // Opened again, it shows the same query and its matches.
  r.rig.ui().key(ui::Key::F, ui::Mods::ctrl_only());
  r.rig.frame();
  r.rig.frame();
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "1/1"));
}

TEST(FindBars, WithoutMatchesTheCountIsZeroAndReplaceDoesNothing) {
  ViewTabRig r("one two one\n");
  FindBar& bar = r.tab().find;
  // The bar's state is set directly instead of through keys. The frame that follows has to run
  // before the clicks, as they look up the buttons in what was drawn.
  bar.open = true;
  bar.query = "zzz";
  bar.replacement = "1";
  r.rig.frame();
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "0/0"));
  find_bars_click_text(r.rig, "Replace all");
  find_bars_click_text(r.rig, "Replace");
  // Neither button may touch the text when the count is "0/0", even though a replacement is set.
  EXPECT_EQ(r.tab().file.document.to_utf8(), "one two one\n");

  // With matches, Replace all through its button: one undo step.
  bar.query = "one";
  r.rig.frame();
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "1/2"));
  find_bars_click_text(r.rig, "Replace all");
  EXPECT_EQ(r.tab().file.document.to_utf8(), "1 two 1\n");
  // Both replacements share one entry, so a single undo would bring back both. The clicks made
  // without matches left no entry behind, or the size would be larger.
  EXPECT_EQ(r.tab().file.document.undo_stack().size(), 1u);
  r.rig.frame();
  // The query is still "one" and the text now holds only "1 two 1", so the search has run again
  // after the edit.
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "0/0"));
  // Close hides both rows.
  find_bars_click_text(r.rig, "Close");
  EXPECT_FALSE(bar.open);
}

TEST(FindBars, AnInvalidPatternShowsItsErrorInRed) {
  ViewTabRig r("a(b\n");
  FindBar& bar = r.tab().find;
  bar.open = true;
  // As a pattern, "(" opens a group that is never closed. As a literal it occurs once in "a(b",
  // which gives the "1/1" at the end.
  bar.query = "(";
  bar.options.regex = true;
  r.rig.frame();
  r.rig.frame();
  ASSERT_TRUE(bar.engine.error);
  const std::optional<ui::Rect> shown = find_bars_text_rect(*bar.engine.error);
  ASSERT_TRUE(shown) << *bar.engine.error;
  // The search for red is limited to the message's own box, so red drawn elsewhere in the window
  // cannot satisfy it.
  EXPECT_TRUE(find_bars_paints(ui::Color32::rgb(208, 87, 87), shown));
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "0/0"));
  // A click on ".*" turns the pattern into a literal query.
  find_bars_click_text(r.rig, ".*");
  EXPECT_FALSE(bar.options.regex);
  r.rig.frame();
  EXPECT_FALSE(bar.engine.error);
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "1/1"));
}

TEST(FindBars, GoToLineReadsDigitsWithAnOptionalPlus) {
  using Kind = GoToLineInput::Kind;
  const std::pair<const char*, GoToLineInput> cases[] = {
      {"", {Kind::Blank, 0}},          {"   ", {Kind::Blank, 0}},       {"0", {Kind::Line, 0}},
      {"+5", {Kind::Line, 5}},         {" 7 ", {Kind::Line, 7}},        {"-5", {Kind::Invalid, 0}},
      {"5a", {Kind::Invalid, 0}},      {"+", {Kind::Invalid, 0}},       {"++5", {Kind::Invalid, 0}},
      {"18446744073709551615", {Kind::Line, 18446744073709551615ull}},
      {"18446744073709551616", {Kind::Invalid, 0}},
  };
  // The two long inputs sit on either side of the 64-bit limit: 2^64 - 1 is still a line, and one
  // more is invalid instead of wrapping to 0. Zero is a valid line here and is dealt with on
  // submit.
  for (const auto& [input, expected] : cases) EXPECT_EQ(parse_go_to_line(input), expected) << input;

  // Submitted: where the caret goes and whether the bar closes.
  EditorDocument doc;
  // Every line takes three characters, so line n starts at 3 * (n - 1): "+5" goes to 12. "0" goes
  // to the start, and "999" to 18, the end of the text.
  doc.set_text("l1\nl2\nl3\nl4\nl5\nl6\n");
  const struct {
    const char* input;
    std::size_t caret;
    bool open_after;
  } submits[] = {{"0", 0, false}, {"999", 18, false}, {"+5", 12, false}, {"-5", 3, false},
                 {"5a", 3, false}, {"  ", 3, true}};
  for (const auto& s : submits) {
    FindBar bar;
    bar.go_to_line_open = true;
    bar.go_to_line_input = s.input;
    ViewSelections sel;
    // The caret starts at 3, not 0, so that an input which leaves it alone can be told from one
    // that moves it to the start.
    sel.set_selection_ranges({{3, 3}}, doc.size());
    (void)submit_go_to_line(bar, doc, sel);
    EXPECT_EQ(sel.snapshot(), (SelectionSnapshot{{s.caret, s.caret}})) << s.input;
    // An invalid input closes the bar without moving the caret, while a blank one keeps it open.
    // The input is emptied exactly when the bar closes, so the two spaces are still there
    // afterwards.
    EXPECT_EQ(bar.go_to_line_open, s.open_after) << s.input;
    EXPECT_EQ(bar.go_to_line_input.empty(), !s.open_after) << s.input;
  }
}

TEST(FindBars, CtrlGOpensTheBarAndEnterGoes) {
  ViewTabRig r("a\nb\nc\nd\n");
  r.rig.ui().key(ui::Key::G, ui::Mods::ctrl_only());
  r.rig.frame();
  EXPECT_TRUE(r.tab().find.go_to_line_open);
  r.rig.frame();
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "Go to line:"));
  r.rig.ui().text("3");
  r.rig.frame();
  r.rig.ui().key(ui::Key::Enter);
  r.rig.frame();
  r.rig.frame();
  EXPECT_FALSE(r.tab().find.go_to_line_open);
  // Each line is a letter and a newline, so the third starts at offset 4.
  EXPECT_EQ(r.sel().snapshot(), (SelectionSnapshot{{4, 4}}));
}

TEST(FindBars, TheHeaderShowsThePathTheUnsavedDotAndTheBadge) {
  EditorRig rig;
  // With the Rust server switched off, the badge of a .rs file reads "LSP · Off", the text the
  // test looks for.
  rig.settings().lsp.rust = false;
  rig.open_kept("main.rs", "fn main() {}\n");
  rig.frame();
  rig.frame();
  const std::string path = (rig.root() / "main.rs").string();
  const std::optional<ui::Rect> shown = find_bars_text_rect(path);
  ASSERT_TRUE(shown);
  // A disabled server's badge in the weak colour.
  const std::optional<ui::Rect> badge = find_bars_text_rect("LSP \u00b7 Off");
  ASSERT_TRUE(badge);
  EXPECT_TRUE(find_bars_paints(rig.ui().ctx().visuals().weak_text_color(), badge));
  // The amber dot on the header's row once the text changed.
  const ui::Rect row{shown->x1, shown->y0 - 4, badge->x0, shown->y1 + 4};
  // Checked before the edit as well, so that the amber found later can only come from the change.
  // The strip runs from the path's right edge to the badge's left edge, with 4 units to spare
  // above and below.
  EXPECT_FALSE(find_bars_paints(ui::Color32::rgb(216, 162, 0), row));
  rig.editor().tabs()[0].file.document.insert(0, std::string_view("x"));
  rig.frame();
  rig.frame();
  // The badge is looked up again, as its place may differ once the dot is drawn beside it.
  const std::optional<ui::Rect> moved = find_bars_text_rect("LSP \u00b7 Off");
  ASSERT_TRUE(moved);
  EXPECT_TRUE(find_bars_paints(ui::Color32::rgb(216, 162, 0), ui::Rect{shown->x1, shown->y0 - 4, moved->x0, shown->y1 + 4}));

  // A file no language server serves has no badge.
  rig.open_kept("Makefile", "all:\n");
  rig.frame();
  rig.frame();
  EXPECT_TRUE(find_bars_text_rect((rig.root() / "Makefile").string()));
  EXPECT_FALSE(find_bars_text_starting("LSP \u00b7"));
}

TEST(FindBars, TheBadgeColourFollowsTheServersState) {
  const ui::Color32 weak = ui::Color32::rgb(1, 2, 3);
  lsp::LspStatusSummary s;
  s.enabled = true;
  s.installed = true;
  EXPECT_EQ(lsp_badge_color(s, weak), ui::Color32::rgb(90, 209, 230));
  s.installed = false;
  EXPECT_EQ(lsp_badge_color(s, weak), ui::Color32::rgb(216, 162, 0));
  // Disabled outranks missing: `installed` is still false here, yet the colour is the weak one and
  // not amber.
  s.enabled = false;
  EXPECT_EQ(lsp_badge_color(s, weak), weak);
  EXPECT_EQ(find_count_text(0, 0), "0/0");
  // The first argument is a zero-based index, so 4 of 5 shows as "5/5". With no matches the text
  // is "0/0" and not "1/0".
  EXPECT_EQ(find_count_text(4, 5), "5/5");
}

// The dark values are the same ones that other tests here search for among the painted vertices,
// so a change to the dark theme has to be made in those tests too.
TEST(FindBars, MatchColoursFollowTheThemesBrightness) {
  const ViewColors dark = view_colors(ui::Visuals::dark_defaults());
  EXPECT_EQ(dark.find, ui::Color32::rgba(245, 166, 35, 90));
  EXPECT_EQ(dark.find_current, ui::Color32::rgba(255, 153, 0, 150));
  EXPECT_EQ(dark.find_outline, ui::Color32::rgb(255, 193, 7));
  const ViewColors light = view_colors(ui::Visuals::light_defaults());
  EXPECT_EQ(light.find, ui::Color32::rgba(196, 107, 0, 70));
  EXPECT_EQ(light.find_current, ui::Color32::rgba(196, 107, 0, 110));
  EXPECT_EQ(light.find_outline, ui::Color32::rgb(138, 75, 0));
}

TEST(FindBars, AMatchStartingAtALinesEndIsNotPaintedOnIt) {
  ViewTabRig r("ab\ncd\n");
  FindBar& bar = r.tab().find;
  bar.open = true;
  bar.query = "\\n";
  bar.options.regex = true;
  r.rig.frame();
  r.rig.frame();
  ASSERT_TRUE(r.view().text.find_matches);
  // The newlines at offsets 2 and 5 both match, so the lack of paint below is not due to a search
  // that found nothing.
  ASSERT_EQ(r.view().text.find_matches->size(), 2u);
  EXPECT_FALSE(find_bars_paints(ui::Color32::rgba(255, 153, 0, 150)));
  EXPECT_FALSE(find_bars_paints(ui::Color32::rgba(245, 166, 35, 90)));
  bar.query = "b\\n";
  r.rig.frame();
  r.rig.frame();
  // "b\n" covers {1, 3}. Its part on the line, the "b", is painted, and being the only match it
  // has the current match's colour.
  EXPECT_TRUE(find_bars_paints(ui::Color32::rgba(255, 153, 0, 150)));
}

TEST(FindBars, OpeningAFileAtALineWithATextSelectsIt) {
  EditorRig rig;
  std::string text;
  for (int i = 1; i <= 20; ++i) text += i == 12 ? "  call foo(1);\n" : "nothing here\n";
  const auto path = rig.file("calls.txt", text);
  rig.open_file(path, 12, std::string(" Foo "));
  rig.frame();
  rig.frame();
  OpenTab& tab = rig.editor().tabs()[0];
  EXPECT_TRUE(tab.find.open);
  EXPECT_EQ(tab.find.query, "Foo");
  const std::size_t start = tab.file.document.line_start(11) + 7;
  // " Foo " is trimmed for the query and matches "foo" without regard to case, so the selection is
  // three characters long.
  EXPECT_EQ(tab.file.selections.snapshot(), (SelectionSnapshot{{start, start + 3}}));
  EXPECT_EQ(tab.view.text.find_current, (std::optional<FindMatch>(FindMatch{start, start + 3})));
  EXPECT_TRUE(has_text(rig.ui().texts(), "1/1"));
  // Opened again at a line without a text: the caret goes to its start.
  rig.open_file(path, 3);
  EXPECT_EQ(tab.file.selections.snapshot(), (SelectionSnapshot{{26, 26}}));
}

}  // namespace
}  // namespace vessarin::editor
