// The mission board in the real program under a private Xvfb, read from its
// frame report: the activity bar's Missions item shows the fixture project's
// missions as blueprint cards that the wheel zooms at the pointer, the
// toolbar's Kanban shows them in their columns, and a Kanban card's button
// moves its mission through the quest file and off its column.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>

#include "board_tab/board_feature.hpp"
#include "brain/rpg/quest_store.hpp"
#include "main/sidebar/activity_button.hpp"
#include "window_api/view_ids.hpp"
#include "support/files.hpp"
#include "support/side_bar_window.hpp"
#include "support/wait.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::app::testing {
namespace board_gui_test {

class BoardGui : public SideBarWindowTest {
 protected:
  BoardGui() : SideBarWindowTest("board-gui-home") {}
  void store(const std::string& id, const std::string& name, std::optional<brain::rpg::BoardColumn> column) {
    brain::rpg::QuestStore quests(brain::rpg::real_quest_files(system_clock()), system_clock(),
                                  NoticeSink([](const std::string&) {}));
    brain::rpg::Quest q;
    q.id = id;
    q.name = name;
    q.column = column;
    q.created_at = timefmt::rfc3339_ms(system_clock().now_ms());
    ASSERT_TRUE(quests.upsert(proj(), q));
  }
};

TEST_F(BoardGui, TheBoardItemShowsTheKanbanColumnsAndACardMovesItsMission) {
  store("qst_hail", "Hail the fleet", std::nullopt);
  store("qst_rev", "Review the hull", brain::rpg::BoardColumn::Review);
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  // The Missions item brings the board along beside its side bar view.
  std::string board_glyph;
  text::append_utf8(board_glyph, activity_item_icon(SidebarView::Missions));
  ASSERT_TRUE(click_when([&](const ReportedText& t) { return t.text == board_glyph && t.rect.x1 < kActivityBarWidth; },
                         "the Missions item"));
  // The board opens on its blueprint: the cards' titles.
  ASSERT_TRUE(watch_.wait_for(shows("Hail the fleet"))) << "the blueprint's cards were not drawn";
  // The wheel over a card zooms in at the pointer: the card stays under it.
  // The side bar lists the same missions: only the centre's texts count
  // (right of the board's toolbar title).
  const auto centre_left = [](const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (t.text.starts_with("Mission Board")) return t.rect.x0;
    }
    return 1.0e9f;
  };
  const auto word_at = [&](const ReportedFrame& f, const std::string& word) -> std::optional<std::pair<float, float>> {
    const float left = centre_left(f);
    for (const ReportedText& t : f.texts) {
      if (t.rect.x0 < left - 1) continue;
      std::size_t k = 0;
      for (std::size_t at = 0; at < t.text.size();) {
        const std::size_t end = std::min(t.text.find(' ', at), t.text.size());
        if (end == at) {
          ++at;
          continue;
        }
        if (t.text.substr(at, end - at) == word && k < t.words.size()) {
          return std::pair<float, float>((t.words[k].first + t.words[k].second) / 2, (t.rect.y0 + t.rect.y1) / 2);
        }
        ++k;
        at = end;
      }
    }
    return std::nullopt;
  };
  std::optional<std::pair<float, float>> hail;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) { return (hail = word_at(f, "fleet")).has_value(); }));
  const int px = static_cast<int>(hail->first) + 4, py = static_cast<int>(hail->second) + 14;
  ASSERT_TRUE(xdo_.click(*window_, px, py, 4));
  std::optional<std::pair<float, float>> zoomed;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    zoomed = word_at(f, "fleet");
    return zoomed && std::fabs(zoomed->second - hail->second) > 0.5f;
  })) << "the wheel did not zoom the blueprint";
  // Offsets from the pointer grow with the zoom (1.15 a step) and stay on
  // the same side of it.
  EXPECT_NEAR(zoomed->second - static_cast<float>(py), 1.15f * (hail->second - static_cast<float>(py)), 3.0f);
  EXPECT_LT(std::fabs(zoomed->first - static_cast<float>(px)), 1.15f * std::fabs(hail->first - px) + 12.0f);
  // The view switch reads as one run of text: the click goes to its word.
  std::optional<std::pair<int, int>> kanban;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      std::size_t k = 0;
      for (std::size_t at = 0; at < t.text.size();) {
        const std::size_t end = std::min(t.text.find(' ', at), t.text.size());
        if (end == at) {
          ++at;
          continue;
        }
        if (t.text.substr(at, end - at) == "Kanban" && k < t.words.size()) {
          kanban = {static_cast<int>((t.words[k].first + t.words[k].second) / 2),
                    static_cast<int>((t.rect.y0 + t.rect.y1) / 2)};
          return true;
        }
        ++k;
        at = end;
      }
    }
    return false;
  })) << "the toolbar's Kanban was not drawn";
  const auto before = watch_.input();
  ASSERT_TRUE(xdo_.click(*window_, kanban->first, kanban->second));
  ASSERT_TRUE(watch_.wait_for_input_past(before + 1));
  ASSERT_TRUE(watch_.wait_for(shows("Review (1)"))) << "the Kanban columns were not drawn";
  ASSERT_TRUE(watch_.wait_for(shows("Hailing (1)")));
  // The toolbar runs past the narrow centre of this window: the count's
  // start is in view.
  ASSERT_TRUE(watch_.wait_for(shows("2 missions shown")));
  // The review card's Done moves the mission to done in quests.json.
  // The side bar's Done filter chip reads the same: the card's is in the centre.
  float centre_x = 1.0e9f;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) { return (centre_x = centre_left(f)) < 1.0e9f; }));
  ASSERT_TRUE(click_when([&](const ReportedText& t) { return t.text == "Done" && t.rect.x0 >= centre_x - 1; },
                         "the review card's Done"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    const auto j = nlohmann::json::parse(vessarin::testing::read_text(proj() / ".vessarin/brain/quests.json"), nullptr,
                                         false);
    if (!j.is_object()) return false;
    for (const auto& q : j["quests"]) {
      if (q["id"] == "qst_rev") return q.value("column", "") == "done";
    }
    return false;
  })) << "the mission did not move";
  // The rebuild after the move no longer shows a review column.
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    const std::string all = f.all_text();
    return all.find("Hailing (1)") != std::string::npos && all.find("Review (1)") == std::string::npos;
  }));
  // A double click on the Kanban card opens the mission's details, titled
  // by the card's column.
  std::optional<ui::Rect> card;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    card = text_rect(f, [&](const ReportedText& t) { return t.text == "Hail the fleet" && t.rect.x0 >= centre_x - 1; });
    return card.has_value();
  })) << "the Kanban card was not drawn";
  const int card_x = static_cast<int>((card->x0 + card->x1) / 2);
  const int card_y = static_cast<int>((card->y0 + card->y1) / 2);
  ASSERT_TRUE(xdo_.pointer_to(*window_, card_x, card_y));
  const auto pressed = watch_.input();
  ASSERT_TRUE(xdo_.run({"click", "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(watch_.wait_for_input_past(pressed + 1));
  ASSERT_TRUE(watch_.wait_for(shows("Mission / Hailing"))) << "the double click opened no details";
  (void)x_->grab(artifacts_dir() / "mission-board.png");
}

}  // namespace board_gui_test
}  // namespace vessarin::app::testing
