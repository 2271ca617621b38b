/*
 * Pins the exact wording of usage figures by running tables of inputs through the formatters, with
 * the edges of each unit among them. The last two tests need fonts and so use a headless ui: one
 * draws the tool table and reads its texts back, the other looks up icon glyphs.
 */
#include "widgets/usage_figures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/headless_ui.hpp"
#include "ui/fonts.hpp"

namespace vessarin::widgets {
namespace {

TEST(UsageFigures, ShortCountsSwitchToThousandsAtTenThousand) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0"},         {999, "999"},        {9999, "9999"},     {10000, "10.0K"},
      {123456, "123.5K"}, {999999, "1000.0K"}, {2500000, "2.5M"}};
  for (const auto& [count, text] : cases) EXPECT_EQ(format_count_short_10k(count), text) << count;
}

// Unlike the short counts above, 1000 is already shortened here; 1550 is 1.55 thousands and rounds
// to 1.6K.
TEST(UsageFigures, TokenCountsSwitchToThousandsAtOneThousand) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {999, "999"}, {1000, "1.0K"}, {1550, "1.6K"}, {1000000, "1.0M"}};
  for (const auto& [count, text] : cases) EXPECT_EQ(format_token_count(count), text) << count;
}

TEST(UsageFigures, EstimatedCostsHaveFewerDecimalsTheLargerTheyAre) {
  const std::pair<double, const char*> cases[] = {
      {0.1234, "$0.123"}, {1.234, "$1.23"}, {12.34, "$12.3"}, {0, "$0.000"},
      {9.999, "$10.0"},   {0.9996, "$1.00"}, {1234567.89, "$1234567.9"},
      {std::nan(""), "\u2014"}, {-0.5, "\u2014"}, {-std::numeric_limits<double>::infinity(), "\u2014"},
      {std::numeric_limits<double>::infinity(), "\u2014"},
  };
  for (const auto& [usd, want] : cases) EXPECT_EQ(format_estimated_cost(usd), want) << usd;
}

TEST(UsageFigures, ABlankModelNameReadsAsUnknown) {
  EXPECT_EQ(usage_model_label(""), "Unknown model");
  EXPECT_EQ(usage_model_label(" \t"), "Unknown model");
  EXPECT_EQ(usage_model_label("gpt-5"), "gpt-5");
}

// Time is cut, not rounded: 59999 ms stays 59s. A zero second unit is dropped without showing the
// next one, so 3659999 ms, one hour and 59 seconds, reads 1h.
TEST(UsageFigures, ElapsedTimeDropsWhatIsBelowItsLargestTwoUnits) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0s"},         {59999, "59s"},   {60000, "1m"},       {61000, "1m 1s"},
      {3599999, "59m 59s"}, {3600000, "1h"}, {3660000, "1h 1m"}, {3659999, "1h"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(format_elapsed(ms), text) << ms;
}

TEST(UsageFigures, DayLabelsLoseTheYearOnlyFromTenBytes) {
  EXPECT_EQ(shorten_day_label("2026-09-14"), "09-14");
  EXPECT_EQ(shorten_day_label("Mon"), "Mon");
  EXPECT_EQ(shorten_day_label("2026-09-1"), "2026-09-1");
  EXPECT_EQ(shorten_day_label(""), "");
}

TEST(UsageFigures, TheToolTableShowsTwelveOfTwentyToolsWithTheirTokenForm) {
  app::testing::HeadlessUi ui(900, 900, app::testing::vessarin_fonts());
  std::vector<ToolUsageRow> rows;
  for (int i = 0; i < 20; ++i) rows.push_back({"tool_" + std::to_string(i), static_cast<std::uint64_t>(i), 1000});
  std::size_t drawn = 0;
  const auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 900));
    ImGui::Begin("tools");
    drawn = draw_tool_usage_table(ctx, ToolTableWidths{}, rows);
    ImGui::End();
  };
  // ImGui lays out partly from sizes measured in the previous frame, so the checks read the second
  // one; drawn is overwritten each time.
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_EQ(drawn, 12u);
  const std::vector<std::string> texts = ui.texts();
  EXPECT_TRUE(app::testing::has_text(texts, "Tokens"));
  EXPECT_TRUE(app::testing::has_text(texts, "tool_11"));
  EXPECT_FALSE(app::testing::has_text(texts, "tool_12"));
  // 1000 tokens as 1.0K shows that the table uses the token form, since the short count form would
  // print 1000.
  EXPECT_TRUE(app::testing::has_text(texts, "1.0K"));
}

TEST(UsageFigures, TheDashboardsCardIconsAreDrawnFromTheIconFamily) {
  app::testing::HeadlessUi ui(400, 300, app::testing::vessarin_fonts());
  // Runs, tool moves, focus time, day streak.
  for (const char32_t icon : {char32_t{0xE3D2}, char32_t{0xE2DE}, char32_t{0xE19A}, char32_t{0xE242}}) {
    // The glyph is looked up in the font that was chosen for it, and a failure prints the code
    // point in hex.
    EXPECT_TRUE(ui::has_glyph(ui::font_with_glyph(ui::proportional_font(17), icon, 17), icon)) << std::hex << static_cast<unsigned>(icon);
  }
}

}  // namespace
}  // namespace vessarin::widgets
