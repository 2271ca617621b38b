// A campaign card of the side bar's Missions view in the real program under
// a private Xvfb, read from its frame report, over a real git project and
// its quest and campaign files: Start on a planning campaign with two
// missions shows the hidden agent panel (saved) and the conductor's first
// kickoff prompt reaches the loopback script server; View report opens the
// report's body in the editor with the side bar on the Explorer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "main/sidebar/activity_button.hpp"
#include "platform/process.hpp"
#include "recall/artifacts.hpp"
#include "settings/settings.hpp"
#include "support/files.hpp"
#include "support/frame_input.hpp"
#include "support/chat_stream.hpp"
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

}  // namespace campaign_card_gui_test
}  // namespace vessarin::app::testing
