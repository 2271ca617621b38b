// The headless driver runs on the real mission board: a scripted model's
// Verify in register mode writes the gate into the project's quests.json,
// and the memories the run's briefing recalled land on the mission the
// session has claimed, with a "surfaced" line in the memory-use log; a
// project with a running campaign in its campaigns.json gets the deferred
// tools from the first request on.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/loop/loop_test_support.hpp"
#include "brain/base/layout.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/rpg/memory_use_log.hpp"
#include "brain/rpg/quest_store.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "platform/process.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::engine {
namespace mission_board_driver_test {

namespace stdfs = std::filesystem;
using brain::rpg::Quest;

// Seeds a board and a memory, lets the driver run one scripted tool call, then checks the traces
// on three sides: the text sent back to the model, the mission in quests.json and the memory-use
// log.
TEST(MissionBoardDriver, VerifyRegistersTheGateAndRecalledMemoriesLandOnTheClaimedMission) {
  testing::TempDir dir{"vessarin-driver-board"};
  const stdfs::path ws = dir.path() / "ws";
  stdfs::create_directories(ws);
  const SystemClock clock;

  // The fixture board: one mission the driver's session holds.
  brain::rpg::QuestStoreFile board;
  Quest mission;
  mission.id = "qst_fixture";
  mission.name = "Make the staging reset safe";
  // The claim's session must equal the --session argument below, since the recalled memory is
  // recorded on the mission that session holds. The second time lies in 2099, far beyond any run
  // of the test.
  mission.claim = brain::rpg::MissionClaim{"ses-driver", "operator", "Operator", "2026-01-01T00:00:00.000Z",
                                           "2099-01-01T00:00:00.000Z"};
  board.quests.push_back(mission);
  // The layout is made first because the quest file lives inside the brain folder.
  ASSERT_TRUE(brain::ensure_brain_layout(ws));
  ASSERT_TRUE(fs::write_file_atomic(brain::rpg::quest_file_path(ws), brain::rpg::encode_quest_store(board)));
  // A memory the prompt's briefing recalls.
  const memory::MemoryRecord fact = memory::new_memory_record(
      memory::MemoryKind::Fact, "The staging database is reset every night at two.", {}, clock);
  ASSERT_TRUE(memory::save_memory_store(ws, {fact}, clock));

  testing::ScriptServer server;
  auto verify = testing::sse_response(agent::loop::test::cc_tool_call_reply(
      "call_1", "Verify", {{"mode", "register"}, {"command", "ctest -R staging"}, {"mission_id", "qst_fixture"}}));
  // The tool call is served once, so the second request gets the plain "registered" reply and the
  // run can end. Were it repeated, the model would keep asking for Verify.
  verify.times = 1;
  server.add(verify);
  server.add(testing::sse_response(agent::loop::test::cc_reply("registered")));

  platform::ProcessSpec spec;
  spec.argv = {(testing::bin_dir() / "vessarin-agent").string(),
               "run",
               "--workspace",
               ws.string(),
               "--session",
               "ses-driver",
               "--provider",
               "custom",
               "--base-url",
               server.base_url() + "/v1",
               "--model",
               "m",
               "--sandbox",
               "off",
               "--command-approval",
               "off",
               "register the staging database reset check"};
  // The per-user folders all lie in the test's directory, which keeps the machine's own
  // configuration, data and global brain out of the run.
  spec.env.set["XDG_CONFIG_HOME"] = (dir.path() / "config").string();
  spec.env.set["XDG_DATA_HOME"] = (dir.path() / "data").string();
  spec.env.set["VESSARIN_GLOBAL_BRAIN"] = (dir.path() / "global").string();
  spec.timeout = std::chrono::seconds(60);
  auto ran = platform::run_process(spec);
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_EQ(ran->exit_code, 0) << ran->stderr_text;

  const auto requests = server.requests();
  // The first request is answered with the tool call and the second carries the tool's result. The
  // check is fatal because requests[1] is read next.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find("Verification gate registered (replaced): ctest -R staging"), std::string::npos)
      << requests[1].body.substr(0, 3000);

  // The driver process has ended, so this reads what it really saved, and the strict decoder
  // refuses a file it cannot fully accept.
  const auto saved = brain::rpg::decode_quest_store_strict(fs::read_file(brain::rpg::quest_file_path(ws)).value());
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->quests.size(), 1u);
  const Quest& after = saved->quests[0];
  // The registered command becomes a single plan entry of kind "command", with the command line
  // unchanged as its value.
  ASSERT_EQ(after.verification_plan.size(), 1u);
  EXPECT_EQ(after.verification_plan[0].kind, "command");
  EXPECT_EQ(after.verification_plan[0].value, "ctest -R staging");
  // The whole list is compared, so a memory recorded twice would fail as well.
  EXPECT_EQ(after.recalled_memories, std::vector<std::string>{fact.id});

