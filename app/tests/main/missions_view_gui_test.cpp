// The side bar's Missions view in the real program under a private Xvfb,
// read from its frame report, over fixture quest and campaign files: the
// activity bar's Missions item opens the view with its counts, and a running
// campaign's Cancel asks first: only "Cancel campaign" aborts it
// (campaigns.json).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "brain/campaign/campaign_file.hpp"
#include "brain/rpg/quest_store.hpp"
#include "main/sidebar/activity_button.hpp"
#include "support/files.hpp"
#include "support/side_bar_window.hpp"
#include "support/wait.hpp"
#include "util/text.hpp"
#include "util/time.hpp"
#include "window_api/view_ids.hpp"

namespace vessarin::app::testing {
namespace missions_view_gui_test {

class MissionsViewGui : public SideBarWindowTest {
 protected:
  MissionsViewGui() : SideBarWindowTest("missions-view-gui-home") {}
  void store(const std::string& id, const std::string& name, std::optional<brain::rpg::BoardColumn> column,
             std::optional<std::string> campaign = std::nullopt) {
    brain::rpg::QuestStore quests(brain::rpg::real_quest_files(system_clock()), system_clock(),
                                  NoticeSink([](const std::string&) {}));
    brain::rpg::Quest q;
    q.id = id;
    q.name = name;
    q.column = column;
    q.campaign_id = std::move(campaign);
    q.created_at = timefmt::rfc3339_ms(system_clock().now_ms());
    ASSERT_TRUE(quests.upsert(proj(), q));
  }
  nlohmann::json read_json(const std::string& name) {
    return nlohmann::json::parse(vessarin::testing::read_text(proj() / ".vessarin/brain" / name), nullptr, false);
  }
  std::string campaign_status() {
    const nlohmann::json j = read_json("campaigns.json");
    const nlohmann::json& list = j.is_object() && j.contains("campaigns") ? j["campaigns"] : j;
    if (!list.is_array()) return "";
    for (const auto& c : list) {
      if (c.value("id", "") == "qst_camp1") return c.value("status", "");
    }
    return "";
  }
};

TEST_F(MissionsViewGui, TheMissionsItemListsMissionsAndCancelAsksFirst) {
  store("qst_done1", "Finished one", brain::rpg::BoardColumn::Done);
  store("qst_done2", "Finished two", brain::rpg::BoardColumn::Done);
  store("qst_hail", "Hail the fleet", std::nullopt);
  store("qst_run", "Run the trial", brain::rpg::BoardColumn::InProgress, "qst_camp1");
  brain::campaign::Campaign campaign;
  campaign.id = "qst_camp1";
  campaign.title = "Alpha trial";
  campaign.goal = "Try the alpha";
  campaign.status = brain::campaign::CampaignState::Running;
  campaign.approach = brain::campaign::CampaignApproach::Serial;
  campaign.created_at = timefmt::rfc3339_ms(system_clock().now_ms());
  ASSERT_TRUE(brain::campaign::save_campaigns(proj(), {campaign}, system_clock(), NoticeSink([](const std::string&) {})));
  const std::string before_cancel = vessarin::testing::read_text(proj() / ".vessarin/brain/campaigns.json");
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  std::string glyph;
  text::append_utf8(glyph, activity_item_icon(SidebarView::Missions));
  ASSERT_TRUE(click_when([&](const ReportedText& t) { return t.text == glyph && t.rect.x1 < kActivityBarWidth; },
                         "the Missions item"));
  ASSERT_TRUE(watch_.wait_for(shows("Autonomy paused"))) << "the Missions view was not drawn";
  // The board's rebuild archives finished cards on its own: the two done
  // missions are counted but not shown.
  ASSERT_TRUE(watch_.wait_for(shows("2 missions shown \u00b7 4 total")));
  // The Campaigns tab, the running campaign's card and its Cancel.
  ASSERT_TRUE(click_when([](const ReportedText& t) { return t.text.starts_with("Campaigns") && t.rect.x0 > kActivityBarWidth; },
                         "the Campaigns tab"));
  ASSERT_TRUE(watch_.wait_for(shows("Alpha trial"))) << "the campaign card was not drawn";
  ASSERT_TRUE(click_when([](const ReportedText& t) { return t.text.ends_with("  Cancel"); }, "the card's Cancel"));
  ASSERT_TRUE(watch_.wait_for(shows("Cancel this campaign?"))) << "Cancel did not ask first";
  (void)x_->grab(artifacts_dir() / "cancel-campaign-question.png");
  EXPECT_EQ(vessarin::testing::read_text(proj() / ".vessarin/brain/campaigns.json"), before_cancel);
  // The window's title reads the same: the button is the lower one.
  std::optional<ui::Rect> button;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    button.reset();
    for (const ReportedText& t : f.texts) {
      if (t.text == "Cancel campaign" && (!button || t.rect.y0 > button->y0)) button = t.rect;
    }
    return button.has_value();
  }));
  const auto input = watch_.input();
  ASSERT_TRUE(xdo_.click(*window_, static_cast<int>((button->x0 + button->x1) / 2),
                         static_cast<int>((button->y0 + button->y1) / 2)));
  ASSERT_TRUE(watch_.wait_for_input_past(input + 1));
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return campaign_status() == "aborted"; }))
      << "the campaign was not aborted: " << campaign_status();
}

}  // namespace missions_view_gui_test
}  // namespace vessarin::app::testing
