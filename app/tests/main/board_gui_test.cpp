// The mission board in the real program under a private Xvfb, read from its
// frame report: the activity bar's Missions item shows the fixture project's
// missions as blueprint cards that the wheel zooms at the pointer, the
// toolbar's Kanban shows them in their columns, and a Kanban card's button
// moves its mission through the quest file and off its column; over 60
// missions in three campaigns, a drag on empty canvas pans the cards, Fit
// brings them back after the wheel, Reload (inside the narrow centre) counts
// a mission written outside, and a double click opens a card's details.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <cmath>
#include <string>
#include <vector>

#include "board_tab/board_feature.hpp"
#include "brain/campaign/campaign_file.hpp"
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
  // A campaign's mission, written by the quest store as another process would.
  void store_in(const std::string& id, const std::string& name, std::optional<brain::rpg::BoardColumn> column,
                const std::string& campaign, std::vector<std::string> depends_on = {}) {
    brain::rpg::QuestStore quests(brain::rpg::real_quest_files(system_clock()), system_clock(),
                                  NoticeSink([](const std::string&) {}));
    brain::rpg::Quest q;
    q.id = id;
    q.name = name;
    q.column = column;
    q.campaign_id = campaign;
    q.depends_on = std::move(depends_on);
    q.created_at = timefmt::rfc3339_ms(system_clock().now_ms());
    ASSERT_TRUE(quests.upsert(proj(), q));
  }
  static brain::campaign::Campaign campaign(const std::string& id, const std::string& title,
                                            brain::campaign::CampaignState status) {
    brain::campaign::Campaign c;
    c.id = id;
    c.title = title;
    c.goal = title;
    c.status = status;
    c.approach = brain::campaign::CampaignApproach::Serial;
    c.created_at = timefmt::rfc3339_ms(system_clock().now_ms());
    return c;
  }
  // The left edge of the centre: the board toolbar's title (the side bar
  // lists the same missions left of it).
  static float centre_left(const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (t.text.starts_with("Mission Board")) return t.rect.x0;
    }
    return 1.0e9f;
  }
  // The right edge of the centre: the agent panel's console card starts
  // right of it (its title follows an icon and the card's margin).
  static float centre_right(const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (t.text.find("Command Console") != std::string::npos) return t.rect.x0 - 40;
    }
    return f.width;
  }
  // The box of the first word `word` drawn in the centre.
  static std::optional<ui::Rect> centre_word(const ReportedFrame& f, const std::string& word) {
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
          return ui::Rect{t.words[k].first, t.rect.y0, t.words[k].second, t.rect.y1};
        }
        ++k;
        at = end;
      }
    }
    return std::nullopt;
  }
  static ImVec2 centre_of(const ui::Rect& r) { return ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2); }
  // Clicks the centre's word `word` once drawn and waits for the frame that
  // handled the click.
  void click_centre_word(const std::string& word) {
    std::optional<ui::Rect> at;
    ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) { return (at = centre_word(f, word)).has_value(); }))
        << "never drawn: " << word;
    const auto before = watch_.input();
    ASSERT_TRUE(xdo_.click(*window_, static_cast<int>(centre_of(*at).x), static_cast<int>(centre_of(*at).y)));
    ASSERT_TRUE(watch_.wait_for_input_past(before + 1));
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

