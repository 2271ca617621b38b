// The Agent Command Center over a real isolated campaign: the conductor
// launches two of three missions into git worktrees of their own (the runs
// held at the task), the window's read of the campaign's missions comes back
// from the pool, and a frame shows both as Working mission cards while the
// traffic details hold the third back for capacity.
#include <gtest/gtest.h>

#include <mutex>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_command_center_host.hpp"
#include "command_center/command_center.hpp"
#include "command_center/traffic_details.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "campaign_scheduler/campaign_conductor.hpp"
#include "settings/settings.hpp"
#include "support/conductor_fixture.hpp"
#include "support/wait.hpp"

namespace vessarin::agent_panel::command_center {
namespace {

namespace camp = brain::campaign;
namespace bm = brain::missions;

class CommandCenterCampaign : public app::testing::ConductorRepoTest {
 protected:
  void SetUp() override {
    ConductorRepoTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto services = install_run_services();
    settings.mission_concurrency = 2;
    services->settings = &settings;
    services->run_task = [this](agent::run_start::RunStartRequest req) {
      std::lock_guard lock(mu);
      started.push_back(std::move(req));
    };
    panel.services.settings_mirror.agent_handles_campaigns = false;
    panel.services.settings_mirror.worktree_isolation = true;
    panel.services.settings_mirror.mission_concurrency = 2;
    camp::Campaign c{.id = "qst_c1", .title = "Release", .goal = "Ship it", .status = camp::CampaignState::Running};
    ASSERT_TRUE(camp::save_campaigns(repo, {c}, clock, sink));
  }
  void TearDown() override {
    stop_panel_runs(panel.services, panel.open_sessions());
    ConductorRepoTest::TearDown();
  }

  settings::Settings settings;
  std::mutex mu;
  std::vector<agent::run_start::RunStartRequest> started;
};

TEST_F(CommandCenterCampaign, TwoRunningMissionsAreWorkingAndTheThirdWaitsForCapacity) {
  save_missions({"qst_m0", "qst_m1", "qst_m2"});
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  ASSERT_EQ(panel.services.conductor.missions_in_flight.size(), 2u);

  // The window's read of the missions, off the frame.
  const std::optional<std::filesystem::path> workspace = repo;
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    PanelCommandCenterHost host(panel);
    refresh_campaign_missions(host, workspace, ui_.time());
    return panel.command_center.missions.has_value();
  }));
  ASSERT_EQ(panel.command_center.missions->missions.size(), 3u);

  bool open = true;
  std::pair<float, float> drag{0, 0};
  CommandCenterDrawn drawn;
  ui_.frame([&](ui::Context& ctx) {
    ImGui::Begin("command_center_campaign");
    PanelCommandCenterHost host(panel);
    drawn = draw_command_center(ctx, host, workspace, open, drag, 300, {});
    ImGui::End();
  });
  std::vector<std::string> working;
  for (const LaneCard& c : drawn.cards) {
    if (std::holds_alternative<ShowMission>(c.action) && c.lane == Lane::Working) working.push_back(*c.mission_id);
  }
  EXPECT_EQ(working, (std::vector<std::string>{"qst_m0", "qst_m1"}));
  // The worker chats' cards work too, each with its claimed mission.
  std::size_t working_chats = 0;
  for (const LaneCard& c : drawn.cards) {
    if (std::holds_alternative<FocusWorker>(c.action) && c.lane == Lane::Working) ++working_chats;
  }
  EXPECT_EQ(working_chats, 2u);

  const agent::run_start::TrafficSnapshot snap = admission_snapshot(panel.services, panel.shown(), panel.visible());
  EXPECT_EQ(snap.worktrees, 2u);
  EXPECT_EQ(snap.worktree_limit, 2u);
  EXPECT_EQ(snap.inflight_missions, 2u);
  EXPECT_TRUE(snap.conductor_active);
  EXPECT_EQ(snap.sessions, 3u);
  std::vector<std::pair<std::string, std::string>> states;
  for (const bm::AdmissionEntry& e :
       traffic_admissions(panel.services.conductor, panel.command_center.missions->candidates, snap.worktree_limit)) {
    states.emplace_back(e.mission.id, bm::admission_label(e.state));
  }
  EXPECT_EQ(states, (std::vector<std::pair<std::string, std::string>>{
                        {"qst_m0", "running"}, {"qst_m1", "running"}, {"qst_m2", "waiting capacity"}}));
}

}  // namespace
}  // namespace vessarin::agent_panel::command_center
