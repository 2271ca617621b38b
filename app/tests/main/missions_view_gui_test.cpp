// The side bar's Missions view in the real program under a private Xvfb,
// read from its frame report, over fixture quest and campaign files: the
// activity bar's Missions item opens the view with its counts, and a running
// campaign's Cancel asks first: only "Cancel campaign" aborts it
// (campaigns.json); a Done row opens its details on a double click, "Clean
// up 2 completed" archives both finished missions (jq) and goes, and a
// Delete answered with Cancel leaves campaigns.json as it was (cmp).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "brain/campaign/campaign_file.hpp"
#include "brain/rpg/quest_store.hpp"
#include "board/board_tab.hpp"
#include "recall/artifacts.hpp"
#include "support/artifact_fixture.hpp"
#include "util/fs.hpp"
#include "main/sidebar/activity_button.hpp"
#include "support/files.hpp"
#include "support/foreign_lock.hpp"
#include "support/peers.hpp"
#include "support/shell_output.hpp"
#include "support/side_bar_window.hpp"
#include "support/wait.hpp"
#include "util/text.hpp"
#include "util/time.hpp"
#include "window_api/view_ids.hpp"

namespace vessarin::app::testing {
namespace missions_view_gui_test {

// Drives the real program over quest and campaign files that the tests seed through the same brain
// code that defines their format. Each test seeds first and then calls start_on_project(), so the
// first load already sees the missions. What is drawn is checked in the frame report, while what
// was saved is read back from the files under .vessarin/brain, so a view that merely looks right
// does not pass.
class MissionsViewGui : public SideBarWindowTest {
 protected:
  MissionsViewGui() : SideBarWindowTest("missions-view-gui-home") {}
  // Saves one quest in the project's store. A column of nullopt leaves the quest without one, and
  // `campaign` links it to a campaign by id, so it has to equal the id of the campaign saved
  // beside it.
  void store(const std::string& id, const std::string& name, std::optional<brain::rpg::BoardColumn> column,
             std::optional<std::string> campaign = std::nullopt) {
    // The store is built anew for each call and its notices are dropped; a failed save shows in
    // the result of upsert().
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
    // With exceptions turned off, text that does not parse gives a discarded value, which is
    // neither an object nor an array. A polling caller can thus meet an incomplete file and try
    // again.
    return nlohmann::json::parse(vessarin::testing::read_text(proj() / ".vessarin/brain" / name), nullptr, false);
  }
  std::string campaign_status() {
    const nlohmann::json j = read_json("campaigns.json");
    // Takes both an object holding a "campaigns" array and a bare array. The contains() check has
    // to come first, as operator[] on a const object must not be given a missing key.
    const nlohmann::json& list = j.is_object() && j.contains("campaigns") ? j["campaigns"] : j;
    if (!list.is_array()) return "";
    for (const auto& c : list) {
      if (c.value("id", "") == "qst_camp1") return c.value("status", "");
    }
    // Empty covers a file that did not parse, a list of another shape and a campaign that is not
    // there; none of them equals the status a test waits for.
    return "";
  }
};

TEST_F(MissionsViewGui, TheMissionsItemListsMissionsAndCancelAsksFirst) {
  // Two Done missions, one without a column and one in progress make the "4 total" expected below;
  // the last two are the "2 missions shown".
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
  // Read before the program starts, so the comparison below also covers the launch and the opening
  // of the view, not just the click on Cancel.
  const std::string before_cancel = vessarin::testing::read_text(proj() / ".vessarin/brain/campaigns.json");
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  std::string glyph;
  // The glyph comes from the program's own icon table, so a changed icon needs no change here. The
  // limit on x1 keeps out the same glyph drawn outside the activity bar.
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
  // Matches the end of a longer text, both spaces included. A text that is just "Cancel" does not
  // match, nor does "Cancel campaign".
  ASSERT_TRUE(click_when([](const ReportedText& t) { return t.text.ends_with("  Cancel"); }, "the card's Cancel"));
  ASSERT_TRUE(watch_.wait_for(shows("Cancel this campaign?"))) << "Cancel did not ask first";
  (void)x_->grab(artifacts_dir() / "cancel-campaign-question.png");
  // While the question is open the file must still be byte for byte the same: asking writes
  // nothing.
  EXPECT_EQ(vessarin::testing::read_text(proj() / ".vessarin/brain/campaigns.json"), before_cancel);
  // The window's title reads the same: the button is the lower one.
  std::optional<ui::Rect> button;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    // Cleared for each frame, so the position comes from the frame that ends the wait and not from
    // an earlier layout. With texts at y0 200 and 320, the one at 320 is kept whichever is listed
    // first.
    button.reset();
    for (const ReportedText& t : f.texts) {
      if (t.text == "Cancel campaign" && (!button || t.rect.y0 > button->y0)) button = t.rect;
    }
    return button.has_value();
  }));
  // Taken before the click. Read afterwards, the count could already include the click, and the
  // wait would be for input that does not come.
  const auto input = watch_.input();
  ASSERT_TRUE(xdo_.click(*window_, static_cast<int>((button->x0 + button->x1) / 2),
                         static_cast<int>((button->y0 + button->y1) / 2)));
  ASSERT_TRUE(watch_.wait_for_input_past(input + 1));
  // The file is polled because handling the click and saving the new status need not be over at
  // the same moment.
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return campaign_status() == "aborted"; }))
      << "the campaign was not aborted: " << campaign_status();
}

