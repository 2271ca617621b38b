// The serial conductor with real runs: its kickoff starts a run of the
// shown chat against the loopback script server, in a git checkout. A run
// that ends without finishing its mission is continued; a run the provider
// refuses for its credentials blocks the mission at once. With worktree
// isolation two missions run side by side, each in its worker chat.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent_panel/hosts/panel_composer_host.hpp"
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/agent_panel_pass.hpp"
#include "composer/composer_actions.hpp"
#include "account_manager/model_picker.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "campaign_scheduler/campaign_conductor.hpp"
#include "engine/brain_services.hpp"
#include "engine/engine.hpp"
#include "git/base/git_test_repo.hpp"
#include "settings/model_choices.hpp"
#include "support/chat_stream.hpp"
#include "support/headless_ui.hpp"
#include "support/local_account.hpp"
#include "support/script_server.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "util/fs.hpp"

namespace vessarin::agent_panel {
namespace {

namespace vt = ::vessarin::testing;
namespace camp = brain::campaign;
using brain::rpg::QuestStatus;

// Sets up an engine, a panel and a git checkout around one scripted provider reply, so that the
// conductor's kickoffs become real runs. The constructor saves a campaign with one open mission
// and leaves the conductor driving it; pass() then queues a kickoff and run_kickoff() sends it and
// drains frames until the run ends. The following pass() judges that run, so in the serial tests
// the two calls alternate. With isolation on, pass() starts the runs itself in worker chats and
// the test drains them.
struct ConductorRun {
  app::testing::ScopedTempHome home{"conductor-run-home"};
  vt::ScriptServer server;
  std::filesystem::path project = home.path() / "shop";
  settings::Settings settings;
  std::unique_ptr<engine::Engine> engine;
  app::testing::HeadlessUi ui{400, 300};
  // Declared last and so destroyed first, while the engine, settings and server it works with
  // still exist.
  std::optional<AgentPanel> panel;

  explicit ConductorRun(vt::ScriptedResponse reply) {
    reply.path = "/v1/chat/completions";
    server.add(reply);
    // The account's base URL ends in /v1, which with the chat path gives the /v1/chat/completions
    // address the reply is registered under.
    EXPECT_TRUE(app::testing::seed_local_account(home.config(), server.base_url() + "/v1"));
    std::filesystem::create_directories(project);
    git::testing::git_ok(project, {"init", "-q"});
    git::testing::git_ok(project, {"config", "user.name", "Test"});
    git::testing::git_ok(project, {"config", "user.email", "test@example.invalid"});
    // An empty commit gives the checkout a HEAD, which worktrees and the conductor's fingerprint
    // need. The name and email are set first because git refuses to commit without an identity.
    git::testing::git_ok(project, {"commit", "-q", "--allow-empty", "-m", "first"});
    std::filesystem::create_directories(project / ".vessarin");
    // The pattern also covers the .gitignore itself, so nothing the brain writes under .vessarin
    // shows up as a change in the checkout.
    EXPECT_TRUE(fs::write_file_atomic(project / ".vessarin" / ".gitignore", "*\n"));
    engine::EngineOptions options;
    engine::add_brain_services(options);
    auto created = engine::Engine::create(std::move(options));
    // EXPECT is used throughout, since ASSERT returns from its function and cannot be used in a
    // constructor.
    EXPECT_TRUE(created);
    engine = std::move(*created);
    EXPECT_TRUE(fs::write_file_atomic(project / agent::roster::kAgentsRelative, "[]"));
    panel.emplace(AgentPanel::create(ui.ctx()));
    panel->services.run_services = panel_run_services(*engine, settings);
    panel->services.run_services->route_prompt = {};
    adopt_model_choices((*panel).services, settings::load_model_choices(settings::UserFolders::for_user(), engine->notices()));
    // The sign-ins are read before the first frame, as the window does.
    read_model_connection_now(panel->services);
    panel->shown().folder = project;
    panel->visible().project_folder = project;
    panel->visible().session_key = "ses-conductor-1";
    panel->services.settings_mirror.agent_handles_campaigns = false;

    camp::Campaign c{.id = "qst_c1", .title = "Release", .goal = "Ship it", .status = camp::CampaignState::Running};
    EXPECT_TRUE(camp::save_campaigns(project, {c}, system_clock(), NoticeSink([](const std::string&) {})));
    brain::rpg::Quest q;
    q.id = "qst_m0";
    q.name = "Write the notes";
    q.campaign_id = "qst_c1";
    q.status = QuestStatus::Active;
    EXPECT_TRUE(engine->mission_engine()->store().save(project, brain::rpg::QuestStoreFile{.quests = {q}}));
    // Makes the first pass() take up the campaign without any arming step.
    panel->services.conductor.conductor_campaign = "qst_c1";
  }
  // Runs still going are stopped before the members are destroyed, because they use the engine and
  // the server.
  ~ConductorRun() {
    if (panel) stop_panel_runs(panel->services, panel->open_sessions());
  }

