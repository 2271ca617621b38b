// The small panel controls in headless frames: the mission resume row's two
// buttons around the shortened title set their flags, the CI monitoring indicator shows "auto-fix on"
// only while auto-fix is on, and the review window's "Command Center" button
// opens the Command Center and closes the review window in one click.
#include <gtest/gtest.h>

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "composer_tools/ci_watch_strip.hpp"
#include "mission_views/mission_card.hpp"
#include "chat_text/text_helpers.hpp"
#include "review_queue/review_window.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::agent_panel {
namespace {

using app::testing::has_text;
using app::testing::HeadlessUi;

std::function<void(ui::Context&)> in_window(std::function<void(ui::Context&)> body) {
  return [body = std::move(body)](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 300));
    ImGui::Begin("panel_controls_test", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
    body(ctx);
    ImGui::End();
  };
}

TEST(PanelControls, TheResumeRowsButtonsSetTheirFlagsAroundTheShortenedTitle) {
  HeadlessUi ui(800, 400, app::testing::vessarin_fonts());
  bool resume = false, show = false;
  const std::string title = "Write the incremental parser for configs";  // 40 characters
  const auto draw = in_window([&](ui::Context& ctx) {
    draw_mission_resume_buttons(ctx, ui::Color32::rgb(0, 0, 0), ui::Color32::rgb(90, 140, 255), title, 560, resume,
                                show);
  });
  ui.frame(draw);
  const std::string shown = chat_text::ellipsize_middle(title, kResumeRowTitleChars);
  ASSERT_NE(shown, title);
  EXPECT_TRUE(has_text(ui.texts(), shown));
  EXPECT_FALSE(has_text(ui.texts(), title));
  // Resume, the title, then the board button at the row's right end.
  const std::vector<ImVec2> at_resume = ui.word_centres("Resume");
  const std::vector<ImVec2> at_title = ui.word_centres("Write");
  const std::vector<ImVec2> at_board = ui.word_centres("board");
  ASSERT_FALSE(at_resume.empty());
  ASSERT_FALSE(at_title.empty());
  ASSERT_FALSE(at_board.empty());
  EXPECT_LT(at_resume[0].x, at_title[0].x);
  EXPECT_LT(at_title[0].x, at_board[0].x);
  EXPECT_GT(at_board[0].x, 480) << "kept to the right end";
  ui.move(at_title[0].x, at_title[0].y);
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_TRUE(has_text(ui.texts(), title)) << "the tooltip holds the whole title";
  ASSERT_TRUE(ui.click_word("Resume", draw));
  EXPECT_TRUE(resume);
  EXPECT_FALSE(show);
  ASSERT_TRUE(ui.click_word("board", draw));
  EXPECT_TRUE(show);
}

TEST(PanelControls, TheCiIndicatorNamesAutoFixOnlyWhileOn) {
  HeadlessUi ui(800, 400, app::testing::vessarin_fonts());
  bool auto_fix = false;
  bool clicked = false;
  const auto draw = in_window([&](ui::Context& ctx) {
    clicked = draw_ci_monitoring_option(ctx, auto_fix, ui::Color32::rgb(255, 180, 84)) || clicked;
  });
  ui.frame(draw);
  EXPECT_FALSE(has_text(ui.texts(), "auto-fix on"));
  auto_fix = true;
  ui.frame(draw);
  EXPECT_TRUE(has_text(ui.texts(), "auto-fix on"));
  ASSERT_TRUE(ui.click_word("auto-fix", draw));
  EXPECT_TRUE(clicked);
}

TEST(PanelControls, TheCommandCenterButtonSwapsTheWindowsInOneClick) {
  HeadlessUi ui(800, 400, app::testing::vessarin_fonts());
  bool center_open = false, review_open = true;
  const auto draw = in_window([&](ui::Context&) { review_queue::draw_command_center_button(center_open, review_open); });
  ui.frame(draw);
  ASSERT_TRUE(ui.click_word("Command", draw));
  EXPECT_TRUE(center_open);
  EXPECT_FALSE(review_open);
}

}  // namespace
}  // namespace vessarin::agent_panel
