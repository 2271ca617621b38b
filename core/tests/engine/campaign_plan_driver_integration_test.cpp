// The headless driver plans a campaign on the real mission board: a scripted
// model's CampaignPlan creates the campaign, its missions and its plan
// artifact; with the agent owning campaigns the campaign starts at once, its
// first mission is the conductor's and a Dispatch in the same run is refused;
// without, the campaign waits in planning for the board.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/loop/loop_test_support.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/rpg/quest_store.hpp"
#include "platform/process.hpp"
#include "recall/artifacts.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/fs.hpp"

namespace vessarin::engine {
namespace campaign_plan_driver_test {

namespace stdfs = std::filesystem;
using brain::rpg::Quest;

// What a test needs after run_plan has returned. The script server lives only inside that
// function, so the requests are copied out here before it goes.
struct PlanRun {
  std::vector<testing::RecordedRequest> requests;
  stdfs::path ws;
};

// Dependencies are given as positions in the missions list, counted from 0. The review mission
// lists 1 twice on purpose: {0, 1, 1} must be stored as the ids of the first two missions, once
// each. The first mission depends on nothing, which makes it the one ready to start.
nlohmann::ordered_json plan_args() {
  return {{"title", "CLI"},
          {"goal", "Ship the CLI"},
          {"plan", "First the note, then the parser, then the review."},
          {"missions", nlohmann::ordered_json::array(
                           {{{"name", "Write the design note"}},
                            {{"name", "Build the parser"}, {"verify_command", "cargo test"}},
                            {{"name", "Review the release notes"}, {"depends_on", {0, 1, 1}}}})}};
}

// Returns void and fills out, because gtest's ASSERT macros can only be used in a function without
// a return value. A fatal failure leaves just this function, so the callers test HasFatalFailure
// before they use the result.
void run_plan(const testing::TempDir& dir, const std::string& handles, PlanRun& out, bool autonomy_paused = false) {
  out.ws = dir.path() / ("ws-" + handles);
  stdfs::create_directories(out.ws);
  // Has to happen before the driver starts, since whether the campaign starts or waits is settled
  // during the run. When autonomy_paused is true the file is simply left out.
  if (!autonomy_paused) {
    stdfs::create_directories(out.ws / ".vessarin" / "brain");
    ASSERT_TRUE(fs::write_file_atomic(out.ws / ".vessarin" / "brain" / "autonomy.json", R"({"paused": false})").ok());
  }
  testing::ScriptServer server;
  auto plan = testing::sse_response(agent::loop::test::cc_tool_call_reply("call_1", "CampaignPlan", plan_args()));
  plan.times = 1;
  server.add(plan);
  // Asks for the work of the plan's first mission in other letter case, right after the plan, so
  // the run shows whether a mission held by the conductor can also be dispatched by the agent.
  auto dispatch = testing::sse_response(
      agent::loop::test::cc_tool_call_reply("call_2", "Dispatch", {{"task", "write the design note"}}));
  dispatch.times = 1;
  server.add(dispatch);
  server.add(testing::sse_response(agent::loop::test::cc_reply("planned")));

  platform::ProcessSpec spec;
  // The value of handles is passed through unchanged and is the only argument besides the
  // workspace path that differs between the runs. The session id is fixed, so a claim by the
  // conductor can be told from one by this session.
  spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "run", "--workspace", out.ws.string(), "--session",
               "ses-driver", "--provider", "custom", "--base-url", server.base_url() + "/v1", "--model", "m",
               "--sandbox", "off", "--command-approval", "off", "--agent-handles-campaigns", handles,
               "plan the CLI campaign"};
  spec.env.set["XDG_CONFIG_HOME"] = (dir.path() / "config").string();
  spec.env.set["XDG_DATA_HOME"] = (dir.path() / "data").string();
  spec.env.set["VESSARIN_GLOBAL_BRAIN"] = (dir.path() / "global").string();
  spec.timeout = std::chrono::seconds(60);
  auto ran = platform::run_process(spec);
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_EQ(ran->exit_code, 0) << ran->stderr_text;
  out.requests = server.requests();
  // Three requests mean that both tool calls were answered. Callers rely on this when they index
  // requests[1] for the answer of CampaignPlan and requests[2] for that of Dispatch.
  ASSERT_EQ(out.requests.size(), 3u);
}

// A file that cannot be read or decoded gives an empty list and no error of its own, so a test
// that indexes the missions checks their number first.
std::vector<Quest> stored_missions(const stdfs::path& ws) {
  auto text = fs::read_file(brain::rpg::quest_file_path(ws));
  if (!text) return {};
  auto file = brain::rpg::decode_quest_store_strict(*text);
  return file ? file->quests : std::vector<Quest>{};
}

TEST(CampaignPlanDriver, TheAgentsPlanStartsItsCampaignAndDispatchLeavesTheConductorsMissionAlone) {
  testing::TempDir dir{"vessarin-driver-plan"};
  PlanRun run;
  run_plan(dir, "on", run);
  if (HasFatalFailure()) return;
  const SystemClock clock;

  const std::vector<brain::campaign::Campaign> campaigns = brain::campaign::load_campaigns(run.ws, clock);
  ASSERT_EQ(campaigns.size(), 1u);
  const brain::campaign::Campaign& c = campaigns[0];
  EXPECT_TRUE(c.auto_run);
  EXPECT_EQ(c.status, brain::campaign::CampaignState::Running);
  const std::vector<recall::Artifact> artifacts = recall::load_artifacts(run.ws);
  ASSERT_EQ(artifacts.size(), 1u);
  // The campaign must point at the one artifact stored by the run, which is how the plan's text
  // stays linked to it.
  EXPECT_EQ(c.plan_artifact, artifacts[0].id);

  const std::vector<Quest> missions = stored_missions(run.ws);
  ASSERT_EQ(missions.size(), 3u);
  // The plan names no reward, so 50 is what each mission gets without one.
  for (const Quest& q : missions) EXPECT_EQ(q.xp_reward, 50u) << q.name;
  // The stored list holds mission ids where the plan held positions, and the repeated position has
  // been dropped.
  EXPECT_EQ(missions[2].depends_on, (std::vector<std::string>{missions[0].id, missions[1].id}));
  EXPECT_EQ(missions[1].verification_plan, (std::vector<brain::rpg::VerificationStep>{{"command", "cargo test"}}));
  ASSERT_TRUE(missions[0].claim);
  // The claim belongs to the conductor of this campaign, not to the session that made the plan;
  // this is the hold that the refused Dispatch runs into.
  EXPECT_EQ(missions[0].claim->session_id, "conductor:" + c.id);

  // Decoded a second time because stored_missions hands back the missions alone and drops the log.
  auto file = brain::rpg::decode_quest_store_strict(fs::read_file(brain::rpg::quest_file_path(run.ws)).value());
  ASSERT_TRUE(file);
  // Counts log entries by their opening words. The log has one for each of the three missions,
  // although just the first is claimed, so this message marks the creation of a mission and not
  // its execution.
  std::size_t started = 0;
  for (const auto& e : file->log) started += e.message.starts_with("Quest started: ") ? 1 : 0;
  EXPECT_EQ(started, 3u);

  // The search runs over the raw JSON body, where a quotation mark inside a string is written with
  // a backslash; hence the tripled escapes, which yield \" in the searched text. The dash is sent
  // as a plain UTF-8 character and needs no such form.
  const std::string reply = "Campaign \\\"CLI\\\" created with 3 missions (id " + c.id +
                            ") \u2014 plan attached as a Charter artifact, auto-injected into every mission. The "
                            "Conductor has started it; the first ready mission is queued.";
  EXPECT_NE(run.requests[1].body.find(reply), std::string::npos) << run.requests[1].body.substr(0, 4000);
  const std::string refused = "Dispatch refused: campaign \\\"CLI\\\" is starting \u2014 the Conductor will run "
                              "\\\"Write the design note\\\".";
  EXPECT_NE(run.requests[2].body.find(refused), std::string::npos);
}

TEST(CampaignPlanDriver, WithTheOperatorOwningCampaignsThePlanWaitsForTheBoard) {
  testing::TempDir dir{"vessarin-driver-plan-off"};
  PlanRun run;
  run_plan(dir, "off", run);
  if (HasFatalFailure()) return;
  const SystemClock clock;
  const std::vector<brain::campaign::Campaign> campaigns = brain::campaign::load_campaigns(run.ws, clock);
  ASSERT_EQ(campaigns.size(), 1u);
  // With the switch off nothing may start: auto_run is false, the state stays at Planning and no
  // mission carries a claim.
  EXPECT_FALSE(campaigns[0].auto_run);
  EXPECT_EQ(campaigns[0].status, brain::campaign::CampaignState::Planning);
  EXPECT_NE(run.requests[1].body.find("auto-injected into every mission. Start it from the board when you want the "
                                      "Conductor to run."),
            std::string::npos);
  for (const Quest& q : stored_missions(run.ws)) EXPECT_FALSE(q.claim) << q.name;
  // With no mission held by the conductor there is nothing to refuse. The check covers the missing
  // refusal only and says nothing of how the Dispatch ended.
  EXPECT_EQ(run.requests[2].body.find("Dispatch refused"), std::string::npos);
}

// Autonomy paused (no autonomy.json, as in a new project): even with the
// agent owning campaigns its plan starts nothing and waits for the board.
TEST(CampaignPlanDriver, WithAutonomyPausedTheAgentsPlanWaitsForTheBoard) {
  testing::TempDir dir{"vessarin-driver-plan-paused"};
  PlanRun run;
  // The switch is on, as in the first test, so the missing autonomy file is the one thing that can
  // account for the different outcome.
  run_plan(dir, "on", run, true);
  if (HasFatalFailure()) return;
  const SystemClock clock;
  const std::vector<brain::campaign::Campaign> campaigns = brain::campaign::load_campaigns(run.ws, clock);
  ASSERT_EQ(campaigns.size(), 1u);
  EXPECT_EQ(campaigns[0].status, brain::campaign::CampaignState::Planning);
  EXPECT_NE(run.requests[1].body.find("Start it from the board when you want the Conductor to run."),
            std::string::npos);
  for (const Quest& q : stored_missions(run.ws)) EXPECT_FALSE(q.claim) << q.name;
}

// No script server is started, because the driver has to reject the value while reading its
// arguments, before it needs a model. The process itself must launch, so a Result is present and
// the refusal shows as exit code 2 with a message on stderr.
TEST(CampaignPlanDriver, TheSwitchTakesOnlyOnOrOff) {
  testing::TempDir dir{"vessarin-driver-plan-switch"};
  platform::ProcessSpec spec;
  spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "run", "--workspace", dir.path().string(),
               "--provider", "custom", "--base-url", "http://127.0.0.1:9/v1", "--model", "m",
               "--agent-handles-campaigns", "maybe", "plan"};
  spec.env.set["XDG_CONFIG_HOME"] = (dir.path() / "config").string();
  spec.timeout = std::chrono::seconds(60);
  auto ran = platform::run_process(spec);
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(ran->exit_code, 2);
  EXPECT_NE(ran->stderr_text.find("--agent-handles-campaigns must be on or off"), std::string::npos)
      << ran->stderr_text;
}

}  // namespace campaign_plan_driver_test
}  // namespace vessarin::engine