  void frame() {
    ui.frame([&](ui::Context& ctx) { panel->drain_events(ctx, project); });
  }
  // One frame starts the pass, and later frames apply its effects. It returns once the pass is no
  // longer in flight, so callers can check the results at once.
  void pass() {
    ui.frame([&](ui::Context& ctx) { run_campaign_conductor((*panel).services, (*panel).open_sessions(), project, ctx); });
    ASSERT_TRUE(vt::wait_until([&] {
      frame();
      return !conductor_pass_in_flight(panel->services);
    }));
  }
  // The panel's idle send of the conductor's kickoff, drained to the run's end.
  void run_kickoff() {
    ASSERT_TRUE(panel->visible().prompts.pending_kickoff);
    ui.frame([&](ui::Context& ctx) {
      PanelComposerHost host(*panel);
      // A failed ASSERT leaves only this lambda; the check of conductor_run below then ends the
      // helper.
      ASSERT_TRUE(start_pending_prompt(host, ctx, project));
    });
    // The mark has to be set while the run goes on: it is what makes a failure reach
    // last_run_error for the next pass.
    ASSERT_TRUE(panel->visible().run.conductor_run);
    ASSERT_TRUE(vt::wait_until([&] {
      frame();
      return !panel->visible().run.running;
    }));
  }
  std::string last_text() const { return panel->visible().transcript.entries.back().text; }
};

TEST(ConductorRealRun, ARunEndingUnfinishedIsContinued) {
  ConductorRun r(vt::sse_response(vt::cc_reply("I started on the notes.")));
  r.pass();
  r.run_kickoff();
  // A reply that ends normally leaves no error, so the next pass sees only an open mission and
  // continues it.
  EXPECT_FALSE(r.panel->services.conductor.last_run_error);
  r.pass();
  EXPECT_EQ(r.last_text(), "Mission didn't finish \u2014 continuing it (1/2). Its work so far is intact.");
  EXPECT_TRUE(r.panel->services.conductor.conductor_campaign);
  // The pass before only recorded the continuation; this one queues the mission again.
  r.pass();
  EXPECT_TRUE(r.panel->visible().prompts.pending_kickoff);
  EXPECT_EQ(r.panel->services.conductor.serial_mission_id, "qst_m0");
}

TEST(ConductorRealRun, ARunRefusedForItsCredentialsBlocksTheMission) {
  ConductorRun r(vt::json_response(401, R"({"error":{"message":"invalid api key"}})"));
  r.pass();
  r.run_kickoff();
  // The refused request ends the run as a failure, and its text is what the next pass recognises
  // as an account problem.
  ASSERT_TRUE(r.panel->services.conductor.last_run_error);
  r.pass();
  EXPECT_TRUE(r.last_text().starts_with("Campaign paused \u2014 mission run failed and was blocked: the run failed: "))
      << r.last_text();
  EXPECT_FALSE(r.panel->services.conductor.conductor_campaign);
  EXPECT_EQ(r.engine->mission_engine()->find_mission(r.project, "qst_m0")->status, QuestStatus::Blocked);
}

TEST(ConductorRealRun, TwoIsolatedMissionsRunSideBySideInWorkerChatsAndWaitForTheirMerge) {
  ConductorRun r(vt::sse_response(vt::cc_reply("Working in my worktree.")));
  brain::rpg::Quest second;
  second.id = "qst_m1";
  second.name = "Write the tests";
  second.campaign_id = "qst_c1";
  second.status = QuestStatus::Active;
  ASSERT_TRUE(r.engine->mission_engine()->store().upsert(r.project, second));
  r.panel->services.settings_mirror.worktree_isolation = true;
  // With isolation and room for two, a single pass starts both missions, where the serial path
  // would queue one kickoff in the shown chat.
  r.panel->services.settings_mirror.mission_concurrency = 2;
  const std::size_t focused_before = r.panel->visible().transcript.entries.size();
  r.pass();
  // The channels listed here are the two worker chats. The visible chat is not among them: it
  // gains no entries and never counts as running below.
  ASSERT_EQ(r.panel->shown().channels.size(), 2U) << (r.panel->visible().transcript.entries.empty() ? "" : r.last_text());
  EXPECT_EQ(r.panel->services.conductor.missions_in_flight.size(), 2U);
  ASSERT_TRUE(vt::wait_until([&] {
    r.frame();
    bool running = false;
    for (const ChatChannel& c : r.panel->shown().channels) running = running || c.run.running;
    return !running;
  }));
  EXPECT_EQ(r.panel->visible().transcript.entries.size(), focused_before);
  EXPECT_FALSE(r.panel->visible().run.running);
  for (const ChatChannel& c : r.panel->shown().channels) {
    bool replied = false;
    for (const auto& e : c.transcript.entries) replied = replied || e.text.find("Working in my worktree.") != std::string::npos;
    EXPECT_TRUE(replied) << c.session_key;
  }
  // Both ended: out of flight, each worktree queued for its merge-back.
  EXPECT_TRUE(r.panel->services.conductor.missions_in_flight.empty());
  // The replies did not complete the missions, yet each ended run leaves a merge request, which
  // waits here because only drain_events() has been called since.
  ASSERT_EQ(r.panel->services.conductor.ship_requests.size(), 2U);
  std::set<std::string> queued;
  for (const WorktreeShipRequest& q : r.panel->services.conductor.ship_requests) {
    queued.insert(q.mission_id);
    EXPECT_EQ(q.project, r.project);
    EXPECT_TRUE(q.branch.starts_with("halvicor/")) << q.branch;
  }
  EXPECT_EQ(queued, (std::set<std::string>{"qst_m0", "qst_m1"}));

  // The agents finished their missions in their worktrees: the window's
  // pass merges each into the integration branch, retires its chat, and the
  // conductor then finds the campaign ready for review.
  std::vector<std::filesystem::path> trees;
  for (const WorktreeShipRequest& q : r.panel->services.conductor.ship_requests) {
    // Paths are noted now, since the requests are gone once the merges are done.
    trees.push_back(q.worktree);
    // The file is left uncommitted in the worktree, yet it is found in the integration branch's
    // HEAD at the end, so the merge step has to commit it as well.
    ASSERT_TRUE(fs::write_file_atomic(q.worktree / (q.mission_id + ".txt"), q.mission_id));
    // The status is changed in the main project's store, not in the worktree, since that is where
    // the merge and the conductor look.
    auto m = r.engine->mission_engine()->find_mission(r.project, q.mission_id);
    ASSERT_TRUE(m);
    m->status = QuestStatus::Completed;
    ASSERT_TRUE(r.engine->mission_engine()->store().upsert(r.project, *m));
  }
  // Copied before the merges, which empty the queue that front() reads from.
  const std::string integration = r.panel->services.conductor.ship_requests.front().repository.string();
  AgentPanel::PassInputs in;
  in.workspace = r.project;
  in.draw = false;
  const std::string ready =
      "Campaign ready for review \u2014 every mission verified Done and merged into its integration branch.";
  ASSERT_TRUE(vt::wait_until([&] {
    // Runs the panel's full pass, not just drain_events(): merging, retiring the chats and driving
    // the conductor all happen through it, over as many frames as they need.
    r.ui.frame([&](ui::Context& ctx) { (void)r.panel->ui(ctx, in); });
    for (const auto& e : r.panel->visible().transcript.entries) {
      if (e.text.starts_with(ready)) return true;
    }
    return false;
  })) << r.last_text();
  EXPECT_TRUE(r.panel->services.conductor.ship_requests.empty());
  EXPECT_TRUE(r.panel->shown().channels.empty());
  EXPECT_FALSE(r.panel->services.conductor.conductor_campaign);
  for (const char* id : {"qst_m0", "qst_m1"}) {
    // Each file holds its own mission's id, so reading both back from HEAD shows that neither
    // merge dropped the other's work.
    EXPECT_EQ(git::testing::git_ok(integration, {"show", std::string("HEAD:") + id + ".txt"}), id);
  }
  for (const auto& t : trees) EXPECT_FALSE(std::filesystem::exists(t)) << t;
}

}  // namespace
}  // namespace vessarin::agent_panel