TEST_F(MissionsViewGui, DoneRowsOpenCleanUpArchivesAndACancelledDeleteKeepsTheFile) {
  // jq and cmp read the saved files from outside the program, through the shell commands further
  // down.
  REQUIRE_PEER("jq");
  REQUIRE_PEER("cmp");
  store("qst_done1", "Finished one", brain::rpg::BoardColumn::Done);
  store("qst_done2", "Finished two", brain::rpg::BoardColumn::Done);
  store("qst_hail", "Hail the fleet", std::nullopt);
  // Linked to the paused campaign but not Done, so the clean-up button must still count 2.
  store("qst_wait", "Wait for tide", std::nullopt, "qst_camp1");
  brain::campaign::Campaign campaign;
  campaign.id = "qst_camp1";
  campaign.title = "Paused trial";
  campaign.goal = "Try it later";
  campaign.status = brain::campaign::CampaignState::Paused;
  campaign.approach = brain::campaign::CampaignApproach::Serial;
  campaign.created_at = timefmt::rfc3339_ms(system_clock().now_ms());
  ASSERT_TRUE(brain::campaign::save_campaigns(proj(), {campaign}, system_clock(), NoticeSink([](const std::string&) {})));
  // Another process holds the brain's write lock while the board first
  // loads: its clean-up pass cannot archive the finished missions, so the
  // view offers to.
  vessarin::testing::LockHolder lock(proj());
  // Checked before the launch: if the first load ran before the lock was held, it could archive
  // the two missions and the button would not be offered.
  ASSERT_TRUE(lock.ready());
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  std::string glyph;
  text::append_utf8(glyph, activity_item_icon(SidebarView::Missions));
  ASSERT_TRUE(click_when([&](const ReportedText& t) { return t.text == glyph && t.rect.x1 < kActivityBarWidth; },
                         "the Missions item"));
  ASSERT_TRUE(watch_.wait_for(shows("Clean up 2 completed"))) << "the finished missions were not offered for clean-up";
  // The left edge of the "Mission Board" heading marks where the side bar ends. The huge start
  // value means "not found yet" and keeps the wait going.
  float centre = 1.0e9f;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (t.text.starts_with("Mission Board")) centre = t.rect.x0;
    }
    return centre < 1.0e9f;
  }));
  // The board can draw a mission's title too, so a text counts as a side bar row when it lies
  // wholly between the activity bar and the board.
  const auto in_side_bar = [&](const ReportedText& t) { return t.rect.x0 > kActivityBarWidth && t.rect.x1 < centre; };
  std::uint64_t pressed = 0;
  // The paused campaign's Delete asks first; its Cancel leaves the file as it was.
  ASSERT_TRUE(click_when([](const ReportedText& t) { return t.text.starts_with("Campaigns") && t.rect.x0 > kActivityBarWidth; },
                         "the Campaigns tab"));
  ASSERT_TRUE(watch_.wait_for(shows("Paused trial"))) << "the campaign card was not drawn";
  const stdfs::path campaigns = proj() / ".vessarin/brain/campaigns.json";
  const stdfs::path before = home_.path() / "campaigns-before.json";
  // Copied once the card is drawn and before Delete is clicked, so the comparison spans the
  // question and its answer.
  stdfs::copy_file(campaigns, before, stdfs::copy_options::overwrite_existing);
  ASSERT_TRUE(click_when([](const ReportedText& t) { return t.text.ends_with("  Delete"); }, "the card's Delete"));
  ASSERT_TRUE(watch_.wait_for(shows("Delete this campaign?"))) << "Delete did not ask first";
  ASSERT_TRUE(click_when([](const ReportedText& t) { return t.text == "Cancel"; }, "the question's Cancel"));
  // Both conditions must hold in one frame: a frame with neither the question nor the card would
  // not show that the campaign was kept.
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return f.all_text().find("Delete this campaign?") == std::string::npos && f.all_text().find("Paused trial") != std::string::npos;
  })) << "the question stayed" << [&] {
    (void)x_->grab(artifacts_dir() / "missions-delete-cancel.png");
    // This runs only when the assertion has failed, since gtest evaluates a streamed message on
    // that branch alone. It lists the position of each text containing "Cancel", to show what the
    // click could have hit.
    std::string out;
    if (const auto f = watch_.last()) {
      for (const ReportedText& t : f->texts) {
        if (t.text.find("Cancel") != std::string::npos) {
          out += "[" + t.text + " " + std::to_string(t.rect.x0) + "," + std::to_string(t.rect.y0) + "] ";
        }
      }
    }
    return out;
  }();
  // cmp -s prints nothing and exits with 0 only for identical files, so a missing file fails the
  // check as well.
  EXPECT_EQ(std::system(("cmp -s '" + before.string() + "' '" + campaigns.string() + "'").c_str()), 0)
      << "campaigns.json changed after Delete was cancelled";
  ASSERT_TRUE(click_when([](const ReportedText& t) { return t.text.starts_with("Missions") && t.rect.x0 > kActivityBarWidth; },
                         "the Missions tab"));
  ASSERT_TRUE(watch_.wait_for(shows("Clean up 2 completed")));
  // The finished missions are listed under Done; a double click on a row opens it.
  std::optional<ui::Rect> row;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    row = text_rect(f, [&](const ReportedText& t) { return t.text == "Finished one" && in_side_bar(t); });
    return row.has_value();
  })) << "the Done row was not listed" << [&] {
    (void)x_->grab(artifacts_dir() / "missions-done-row.png");
    return watch_.last() ? watch_.last()->all_text() : std::string();
  }();
  // The click below is sent without coordinates and lands wherever the pointer is, so the pointer
  // is moved to the row first.
  ASSERT_TRUE(xdo_.pointer_to(*window_, static_cast<int>((row->x0 + row->x1) / 2), static_cast<int>((row->y0 + row->y1) / 2)));
  pressed = watch_.input();
  // One xdotool call sends both presses of button 1, 80 ms apart. Two separate clicks, each
  // waiting for a frame, could be too far apart to count as a double click.
  ASSERT_TRUE(xdo_.run({"click", "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(watch_.wait_for_input_past(pressed + 1));
  ASSERT_TRUE(watch_.wait_for(shows("Mission / Done"))) << "the double click opened no details";
  // Clean up archives both finished missions (its own notice, not the
  // clean-up pass's) and the button goes.
  lock.release();
  // The lock is given up just before this click: held until here it kept the missions unarchived,
  // and held any longer it would block this clean-up too.
  ASSERT_TRUE(click_when([&](const ReportedText& t) { return t.text == "Clean up 2 completed"; }, "Clean up"));
  ASSERT_TRUE(watch_.wait_for(shows("Archived 2 completed missions"))) << "Clean up did not archive them";
  const std::string quests = (proj() / ".vessarin/brain/quests.json").string();
  const std::string archived_query =
      "jq -c '[.quests[] | select(.id == \"qst_done1\" or .id == \"qst_done2\") | .archived]' '" + quests + "'";
  // The query gathers the archived flags of the two missions on one line. With one still to do it
  // gives [true,false] or [true,null], and with one mission lost [true], so each of these keeps
  // the wait going.
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return vessarin::testing::shell_output(archived_query) == "[true,true]\n"; }))
      << vessarin::testing::shell_output(archived_query);
  // "Autonomy" shows that the view is still drawn, so the button is gone because of the clean-up
  // and not because the view closed.
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return f.all_text().find("Clean up") == std::string::npos && f.all_text().find("Autonomy") != std::string::npos;
  })) << "the clean-up button stayed";
}

