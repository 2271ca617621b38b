// A three-mission campaign run end to end in git worktrees through the
// headless driver, the test standing in for the conductor: a CampaignPlan
// run creates A and B (each gated on its file) and C (after both); A and B
// are admitted together and run at once as two driver processes in their
// own worktrees, each completing with its campaign commit; their branches
// are merged into the integration branch; C runs next; the campaign is then
// ready for review and a last run's CampaignPromote ships it to main.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "agent/loop/loop_test_support.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "git/worktree/git_helpers.hpp"
#include "git/worktree/worktree.hpp"
#include "platform/process.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/fs.hpp"

namespace vessarin::engine {
namespace campaign_worktrees_driver_test {

namespace stdfs = std::filesystem;
using brain::rpg::Quest;
using Json = nlohmann::ordered_json;

// Runs git in the given folder and returns its output unchanged, with the final newline, which
// callers must allow for when they compare. A failure is recorded without stopping the test; if
// git could not be started the result is empty.
std::string git_out(const stdfs::path& folder, std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.argv = {"git", "-C", folder.string()};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.timeout = std::chrono::seconds(60);
  auto ran = platform::run_process(spec);
  // The message is taken from stderr when git ran and from the error when it did not, because just
  // one of the two exists.
  EXPECT_TRUE(ran && ran->exit_code == 0) << (ran ? ran->stderr_text : ran.error().message);
  return ran ? ran->stdout_text : std::string();
}

// The reply to one model request of a mission run: the prompt names the
// mission ("Mission X"); the run writes its file, then completes, retrying a
// completion that met the brain lock's time-out.
testing::ScriptedResponse mission_turn(const testing::RecordedRequest& request) {
  const Json body = Json::parse(request.body, nullptr, false);
  const Json& messages = body["messages"];
  // The step to take is worked out from the request alone: who is asking from the first user
  // message, how far it has come from the latest tool result. Nothing is kept between calls, so
  // two missions running at once cannot mix up their turns.
  std::string prompt;
  std::string last_tool;
  for (const Json& m : messages) {
    if (m.value("role", "") == "user" && prompt.empty()) prompt = m.value("content", "");
    if (m.value("role", "") == "tool") last_tool = m.value("content", "");
  }
  if (prompt == "plan the campaign") {
    // No tool result yet means this is the first turn of the run. Once the plan has been answered
    // the next turn is plain text, which ends it; the promote branch below works the same way.
    if (last_tool.empty()) {
      const Json plan = {
          {"title", "Files"},
          {"goal", "Write the files"},
          {"plan", "A and B at once, then C."},
          {"missions", Json::array({{{"name", "A"}, {"verify_command", "test -f a.txt"}},
                                    {{"name", "B"}, {"verify_command", "test -f b.txt"}},
                                    {{"name", "C"}, {"verify_command", "test -f c.txt"}, {"depends_on", {0, 1}}}})}};
      return testing::sse_response(agent::loop::test::cc_tool_call_reply("call_plan", "CampaignPlan", plan));
    }
    return testing::sse_response(agent::loop::test::cc_reply("planned"));
  }
  // "promote " has eight characters, so substr(8) leaves the campaign id that follows it.
  if (prompt.find("promote ") == 0) {
    if (last_tool.empty()) {
      return testing::sse_response(agent::loop::test::cc_tool_call_reply(
          "call_p", "CampaignPromote", {{"campaign_id", prompt.substr(8)}}));
    }
    return testing::sse_response(agent::loop::test::cc_reply("shipped"));
  }
  // For "Mission A qst_..." the letter sits eight characters after the start of "Mission " and is
  // turned into lower case by its distance from 'A', so mission A writes a.txt, the file its
  // verify command tests for.
  const std::size_t at = prompt.find("Mission ");
  std::string letter = at == std::string::npos ? "x" : prompt.substr(at + 8, 1);
  letter[0] = static_cast<char>(letter[0] - 'A' + 'a');
  // The id stands at the end of the prompt, so a length of 40 takes whatever is left up to that
  // limit. The prompt has to contain "qst_", since substr throws when the start lies beyond the
  // end.
  const std::string id = prompt.substr(prompt.find("qst_"), 40);
  if (last_tool.empty()) {
    return testing::sse_response(agent::loop::test::cc_tool_call_reply(
        "call_w", "Bash", {{"command", "echo " + letter + " > " + letter + ".txt"}}));
  }
  // After the Bash call the latest result does not mention MissionComplete, so the completion is
  // sent. A result asking to "retry mutation" sends it again; a success, or another answer naming
  // MissionComplete without asking for a retry, falls through to "done", so such a failure ends
  // the run instead of looping.
  if (last_tool.find("Mission completed") == std::string::npos &&
      (last_tool.find("retry mutation") != std::string::npos || last_tool.find("MissionComplete") == std::string::npos)) {
    // The number of messages grows with each turn, which gives every retry a call id of its own.
    return testing::sse_response(agent::loop::test::cc_tool_call_reply(
        "call_c" + std::to_string(messages.size()), "MissionComplete",
        {{"mission_id", id}, {"evidence", {letter + ".txt written"}}}));
  }
  return testing::sse_response(agent::loop::test::cc_reply("done"));
}

// The members are initialised in the order they are declared: repo is built from dir and so must
// come after it. On destruction the server goes before the folder.
struct E2E {
  testing::TempDir dir{"vessarin-campaign-wt"};
  stdfs::path repo = dir.path() / "repo";
  testing::ScriptServer server;
  platform::EnvChanges git_identity;

