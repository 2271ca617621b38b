// A relaunch that left a campaign owed a continuation, in the real program
// on a private Xvfb with the loopback script server as the model: the
// project opens with its armed, running campaign that still has a mission
// to do; the chat shows the admission note, the conductor's kickoff reaches
// the server naming the mission, and its reply shows in the chat. With
// worktree isolation, a mission whose owner cannot edit files and whose run
// blocked it goes to the roster's engineer: the chat says so and the second
// run starts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "brain/campaign/campaign_file.hpp"
#include "brain/layout.hpp"
#include "agent/roster/roster.hpp"
#include "brain/rpg/quest_store.hpp"
#include "platform/process.hpp"
#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;
using namespace panel_screen;

constexpr const char* kResumedMission = "Draft the upgrade guide";

class RestartResumeScreen : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  void seed_interrupted_campaign(const std::optional<std::string>& owner = std::nullopt) {
    stdfs::create_directories(shop());
    ASSERT_NO_FATAL_FAILURE(init_staged_repository(shop()));
    // Mission worktrees branch from a commit.
    platform::ProcessSpec commit;
    commit.argv = {"git", "-c", "user.name=Test", "-c", "user.email=test@example.invalid", "-c", "commit.gpgsign=false",
                   "commit", "-q", "--allow-empty", "-m", "first"};
    commit.cwd = shop();
    commit.timeout = std::chrono::seconds(60);
    const auto ran = platform::run_process(commit);
    ASSERT_TRUE(ran.ok() && ran->success());
    ASSERT_TRUE(brain::ensure_brain_layout(shop()));
    const std::int64_t now = SystemClock().now_ms();
    brain::campaign::Campaign c;
    c.id = "qst_interrupted";
    c.title = "Spring release";
    c.goal = "ship the spring release";
    c.status = brain::campaign::CampaignState::Running;
    c.auto_run = true;
    c.restart_resume_pending = true;
    c.created_at = timefmt::rfc3339_ms(now);
    ASSERT_TRUE(brain::campaign::save_campaigns(shop(), {c}, SystemClock(), NoticeSink([](const std::string&) {})));
    brain::rpg::Quest q;
    q.id = "qst_guide";
    q.name = kResumedMission;
    q.campaign_id = c.id;
    q.status = brain::rpg::QuestStatus::Active;
    q.assigned_agent = owner;
    q.created_at = timefmt::rfc3339_ms(now);
    brain::rpg::QuestStore store(brain::rpg::real_quest_files(SystemClock()), SystemClock(),
                                 NoticeSink([](const std::string&) {}));
    brain::rpg::QuestStoreFile file;
    file.quests = {q};
    ASSERT_TRUE(store.save(shop(), file));
  }
  std::optional<std::string> owner_on_disk() const {
    brain::rpg::QuestStore store(brain::rpg::real_quest_files(SystemClock()), SystemClock(),
                                 NoticeSink([](const std::string&) {}));
    for (const auto& q : store.load(shop()).quests) {
      if (q.id == "qst_guide") return q.assigned_agent;
    }
    return std::nullopt;
  }
};

TEST_F(RestartResumeScreen, TheInterruptedCampaignIsAdmittedInTheChatAndItsKickoffRuns) {
  vt::ScriptServer server;
  vt::ScriptedResponse reply = vt::sse_response(vt::cc_reply("Outlined the upgrade guide."));
  reply.path = "/v1/chat/completions";
  server.add(reply);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  ASSERT_NO_FATAL_FAILURE(seed_interrupted_campaign());

  ASSERT_NO_FATAL_FAILURE(start(shop()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  std::string text;
  EXPECT_TRUE(wait_for_pane({"Restart-resume campaign", "Spring release", "admitted by traffic control"}, "note", &text))
      << text;
  ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(60))) << pane_text();
  bool named = false;
  for (const vt::RecordedRequest& r : server.requests()) {
    named |= r.path() == "/v1/chat/completions" && r.body.find(kResumedMission) != std::string::npos;
  }
  EXPECT_TRUE(named) << server.requests().back().body.substr(0, 2000);
  EXPECT_TRUE(wait_for_pane({"Outlined the upgrade guide."}, "reply", &text)) << text;
}

TEST_F(RestartResumeScreen, AMissionBlockedOnAReadOnlyOwnerGoesToAnAgentThatCanEdit) {
  vt::ScriptServer server;
  vt::ScriptedResponse block = vt::sse_response(vt::cc_tool_call_reply(
      "call_block", "MissionBlock", {{"mission_id", "qst_guide"}, {"reason", "model route unavailable for this agent"}}));
  block.path = "/v1/chat/completions";
  block.times = 1;
  server.add(block);
  vt::ScriptedResponse stopped = vt::sse_response(vt::cc_reply("Blocked on the model."));
  stopped.path = "/v1/chat/completions";
  stopped.times = 1;
  server.add(stopped);
  vt::ScriptedResponse builder = vt::sse_response(vt::cc_reply("The builder wrote the guide."));
  builder.path = "/v1/chat/completions";
  server.add(builder);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  write_settings(R"("worktree_isolation": true, "agent_handles_campaigns": false)");
  ASSERT_NO_FATAL_FAILURE(seed_interrupted_campaign("agt_reviewer"));
  const std::vector<agent::roster::Agent> roster = {
      agent::roster::Agent::from_class("Reviewer", agent::roster::AgentClass::Auditor, {}).with_id("agt_reviewer"),
      agent::roster::Agent::from_class("Builder", agent::roster::AgentClass::Engineer, {}).with_id("agt_builder")};
  ASSERT_TRUE(fs::write_file_atomic(shop() / agent::roster::kAgentsRelative, agent::roster::agents_file_text(roster)));

  ASSERT_NO_FATAL_FAILURE(start(shop()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  std::string text;
  EXPECT_TRUE(wait_for_pane({"read-only owner", "write-capable agent", "(attempt 1/2)"}, "reassigned", &text)) << text;
  // The second run is the builder's.
  ASSERT_TRUE(server.wait_for_requests(3, std::chrono::seconds(60))) << pane_text();
  EXPECT_EQ(owner_on_disk(), std::optional<std::string>("agt_builder"));
}

}  // namespace
}  // namespace vessarin::app::testing
