// The Agent Command Center: which campaign missions get a card and in which
// lane, the "need you" chip, the scroll area's floor, what a click on each
// kind of card does, the admission states of the traffic details, and
// headless frames of the window (a mission click closes it, "Clear notes"
// removes its section, a full slot shows its count in amber).
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_command_center_host.hpp"
#include "command_center/command_center.hpp"
#include "command_center/traffic_details.hpp"
#include "support/headless_ui.hpp"
#include "widgets/chips.hpp"

namespace vessarin::agent_panel::command_center {
namespace {

namespace rq = review_queue;
namespace bm = brain::missions;
using app::testing::has_text;
using app::testing::HeadlessUi;
using brain::rpg::BoardColumn;
using brain::rpg::Quest;

// The name is built from q.id after the move, as the parameter no longer holds the id by then.
Quest mission(std::string id, std::string campaign, std::vector<std::string> deps = {}) {
  Quest q;
  q.id = std::move(id);
  q.name = "Mission " + q.id;
  q.campaign_id = std::move(campaign);
  q.depends_on = std::move(deps);
  return q;
}

WorktreeShipRequest merge(std::string id) {
  WorktreeShipRequest r;
  r.mission_id = id;
  r.mission_title = "Mission " + id;
  return r;
}

// Builds the lane cards from the panel's state without drawing. A test changes panel, campaign or
// rows and then calls cards() again, as nothing is kept between calls.
struct CommandCenter : ::testing::Test {
  AgentPanel panel = AgentPanel::create(ui::Context{});
  std::optional<std::string> campaign = std::string("c1");
  std::vector<MissionRow> rows;

  std::vector<LaneCard> cards() {
    LaneInputs in{panel.shown(), panel.services.roster, panel.roster_cache.agent_stats, panel.services.conductor, campaign, &rows,
                  0};
    return build_lane_cards(in);
  }
  // Keeps the cards whose click leads to a mission, in their order. The chats' cards, the focused
  // one among them, are left out.
  std::vector<LaneCard> mission_cards() {
    std::vector<LaneCard> out;
    for (LaneCard& c : cards()) {
      if (std::holds_alternative<ShowMission>(c.action)) out.push_back(std::move(c));
    }
    return out;
  }
};

// Five rows give three cards. m1 is in flight, so it sits in Working although its column is
// Review, and that column is still its status. m2 is Done but has a merge waiting, which keeps it
// in Working. m3 goes by its column alone. m4 is dropped for its campaign and m5 because nothing
// is happening to it.
TEST_F(CommandCenter, CampaignMissionsGetACardOnceInTheirLane) {
  rows.push_back({mission("m1", "c1"), BoardColumn::Review});      // in flight and in review
  rows.push_back({mission("m2", "c1"), BoardColumn::Done});        // waiting for merge-back
  rows.push_back({mission("m3", "c1"), BoardColumn::Review});      // in review
  rows.push_back({mission("m4", "c2"), BoardColumn::InProgress});  // another campaign, in flight
  rows.push_back({mission("m5", "c1"), BoardColumn::Hailing});     // nothing
  // m4 is in flight too, which shows that being in flight does not bring in a mission of another
  // campaign.
  panel.services.conductor.missions_in_flight = {"m1", "m4"};
  panel.services.conductor.ship_requests.push_back(merge("m2"));
  const std::vector<LaneCard> got = mission_cards();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].mission_id, std::optional<std::string>("m1"));
  EXPECT_EQ(got[0].lane, Lane::Working);
  EXPECT_EQ(got[0].status, "Review");
  EXPECT_EQ(got[1].mission_id, std::optional<std::string>("m2"));
  EXPECT_EQ(got[1].lane, Lane::Working);
  EXPECT_EQ(got[1].status, "pending merge-back");
  EXPECT_EQ(got[2].lane, Lane::ReadyForReview);

  // Without a campaign the rows are ignored, although they are all still there.
  campaign.reset();
  EXPECT_TRUE(mission_cards().empty());
  EXPECT_EQ(cards().size(), 1u);  // always the focused chat's card
}

// Titles count from 1 and the action's index from 0, so the last card is "Fleet session 50" with
// FocusWorker{49}. The focused chat comes first and has an empty action, as it is already in
// front.
TEST_F(CommandCenter, FiftyChatsWithoutAgentsEachGetACard) {
  for (int i = 0; i < 50; ++i) panel.shown().channels.push_back(panel.new_chat());
  const std::vector<LaneCard> got = cards();
  ASSERT_EQ(got.size(), 51u);
  EXPECT_EQ(got[0].title, "Focused session");
  EXPECT_EQ(got[0].action, CardAction(std::monostate{}));
  EXPECT_EQ(got[50].title, "Fleet session 50");
  EXPECT_EQ(got[50].action, CardAction(FocusWorker{49}));
}