TEST_F(BoardGui, TheBlueprintPansOpensFitsAndReloadsInTheWindow) {
  // 60 missions in three campaigns: six open ones in a running campaign
  // (two columns of three levels), the rest finished in a done and an
  // aborted campaign, which the board's filters leave off the canvas.
  const std::string a = "qst_camp_harbour";
  for (int i = 1; i <= 6; ++i) {
    std::vector<std::string> deps;
    if (i > 2) deps.push_back("qst_pier" + std::to_string(i - 2));
    ASSERT_NO_FATAL_FAILURE(store_in("qst_pier" + std::to_string(i), "Pier" + std::to_string(i), std::nullopt, a, deps));
  }
  for (int i = 1; i <= 27; ++i) {
    ASSERT_NO_FATAL_FAILURE(
        store_in("qst_old" + std::to_string(i), "Old" + std::to_string(i), brain::rpg::BoardColumn::Done, "qst_camp_old"));
    ASSERT_NO_FATAL_FAILURE(store_in("qst_gone" + std::to_string(i), "Gone" + std::to_string(i),
                                     brain::rpg::BoardColumn::Aborted, "qst_camp_gone"));
  }
  ASSERT_TRUE(brain::campaign::save_campaigns(
      proj(),
      {campaign(a, "Harbour works", brain::campaign::CampaignState::Running),
       campaign("qst_camp_old", "Old survey", brain::campaign::CampaignState::Done),
       campaign("qst_camp_gone", "Dropped plan", brain::campaign::CampaignState::Aborted)},
      system_clock(), NoticeSink([](const std::string&) {})));
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  std::string board_glyph;
  text::append_utf8(board_glyph, activity_item_icon(SidebarView::Missions));
  ASSERT_TRUE(click_when([&](const ReportedText& t) { return t.text == board_glyph && t.rect.x1 < kActivityBarWidth; },
                         "the Missions item"));
  const std::vector<std::string> piers = {"Pier1", "Pier2", "Pier3", "Pier4", "Pier5", "Pier6"};
  // Every card title, once two frames in a row draw them all at the same place.
  std::map<std::string, ui::Rect> titles;
  const auto all_titles = [&](const ReportedFrame& f, std::map<std::string, ui::Rect>& out) {
    out.clear();
    for (const std::string& p : piers) {
      const std::optional<ui::Rect> r = centre_word(f, p);
      if (!r) return false;
      out[p] = *r;
    }
    return true;
  };
  const auto settled = [&] {
    std::map<std::string, ui::Rect> last;
    return watch_.wait_for([&](const ReportedFrame& f) {
      std::map<std::string, ui::Rect> now;
      if (!all_titles(f, now)) return false;
      const bool same = now == last;
      last = now;
      if (same) titles = now;
      return same;
    });
  };
  ASSERT_TRUE(settled()) << "the blueprint did not show every open card";
  std::optional<ReportedFrame> frame = watch_.last();
  ASSERT_TRUE(frame);
  const float left = centre_left(*frame);
  const float right = centre_right(*frame);
  const std::optional<ui::Rect> toolbar = centre_word(*frame, "Board");
  ASSERT_TRUE(toolbar);
  const auto inside_centre = [&](const ui::Rect& r) {
    return r.x0 >= left - 1 && r.x1 <= right && r.y0 >= toolbar->y1 && r.y1 <= frame->height;
  };
  for (const auto& [name, r] : titles) EXPECT_TRUE(inside_centre(r)) << name << " lies outside the centre";

  // A drag on empty canvas (the gap between the lane's two columns of
  // cards) moves every card's title by the drag.
  const ImVec2 p1 = centre_of(titles.at("Pier1"));
  const float zoom = (titles.at("Pier2").x0 - titles.at("Pier1").x0) / board::kCardPitch;
  ASSERT_GT(zoom, 0.3f);
  // The card's left edge is 7 points left of its title; the gap's middle
  // is 27 canvas points past the card's 196-point width.
  const float gap_x = titles.at("Pier1").x0 - 7 + (196 + 27) * zoom;
  const auto before = titles;
  ASSERT_TRUE(xdo_.drag(*window_, static_cast<int>(gap_x), static_cast<int>(p1.y), 60, 40));
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    std::map<std::string, ui::Rect> now;
    if (!all_titles(f, now)) return false;
    for (const std::string& p : {std::string("Pier1"), std::string("Pier6")}) {
      if (std::fabs(now[p].x0 - before.at(p).x0 - 60) > 2 || std::fabs(now[p].y0 - before.at(p).y0 - 40) > 2) return false;
    }
    return true;
  })) << "the drag on empty canvas did not pan every card by the drag: " << [&] {
    std::string out = "zoom " + std::to_string(zoom) + " gap " + std::to_string(gap_x) + " y " + std::to_string(p1.y);
    const std::optional<ReportedFrame> f = watch_.last();
    for (const std::string& p : piers) {
      const std::optional<ui::Rect> r = f ? centre_word(*f, p) : std::nullopt;
      out += " " + p + " " + std::to_string(before.at(p).x0) + "," + std::to_string(before.at(p).y0) + " -> " +
             (r ? std::to_string(r->x0) + "," + std::to_string(r->y0) : std::string("none"));
    }
    (void)x_->grab(artifacts_dir() / "blueprint-drag.png");
    return out;
  }();

  // Two wheel steps zoom in past the centre; Fit brings every title back inside.
  ASSERT_TRUE(settled());
  const ImVec2 at = centre_of(titles.at("Pier1"));
  ASSERT_TRUE(xdo_.click(*window_, static_cast<int>(at.x), static_cast<int>(at.y) + 20, 4));
  ASSERT_TRUE(xdo_.click(*window_, static_cast<int>(at.x), static_cast<int>(at.y) + 20, 4));
  const float zoomed_from = titles.at("Pier2").x0 - titles.at("Pier1").x0;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    const std::optional<ui::Rect> one = centre_word(f, "Pier1");
    const std::optional<ui::Rect> two = centre_word(f, "Pier2");
    return one && two && two->x0 - one->x0 > zoomed_from * 1.3f;
  })) << "two wheel steps did not zoom in";
  ASSERT_NO_FATAL_FAILURE(click_centre_word("Fit"));
  ASSERT_TRUE(settled()) << "after Fit not every card title was drawn";
  for (const auto& [name, r] : titles) EXPECT_TRUE(inside_centre(r)) << name << " lies outside the centre after Fit";

  // Reload lies inside the centre and shows a mission another process wrote.
  ASSERT_NO_FATAL_FAILURE(store_in("qst_beacon", "Beacon", std::nullopt, a));
  frame = watch_.last();
  ASSERT_TRUE(frame);
  const std::optional<ui::Rect> reload = centre_word(*frame, "Reload");
  ASSERT_TRUE(reload) << "the toolbar's Reload was not drawn";
  EXPECT_TRUE(inside_centre(*reload) || reload->y1 <= toolbar->y1 + 40) << "Reload lies outside the centre";
  EXPECT_LE(reload->x1, right) << "Reload runs past the centre";
  const auto input = watch_.input();
  ASSERT_TRUE(xdo_.click(*window_, static_cast<int>(centre_of(*reload).x), static_cast<int>(centre_of(*reload).y)));
  ASSERT_TRUE(watch_.wait_for_input_past(input + 1));
  // The rebuild counts it at once; its card is laid out beside the first
  // row (a reload keeps the camera), and Fit brings it into view.
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    return text_rect(f, [&](const ReportedText& t) {
             return t.rect.x0 >= left - 1 && t.text.find("7 missions shown \u00b7 61 total") != std::string::npos;
           }).has_value();
  })) << "the board did not count the mission written outside";
  ASSERT_NO_FATAL_FAILURE(click_centre_word("Fit"));
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    const std::optional<ui::Rect> beacon = centre_word(f, "Beacon");
    return beacon && inside_centre(*beacon);
  })) << "the mission written outside did not show" << [&] {
    (void)x_->grab(artifacts_dir() / "blueprint-reload.png");
    const std::optional<ReportedFrame> f = watch_.last();
    const std::optional<ui::Rect> b = f ? centre_word(*f, "Beacon") : std::nullopt;
    const std::optional<ui::Rect> p1 = f ? centre_word(*f, "Pier1") : std::nullopt;
    const std::optional<ui::Rect> p2 = f ? centre_word(*f, "Pier2") : std::nullopt;
    std::string out = b ? std::to_string(b->x0) + "," + std::to_string(b->x1) : std::string("none");
    if (p1 && p2) out += " pier1 " + std::to_string(p1->x0) + " pier2 " + std::to_string(p2->x0);
    return out + " left " + std::to_string(left) + " right " + std::to_string(right);
  }();

  // A double click on a card opens its details.
  ASSERT_TRUE(settled());
  const ImVec2 card = centre_of(titles.at("Pier3"));
  ASSERT_TRUE(xdo_.pointer_to(*window_, static_cast<int>(card.x), static_cast<int>(card.y)));
  const auto pressed = watch_.input();
  ASSERT_TRUE(xdo_.run({"click", "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(watch_.wait_for_input_past(pressed + 1));
  ASSERT_TRUE(watch_.wait_for(shows("Mission / Hailing"))) << "the double click opened no details";
  (void)x_->grab(artifacts_dir() / "blueprint-window.png");
}

}  // namespace board_gui_test
}  // namespace vessarin::app::testing
