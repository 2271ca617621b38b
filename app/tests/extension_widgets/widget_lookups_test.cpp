// The lookups every extension part renderer shares: tone colours and icon
// glyphs (case, blanks, unknown words), column and grid widths, meter
// fractions and percentages, the badge glyph colour, counted headings, a
// submitted form's action and the hover text per action kind.
#include "extension_widgets/widget_lookups.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "widgets/item_tile.hpp"

namespace vessarin::app::extension_widgets {
namespace {

using ext::ExtAction;

// The stroke and the background get colours that no tone word uses, so a fallback can be told from
// a real match. "blue" has no colour of its own: like the empty word, it gives the theme accent.
TEST(ExtensionWidgetLookups, ToneWordsGiveTheirColoursAndOthersTheThemeAccent) {
  ui::Visuals v = ui::Visuals::dark_defaults();
  v.selection_stroke.color = ui::Color32::rgb(1, 2, 3);
  v.selection_bg = ui::Color32::rgb(4, 5, 6);
  struct Case {
    const char* word;
    ui::Color32 colour;
  };
  // The pairs cover synonyms as well as letter case and surrounding blanks: " Green " has to find
  // the same colour as "ok", and "ERR" the same as "error".
  const Case cases[] = {
      {"ok", ui::Color32::rgb(57, 217, 138)},     {" Green ", ui::Color32::rgb(57, 217, 138)},
      {"ERR", ui::Color32::rgb(208, 87, 87)},     {"error", ui::Color32::rgb(208, 87, 87)},
      {"Warning", ui::Color32::rgb(216, 162, 0)}, {"amber", ui::Color32::rgb(216, 162, 0)},
      {"link", ui::Color32::rgb(90, 209, 230)},   {"purple", ui::Color32::rgb(157, 140, 255)},
      {"blue", ui::Color32::rgb(1, 2, 3)},        {"", ui::Color32::rgb(1, 2, 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(tone_color(c.word, v), c.colour) << c.word;
  // A transparent stroke would make the accent invisible, so the selection background takes its
  // place, both for a tone word and for a direct call to `accent_color`.
  v.selection_stroke.color = ui::Color32::transparent();
  EXPECT_EQ(tone_color("blue", v), ui::Color32::rgb(4, 5, 6));
  EXPECT_EQ(accent_color(v), ui::Color32::rgb(4, 5, 6));
}

// Case and surrounding blanks do not matter for a name. "gear" is not a known name, so it gives
// the same glyph as the empty one rather than failing or drawing nothing.
TEST(ExtensionWidgetLookups, IconNamesGiveTheirGlyphsAndOthersThePuzzlePiece) {
  struct Case {
    const char* name;
    char32_t glyph;
  };
  const Case cases[] = {{"CHECK", 0xE184},   {" check ", 0xE184},   {"git-branch", 0xE278}, {"Heartbeat", 0xE2AC},
                        {"flag", 0xE244},    {"chevron-right", 0xE13A}, {"folder", 0xE256}, {"compass", 0xE1C8},
                        {"gear", 0xE596},    {"", 0xE596},           {"puzzle_piece", 0xE596}};
  for (const Case& c : cases) EXPECT_EQ(named_icon_glyph(c.name), c.glyph) << c.name;
}

// Column widths fit (width - 8) / count with a floor of 48: 392 / 3 = 130.67, 192 / 8 = 24 raised
// to 48, and 992 for a single column. A grid cell takes the full width below 400; from there it is
// half of the width less 8, rounded down, so 401 gives 196 and not 196.5.
TEST(ExtensionWidgetLookups, ColumnsAndGridCellsFollowTheWidth) {
  EXPECT_NEAR(table_column_width(400, 3), 130.6667f, 0.001f);
  EXPECT_EQ(table_column_width(200, 8), 48);
  EXPECT_EQ(table_column_width(1000, 1), 992);
  EXPECT_EQ(grid_cell_width(399), 399);
  EXPECT_EQ(grid_cell_width(400), 196);
  EXPECT_EQ(grid_cell_width(401), 196);
  EXPECT_EQ(grid_cell_width(200), 200);
}

TEST(ExtensionWidgetLookups, MeterFractionsBySourceAndTheirPercentages) {
  ext::WorkbenchSnapshot facts;
  // Builds a meter with just a label, a source and a value of its own. An empty source means that
  // the value itself is measured.
  auto meter = [](std::string source, float value) {
    ext::ViewMeter m;
    m.label = "m";
    m.source = std::move(source);
    m.value = value;
    return m;
  };
  struct Case {
    const char* what;
    std::uint32_t dirty;
    ext::ViewMeter meter;
    const char* percent;
  };
  // A known source overrides the meter's own value: "missions.done_ratio" ignores 0.5, and
  // "ship.ready" ignores 1 while two files are dirty. With no missions the ratio is 0 instead of a
  // division by zero. Own values are held between 0 and 1, and a value that is not a number counts
  // as 0.
  const Case cases[] = {
      {"18 changed files", 18, meter("git.dirty_ratio", 0), "100%"},
      {"3 changed files", 3, meter(" git.dirty_ratio ", 0), "25%"},
      {"own value 1.7", 0, meter("", 1.7f), "100%"},
      {"own value 0", 0, meter("", 0), "0%"},
      {"own value beyond a float", 0, meter("", std::numeric_limits<float>::infinity()), "100%"},
      {"negative value", 0, meter("", -3), "0%"},
      {"not a number", 0, meter("", std::numeric_limits<float>::quiet_NaN()), "0%"},
      {"no missions", 0, meter("missions.done_ratio", 0.5f), "0%"},
      {"ship ready", 0, meter("ship.ready", 0), "100%"},
      {"ship not ready", 2, meter("ship.ready", 1), "0%"},
  };
  for (const Case& c : cases) {
    // The snapshot is shared by the cases and only this field changes, so both mission counts stay
    // at zero for the whole loop.
    facts.git_dirty = c.dirty;
    EXPECT_EQ(percent_text(meter_fraction(c.meter, facts)), c.percent) << c.what;
  }
  // One of four missions done is 0.25, which a float holds exactly, so the comparison needs no
  // tolerance.
  facts.git_dirty = 0;
  facts.missions_done = 1;
  facts.missions_total = 4;
  EXPECT_EQ(meter_fraction(meter("missions.done_ratio", 0), facts), 0.25f);
}

// The result depends on the fill's brightness and not on its hue: amber counts as light and deep
// blue as dark. The last case sits on the limit, which still belongs to the dark side.
TEST(ExtensionWidgetLookups, BadgeGlyphsAreDarkOnLightFillsAndWhiteOnDarkOnes) {
  const ui::Color32 dark = ui::Color32::rgb(29, 32, 33);
  const ui::Color32 white = ui::Color32::rgb(255, 255, 255);
  EXPECT_EQ(widgets::badge_glyph_color(ui::Color32::rgb(255, 255, 255)), dark);
  EXPECT_EQ(widgets::badge_glyph_color(ui::Color32::rgb(0, 0, 0)), white);
  EXPECT_EQ(widgets::badge_glyph_color(ui::Color32::rgb(0xd8, 0xa2, 0x00)), dark);  // 158.5
  EXPECT_EQ(widgets::badge_glyph_color(ui::Color32::rgb(20, 40, 120)), white);
  EXPECT_EQ(widgets::badge_glyph_color(ui::Color32::rgb(145, 145, 145)), white);  // exactly 145 is not light
}

// A count of zero leaves the title bare, without a dot or a "0", so a heading over an empty or
// still loading part does not claim a number.
TEST(ExtensionWidgetLookups, HeadingsCountTheirRows) {
  EXPECT_EQ(counted_heading("Issues", 2), "Issues  \u00B7  2");
  EXPECT_EQ(counted_heading("Issues", 0), "Issues");
}

// The four channels, alpha included, are scaled by the same factor, and 0.28 fits them: 100 gives
// 28, 200 gives 56, 50 gives 14, and 255 gives 71.4, cut to 71.
TEST(ExtensionWidgetLookups, TheHoverHighlightIsTheSelectionFillScaled) {
  EXPECT_EQ(hover_fill(ui::Color32::rgba(100, 200, 50, 255)), ui::Color32::rgba(28, 56, 14, 71));
}

TEST(ExtensionWidgetLookups, ASubmittedFormFillsItsActionOrRefreshes) {
  ext::ViewForm form;
  // The blanks around the id are deliberate: the placeholder `{q}` still has to match it once they
  // are trimmed. Without an action, the form asks for a refresh.
  form.id = " q ";
  EXPECT_EQ(form_submit_action(form, "abc").type(), "refresh-view");
  // Three placeholders cover the cases: the form's own id and `{value}` both take the typed text,
  // and a name the form does not know stays in the command as written.
  form.action = ExtAction{ExtAction::RunCommand{"grep {q} -- {value} {other}", ""}};
  const ExtAction filled = form_submit_action(form, "a;b");
  const auto* run = std::get_if<ExtAction::RunCommand>(&filled.kind);
  ASSERT_NE(run, nullptr);
  // Typed text is the operator's own: filled as written, never refused.
  EXPECT_EQ(run->command, "grep a;b -- a;b {other}");
  EXPECT_TRUE(run->refused_key.empty());
}

// The text depends on the kind of action alone, so the payloads are short fillers. A new kind of
// action needs a row here as well.
TEST(ExtensionWidgetLookups, EveryActionKindNamesWhatAClickDoes) {
  struct Case {
    ExtAction action;
    const char* text;
  };
  const Case cases[] = {
      {ExtAction{ExtAction::OpenUrl{"u"}}, "Open in browser"},
      {ExtAction{ExtAction::OpenPath{"p"}}, "Open in editor"},
      {ExtAction{ExtAction::ShowPanel{"files"}}, "Open panel"},
      {ExtAction{ExtAction::FocusMission{"m"}}, "Open on the board"},
      {ExtAction{ExtAction::RunCommand{"ls", ""}}, "Run in terminal"},
      {ExtAction{ExtAction::InvokeMcp{"s", "t", nullptr}}, "Call MCP tool"},
      {ExtAction{ExtAction::RefreshView{}}, "Refresh"},
  };
  for (const Case& c : cases) EXPECT_EQ(action_hover_text(c.action), c.text);
}

}  // namespace
}  // namespace vessarin::app::extension_widgets
