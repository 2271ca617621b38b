// A campaign card of the side bar's Missions view in the real program under
// a private Xvfb, read from its frame report, over a real git project and
// its quest and campaign files: Start on a planning campaign with two
// missions shows the hidden agent panel (saved) and the conductor's first
// kickoff prompt reaches the loopback script server; View report opens the
// report's body in the editor with the side bar on the Explorer; Delete
// campaign removes the campaign, its missions and its worktree and says so
// in the chat, or, with another process holding the brain lock, says it
// could not and leaves the files as they were.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brain/base/layout.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "git/worktree/worktree.hpp"
#include "main/sidebar/activity_button.hpp"
#include "platform/process.hpp"
#include "recall/artifacts.hpp"
#include "settings/settings.hpp"
#include "support/chat_stream.hpp"
#include "support/files.hpp"
#include "support/foreign_lock.hpp"
#include "support/frame_input.hpp"
#include "support/local_account.hpp"
#include "support/script_server.hpp"
#include "support/side_bar_window.hpp"
#include "support/wait.hpp"
#include "util/text.hpp"
#include "util/time.hpp"
#include "window_api/view_ids.hpp"

namespace vessarin::app::testing {
namespace campaign_card_gui_test {

namespace vt = ::vessarin::testing;
namespace bm = brain::missions;

class CampaignCardGui : public SideBarWindowTest {
 protected:
  CampaignCardGui() : SideBarWindowTest("campaign-card-gui-home") {}
  stdfs::path config_dir() const { return home_.path() / ".config" / "vessarin"; }
  // Settings of an onboarded operator, campaigns run one mission at a time
  // in the checkout.
  void write_settings() {
    stdfs::create_directories(config_dir());
    settings::Settings s = settings::Settings::defaults();
    s.onboarding_done = true;
    s.worktree_isolation = false;
    s.sandbox_enabled = false;
    settings::SettingsFile file(config_dir(), nullptr);
    ASSERT_TRUE(s.save(file));
  }
  void make_repository() {
    vt::write_text(proj() / "README.md", "# Proj\n");
    vt::write_text(proj() / ".gitignore", ".vessarin/\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"git", "init", "-q"}, {"git", "config", "user.name", "Test"},
          {"git", "config", "user.email", "test@example.invalid"}, {"git", "config", "commit.gpgsign", "false"},
          {"git", "add", "-A"}, {"git", "commit", "-q", "-m", "first"}}) {
      platform::ProcessSpec spec;
      spec.argv = args;
      spec.cwd = proj();
      spec.timeout = std::chrono::seconds(60);
      const auto ran = platform::run_process(spec);
      ASSERT_TRUE(ran.ok() && ran->success()) << args[1];
    }
  }
  // A planning campaign with two missions, through the mission engine.
  std::string create_campaign(const std::string& title) {
    auto store = std::make_shared<brain::rpg::QuestStore>(brain::rpg::real_quest_files(system_clock()), system_clock(),
                                                          NoticeSink([](const std::string&) {}));
    auto missions = std::make_shared<bm::MissionEngine>(bm::MissionEngineServices{store, {}, nullptr, nullptr});
    std::vector<bm::CampaignDraftMission> plan(2);
    plan[0].name = "Lay the keel";
    plan[0].description = "the first step";
    plan[1].name = "Raise the mast";
    plan[1].description = "the second step";
    plan[1].depends_on = {0};
    auto created = bm::CampaignEngine(missions).create_campaign(proj(), title, "Build the ship", plan, false,
                                                                std::nullopt);
    EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error().message);
    return created.ok() ? created->campaign.id : std::string();
  }
  // The activity bar's Missions item, then the Campaigns tab.
  void open_campaigns() {
    std::string glyph;
    text::append_utf8(glyph, activity_item_icon(SidebarView::Missions));
    ASSERT_TRUE(click_when([&](const ReportedText& t) { return t.text == glyph && t.rect.x1 < kActivityBarWidth; },
                           "the Missions item"));
    const bool tab = click_when(
        [](const ReportedText& t) { return t.text.starts_with("Campaigns") && t.rect.x0 > kActivityBarWidth; },
        "the Campaigns tab");
    if (!tab) (void)x_->grab(artifacts_dir() / "campaign-card-tab.png");
    ASSERT_TRUE(tab) << (watch_.last() ? watch_.last()->all_text() : std::string());
  }
  std::string run(const std::vector<std::string>& argv) {
    platform::ProcessSpec spec;
    spec.argv = argv;
    spec.cwd = proj();
    spec.timeout = std::chrono::seconds(60);
    const auto ran = platform::run_process(spec);
    return ran.ok() && ran->success() ? ran->stdout_text : std::string("(failed)");
  }
  stdfs::path quests_file() const { return brain::rpg::quest_file_path(proj()); }
  stdfs::path campaigns_file() const { return brain::brain_dir(proj()) / brain::campaign::kCampaignsFile; }
  // A frame's texts with each run of blanks as one space: the chat wraps
  // its lines over the panel's width.
  static std::string squeeze_spaces(const std::string& s) {
    std::string out;
    for (const char c : s) {
      const bool blank = c == ' ' || c == '\n' || c == '\t';
      if (blank && (out.empty() || out.back() == ' ')) continue;
      out.push_back(blank ? ' ' : c);
    }
    return out;
  }
  // The card's Delete, then the question's "Delete campaign" (the lower of
  // the two texts: the window's title reads the same).
  void delete_from_card() {
    ASSERT_TRUE(click_when(
        [](const ReportedText& t) { return t.text.ends_with("  Delete") && t.rect.x0 > kActivityBarWidth; },
        "the card's Delete"));
    ASSERT_TRUE(watch_.wait_for(shows("Delete this campaign?"))) << "Delete did not ask first";
    std::optional<ui::Rect> button;
    ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
      button.reset();
      for (const ReportedText& t : f.texts) {
        if (t.text.ends_with("Delete campaign") && (!button || t.rect.y0 > button->y0)) button = t.rect;
      }
      return button.has_value();
    }));
    const auto input = watch_.input();
    ASSERT_TRUE(xdo_.click(*window_, static_cast<int>((button->x0 + button->x1) / 2),
                           static_cast<int>((button->y0 + button->y1) / 2)));
    ASSERT_TRUE(watch_.wait_for_input_past(input + 1));
  }
  static bool asked_with(const vt::ScriptServer& server, const std::string& needle) {
    for (const auto& request : server.requests()) {
      if (request.body.find(needle) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(CampaignCardGui, StartShowsThePanelAndTheConductorsKickoffReachesTheModel) {
  REQUIRE_PEER("git");
  vt::ScriptServer server;
  // The mission's run is held open: the kickoff is what the test reads.
  vt::ScriptedResponse held = vt::sse_response(vt::cc_reply("Working."));
  held.path = "/v1/chat/completions";
  held.delay_before_headers = vt::kHold;
  server.add(held);
  ASSERT_NO_FATAL_FAILURE(write_settings());
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  ASSERT_NO_FATAL_FAILURE(make_repository());
  ASSERT_FALSE(create_campaign("Shipwright").empty());
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(open_campaigns());
  ASSERT_TRUE(watch_.wait_for(shows("Shipwright"))) << "the campaign card was not drawn";
  // The operator hides the panel (Alt+A, saved) before starting.
  ASSERT_TRUE(FrameInput(x_->display(), watch_).chord("alt", "a"));
  ASSERT_TRUE(vt::wait_until([&] {
    return vt::read_text(config_dir() / "settings.json").find("\"agent_panel_visible\": false") != std::string::npos;
  })) << "Alt+A did not hide the panel";
  ASSERT_TRUE(click_when(
      [](const ReportedText& t) { return t.text.ends_with("  Start") && t.rect.x0 > kActivityBarWidth; },
      "the card's Start"));
  // The panel comes up (and is saved so), and the conductor's first mission
  // prompt reaches the model. (The body is JSON: its quotes come escaped.)
  EXPECT_TRUE(vt::wait_until([&] {
    return vt::read_text(config_dir() / "settings.json").find("\"agent_panel_visible\": true") != std::string::npos;
  })) << "the panel was not shown and saved";
  const auto kicked = [&] { return asked_with(server, "You are running the mission \\\"Lay the keel\\\""); };
  for (int i = 0; i < 120 && !kicked(); ++i) {
    (void)server.wait_for_requests(server.requests().size() + 1, std::chrono::seconds(1));
  }
  if (!kicked()) (void)x_->grab(artifacts_dir() / "campaign-start.png");
  EXPECT_TRUE(kicked()) << (server.requests().empty() ? "no request" : server.requests().back().body.substr(0, 3000));
  server.release();
}

TEST_F(CampaignCardGui, ViewReportOpensTheBodyInTheEditorBesideTheExplorer) {
  REQUIRE_PEER("git");
  ASSERT_NO_FATAL_FAILURE(write_settings());
  ASSERT_NO_FATAL_FAILURE(make_repository());
  recall::Artifact report;
  report.id = "art_voyage";
  report.title = "Campaign report";
  report.kind = recall::ArtifactKind::Runbook;
  report.slug = "campaign-report-voyage";
  report.created_at = report.updated_at = timefmt::rfc3339_ms(system_clock().now_ms());
  ASSERT_TRUE(recall::save_artifacts(proj(), {report}));
  const auto body = recall::artifact_path(proj(), report.slug);
  ASSERT_TRUE(body);
  vt::write_text(*body, "# Voyage log\n\nEvery mission landed.\n");
  brain::campaign::Campaign campaign;
  campaign.id = "qst_voyage";
  campaign.title = "Voyage";
  campaign.goal = "Sail";
  campaign.status = brain::campaign::CampaignState::ReadyForReview;
  campaign.report_artifact = report.id;
  campaign.created_at = timefmt::rfc3339_ms(system_clock().now_ms());
  ASSERT_TRUE(brain::campaign::save_campaigns(proj(), {campaign}, system_clock(), NoticeSink([](const std::string&) {})));
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(open_campaigns());
  ASSERT_TRUE(click_when([](const ReportedText& t) { return t.text == "View report"; }, "View report"));
  EXPECT_TRUE(watch_.wait_for(shows("Every mission landed."))) << "the report was not opened";
  EXPECT_TRUE(watch_.wait_for(shows("Files"))) << "the side bar did not go to the Explorer";
  (void)x_->grab(artifacts_dir() / "campaign-view-report.png");
}

TEST_F(CampaignCardGui, DeleteCampaignRemovesItsMissionsAndWorktreeAndTellsTheChat) {
  REQUIRE_PEER("git");
  REQUIRE_PEER("jq");
  ASSERT_NO_FATAL_FAILURE(write_settings());
  ASSERT_NO_FATAL_FAILURE(make_repository());
  const std::string id = create_campaign("Shipwright");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(git::worktree::create_campaign_worktree(git::worktree::main_worktree_root(proj()), "campaign-" + id,
                                                      std::nullopt));
  ASSERT_NE(run({"git", "worktree", "list"}).find("[halvicor/campaign-"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(open_campaigns());
  ASSERT_TRUE(watch_.wait_for(shows("Shipwright"))) << "the campaign card was not drawn";
  ASSERT_NO_FATAL_FAILURE(delete_from_card());
  // The chat's line (wrapped over the panel's width).
  const bool told = watch_.wait_for([](const ReportedFrame& f) {
    const std::string all = squeeze_spaces(f.all_text());
    return all.find("Deleted the campaign and its 2 mission(s) from the board. Worktree tidy: removed 1 campaign") !=
               std::string::npos &&
           all.find("worktree(s).") != std::string::npos;
  }).has_value();
  if (!told) (void)x_->grab(artifacts_dir() / "campaign-delete.png");
  EXPECT_TRUE(told) << (watch_.last() ? squeeze_spaces(watch_.last()->all_text()) : std::string());
  EXPECT_EQ(run({"jq", "-c", "[.quests[] | select((.campaign_id // .campaignId) == \"" + id + "\")] | length",
                 quests_file().string()}),
            "0\n");
  EXPECT_EQ(run({"jq", "-c", "[.. | objects | select(.id == \"" + id + "\")] | length", campaigns_file().string()}),
            "0\n");
  EXPECT_EQ(run({"git", "worktree", "list"}).find("[halvicor/campaign-"), std::string::npos);
}

TEST_F(CampaignCardGui, DeleteWhileAnotherProcessHoldsTheLockChangesNothing) {
  REQUIRE_PEER("git");
  ASSERT_NO_FATAL_FAILURE(write_settings());
  ASSERT_NO_FATAL_FAILURE(make_repository());
  ASSERT_FALSE(create_campaign("Shipwright").empty());
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(open_campaigns());
  ASSERT_TRUE(watch_.wait_for(shows("Shipwright"))) << "the campaign card was not drawn";
  // The card stores the campaign's approach once it is drawn: the files are
  // read after that write.
  ASSERT_TRUE(vt::wait_until([&] { return vt::read_text(campaigns_file()).find("\"approach\"") != std::string::npos; }))
      << "the card did not store the approach";
  const std::string quests_before = vt::read_text(quests_file());
  const std::string campaigns_before = vt::read_text(campaigns_file());
  vt::LockHolder holder(proj());
  ASSERT_TRUE(holder.ready());
  ASSERT_NO_FATAL_FAILURE(delete_from_card());
  const bool told = watch_.wait_for([](const ReportedFrame& f) {
    return squeeze_spaces(f.all_text()).find("Couldn't delete the campaign: ") != std::string::npos;
  }).has_value();
  holder.release();
  if (!told) (void)x_->grab(artifacts_dir() / "campaign-delete-locked.png");
  EXPECT_TRUE(told) << (watch_.last() ? squeeze_spaces(watch_.last()->all_text()) : std::string());
  // Byte for byte as they were (cmp).
  vt::write_text(home_.path() / "quests.before", quests_before);
  vt::write_text(home_.path() / "campaigns.before", campaigns_before);
  EXPECT_EQ(run({"cmp", (home_.path() / "quests.before").string(), quests_file().string()}), "");
  EXPECT_EQ(run({"cmp", (home_.path() / "campaigns.before").string(), campaigns_file().string()}), "");
}

}  // namespace campaign_card_gui_test
}  // namespace vessarin::app::testing
