// Plan approval, campaign launch and the settlement of created campaigns
// over a real project folder, its quest store and campaigns file: Approve &
// Run writes the campaign and its missions (read back with jq) and arms the
// conductor; a dependency cycle or a blank name stays in the dialog as its
// error; a launch without missions or refused by the run limits keeps the
// earlier campaign; the run end settles a created campaign by its state
// (no missions, planning, ready for review with and without the agent
// shipping, an Error end), its card reaching a listening phone with the
// finish texts its job looked up.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "agent_panel/runs/run_end.hpp"
#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "chat_parts/run_services.hpp"
#include "git/worktree/worktree.hpp"
#include "mission_views/campaigns/campaign_launch.hpp"
#include "mission_views/campaigns/plan_capture.hpp"
#include "mission_views/campaigns/plan_dialog.hpp"
#include "mission_views/campaigns/plan_dialog_host.hpp"
#include "platform/process.hpp"
#include "support/conductor_fixture.hpp"
#include "support/foreign_lock.hpp"
#include "support/peers.hpp"
#include "support/wait.hpp"

namespace vessarin::agent_panel::campaigns {
namespace {

namespace bm = brain::missions;

class CampaignPlanFiles : public app::testing::ConductorRepoTest {
 protected:
  void SetUp() override {
    ConductorRepoTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    install_run_services();
  }
  ChatChannel& chat() { return panel.visible(); }
  CampaignPlanDialog& dialog() { return panel.visible().plan; }
  void review(std::vector<PlanMissionRow> rows, std::string title = "Dark mode") {
    dialog() = CampaignPlanDialog{};
    dialog().open = true;
    dialog().stage = PlanStage::Review;
    dialog().goal = "  Add a dark-mode toggle  ";
    dialog().title = std::move(title);
    dialog().rows = std::move(rows);
  }
  // Approve, then frames until its job (the creation and the launch, on the
  // project's brain lane) answered.
  void approve() {
    apply_plan_requests(panel.services, panel.shown(), repo, {.approve_requested = true});
    answered();
  }
  // Frames until the project's brain lane is idle and the frame after took
  // what its jobs sent.
  void answered() {
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      const bool idle = !panel.services.jobs.brain_lanes->busy(repo);
      ui_.frame([&](ui::Context&) {
        (void)drain_campaign_launches(panel.services, panel.open_sessions());
        (void)drain_created_campaigns(panel.services, panel.open_sessions());
      });
      return idle;
    }));
  }
  bool launch(std::string_view id) {
    const bool asked = launch_campaign_mission(panel.services, panel.shown(), repo, id, true, "campaign start");
    answered();
    return asked;
  }
  void settle() {
    settle_created_campaign(panel.services, chat(), repo);
    answered();
  }
  std::string jq(const std::string& filter, const stdfs::path& file) {
    platform::ProcessSpec spec;
    spec.argv = {"jq", "-c", filter, file.string()};
    auto r = platform::run_process(spec);
    return r && r->success() ? r->stdout_text : "";
  }
  bm::CreatedCampaign create(std::size_t missions, std::string title = "Made by a run") {
    std::vector<bm::CampaignDraftMission> plan;
    for (std::size_t i = 0; i < missions; ++i) {
      bm::CampaignDraftMission m;
      m.name = "Step " + std::to_string(i);
      m.description = "do step " + std::to_string(i);
      m.verify_command = "true";
      plan.push_back(m);
    }
    auto created = bm::CampaignEngine(missions_engine()).create_campaign(repo, title, "the goal", plan, false, std::nullopt);
    EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error().message);
    return created.ok() ? created.value() : bm::CreatedCampaign{};
  }
  std::shared_ptr<bm::MissionEngine> missions_engine() { return missions; }
  // A campaign whose missions were all deleted afterwards (every mission of
  // the project goes).
  bm::CreatedCampaign create_bare(std::string title) {
    bm::CreatedCampaign c = create(1, std::move(title));
    EXPECT_TRUE(store->save(repo, brain::rpg::QuestStoreFile{}));
    return c;
  }
  std::size_t cards() {
    std::size_t n = 0;
    for (const auto& e : chat().transcript.entries) n += e.notice && e.notice->campaign ? 1 : 0;
    return n;
  }
  const chat_text::CampaignCardRecord* last_card() {
    for (auto it = chat().transcript.entries.rbegin(); it != chat().transcript.entries.rend(); ++it) {
      if (it->notice && it->notice->campaign) return &*it->notice->campaign;
    }
    return nullptr;
  }
  // Another brain write of the project runs until `go`: what is asked
  // meanwhile waits behind it on the project's lane.
  struct LaneHold {
    std::shared_ptr<vessarin::testing::Signal> started = std::make_shared<vessarin::testing::Signal>();
    std::shared_ptr<vessarin::testing::Signal> go = std::make_shared<vessarin::testing::Signal>();
    LaneHold(DispatchGitLanes& lanes, const stdfs::path& folder) {
      lanes.post(folder, [started = started, go = go] {
        started->set();
        (void)go->wait();
      });
    }
    LaneHold(const LaneHold&) = delete;
    LaneHold& operator=(const LaneHold&) = delete;
    ~LaneHold() { go->set(); }
  };
  // A few frames that take whatever has answered.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      ui_.frame([&](ui::Context&) {
        (void)drain_campaign_launches(panel.services, panel.open_sessions());
        (void)drain_created_campaigns(panel.services, panel.open_sessions());
      });
    }
  }
  bool has_entry(std::string_view needle) {
    for (const auto& e : chat().transcript.entries) {
      if (e.text.find(needle) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(CampaignPlanFiles, ApproveAndRunWritesTheCampaignAndItsMissionsAndArmsTheConductor) {
  REQUIRE_PEER("jq");
  review({{" Lexer ", " tokens ", " true ", {}}, {"Parser", "tree", "", {0}}, {"Errors", "messages", "true", {0, 1}}});
  approve();
  ASSERT_FALSE(dialog().error) << *dialog().error;
  EXPECT_FALSE(dialog().open);
  EXPECT_EQ(dialog().stage, PlanStage::Review);
  const auto campaigns = brain::campaign::load_campaigns(repo, clock);
  ASSERT_EQ(campaigns.size(), 1u);
  const std::string id = campaigns[0].id;
  const stdfs::path file = brain::brain_dir(repo) / brain::campaign::kCampaignsFile;
  EXPECT_EQ(jq("[.. | objects | select(has(\"goal\")) | [.title, .goal]]", file),
            "[[\"Dark mode\",\"Add a dark-mode toggle\"]]\n");
  const stdfs::path quests = brain::rpg::quest_file_path(repo);
  EXPECT_EQ(jq("[.quests[] | select(.campaign_id == \"" + id + "\" or .campaignId == \"" + id + "\") | .name]", quests),
            "[\"Lexer\",\"Parser\",\"Errors\"]\n");
  // The conductor drives it; the card and the notice follow.
  EXPECT_EQ(panel.services.conductor.conductor_campaign, std::optional<std::string>(id));
  const chat_text::CampaignCardRecord* card = last_card();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->id, id);
  EXPECT_EQ(card->mission_count, 3u);
  EXPECT_FALSE(card->finished);
  EXPECT_EQ(chat().transcript.entries.back().text, plan_approved_notice("Dark mode", 3));
  EXPECT_TRUE(chat().transcript.entries.back().text.starts_with(
      "Plan approved \u2014 campaign \"Dark mode\" created with 3 mission(s) and is now running autonomously."));
}

TEST_F(CampaignPlanFiles, ValidationErrorsStayInTheDialog) {
  struct Case {
    std::vector<PlanMissionRow> rows;
    std::string title;
    std::string needle;
  };
  const std::vector<Case> cases = {
      {{{"A", "", "", {1}}, {"B", "", "", {0}}}, "Cycle", "->"},
      {{{"A", "", "", {}}, {"  ", "", "", {}}}, "Blank", ""},
      {{{"A", "", "", {7}}}, "Out of range", ""},
      {{{"A", "", "", {}}}, "   ", std::string(kPlanTitleMissing)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    review(c.rows, c.title);
    approve();
    ASSERT_TRUE(dialog().error);
    EXPECT_NE(dialog().error->find(c.needle), std::string::npos) << *dialog().error;
    EXPECT_TRUE(dialog().open);
    EXPECT_EQ(dialog().rows.size(), c.rows.size());
  }
  EXPECT_TRUE(brain::campaign::load_campaigns(repo, clock).empty());
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
}

TEST_F(CampaignPlanFiles, LaunchRefusalsKeepTheEarlierCampaign) {
  const bm::CreatedCampaign empty = create_bare("Nothing inside");
  const bm::CreatedCampaign full = create(2, "Two steps");
  panel.services.conductor.conductor_campaign = "qst_earlier";
  EXPECT_TRUE(launch(empty.campaign.id));
  EXPECT_EQ(chat().transcript.entries.back().text, no_missions_notice("Nothing inside"));
  EXPECT_EQ(chat().transcript.entries.back().role, sessions::EntryRole::Error);
  EXPECT_EQ(panel.services.conductor.conductor_campaign, std::optional<std::string>("qst_earlier"));
  // A campaign that is gone is named by its id.
  EXPECT_TRUE(launch("qst_gone"));
  EXPECT_EQ(chat().transcript.entries.back().text, no_missions_notice("qst_gone"));
  // A pending kickoff holds a campaign start back.
  chat().prompts.pending_kickoff = PendingKickoff{"x", "y"};
  EXPECT_TRUE(launch(full.campaign.id));
  ASSERT_FALSE(panel.services.deferred_notices.empty());
  EXPECT_TRUE(panel.services.deferred_notices.back().starts_with("campaign start deferred: ")) << panel.services.deferred_notices.back();
  EXPECT_EQ(panel.services.conductor.conductor_campaign, std::optional<std::string>("qst_earlier"));
  // Admitted: the approach recorded, the conductor armed.
  chat().prompts.pending_kickoff.reset();
  panel.services.settings_mirror.worktree_isolation = true;
  panel.services.conductor.serial_mission_id = "m";
  EXPECT_TRUE(launch(full.campaign.id));
  EXPECT_EQ(panel.services.conductor.conductor_campaign, std::optional<std::string>(full.campaign.id));
  EXPECT_FALSE(panel.services.conductor.serial_mission_id);
  const auto stored = brain::campaign::find_campaign(repo, full.campaign.id, clock);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->approach, std::optional<brain::campaign::CampaignApproach>(brain::campaign::CampaignApproach::Isolated));
}

TEST_F(CampaignPlanFiles, TheRunEndSettlesACreatedCampaignByItsState) {
  // Saved without missions: the note, no card.
  const bm::CreatedCampaign bare = create_bare("Bare");
  chat().report.created_campaign = CreatedCampaign{bare.campaign.id, "Bare", 1};
  settle();
  EXPECT_EQ(cards(), 0u);
  EXPECT_TRUE(has_entry("Campaign \"Bare\" was saved without any missions"));

  // Planning: the ready card.
  const bm::CreatedCampaign planned = create(2);
  chat().report.created_campaign = CreatedCampaign{planned.campaign.id, "Made by a run", 2};
  settle();
  ASSERT_NE(last_card(), nullptr);
  EXPECT_EQ(last_card()->id, planned.campaign.id);
  EXPECT_EQ(last_card()->mission_count, 2u);
  EXPECT_FALSE(last_card()->finished);
  EXPECT_FALSE(chat().report.created_campaign);
  // Taken once: a second settlement adds nothing.
  const std::size_t before = cards();
  settle();
  EXPECT_EQ(cards(), before);

  // Every mission done, the operator reviews: the note and a review card.
  const bm::CreatedCampaign done = create(1, "Done already");
  for (const std::string& id : done.mission_ids) set_status(id, brain::rpg::QuestStatus::Completed);
  panel.services.settings_mirror.agent_handles_campaigns = false;
  chat().report.created_campaign = CreatedCampaign{done.campaign.id, "Done already", 1};
  settle();
  EXPECT_TRUE(has_entry("Campaign \"Done already\" finished in this run"));
  ASSERT_NE(last_card(), nullptr);
  EXPECT_TRUE(last_card()->finished);
  const auto reviewed = brain::campaign::find_campaign(repo, done.campaign.id, clock);
  ASSERT_TRUE(reviewed);
  EXPECT_EQ(reviewed->status, brain::campaign::CampaignState::ReadyForReview);
  EXPECT_TRUE(reviewed->report_artifact);

  // The agent ships: queued for the ship, neither note nor card.
  const bm::CreatedCampaign shipped = create(1, "Ships itself");
  for (const std::string& id : shipped.mission_ids) set_status(id, brain::rpg::QuestStatus::Completed);
  panel.services.settings_mirror.agent_handles_campaigns = true;
  const std::size_t cards_before = cards();
  chat().report.created_campaign = CreatedCampaign{shipped.campaign.id, "Ships itself", 1};
  settle();
  EXPECT_EQ(cards(), cards_before);
  EXPECT_FALSE(has_entry("Campaign \"Ships itself\" finished in this run"));
  ASSERT_EQ(panel.services.conductor.campaign_ship_queue.size(), 1u);
  EXPECT_EQ(panel.services.conductor.campaign_ship_queue[0].campaign_id, shipped.campaign.id);
}

// A created campaign's card goes to a listening phone with the finish texts
// the settlement's job looked up (its integration worktree found by git), so
// the frame that posts the card runs no git; without a listening phone the
// job looks nothing up and nothing is sent.
class RecordingCardLink final : public agent::run_start::PhoneLink {
 public:
  void publish(const agent::AgentEvent& event) override {
    if (const auto* card = std::get_if<agent::ev::CampaignCard>(&event)) cards.push_back(*card);
  }
  bool ask(const std::string&, const std::string&, const std::string&, const std::vector<std::string>&) override {
    return false;
  }
  void withdraw(const std::string&) override {}
  std::vector<agent::ev::CampaignCard> cards;
};

TEST_F(CampaignPlanFiles, ACreatedCampaignsPhoneCardCarriesTheFinishTextsItsJobLookedUp) {
  for (const bool listening : {true, false}) {
    SCOPED_TRACE(listening ? "a phone listens" : "no phone listens");
    auto link = std::make_shared<RecordingCardLink>();
    panel.services.run_services->phone.link = link;
    panel.services.run_services->phone_active = std::make_shared<std::atomic<bool>>(listening);
    const bm::CreatedCampaign planned = create(2, listening ? "Heard" : "Unheard");
    ASSERT_TRUE(git::worktree::create_campaign_worktree(git::worktree::main_worktree_root(repo),
                                                        "campaign-" + planned.campaign.id, std::nullopt));
    chat().report.created_campaign = CreatedCampaign{planned.campaign.id, planned.campaign.title, 2};
    settle();
    ASSERT_NE(last_card(), nullptr);
    EXPECT_EQ(last_card()->id, planned.campaign.id);
    if (!listening) {
      EXPECT_TRUE(link->cards.empty());
      continue;
    }
    ASSERT_EQ(link->cards.size(), 1u);
    const agent::ev::CampaignCard& card = link->cards[0];
    EXPECT_EQ(card.id, planned.campaign.id);
    EXPECT_EQ(card.title, "Heard");
    EXPECT_EQ(card.mission_count, 2u);
    const bm::FinishLabel isolated = bm::campaign_finish_label(planned.campaign.id, true, true);
    EXPECT_EQ(card.placement, std::optional<std::string>(isolated.summary));
    EXPECT_EQ(card.promote_is_merge, std::optional<bool>(true));
  }
}

TEST_F(CampaignPlanFiles, AnApprovalAnswersAtALaterFrameWithApproveOffMeanwhile) {
  review({{"Lexer", "tokens", "true", {}}, {"Parser", "tree", "true", {0}}});
  {
    const LaneHold hold(*panel.services.jobs.brain_lanes, repo);
    ASSERT_TRUE(hold.started->wait());
    apply_plan_requests(panel.services, panel.shown(), repo, {.approve_requested = true});
    EXPECT_TRUE(dialog().approving);
    EXPECT_FALSE(plan_approve_enabled(dialog(), false));
    // A second Approve meanwhile asks nothing more.
    apply_plan_requests(panel.services, panel.shown(), repo, {.approve_requested = true});
    frames(3);
    EXPECT_TRUE(dialog().open);
    EXPECT_FALSE(panel.services.conductor.conductor_campaign);
    EXPECT_TRUE(brain::campaign::load_campaigns(repo, clock).empty());
  }
  answered();
  EXPECT_FALSE(dialog().approving);
  EXPECT_FALSE(dialog().open);
  const auto campaigns = brain::campaign::load_campaigns(repo, clock);
  ASSERT_EQ(campaigns.size(), 1u);
  EXPECT_EQ(panel.services.conductor.conductor_campaign, std::optional<std::string>(campaigns[0].id));
  EXPECT_EQ(chat().transcript.entries.back().text, plan_approved_notice("Dark mode", 2));
  EXPECT_EQ(cards(), 1u);
}

TEST_F(CampaignPlanFiles, AnApprovalWhileTheBrainLockIsNeverFreedShowsTheLocksLimitInTheDialog) {
  review({{"Lexer", "tokens", "true", {}}});
  {
    vessarin::testing::LockHolder holder(repo);
    ASSERT_TRUE(holder.ready());
    approve();
  }
  ASSERT_TRUE(dialog().error);
  EXPECT_NE(dialog().error->find(brain::kWriteLockTimeout), std::string::npos) << *dialog().error;
  EXPECT_TRUE(dialog().open);
  EXPECT_FALSE(dialog().approving);
  EXPECT_TRUE(plan_approve_enabled(dialog(), false));
  EXPECT_TRUE(brain::campaign::load_campaigns(repo, clock).empty());
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
  EXPECT_EQ(cards(), 0u);
}

TEST_F(CampaignPlanFiles, ALaunchOrSettlementAnsweredAfterItsProjectClosedIsDropped) {
  const bm::CreatedCampaign full = create(2, "Two steps");
  {
    const LaneHold hold(*panel.services.jobs.brain_lanes, repo);
    ASSERT_TRUE(hold.started->wait());
    EXPECT_TRUE(launch_campaign_mission(panel.services, panel.shown(), repo, full.campaign.id, true, "campaign start"));
    // A second Start of the same campaign meanwhile asks nothing.
    EXPECT_FALSE(launch_campaign_mission(panel.services, panel.shown(), repo, full.campaign.id, true, "campaign start"));
    chat().report.created_campaign = CreatedCampaign{full.campaign.id, "Two steps", 2};
    settle_created_campaign(panel.services, chat(), repo);
    frames(3);
    EXPECT_FALSE(panel.services.conductor.conductor_campaign);
    EXPECT_EQ(cards(), 0u);
    // The panel no longer has the project open.
    panel.shown().folder = repo / "elsewhere";
  }
  const std::size_t entries = chat().transcript.entries.size();
  answered();
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
  EXPECT_TRUE(panel.services.conductor.campaigns_launching.empty());
  EXPECT_EQ(chat().transcript.entries.size(), entries);
  // Open again, a new Start is asked and armed.
  panel.shown().folder = repo;
  EXPECT_TRUE(launch(full.campaign.id));
  EXPECT_EQ(panel.services.conductor.conductor_campaign, std::optional<std::string>(full.campaign.id));
}

TEST_F(CampaignPlanFiles, AnErrorEndSettlesLikeAnEnd) {
  const bm::CreatedCampaign planned = create(2);
  chat().report.created_campaign = CreatedCampaign{planned.campaign.id, "Made by a run", 2};
  ui_.frame([&](ui::Context& ctx) { fail_run(panel.services, chat(), ctx, repo, "provider error"); });
  answered();
  ASSERT_NE(last_card(), nullptr);
  EXPECT_EQ(last_card()->id, planned.campaign.id);
  EXPECT_FALSE(chat().report.created_campaign);
}

}  // namespace
}  // namespace vessarin::agent_panel::campaigns