  E2E() {
    // Set in the test's own environment, so that git started by the test, and by the drivers it
    // launches, can commit on a machine where no identity is configured.
    for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) ::setenv(name, "Test", 1);
    for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) ::setenv(name, "test@example.invalid", 1);
    stdfs::create_directories(repo);
    // The branch is named outright because the test later reads main, whatever default git is
    // configured with.
    git_out(repo, {"init", "-q", "-b", "main"});
    std::ofstream(repo / "README.md") << "repo\n";
    // Keeps the brain's files out of git. Otherwise they would appear as untracked in the repo and
    // the final check for an empty status would fail.
    std::ofstream(repo / ".gitignore") << ".vessarin/\n";
    git_out(repo, {"add", "-A"});
    git_out(repo, {"commit", "-q", "-m", "init"});
    testing::ScriptedResponse any;
    // One entry with a handler and no limit on its uses serves all runs, since the order in which
    // parallel missions send their requests is not known beforehand.
    any.path = "/v1/chat/completions";
    any.handler = mission_turn;
    server.add(any);
  }

  // The workspace is where the run works, a worktree for the missions, while the project root is
  // the main repo in each run, so all of them share one board and one campaign file.
  platform::ProcessResult run(const stdfs::path& workspace, const std::string& session, const std::string& prompt) {
    platform::ProcessSpec spec;
    spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "run", "--workspace", workspace.string(),
                 "--project-root", repo.string(), "--session", session, "--provider", "custom", "--base-url",
                 server.base_url() + "/v1", "--model", "m", "--sandbox", "off", "--command-approval", "off",
                 "--agent-handles-campaigns", "on", prompt};
    spec.env.set["XDG_CONFIG_HOME"] = (dir.path() / "config").string();
    spec.env.set["XDG_DATA_HOME"] = (dir.path() / "data").string();
    spec.env.set["VESSARIN_GLOBAL_BRAIN"] = (dir.path() / "global").string();
    spec.timeout = std::chrono::seconds(120);
    auto ran = platform::run_process(spec);
    // EXPECT and not ASSERT, as this function returns a value. A run that could not be launched is
    // recorded as a failure and an empty result handed back.
    EXPECT_TRUE(ran) << ran.error().message;
    return ran ? *ran : platform::ProcessResult{};
  }
};

// Opens a new store for each call, so the missions are those now on disk, including changes made
// by driver processes in the meantime.
std::vector<Quest> missions_of(const stdfs::path& repo) {
  brain::rpg::QuestStore store(brain::rpg::real_quest_files(system_clock()), system_clock(),
                               NoticeSink([](const std::string&) {}));
  return store.load(repo).quests;
}

// Returns a reference into the list passed in, which must outlive its use. When the name is
// missing the failure is recorded and the first mission returned, so the list must not be empty.
const Quest& named(const std::vector<Quest>& quests, const std::string& name) {
  for (const Quest& q : quests) {
    if (q.name == name) return q;
  }
  ADD_FAILURE() << "no mission " << name;
  return quests.front();
}