TEST_F(CommandCenter, TheNeedYouChip) {
  // No items means no chip at all, rather than one that reads zero.
  EXPECT_FALSE(need_you_chip({}));
  rq::ReviewItem m;
  m.kind = rq::ReviewKind::Merge;
  std::vector<rq::ReviewItem> items{m, m};
  ASSERT_TRUE(need_you_chip(items));
  EXPECT_EQ(need_you_chip(items)->first, "2 need you");
  EXPECT_EQ(need_you_chip(items)->second, widgets::kCyan);
  // One item of an urgent kind is enough to turn the chip amber, even when a merge stands before
  // it in the list.
  for (rq::ReviewKind urgent : {rq::ReviewKind::Ask, rq::ReviewKind::Dispatch, rq::ReviewKind::CampaignStuck}) {
    rq::ReviewItem u;
    u.kind = urgent;
    std::vector<rq::ReviewItem> with{m, u};
    EXPECT_EQ(need_you_chip(with)->second, widgets::kAmber);
  }
}

// 640 gives 518, which is 122 less. Taking the same from 100 would leave a negative height, so the
// floor of 240 applies.
TEST_F(CommandCenter, TheScrollAreaHasAFloor) {
  EXPECT_EQ(lanes_area_height(100), 240);
  EXPECT_EQ(lanes_area_height(640), 518);
}

TEST_F(CommandCenter, ClicksOnEachKindOfCard) {
  const std::uint64_t first = panel.visible().channel_id;
  ChatChannel other = panel.new_chat();
  // The id is read before the chat is moved into the panel, as it is needed later to tell which
  // chat came forward.
  const std::uint64_t second = other.channel_id;
  panel.shown().channels.push_back(std::move(other));
  bool open = true;
  PanelCommandCenterHost host(panel);
  EXPECT_FALSE(apply_card_action(host, std::monostate{}, open));
  EXPECT_EQ(panel.visible().channel_id, first);
  EXPECT_TRUE(open);
  // There is one other chat, so index 5 points past the end. The click is refused and changes
  // nothing, as can happen when a chat closes under a card.
  EXPECT_FALSE(apply_card_action(host, FocusWorker{5}, open));
  EXPECT_TRUE(apply_card_action(host, FocusWorker{0}, open));
  // The chat comes forward with its foreground flag set, while the window stays open; only the
  // mission click further down closes it.
  EXPECT_EQ(panel.visible().channel_id, second);
  EXPECT_TRUE(panel.visible().foreground_flag->load());
  EXPECT_TRUE(open);
  EXPECT_TRUE(apply_card_action(host, ShowMission{"m7"}, open));
  EXPECT_FALSE(open);
  // Takes what all the clicks so far have pushed. The single command shows that focusing a chat
  // pushes none.
  const auto pushed = panel.commands->take_all();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0], app::AppCommand(app::cmd::ShowBoardItem{false, "m7"}));
}

// The rows show which reason wins. A queued merge beats being in flight, and a dependency holds
// its mission back while its merge is still queued. A retry uses no slot: with a limit of 1, "a"
// is pending and "b" is still ready. Runs in flight do use slots: with "x" running and a limit of
// 1, both wait. Free slots go in list order, so a limit of 2 leaves the third waiting.
TEST_F(CommandCenter, AdmissionStates) {
  ConductorState& c = panel.services.conductor;
  struct Case {
    const char* name;
    std::vector<Quest> candidates;
    std::vector<std::string> merging;
    std::set<std::string, std::less<>> in_flight;
    std::map<std::string, std::uint32_t, std::less<>> retries;
    std::size_t limit;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {"merge-queued and in flight", {mission("a", "c1")}, {"a"}, {"a"}, {}, 3, {"pending merge"}},
      {"a done dependency still queued", {mission("b", "c1", {"a"})}, {"a"}, {}, {}, 3, {"waiting dependency"}},
      {"retry takes no capacity", {mission("a", "c1"), mission("b", "c1")}, {}, {}, {{"a", 1}}, 1,
       {"retry pending", "ready"}},
      {"limit 1 with one run", {mission("a", "c1"), mission("b", "c1")}, {}, {"x"}, {}, 1,
       {"waiting capacity", "waiting capacity"}},
      {"capacity in order", {mission("a", "c1"), mission("b", "c1"), mission("d", "c1")}, {}, {}, {}, 2,
       {"ready", "ready", "waiting capacity"}},
  };
  for (const Case& k : cases) {
    // The cases share one conductor. The merge list is appended to and has to be emptied first;
    // the other two are assigned whole and so replace the previous case's values.
    c.ship_requests.clear();
    for (const std::string& id : k.merging) c.ship_requests.push_back(merge(id));
    c.missions_in_flight = k.in_flight;
    c.mission_retries = k.retries;
    std::vector<std::string> labels;
    for (const bm::AdmissionEntry& e : traffic_admissions(c, k.candidates, k.limit)) {
      labels.emplace_back(bm::admission_label(e.state));
    }
    // The case's name is added to the failure message, since every row fails on this same line.
    EXPECT_EQ(labels, k.labels) << k.name;
  }
  bm::AdmissionState dep{bm::AdmissionKind::WaitingDependency, "a"};
  EXPECT_EQ(admission_color(dep), widgets::kLavender);
  EXPECT_EQ(admission_color(bm::AdmissionState{bm::AdmissionKind::Ready}), widgets::kGreen);
}

