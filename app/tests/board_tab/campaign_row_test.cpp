// The campaign row of a mission's settings block reads as the campaign's
// badge on the blueprint: its label and colour, live while the campaign has
// an open card, beside the progress.
#include <gtest/gtest.h>

#include <imgui.h>

#include <map>
#include <optional>
#include <string>

#include "board_fixture.hpp"
#include "board_tab/blueprint_canvas.hpp"
#include "board_tab/mission_details.hpp"
#include "ui/frame_report.hpp"

namespace vessarin::board_tab {
namespace {

namespace t = app::testing;
using board::CampaignState;
using board_fixture::fill;
using board_fixture::in_window;
using board_fixture::quest;

// The colour most of the vertices inside the first drawn `word` have; none
// when no run holds the word.
std::optional<ImU32> word_colour(std::string_view word) {
  // ImGui's draw data belongs to the last rendered frame, so a caller has to draw a frame first,
  // and the next frame replaces what is measured here.
  const ImDrawData* data = ImGui::GetDrawData();
  for (const ui::DrawnText& run : ui::drawn_texts(data, *ImGui::GetIO().Fonts, false)) {
    // k numbers the run's words, skipping spaces, and run.words holds two x values per word, start
    // then end. In "ready 1/2" the word "1/2" has k = 1, so its edges are at indexes 2 and 3.
    std::size_t k = 0;
    for (std::size_t at = 0; at < run.text.size();) {
      // The last word has no space after it: find gives npos, and the min turns that into the end
      // of the text so the loop can finish.
      const std::size_t end = std::min(run.text.find(' ', at), run.text.size());
      if (end == at) {
        ++at;
        continue;
      }
      if (std::string_view(run.text).substr(at, end - at) == word && 2 * k + 1 < run.words.size()) {
        const float x0 = run.words[2 * k], x1 = run.words[2 * k + 1];
        std::map<ImU32, int> seen;
        for (int l = 0; l < data->CmdListsCount; ++l) {
          for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            // The half unit of slack on each side keeps vertices that lie on the word's edge or
            // just past it through rounding.
            if (v.pos.x >= x0 - 0.5f && v.pos.x <= x1 + 0.5f && v.pos.y >= run.rect.y0 - 0.5f &&
                v.pos.y <= run.rect.y1 + 0.5f) {
              ++seen[v.col];
            }
          }
        }
        // With nothing counted, max_element would return end(), which must not be dereferenced.
        if (seen.empty()) return std::nullopt;
        // The map is ordered by packed colour, so on a tie the lowest packed value wins.
        return std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
      }
      ++k;
      at = end;
    }
  }
  return std::nullopt;
}

ImU32 packed(ui::Color32 c) { return IM_COL32(c.r, c.g, c.b, c.a); }

TEST(CampaignRow, TheRowShowsTheCampaignsBadgeInItsColour) {
  const ui::Color32 cyan = ui::Color32::rgb(0x5A, 0xD1, 0xE6);
  const ui::Color32 gold = ui::Color32::rgb(0xD8, 0xA2, 0x00);
  const ui::Color32 violet = ui::Color32::rgb(0x9D, 0x8C, 0xFF);
  const ui::Color32 red = ui::Color32::rgb(0xD0, 0x57, 0x57);
  struct Case {
    const char* what;
    CampaignState status;
    bool open_card;
    const char* label;
    ui::Color32 colour;
  };
  const Case cases[] = {
      {"running, no open card", CampaignState::Running, false, "ready", cyan},
      {"running with an open card", CampaignState::Running, true, "running", cyan},
      {"promoting", CampaignState::Promoting, false, "shipping", gold},
      {"ready for review", CampaignState::ReadyForReview, false, "review", violet},
      {"aborted", CampaignState::Aborted, false, "aborted", red},
  };
  for (const Case& c : cases) {
    t::HeadlessUi h(1000, 2000, t::vessarin_fonts());
    board::BoardTab board;
    board::Campaign campaign;
    campaign.id = "qst_camp";
    campaign.title = "Zephyr";
    campaign.status = c.status;
    board.campaigns = {campaign};
    board::Quest shown = quest("qst_one", "Shown mission");
    shown.campaign_id = campaign.id;
    // One completed mission out of the campaign's two is where the "1/2" expected below comes
    // from.
    shown.status = brain::rpg::QuestStatus::Completed;
    board::Quest other = quest("qst_two", "Other mission");
    other.campaign_id = campaign.id;
    fill(board, {shown, other});
    board.card_positions.clear();
    // The two Running cases differ in this entry alone: with a position for the other mission's
    // card the badge reads "running", without it "ready".
    if (c.open_card) board.card_positions["qst_two"] = {};
    // The badge agrees with the blueprint's.
    const StatusBadge badge = campaign_status_badge(c.status, board.campaign_has_open_card(campaign.id));
    ASSERT_EQ(badge.label, std::string_view(c.label)) << c.what;
    std::optional<board::BoardAction> action;
    const auto draw = in_window(
        [&](ui::Context& ctx) {
          draw_mission_details(ctx, board.missions[0], board.column_of(board.missions[0]), board, {}, action);
        },
        1000, 2000);
    h.frame(draw);
    h.frame(draw);
    const auto texts = h.texts();
    EXPECT_TRUE(t::has_text(texts, "Zephyr")) << c.what;
    EXPECT_TRUE(t::has_text(texts, std::string(c.label) + " 1/2")) << c.what;
    // Not the stored status word beside it.
    if (c.status == CampaignState::Running && !c.open_card) {
      // The badge says "ready" here, so "running" could come from nothing but the stored status.
      EXPECT_FALSE(t::has_text(texts, "running")) << c.what;
    }
    // word_colour compares whole words between spaces, so the label is found in "ready 1/2"
    // although the progress shares its run.
    EXPECT_EQ(word_colour(c.label), std::optional<ImU32>(packed(c.colour))) << c.what;
  }
}

}  // namespace
}  // namespace vessarin::board_tab
