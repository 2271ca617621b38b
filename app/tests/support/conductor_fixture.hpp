// A campaign conductor on a real git repository: the quest store and the
// mission engine over a stepped clock, a panel whose shown project is the
// repository, and a pass that runs one conductor job and drains it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "agent_panel/agent_panel.hpp"
#include "campaign_scheduler/campaign_conductor.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "git/worktree/worktree_repo.hpp"
#include "support/headless_ui.hpp"
#include "support/stepped_clock.hpp"
#include "support/wait.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::app::testing {

class ConductorRepoTest : public git::worktree::testing::CampaignRepoTest {
 protected:
  // A brain-lane job still running (an abort's status write) holds the
  // engine, whose store reads this fixture's clock: it ends before they go.
  void TearDown() override {
    EXPECT_TRUE(vessarin::testing::wait_until([&] { return !panel.services.jobs.brain_lanes->busy(repo); }));
    CampaignRepoTest::TearDown();
  }

  // The campaign "qst_c1"'s missions, all active, in campaign order, each
  // named "Mission " and its id.
  void save_missions(std::initializer_list<const char*> ids) {
    brain::rpg::QuestStoreFile file;
    for (const char* id : ids) {
      brain::rpg::Quest q;
      q.id = id;
      q.name = std::string("Mission ") + id;
      q.campaign_id = "qst_c1";
      q.status = brain::rpg::QuestStatus::Active;
      file.quests.push_back(q);
    }
    ASSERT_TRUE(store->save(repo, file));
  }
  brain::rpg::Quest mission(std::string_view id) {
    auto found = missions->find_mission(repo, id);
    EXPECT_TRUE(found) << id;
    return found ? *found : brain::rpg::Quest{};
  }
  void set_status(std::string_view id, brain::rpg::QuestStatus status) {
    brain::rpg::Quest q = mission(id);
    q.status = status;
    ASSERT_TRUE(store->upsert(repo, q));
  }
  // A claim of `session` whose lease ends `expires_in_ms` from now.
  void set_claim(std::string_view id, std::string session, std::int64_t expires_in_ms) {
    brain::rpg::Quest q = mission(id);
    const std::int64_t now = clock.now_ms();
    q.claim = brain::rpg::MissionClaim{std::move(session), "", "Someone", timefmt::rfc3339_ms(now),
                                       timefmt::rfc3339_ms(now + expires_in_ms)};
    ASSERT_TRUE(store->upsert(repo, q));
  }

  // Run services over the fixture's mission engine, clock and pool, a
  // panel whose shown project and visible chat are the repository.
  std::shared_ptr<agent_panel::PanelRunServices> install_run_services() {
    auto services = std::make_shared<agent_panel::PanelRunServices>();
    services->missions = missions;
    services->clock = &clock;
    services->start.pool = &pool;
    panel.services.run_services = services;
    panel.shown().folder = repo;
    panel.visible().project_folder = repo;
    return services;
  }

  void frame() {
    ui_.frame([&](ui::Context& ctx) { panel.drain_events(ctx, repo); });
  }
  // One conductor pass, drained until its effects are applied.
  void pass() {
    ui_.frame([&](ui::Context& ctx) { agent_panel::run_campaign_conductor(panel.services, panel.open_sessions(), repo, ctx); });
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      frame();
      return !agent_panel::conductor_pass_in_flight(panel.services);
    }));
  }
  std::string last_text() const {
    return panel.visible().transcript.entries.empty() ? std::string() : panel.visible().transcript.entries.back().text;
  }

  vessarin::testing::SteppedClock clock{1};
  std::shared_ptr<brain::rpg::QuestStore> store = std::make_shared<brain::rpg::QuestStore>(
      brain::rpg::real_quest_files(clock), clock, NoticeSink([](const std::string&) {}));
  std::shared_ptr<brain::missions::MissionEngine> missions = std::make_shared<brain::missions::MissionEngine>(
      brain::missions::MissionEngineServices{store, {}, nullptr, nullptr});
  BlockingPool pool{1};
  HeadlessUi ui_{400, 300};
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ui_.ctx());
};

}  // namespace vessarin::app::testing