// The question is still pending when the run is switched on, so the last check shows that running
// takes precedence over waiting on an ask.
TEST_F(CommandCenter, WorkerStates) {
  ChatChannel chat;
  EXPECT_EQ(worker_state(chat).label, "idle");
  chat.run.pending_question = PendingQuestion{};
  EXPECT_EQ(worker_state(chat).label, "waiting on ask");
  chat.run.running = true;
  EXPECT_EQ(worker_state(chat).label, "running");
  EXPECT_EQ(worker_state(chat).color, widgets::kAmber);
}

// The window's content in a headless frame.
struct Window {
  // Held by reference, so what a click changes shows in the test's own panel.
  AgentPanel& panel;
  std::optional<std::filesystem::path> workspace;
  std::vector<rq::ReviewItem> items;
  bool open = true;
  std::pair<float, float> drag{0, 0};
  // Replaced on every frame, so it describes the latest one only.
  CommandCenterDrawn drawn;
  // The function keeps a pointer to this Window, which must therefore stay alive and in place for
  // as long as the function is used.
  std::function<void(ui::Context&)> fn() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(700, 900));
      // NoMove keeps the window where it was put, so a press on a card cannot drag it from under
      // the mouse.
      ImGui::Begin("command_center_test", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
      PanelCommandCenterHost host(panel);
      drawn = draw_command_center(ctx, host, workspace, open, drag, 900, items);
      ImGui::End();
    };
  }
};

// The focused chat has an error but no run, so it counts as idle, and its error is listed in a
// section of its own. The other chat is running, which gives one card in each of the two lanes.
TEST_F(CommandCenter, AFrameShowsTheSummaryAndTheLanes) {
  HeadlessUi ui(1000, 1000, app::testing::vessarin_fonts());
  ChatChannel other = panel.new_chat();
  other.run.running = true;
  panel.shown().channels.push_back(std::move(other));
  panel.visible().report.last_error = "provider said no";
  Window w{panel};
  ui.frame(w.fn());
  EXPECT_TRUE(has_text(ui.texts(), "Agent Command Center"));
  EXPECT_TRUE(has_text(ui.texts(), "main-tree writer"));
  EXPECT_TRUE(has_text(ui.texts(), "1/1 active"));
  EXPECT_TRUE(has_text(ui.texts(), "pending merges"));
  EXPECT_FALSE(has_text(ui.texts(), "need you"));
  EXPECT_TRUE(has_text(ui.texts(), "WORKING (1)"));
  EXPECT_TRUE(has_text(ui.texts(), "IDLE (1)"));
  EXPECT_TRUE(has_text(ui.texts(), "Run errors / block reasons"));
  EXPECT_TRUE(has_text(ui.texts(), "provider said no"));
  EXPECT_EQ(w.drawn.error_lines, 1u);
  EXPECT_FALSE(w.drawn.traffic_open);

  // A click on the focused chat's card changes nothing; on the other chat's
  // card it comes forward and the window stays.
  const std::uint64_t shown = panel.visible().channel_id;
  // The word is looked up among the texts drawn, so a frame must have been drawn before the click.
  ASSERT_TRUE(ui.click_word("Focused", w.fn()));
  EXPECT_EQ(panel.visible().channel_id, shown);
  ASSERT_TRUE(ui.click_word("Fleet", w.fn()));
  EXPECT_NE(panel.visible().channel_id, shown);
  EXPECT_TRUE(w.open);
}

