// Fonts and span layout in headless frames with the window's own fonts.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <string>

#include "support/headless_ui.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace {

using ui::TextFormat;

// Checks font lookup, layout, cutting and painting against the atlas that the harness member sets
// up. Each test gets a fresh fixture, and with it a fresh harness, before its body runs. Layout
// and measuring are called directly, outside a frame; painting needs a window's draw list and so
// happens inside h.frame, after which the test reads the vertices or texts that came out. Many
// expectations are taken from the fonts themselves, by measuring a text or asking for an advance,
// so they do not depend on exact glyph widths.
class TextLayout : public ::testing::Test {
 protected:
  HeadlessUi h{800, 600, vessarin_fonts()};
};

TEST_F(TextLayout, FamiliesAndSizesAreFoundInTheAtlasAndTheIconsAreMerged) {
  // One atlas of a bounded size holds it all.
  EXPECT_LE(ImGui::GetIO().Fonts->TexWidth * ImGui::GetIO().Fonts->TexHeight, 4096 * 2048);
  ImFont* p15 = ui::proportional_font(15);
  // Sizes are picked from those loaded, not scaled: 12.5 gets the 13 font, and 100, above them
  // all, gets 28.
  ImFont* p13 = ui::proportional_font(12.5f);
  ImFont* mono = ui::monospace_font(13);
  ImFont* icons = ui::font_for(ui::FontFamily::named(ui::kIconFamily), 16);
  ASSERT_NE(p15, nullptr);
  EXPECT_EQ(p15, ImGui::GetIO().Fonts->Fonts[0]);  // the toolkit's default
  EXPECT_FLOAT_EQ(p15->FontSize, 15);
  EXPECT_FLOAT_EQ(p13->FontSize, 13);  // the smallest loaded size at least 12.5
  EXPECT_FLOAT_EQ(ui::proportional_font(100)->FontSize, 28);  // else the largest
  ASSERT_NE(mono, nullptr);
  EXPECT_NE(mono, p13);
  // Monospace: every Latin letter advances alike.
  EXPECT_FLOAT_EQ(mono->GetCharAdvance('i'), mono->GetCharAdvance('W'));
  EXPECT_NE(p15->GetCharAdvance('i'), p15->GetCharAdvance('W'));
  ASSERT_NE(icons, nullptr);
  // The icon family has a font of its own, although the icons can also be found in the two text
  // fonts checked below.
  EXPECT_NE(icons, p15);
  // An unknown named family falls back to the proportional one.
  EXPECT_EQ(ui::font_for(ui::FontFamily::named("no-such"), 15), p15);
  for (char32_t cp : {U'\u00e9', U'\u03a9', U'\u0436', U'\u2026', U'\u2192', U'\u2500', U'\uFFFD', U'\uE164',
                      U'\uE136', U'\uE13A'}) {
    EXPECT_TRUE(ui::has_glyph(p15, cp)) << std::hex << static_cast<unsigned>(cp);
    EXPECT_TRUE(ui::has_glyph(mono, cp)) << std::hex << static_cast<unsigned>(cp);
  }
  EXPECT_TRUE(ui::has_glyph(icons, U'\uE164'));
  // Not in the atlas: CJK (DejaVu has none) and planes above the first.
  EXPECT_FALSE(ui::has_glyph(p15, U'\u4E2D'));
  EXPECT_FALSE(ui::has_glyph(p15, U'\U0001F600'));
}

TEST_F(TextLayout, PerCharacterPositionsOfMixedScriptsIncreaseAndMissingGlyphsTakeTheFallback) {
  // Ten characters of one to four bytes each; the escaped bytes at the end are U+1F600 in UTF-8.
  const std::string text = "Aé Ωж ب中\xF0\x9F\x98\x80z";
  const TextFormat f{15, ui::FontFamily::proportional(), ui::Color32::rgb(200, 200, 200)};
  const ui::Galley g = ui::layout_text(text, f);
  ASSERT_EQ(g.rows.size(), 1u);
  const auto& glyphs = g.rows[0].glyphs;
  ASSERT_EQ(glyphs.size(), text::char_count(text));
  const char32_t expected[] = {U'A', U'é', U' ', U'Ω', U'ж', U' ', U'ب', U'中', U'\U0001F600', U'z'};
  ImFont* font = ui::proportional_font(15);
  // The advance given to characters the font has no glyph for. They keep their own code point in
  // the galley, so the text can still be read back from it.
  const float fallback = font->FallbackAdvanceX;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    EXPECT_EQ(glyphs[i].code_point, expected[i]) << i;
    EXPECT_GT(glyphs[i].advance, 0) << i;
    if (i > 0) {
      // Glyphs stand edge to edge in the order of the text, the Arabic letter too: no gap, overlap
      // or reordering.
      EXPECT_FLOAT_EQ(glyphs[i].x, glyphs[i - 1].x + glyphs[i - 1].advance) << i;
    }
  }
  EXPECT_FLOAT_EQ(glyphs[7].advance, fallback);  // 中
  EXPECT_FLOAT_EQ(glyphs[8].advance, fallback);  // U+1F600
  // Byte offsets count into the UTF-8 text: A is byte 0, é takes 1 and 2, so the space starts at
  // 3.
  EXPECT_EQ(glyphs[1].byte, 1u);
  EXPECT_EQ(glyphs[2].byte, 3u);  // é is two bytes
  EXPECT_FLOAT_EQ(g.size.x, glyphs.back().x + glyphs.back().advance);
  EXPECT_FLOAT_EQ(g.size.y, 15);
}