TEST_F(MissionsViewGui, AnArtifactsMissionChipShowsTheMissionOnTheBoard) {
  // Two missions are needed: a single card would already be centred by the fit, and focusing it
  // would move nothing.
  store("qst_first", "Survey", std::nullopt);
  store("qst_target", "Dredge", std::nullopt);
  // A retrospective of the second mission.
  recall::Artifact retro = vessarin::testing::fixture_artifact("retro", "Dredging lessons", recall::ArtifactKind::Retrospective);
  // The id must be that of the second mission stored above, as it ties the artifact's chip to the
  // card the board should centre.
  retro.source = recall::MissionRetrospectiveSource{"qst_target", std::nullopt, std::nullopt, std::nullopt};
  stdfs::create_directories(recall::artifacts_dir(proj()));
  ASSERT_TRUE(fs::write_file_atomic(recall::artifacts_json_path(proj()), recall::artifact_store_text({retro})).ok());
  ASSERT_TRUE(fs::write_file_atomic(recall::artifacts_dir(proj()) / "retro.md", "Dredge at high tide.\n").ok());
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  const auto item = [](SidebarView view) {
    std::string glyph;
    text::append_utf8(glyph, activity_item_icon(view));
    return glyph;
  };
  const std::string missions = item(SidebarView::Missions);
  const std::string artifacts = item(SidebarView::Artifacts);
  ASSERT_TRUE(click_when([&](const ReportedText& t) { return t.text == missions && t.rect.x1 < kActivityBarWidth; },
                         "the Missions item"));
  // The board fits both cards: their titles, once two frames agree.
  const auto title_x = [](const ReportedFrame& f, const std::string& name) -> std::optional<float> {
    // The heading is looked for in a pass of its own, so the order of the texts does not matter.
    // Without a heading `left` stays huge, no title qualifies and the result is nullopt. Titles in
    // the side bar lie left of it and are passed over.
    float left = 1.0e9f;
    for (const ReportedText& t : f.texts) {
      if (t.text.starts_with("Mission Board")) left = t.rect.x0;
    }
    for (const ReportedText& t : f.texts) {
      if (t.text == name && t.rect.x0 >= left - 1) return t.rect.x0;
    }
    return std::nullopt;
  };
  std::optional<float> first, target;
  std::optional<std::pair<float, float>> last;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    first = title_x(f, "Survey");
    target = title_x(f, "Dredge");
    if (!first || !target) return false;
    // Ends once two successive readings are equal: (400, 700), (380, 720), (380, 720) ends at the
    // third. A frame lacking a card leaves `last` as it was.
    const bool same = last && last->first == *first && last->second == *target;
    last = std::pair<float, float>(*first, *target);
    return same;
  })) << "the blueprint did not show both cards";
  const float pitch = *target - *first;
  // Half the pitch is the shift expected at the end. With a pitch near zero, a board that had not
  // moved would pass within the tolerance of 3.
  ASSERT_GT(pitch, board::kCardPitch * 0.42f);
  // The Artifacts view's mission chip.
  ASSERT_TRUE(click_when([&](const ReportedText& t) { return t.text == artifacts && t.rect.x1 < kActivityBarWidth; },
                         "the Artifacts item"));
  ASSERT_TRUE(click_when([](const ReportedText& t) { return t.text == "source: mission"; }, "the mission chip"));
  ASSERT_TRUE(watch_.wait_for(shows("Autonomy paused"))) << "the Missions view did not come up";
  // The board centres the mission's card: both titles move left by half
  // the pitch (the fit had centred the pair).
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    const std::optional<float> a = title_x(f, "Survey");
    const std::optional<float> b = title_x(f, "Dredge");
    // With Survey at 400 and Dredge at 700 the pitch is 300, so Dredge must come to 550 and Survey
    // to 250. Survey may be pushed past the board's left edge, where title_x gives nullopt, so its
    // position is checked only if it is found; Dredge has to be there.
    return b && std::fabs(*b - (*target - pitch / 2)) < 3 && (!a || std::fabs(*a - (*first - pitch / 2)) < 3);
  })) << "the board was not focused on the mission";
}

}  // namespace missions_view_gui_test
}  // namespace vessarin::app::testing
