/*
 * Calls the activity bar's helpers directly, without a window or a frame, and compares what they
 * return with literal values. The tests share no state, so they can run in any order. A changed
 * wording, threshold or glyph in the program has to be changed here too.
 */
#include "main/sidebar/activity_button.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "status_bar/status_inputs.hpp"

namespace vessarin::app {
namespace {

TEST(ActivityBadge, CountsAboveNineHundredNinetyNineAreCut) {
  // 999 and 1000 sit on either side of the cut.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {1, "1"}, {42, "42"}, {999, "999"}, {1000, "999+"}, {123456, "999+"}};
  for (const auto& [count, text] : cases) EXPECT_EQ(activity_badge_text(count), text) << count;
}

TEST(ActivityBadge, LightAccentsGetDarkTextAndDarkOnesWhite) {
  EXPECT_EQ(activity_badge_text_color(ui::Color32::rgb(255, 255, 0)), ui::Color32::rgb(0x1d, 0x20, 0x21));
  EXPECT_EQ(activity_badge_text_color(ui::Color32::rgb(20, 40, 120)), ui::Color32::rgb(255, 255, 255));
  // 145 itself is not above the line.
  EXPECT_EQ(activity_badge_text_color(ui::Color32::rgb(145, 145, 145)), ui::Color32::rgb(255, 255, 255));
  EXPECT_EQ(activity_badge_text_color(ui::Color32::rgb(146, 146, 146)), ui::Color32::rgb(0x1d, 0x20, 0x21));
}

TEST(ActivityItems, HoverTextsNameTheirCounts) {
  EXPECT_EQ(activity_item_hover(SidebarView::Files, 0), "Explorer");
  // A count of zero drops the parenthesis; one takes the singular noun, 7 the plural.
  EXPECT_EQ(activity_item_hover(SidebarView::SourceControl, 0), "Source Control");
  EXPECT_EQ(activity_item_hover(SidebarView::SourceControl, 1), "Source Control (1 changed file)");
  EXPECT_EQ(activity_item_hover(SidebarView::SourceControl, 7), "Source Control (7 changed files)");
  EXPECT_EQ(activity_item_hover(SidebarView::Memory, 3), "Memory (3 to tidy \xE2\x80\x94 open Review)");
  EXPECT_EQ(activity_item_hover(SidebarView::Missions, 1), "Missions (1 campaign ready for review)");
  EXPECT_EQ(activity_item_hover(SidebarView::Missions, 2), "Missions (2 campaigns ready for review)");
  EXPECT_EQ(activity_item_icon(SidebarView::Files), 0xE710u);
  EXPECT_EQ(activity_item_icon(SidebarView::Extensions), 0xE596u);
}

TEST(ActivityItems, AClickOnTheShownItemFoldsUnlessATourHoldsIt) {
  // The flags say, in order, that an extension view is open, that the clicked item is the shown
  // one and that a tour holds it.
  EXPECT_EQ(activity_click(false, false, false), ActivityClick::Select);
  EXPECT_EQ(activity_click(false, true, false), ActivityClick::Fold);
  EXPECT_EQ(activity_click(false, true, true), ActivityClick::Nothing);
  // An open extension view: the built-in item is selected again.
  EXPECT_EQ(activity_click(true, true, false), ActivityClick::Select);
}

TEST(ActivityItems, ChangedFilesCountOnlyAReadableSnapshot) {
  EXPECT_EQ(status_bar::scm_changed_count(nullptr), 0u);
  git::GitStatusSnapshot g;
  g.is_repo = true;
  // The four sizes differ, so leaving out any one list would change the sum: 1 + 2 + 3 + 4 = 10.
  g.staged.resize(1);
  g.unstaged.resize(2);
  g.untracked.resize(3);
  g.conflicted.resize(4);
  EXPECT_EQ(status_bar::scm_changed_count(scm::make_status(g)), 10u);
  // The lists stay filled and is_repo stays true, so the error alone brings the count to 0.
  g.error = "not a repository";
  EXPECT_EQ(status_bar::scm_changed_count(scm::make_status(g)), 0u);
}

TEST(AgentSigil, KnownGlyphsStayAndOthersFallBackByIndex) {
  // Index 3 would fall back to 0xE30C, so this result shows that the name's own glyph won.
  EXPECT_EQ(agent_sigil_glyph("  \xEE\x9D\x8E ", 3), 0xE74Eu);  // U+E74E, trimmed
  const std::vector<std::pair<int, char32_t>> fallbacks = {
      {0, 0xE1C8}, {1, 0xE5D4}, {2, 0xE3AE}, {3, 0xE30C}, {4, 0xEA64}, {7, 0xE18A}, {-1, 0xE18A}};
  // 7 and -1 both lie outside 0 to 4 and share one glyph.
  for (const auto& [index, glyph] : fallbacks) EXPECT_EQ(agent_sigil_glyph("not a sigil", index), glyph) << index;
}

}  // namespace
}  // namespace vessarin::app