TEST_F(CommandCenter, AMissionCardClickClosesTheWindowAndAsksTheBoard) {
  HeadlessUi ui(1000, 1000, app::testing::vessarin_fonts());
  panel.services.conductor.conductor_campaign = "c1";
  // The mission is in flight as well as on the board, so its card is that of a campaign worker.
  panel.services.conductor.missions_in_flight = {"m1"};
  // The result of a finished read, put in by hand. Its folder and campaign are the same as the
  // window's workspace and the conductor's campaign. The rows come third and the candidates for
  // admission last.
  panel.command_center.missions = CampaignMissions{"/tmp/p", "c1", {{mission("m1", "c1"), BoardColumn::InProgress}}, {}};
  Window w{panel, std::filesystem::path("/tmp/p")};
  ui.frame(w.fn());
  EXPECT_TRUE(has_text(ui.texts(), "Campaign worker"));
  ASSERT_TRUE(ui.click_word("Campaign", w.fn()));
  EXPECT_FALSE(w.open);
  const auto pushed = panel.commands->take_all();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0], app::AppCommand(app::cmd::ShowBoardItem{false, "m1"}));
}

// The focused mission belongs to the last of 40 added chats, so its card lies far down the list.
// The focus that was scrolled to is remembered, which is what keeps later frames from pulling the
// list back while the user scrolls.
TEST_F(CommandCenter, ThePanelsFocusScrollsItsMissionsCardIntoViewOnce) {
  HeadlessUi ui(1000, 1000, app::testing::vessarin_fonts());
  for (int i = 0; i < 40; ++i) panel.shown().channels.push_back(panel.new_chat());
  panel.shown().channels.back().mission_focus = MissionFocus{"m9", "Last one", "In progress"};
  Window w{panel};
  ui.frame(w.fn());
  // With no focus set, a frame must not record one.
  EXPECT_FALSE(panel.command_center.scrolled_focus);
  panel.focus = rq::PanelFocus{rq::PanelFocus::Kind::Mission, "m9"};
  ui.frame(w.fn());
  EXPECT_EQ(panel.command_center.scrolled_focus, panel.focus);
}

TEST_F(CommandCenter, TrafficDetailsShowCapacityAndClearTheirNotes) {
  HeadlessUi ui(1000, 1000, app::testing::vessarin_fonts());
  panel.services.conductor.conductor_campaign = "c1";
  // An isolated chat that is running takes up a worktree slot. That fills the meter to 1/1 and
  // leaves both candidates below waiting for capacity.
  panel.visible().isolated = true;
  panel.visible().run.running = true;
  panel.services.deferred_notices = {"campaign conductor deferred: isolated worktree slots exhausted"};
  panel.command_center.missions =
      CampaignMissions{"/tmp/p", "c1", {}, {mission("m2", "c1"), mission("m3", "c1")}};
  Window w{panel, std::filesystem::path("/tmp/p")};
  ui.frame(w.fn());
  ASSERT_TRUE(ui.click_word("Traffic", w.fn()));
  // The click opens the details; this frame draws them so that their texts can be checked.
  ui.frame(w.fn());
  ASSERT_TRUE(w.drawn.traffic_open);
  EXPECT_TRUE(has_text(ui.texts(), "Isolated workers"));
  EXPECT_EQ(widgets::meter_color(1, 1), widgets::kAmber);
  EXPECT_TRUE(has_text(ui.texts(), "1/1"));
  EXPECT_TRUE(has_text(ui.texts(), "waiting capacity"));
  EXPECT_TRUE(has_text(ui.texts(), "focused"));
  // Either wording will do, as the test leaves the isolation setting at its default.
  EXPECT_TRUE(has_text(ui.texts(), "worktree isolation") || has_text(ui.texts(), "main-tree serial"));
  EXPECT_TRUE(has_text(ui.texts(), "Recent traffic notes"));
  ASSERT_TRUE(ui.click_word("Clear", w.fn()));
  EXPECT_TRUE(panel.services.deferred_notices.empty());
  // The notes are gone from the panel as soon as the click returns, but the texts are those of the
  // last frame, so one more is drawn before looking for the heading.
  ui.frame(w.fn());
  EXPECT_FALSE(has_text(ui.texts(), "Recent traffic notes"));
}

}  // namespace
}  // namespace vessarin::agent_panel::command_center