TEST_F(TextLayout, RowCheckpointsAgreeWithTheLayoutOfTheSameRow) {
  const TextFormat f{13, ui::FontFamily::monospace(), ui::Color32::rgb(200, 200, 200)};
  struct Case {
    std::u32string text;
    std::size_t step;
  };
  // The cases cover an empty row, a length that the step divides, a tab with wide and missing
  // characters, and a step of 0.
  for (const Case& c : {Case{U"", 4}, Case{U"abcdefgh", 4}, Case{U"a\tb中c\U0001F600de", 3}, Case{U"xyz", 0}}) {
    std::string utf8;
    for (const char32_t cp : c.text) text::append_utf8(utf8, cp);
    const ui::Galley g = ui::layout_text(utf8, f);
    const std::vector<float> points = ui::row_checkpoints(c.text, f, c.step);
    // A step of 0 counts as 1. For 8 characters and a step of 4 the entries are the positions 0, 4
    // and 8 and then the width, 8 / 4 + 2 = 4; an empty row still has two.
    const std::size_t step = std::max<std::size_t>(c.step, 1);
    // One entry per step-th character (the end included), then the width.
    ASSERT_EQ(points.size(), c.text.size() / step + 2) << c.step;
    // Stops before the last entry, which is the width and not a position.
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
      EXPECT_NEAR(points[k], ui::cursor_rect(g, k * step).x, 0.01f) << k;
    }
    EXPECT_NEAR(points.back(), g.size.x, 0.01f);
    EXPECT_NEAR(ui::row_width(c.text, f), g.size.x, 0.01f);
  }
}

TEST_F(TextLayout, InvalidUtf8LaysOutAsReplacementCharacters) {
  // FF can never occur in UTF-8, and C3 opens a two-byte character that the bracket does not
  // continue. Each bad byte becomes one U+FFFD, and the bracket is kept, not swallowed with the
  // byte before it.
  const ui::Galley g = ui::layout_text("a\xFF\xC3(b", TextFormat{});
  EXPECT_EQ(g.text(), "a\uFFFD\uFFFD(b");
}

TEST_F(TextLayout, CuttingToAWidthEndsInAnEllipsisAndFits) {
  const TextFormat f{14, ui::FontFamily::proportional(), {}};
  const std::string long_text = "The quick brown fox jumps over the lazy dog";
  const std::string cut = ui::cut_to_width(long_text, f, 80);
  ASSERT_GE(cut.size(), 3u);
  // The ellipsis is three bytes in UTF-8, hence the 3 here and in the prefix check.
  EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
  EXPECT_LE(ui::measure_text(cut, f).x, 80);
  // rfind from position 0 can match only at the start, so this asks whether the cut text is a
  // prefix.
  EXPECT_EQ(long_text.rfind(cut.substr(0, cut.size() - 3), 0), 0u);  // a start of the text
  // What fits stays whole; a width below "…" gives only what fits: nothing.
  EXPECT_EQ(ui::cut_to_width("short", f, 80), "short");
  EXPECT_EQ(ui::cut_to_width("", f, 80), "");
  EXPECT_EQ(ui::cut_to_width("abc", f, 1), "");
  // Bad widths (0, negative, NaN) cut everything away rather than nothing.
  EXPECT_EQ(ui::cut_to_width("abc", f, 0), "");
  EXPECT_EQ(ui::cut_to_width("abc", f, -5), "");
  EXPECT_EQ(ui::cut_to_width("abc", f, NAN), "");
}

