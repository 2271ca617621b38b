// A relaunch that left a campaign owed a continuation, in the real program
// on a private Xvfb with the loopback script server as the model: the
// project opens with its armed, running campaign that still has a mission
// to do; the chat shows the admission note, the conductor's kickoff reaches
// the server naming the mission, and its reply shows in the chat. With
// worktree isolation, a mission whose owner cannot edit files and whose run
// blocked it goes to the roster's engineer: the chat says so and the second
// run starts; and a completed mission's run that ends while every git waits
// for the test's word leaves the frames going, its worktree gone once git
// answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "brain/base/layout.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/rpg/quest_store.hpp"
#include "platform/process.hpp"
#include "support/chat_stream.hpp"
#include "support/held_git.hpp"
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
  void seed_interrupted_campaign(const std::optional<std::string>& owner = std::nullopt,
                                 std::vector<brain::rpg::VerificationStep> gates = {}) {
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
    q.verification_plan = std::move(gates);
    q.created_at = timefmt::rfc3339_ms(now);
    brain::rpg::QuestStore store(brain::rpg::real_quest_files(SystemClock()), SystemClock(),
                                 NoticeSink([](const std::string&) {}));
    brain::rpg::QuestStoreFile file;
    file.quests = {q};
    ASSERT_TRUE(store.save(shop(), file));
  }
  // The worktrees git lists for the project (the real git, not the
  // program's), one folder a line.
  std::string worktrees() const {
    platform::ProcessSpec list;
    list.argv = {"git", "worktree", "list", "--porcelain"};
    list.cwd = shop();
    list.timeout = std::chrono::seconds(60);
    const auto ran = platform::run_process(list);
    if (!ran.ok() || !ran->success()) return "(failed)";
    std::string out;
    std::istringstream lines(ran->stdout_text);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("worktree ")) out += line.substr(9) + "\n";
    }
    return out;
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

// The mission's run in its own worktree ends while every git the program
// runs waits for the test's word: the frames go on meanwhile (the hand-off's
// commit, merge and worktree removal wait on the blocking pool), and once
// git answers the mission's worktree is gone from git's list.
TEST_F(RestartResumeScreen, TheFramesGoOnWhileTheRunEndWaitsForGitThenTheWorktreeGoes) {
  vt::ScriptServer server;
  vt::ScriptedResponse complete = vt::sse_response(vt::cc_tool_call_reply(
      "call_complete", "MissionComplete", {{"mission_id", "qst_guide"}, {"evidence", {"the guide is written"}}}));
  complete.path = "/v1/chat/completions";
  complete.times = 1;
  server.add(complete);
  // The run's last answer waits until git is held.
  vt::ScriptedResponse finished = vt::sse_response(vt::cc_reply("Wrote the upgrade guide."));
  finished.path = "/v1/chat/completions";
  finished.delay_before_headers = vt::kHold;
  server.add(finished);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  write_settings(
      R"("worktree_isolation": true, "agent_handles_campaigns": false, "sandbox_enabled": false, "sandbox_mode": "off")");
  ASSERT_NO_FATAL_FAILURE(seed_interrupted_campaign(std::nullopt, {{"command", "true"}}));
  vt::HeldGit git_gate(home_.path(), vt::HeldGit::Start::Passing);
  ASSERT_TRUE(git_gate.ok());
  platform::EnvChanges env = isolated_env(home_.path());
  env.set["PATH"] = git_gate.path_with_bin();

  ASSERT_NO_FATAL_FAILURE(start(shop(), std::move(env)));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  // The run asked for its last answer from the mission's own worktree.
  ASSERT_TRUE(server.wait_for_requests(2, std::chrono::seconds(60))) << pane_text();
  const std::string listed = worktrees();
  ASSERT_NE(listed.find("guide"), std::string::npos) << listed;

  git_gate.hold();
  server.release();
  // The run ends in its worker chat and the hand-off's first git waits;
  // new frames come meanwhile, each brought by a pointer move.
  ASSERT_TRUE(eventually([&] { return git_gate.held("add -A"); })) << git_gate.held_commands();
  std::uint64_t last_frame = watch_.last() ? watch_.last()->frame : 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(input().move(611 + i * 7, 401 + i * 5)) << "frame " << i;
    const auto frame = watch_.last();
    ASSERT_TRUE(frame && frame->frame > last_frame) << "frame " << i << " after frame " << last_frame;
    last_frame = frame->frame;
  }
  EXPECT_NE(worktrees().find("guide"), std::string::npos);

  git_gate.release();
  EXPECT_TRUE(eventually([&] { return worktrees().find("guide") == std::string::npos; })) << worktrees();
  std::string text;
  EXPECT_TRUE(wait_for_pane({"Draft the upgrade guide", "Wrote the upgrade guide."}, "merged", &text)) << text;
}

}  // namespace
}  // namespace vessarin::app::testing