  const std::vector<brain::MemoryUse> uses = brain::rpg::read_memory_use_events(ws);
  ASSERT_FALSE(uses.empty());
  // The log's first event ties the same memory to the same mission, and its source tells that the
  // prompt's briefing surfaced it rather than a tool.
  EXPECT_EQ(uses[0].kind, brain::MemoryUseKind::Surfaced);
  EXPECT_EQ(uses[0].mission_id, std::optional<std::string>("qst_fixture"));
  EXPECT_EQ(uses[0].memory_ids, std::vector<std::string>{fact.id});
  EXPECT_EQ(uses[0].source, "prompt-brief");
}

// The tool names of one request body.
std::vector<std::string> offered_tool_names(const std::string& body) {
  std::vector<std::string> names;
  // A body that is not JSON gives a discarded value here instead of an exception, and the object
  // check on the next line turns it into an empty list.
  const nlohmann::ordered_json request = nlohmann::ordered_json::parse(body, nullptr, false);
  // The request is const, where [] on an absent key is undefined, so the key has to be tested
  // first.
  if (!request.is_object() || !request.contains("tools")) return names;
  for (const auto& tool : request["tools"]) names.push_back(tool["function"].value("name", ""));
  return names;
}

// Runs the same prompt in two workspaces, one without and one with a running campaign, and
// compares the tools offered in the first request.
TEST(MissionBoardDriver, ARunningCampaignUnlocksTheDeferredToolsForTheFirstRequest) {
  testing::TempDir dir{"vessarin-driver-campaign"};
  const SystemClock clock;
  // Each call starts its own server, so requests[0] belongs to that run. The workspace is the only
  // input that changes between calls; the per-user folders are shared.
  auto first_request_tools = [&](const stdfs::path& ws) {
    testing::ScriptServer server;
    server.add(testing::sse_response(agent::loop::test::cc_reply("looked")));
    platform::ProcessSpec spec;
    spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "run", "--workspace", ws.string(), "--session",
                 "ses-driver", "--provider", "custom", "--base-url", server.base_url() + "/v1", "--model", "m",
                 "--sandbox", "off", "--command-approval", "off", "look at the login form"};
    spec.env.set["XDG_CONFIG_HOME"] = (dir.path() / "config").string();
    spec.env.set["XDG_DATA_HOME"] = (dir.path() / "data").string();
    spec.env.set["VESSARIN_GLOBAL_BRAIN"] = (dir.path() / "global").string();
    // Set for both runs, so the difference in the offered tools comes from the campaign and not
    // from this switch.
    spec.env.set["VESSARIN_LAZY_TOOLS"] = "1";
    spec.timeout = std::chrono::seconds(60);
    auto ran = platform::run_process(spec);
    // Non-fatal checks are used because the lambda returns a value, and GoogleTest's fatal ones
    // need a void function.
    EXPECT_TRUE(ran && ran->exit_code == 0) << (ran ? ran->stderr_text : ran.error().message);
    const auto requests = server.requests();
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? std::vector<std::string>{} : offered_tool_names(requests[0].body);
  };
  auto offers = [](const std::vector<std::string>& names, std::string_view tool) {
    return std::find(names.begin(), names.end(), tool) != names.end();
  };

  const stdfs::path plain = dir.path() / "plain";
  stdfs::create_directories(plain);
  const std::vector<std::string> before = first_request_tools(plain);
  // An empty list would make the "not offered" check pass for the wrong reason, so the run must
  // first be shown to offer tools.
  ASSERT_FALSE(before.empty());
  EXPECT_FALSE(offers(before, "CiWatch"));

  const stdfs::path ws = dir.path() / "ws";
  stdfs::create_directories(ws);
  // One running campaign with auto_run set is all the second workspace holds more than the plain
  // one.
  const brain::campaign::Campaign running{
      .id = "qst_campaign", .title = "Release", .status = brain::campaign::CampaignState::Running, .auto_run = true};
  ASSERT_TRUE(brain::campaign::save_campaigns(ws, {running}, clock, NoticeSink([](const std::string&) {})));
  const std::vector<std::string> after = first_request_tools(ws);
  // CiWatch was missing from the plain workspace's first request, so its presence here shows the
  // effect of the campaign.
  EXPECT_TRUE(offers(after, "CiWatch"));
  EXPECT_TRUE(offers(after, "GitHubPrCreate"));
  // The campaign engine's tools come with the board.
  EXPECT_TRUE(offers(after, "CampaignStatus"));
}

}  // namespace mission_board_driver_test
}  // namespace vessarin::engine