TEST_F(TextLayout, WrapsAtSpacesBreaksLongWordsAndCapsRows) {
  const TextFormat f{14, ui::FontFamily::proportional(), {}};
  ui::LayoutOptions o;
  // One letter too narrow for "hello world", so the break has to fall at the space before it.
  o.wrap_width = ui::measure_text("hello worl", f).x;
  const ui::Galley g = ui::layout_text("hello world again", f, o);
  ASSERT_EQ(g.rows.size(), 3u) << g.text();
  // text() joins the rows with line feeds. The space at a break stays at the end of its row, so no
  // character is lost and the next row starts at 0.
  EXPECT_EQ(g.text(), "hello \nworld \nagain");
  for (const auto& r : g.rows) EXPECT_LE(r.width, o.wrap_width + 0.01f);
  EXPECT_FLOAT_EQ(g.rows[1].glyphs[0].x, 0);
  EXPECT_FLOAT_EQ(g.rows[2].y, 28);
  // A word longer than the row breaks between characters.
  const ui::Galley w = ui::layout_text("abcdefghijklmnopqrstuvwxyz", f, o);
  EXPECT_GT(w.rows.size(), 1u);
  for (const auto& r : w.rows) EXPECT_LE(r.width, o.wrap_width + 0.01f);
  // Two rows at most: the second ends in "…".
  o.max_rows = 2;
  // The wrap width set above still applies; the ellipsis has to fit into it along with the text of
  // the second row.
  const ui::Galley capped = ui::layout_text("hello world again and more", f, o);
  ASSERT_EQ(capped.rows.size(), 2u);
  EXPECT_TRUE(capped.cut);
  EXPECT_EQ(capped.rows[1].glyphs.back().code_point, U'\u2026');
  EXPECT_LE(capped.rows[1].width, o.wrap_width + 0.01f);
  // Line feeds start rows.
  EXPECT_EQ(ui::layout_text("a\nb\n", f).rows.size(), 3u);
}

TEST_F(TextLayout, SpansKeepTheirFormatsAndTheRowTakesTheTallest) {
  const ui::TextSpan spans[] = {
      {"big ", {22, ui::FontFamily::proportional(), ui::Color32::rgb(255, 0, 0)}},
      {"mono", {12, ui::FontFamily::monospace(), ui::Color32::rgb(0, 255, 0)}},
  };
  const ui::Galley g = ui::layout_spans(spans);
  ASSERT_EQ(g.rows.size(), 1u);
  EXPECT_FLOAT_EQ(g.rows[0].height, 22);
  // "big " fills glyphs 0 to 3, so glyph 4 is the first of the second span.
  EXPECT_EQ(g.rows[0].glyphs[4].span, 1u);
  EXPECT_FLOAT_EQ(g.rows[0].glyphs[4].advance, g.rows[0].glyphs[5].advance);  // monospace
  // Painting draws one quad per visible glyph in each span's colour.
  h.frame([&](ui::Context&) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("paint");
    ui::paint_galley(ImGui::GetWindowDrawList(), ImVec2(10, 40), g);
    ImGui::End();
  });
  // Vertices are counted by their exact colour, which tells the two spans apart from the window's
  // own drawing. A glyph quad has four vertices: 12 red for three letters, 16 green for four.
  int red = 0, green = 0;
  const ImDrawData* d = ImGui::GetDrawData();
  for (int l = 0; l < d->CmdListsCount; ++l)
    for (const auto& v : d->CmdLists[l]->VtxBuffer) {
      red += v.col == IM_COL32(255, 0, 0, 255);
      green += v.col == IM_COL32(0, 255, 0, 255);
    }
  EXPECT_EQ(red, 3 * 4);  // "big": the space draws nothing
  EXPECT_EQ(green, 4 * 4);
}

// Slanted text leans every glyph about its own row's bottom, descenders
// included: each row of an italic galley reads back as its words.
TEST_F(TextLayout, ASlantedGalleyLeansEachGlyphAboutItsOwnRow) {
  const TextFormat f{14, ui::FontFamily::proportional(), {}};
  const ui::Galley g = ui::layout_text("Apply happy puppy gym\nquietly approve it", f);
  ASSERT_EQ(g.rows.size(), 2u);
  h.frame([&](ui::Context&) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("slant", nullptr, ImGuiWindowFlags_NoDecoration);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Remembers where the galley's vertices will begin, so that the slant leaves what the list
    // already holds alone. Painting must come first, with the same list, origin and galley.
    const int first = list->VtxBuffer.Size;
    ui::paint_galley(list, ImVec2(10, 40), g);
    ui::slant_painted_galley(list, first, ImVec2(10, 40), g);
    ImGui::End();
  });
  EXPECT_EQ(h.slanted_texts(), (std::vector<std::string>{"Apply happy puppy gym", "quietly approve it"}));
}

