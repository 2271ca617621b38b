// A relaunch that left a campaign owed a continuation, in the whole App over
// headless frames: the project opens with its armed, running campaign that
// still has work, the open's board tidy names it, the idle step admits it
// with its note, and the conductor's first kickoff reaches the model (the
// loopback script server) as a run of the shown chat.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent_panel/parts/agent_side_panel.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/rpg/quest_store.hpp"
#include "git/base/git_test_repo.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "support/chat_stream.hpp"
#include "support/headless_ui.hpp"
#include "support/local_account.hpp"
#include "support/script_server.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;
namespace stdfs = std::filesystem;

void seed_interrupted_campaign(const stdfs::path& ws) {
  const std::int64_t now = system_clock().now_ms();
  brain::campaign::Campaign c;
  c.id = "qst_armed";
  c.title = "Armed release";
  c.goal = "finish";
  c.status = brain::campaign::CampaignState::Running;
  c.auto_run = true;
  c.restart_resume_pending = true;
  c.created_at = timefmt::rfc3339_ms(now);
  ASSERT_TRUE(brain::campaign::save_campaigns(ws, {c}, system_clock(), NoticeSink([](const std::string&) {})));
  brain::rpg::Quest q;
  q.id = "qst_left";
  q.name = "Write the release notes";
  q.campaign_id = c.id;
  q.status = brain::rpg::QuestStatus::Active;
  q.created_at = timefmt::rfc3339_ms(now);
  brain::rpg::QuestStore store(brain::rpg::real_quest_files(system_clock()), system_clock(),
                               NoticeSink([](const std::string&) {}));
  brain::rpg::QuestStoreFile file;
  file.quests = {q};
  ASSERT_TRUE(store.save(ws, file));
}

TEST(RestartResumeApp, TheInterruptedCampaignIsAdmittedAndItsFirstKickoffReachesTheModel) {
  ScopedTempHome home("restart-resume-home");
  vt::ScriptServer server;
  vt::ScriptedResponse reply = vt::sse_response(vt::cc_reply("On the release notes."));
  reply.path = "/v1/chat/completions";
  server.add(reply);
  ASSERT_TRUE(seed_local_account(home.config(), server.base_url() + "/v1"));
  const stdfs::path shop = home.path() / "shop";
  stdfs::create_directories(shop);
  git::testing::git_ok(shop, {"init", "-q"});
  git::testing::git_ok(shop, {"config", "user.name", "Test"});
  git::testing::git_ok(shop, {"config", "user.email", "test@example.invalid"});
  git::testing::git_ok(shop, {"commit", "-q", "--allow-empty", "-m", "first"});
  seed_interrupted_campaign(shop);

  HeadlessUi ui(1280, 800);
  LaunchArgs args;
  args.args = {shop.string()};
  auto app = App::create(ui.ctx(), args);
  ASSERT_TRUE(app);
  agent_panel::AgentPanel& panel = app->agent_side().panel();
  auto frame = [&] {
    ui.frame([&](ui::Context& ctx) {
      app->logic(ctx);
      app->ui(ctx);
    });
  };
  const std::string note =
      "Restart-resume campaign \"Armed release\" admitted by traffic control; the conductor will start it on the next "
      "idle tick.";
  auto noted = [&] {
    for (const auto& e : panel.visible().transcript.entries) {
      if (e.role == sessions::EntryRole::Note && e.text == note) return true;
    }
    return false;
  };
  ASSERT_TRUE(vt::wait_until([&] {
    frame();
    return noted();
  }));
  EXPECT_FALSE(panel.restore.restart_resume_campaign);
  EXPECT_EQ(panel.services.conductor.conductor_campaign, std::optional<std::string>("qst_armed"));
  // The conductor's first kickoff goes out as a run: its prompt names the
  // mission that was left.
  ASSERT_TRUE(vt::wait_until([&] {
    frame();
    for (const auto& r : server.requests()) {
      if (r.path() == "/v1/chat/completions" && r.body.find("Write the release notes") != std::string::npos) return true;
    }
    return false;
  })) << server.requests().size();
  agent_panel::stop_panel_runs(panel.services, panel.open_sessions());
}

}  // namespace
}  // namespace vessarin::app::testing