TEST(CampaignWorktreesDriver, ThreeMissionsRunInParallelWorktreesMergeAndShip) {
  E2E e;
  // The agent's plan starts its campaign only while autonomy runs (a new
  // project starts paused).
  std::filesystem::create_directories(e.repo / ".vessarin" / "brain");
  ASSERT_TRUE(fs::write_file_atomic(e.repo / ".vessarin" / "brain" / "autonomy.json", R"({"paused": false})").ok());
  auto planned = e.run(e.repo, "ses-plan", "plan the campaign");
  ASSERT_EQ(planned.exit_code, 0) << planned.stderr_text;
  const auto campaigns = brain::campaign::load_campaigns(e.repo, system_clock());
  ASSERT_EQ(campaigns.size(), 1u);
  const std::string cid = campaigns[0].id;

  // The test plays the conductor inside its own process: this engine claims missions through the
  // same files that the driver processes update.
  auto store = std::make_shared<brain::rpg::QuestStore>(brain::rpg::real_quest_files(system_clock()), system_clock(),
                                                        NoticeSink([](const std::string&) {}));
  brain::missions::MissionEngineServices services;
  services.store = store;
  brain::missions::MissionEngine engine(services);

  std::vector<Quest> quests = missions_of(e.repo);
  ASSERT_EQ(quests.size(), 3u);
  // C depends on A and B, neither of which is done, so just those two come out Ready, in the order
  // of the plan.
  const auto admitted = brain::missions::admit_campaign_missions(quests, {}, 2);
  std::vector<Quest> first;
  for (const auto& a : admitted) {
    if (a.state.kind == brain::missions::AdmissionKind::Ready) first.push_back(a.mission);
  }
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].name, "A");
  EXPECT_EQ(first[1].name, "B");

  const NoticeSink quiet([](const std::string&) {});
  // Created before any mission's worktree, because those branch off from it. A and B start from
  // the same point, while C, started after their merge, finds a.txt and b.txt in its tree.
  auto integration = git::worktree::create_campaign_worktree(e.repo, "campaign-" + cid, std::nullopt);
  ASSERT_TRUE(integration) << integration.error().message;

  // Handles a batch in three phases: create a tree and claim for each mission, run them all at
  // once, then merge them one by one. An ASSERT inside leaves just the lambda, hence the
  // HasFatalFailure check after each call.
  auto run_mission = [&](const std::vector<Quest>& batch) {
    std::vector<git::worktree::CampaignWorktree> trees;
    for (const Quest& q : batch) {
      auto wt = git::worktree::create_campaign_worktree(e.repo, q.id + "-" + q.name, integration->branch);
      ASSERT_TRUE(wt) << wt.error().message;
      trees.push_back(*wt);
      // Claimed before its run starts, under the session name that the run is then given, so the
      // driver finds itself the holder of the mission it completes.
      ASSERT_TRUE(engine.claim_mission(e.repo, q.id, "ses-" + q.name, "", "", 3600, true));
    }
    // Sized beforehand, so each thread writes to a slot of its own and needs no lock; results
    // added with push_back would have the threads change the vector at once.
    std::vector<platform::ProcessResult> results(batch.size());
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      // The index is captured by value because the loop goes on changing it. The rest is held by
      // reference, which works because all threads are joined before the lambda returns.
      runs.emplace_back([&, i] {
        results[i] = e.run(trees[i].path, "ses-" + batch[i].name, "Mission " + batch[i].name + " " + batch[i].id);
      });
    }
    for (std::thread& t : runs) t.join();
    for (std::size_t i = 0; i < batch.size(); ++i) {
      EXPECT_EQ(results[i].exit_code, 0) << results[i].stderr_text;
      // The newest commit in the mission's tree must be the one made on completion; for A the line
      // is "campaign(Files): A" plus git's newline.
      const std::string log = git_out(trees[i].path, {"log", "-1", "--format=%s"});
      EXPECT_EQ(log, "campaign(Files): " + batch[i].name + "\n");
      // Merging waits until both runs have ended and then goes in batch order within the
      // integration tree. The missions write different files, so no conflict is expected.
      auto merged = git::worktree::git_merge_no_ff(integration->path, trees[i].branch, "merge " + batch[i].name);
      ASSERT_TRUE(merged) << merged.error().message;
      EXPECT_FALSE(merged->conflicted);
      ASSERT_TRUE(git::worktree::remove_worktree(e.repo, trees[i], quiet));
    }
  };
  run_mission(first);
  if (HasFatalFailure()) return;
  // Read again because the drivers changed the statuses on disk; the list from before the runs
  // still shows A and B as open.
  quests = missions_of(e.repo);
  EXPECT_EQ(named(quests, "A").status, brain::rpg::QuestStatus::Completed);
  EXPECT_EQ(named(quests, "B").status, brain::rpg::QuestStatus::Completed);

  // Started only after A and B have been merged, in a batch of one.
  run_mission({named(quests, "C")});
  if (HasFatalFailure()) return;
  EXPECT_EQ(named(missions_of(e.repo), "C").status, brain::rpg::QuestStatus::Completed);
  const auto review = brain::campaign::find_campaign(e.repo, cid, system_clock());
  ASSERT_TRUE(review);
  // Completing the last mission is what moves the campaign on; nothing in this test sets that
  // state, and the report artifact must have been attached along with it.
  EXPECT_EQ(review->status, brain::campaign::CampaignState::ReadyForReview);
  EXPECT_TRUE(review->report_artifact);

  auto shipped = e.run(e.repo, "ses-ship", "promote " + cid);
  ASSERT_EQ(shipped.exit_code, 0) << shipped.stderr_text;
  EXPECT_NE(git_out(e.repo, {"log", "--format=%s", "main"}).find("Promote campaign: " + cid), std::string::npos);
  // main is checked out in the repo itself, so shipping has to bring the files into this folder as
  // well as into the branch's history.
  for (const char* file : {"a.txt", "b.txt", "c.txt"}) EXPECT_TRUE(stdfs::is_regular_file(e.repo / file)) << file;
  EXPECT_EQ(git_out(e.repo, {"status", "--porcelain"}), "");
  // The test removed just the mission trees, so the integration branch and its worktree must have
  // been cleared away by the promotion.
  EXPECT_EQ(git_out(e.repo, {"branch", "--list", "halvicor/*"}), "");
  EXPECT_EQ(git_out(e.repo, {"worktree", "list", "--porcelain"}).find("halvicor/"), std::string::npos);
  EXPECT_EQ(brain::campaign::find_campaign(e.repo, cid, system_clock())->status, brain::campaign::CampaignState::Done);
}

}  // namespace campaign_worktrees_driver_test
}  // namespace vessarin::engine