TEST_F(TextLayout, AMegabyteWithoutASpaceWrapsIntoBoundedRows) {
  const std::string text(1 << 20, 'x');
  const TextFormat f{14, ui::FontFamily::proportional(), {}};
  ui::LayoutOptions o;
  o.wrap_width = 300;
  const ui::Galley g = ui::layout_text(text, f, o);
  EXPECT_EQ(g.glyph_count(), text.size());
  const float x_adv = ui::measure_text("x", f).x;
  // As many whole letters as fit into 300, with the row count below rounded up. Were an x 8 points
  // wide, 37 would fit, and 1048576 letters would need 28340 rows.
  const auto per_row = static_cast<std::size_t>(300 / x_adv);
  EXPECT_EQ(g.rows.front().glyphs.size(), per_row);
  EXPECT_EQ(g.rows.size(), (text.size() + per_row - 1) / per_row);
  // ASSERT and not EXPECT: with this many rows the first failure should end the test instead of
  // printing thousands.
  for (const auto& r : g.rows) ASSERT_LE(r.width, 300.01f);
  // Cut to one row it is short.
  EXPECT_LT(ui::cut_to_width(text, f, 300).size(), 200u);
}

TEST_F(TextLayout, RandomBytesLayOutWithinTheWidthAndKeepEveryCharacter) {
  // A fixed seed gives the same 200 inputs in every run, so the round printed by a failure is
  // enough to find its input again.
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    // The top eight bits, as the low bits of such a generator repeat after a short period. Results
    // are 0 to 255.
    return seed >> 24;
  };
  const TextFormat f{13, ui::FontFamily::proportional(), {}};
  for (int round = 0; round < 200; ++round) {
    std::string bytes(next() % 200, '\0');
    // About a quarter of the bytes are forced to spaces, so that there are places to wrap; the
    // rest may be any byte, line feeds and invalid UTF-8 included.
    for (auto& b : bytes) b = static_cast<char>(next() % 4 == 0 ? ' ' : next());
    ui::LayoutOptions o;
    // With next() at most 255, the widths run from 20 to 275.
    o.wrap_width = 20.0f + static_cast<float>(next() % 300);
    const ui::Galley g = ui::layout_text(bytes, f, o);
    // The expected count is taken from the repaired text, since one invalid byte may become a
    // character of its own. Line feeds and carriage returns have no glyph.
    const std::string clean = text::lossy_utf8(bytes);
    std::size_t expected = 0;
    for (std::size_t pos = 0; pos < clean.size();) {
      // Moves pos past the character it reads, which is why the loop has no step of its own.
      const char32_t cp = ui::next_code_point(clean, pos);
      expected += cp != '\n' && cp != '\r';
    }
    ASSERT_EQ(g.glyph_count(), expected) << round;
    // A row holds at least one glyph even if that glyph alone is wider than the wrap width, so the
    // first advance is allowed as the limit.
    for (const auto& r : g.rows) ASSERT_LE(r.width, std::max(o.wrap_width, r.glyphs.empty() ? 0.0f : r.glyphs[0].advance) + 0.01f);
    const std::string cut = ui::cut_to_width(bytes, f, o.wrap_width);
    // The cut must fall between characters, never inside one, even when the input was not valid.
    ASSERT_TRUE(text::is_valid_utf8(cut));
    ASSERT_LE(ui::measure_text(cut, f).x, o.wrap_width + 0.01f);
  }
}

TEST_F(TextLayout, IconGlyphsPaintInsideTheirBoxAndAnEmptyLayoutPaintsNothing) {
  ui::Rect box, empty;
  // Starts at -1, so that the 0 expected at the end also shows that the frame's code has run.
  int vertices_for_empty = -1;
  h.frame([&](ui::Context&) {
    ImGui::Begin("icons");
    ui::Painter p = ui::Painter::window();
    box = p.paint_icon_glyph(ImVec2(100, 100), ui::Align2::center_center(), 0xE164, ui::font_for(ui::FontFamily::named("icons"), 20), 20,
                             ui::Color32::rgb(255, 255, 255));
    const int before = ImGui::GetWindowDrawList()->VtxBuffer.Size;
    // A line feed lays out to no glyph: the call returns an empty rectangle and adds no vertices,
    // here with a null font as well.
    empty = p.paint_icon_glyph(ImVec2(50, 50), ui::Align2::left_center(), U'\n', nullptr, 14, ui::Color32::rgb(255, 255, 255));
    vertices_for_empty = ImGui::GetWindowDrawList()->VtxBuffer.Size - before;
    ImGui::End();
  });
  // The box is centred on the point given, as center_center asks.
  EXPECT_FLOAT_EQ((box.x0 + box.x1) / 2, 100);
  EXPECT_FLOAT_EQ((box.y0 + box.y1) / 2, 100);
  EXPECT_GT(box.width(), 0);
  EXPECT_EQ(empty, ui::Rect{});
  EXPECT_EQ(vertices_for_empty, 0);
}

}  // namespace
}  // namespace vessarin::app::testing
