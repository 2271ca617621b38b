// The headless driver runs on the real mission board: a scripted model's
// Verify in register mode writes the gate into the project's quests.json,
// and the memories the run's briefing recalled land on the mission the
// session has claimed, with a "surfaced" line in the memory-use log.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/loop/loop_test_support.hpp"
#include "brain/layout.hpp"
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
  mission.claim = brain::rpg::MissionClaim{"ses-driver", "operator", "Operator", "2026-01-01T00:00:00.000Z",
                                           "2099-01-01T00:00:00.000Z"};
  board.quests.push_back(mission);
  ASSERT_TRUE(brain::ensure_brain_layout(ws));
  ASSERT_TRUE(fs::write_file_atomic(brain::rpg::quest_file_path(ws), brain::rpg::encode_quest_store(board)));
  // A memory the prompt's briefing recalls.
  const memory::MemoryRecord fact = memory::new_memory_record(
      memory::MemoryKind::Fact, "The staging database is reset every night at two.", {}, clock);
  ASSERT_TRUE(memory::save_memory_store(ws, {fact}, clock));

  testing::ScriptServer server;
  auto verify = testing::sse_response(agent::loop::test::cc_tool_call_reply(
      "call_1", "Verify", {{"mode", "register"}, {"command", "ctest -R staging"}, {"mission_id", "qst_fixture"}}));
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
  spec.env.set["XDG_CONFIG_HOME"] = (dir.path() / "config").string();
  spec.env.set["XDG_DATA_HOME"] = (dir.path() / "data").string();
  spec.env.set["VESSARIN_GLOBAL_BRAIN"] = (dir.path() / "global").string();
  spec.timeout = std::chrono::seconds(60);
  auto ran = platform::run_process(spec);
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_EQ(ran->exit_code, 0) << ran->stderr_text;

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find("Verification gate registered (replaced): ctest -R staging"), std::string::npos)
      << requests[1].body.substr(0, 3000);

  const auto saved = brain::rpg::decode_quest_store_strict(fs::read_file(brain::rpg::quest_file_path(ws)).value());
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->quests.size(), 1u);
  const Quest& after = saved->quests[0];
  ASSERT_EQ(after.verification_plan.size(), 1u);
  EXPECT_EQ(after.verification_plan[0].kind, "command");
  EXPECT_EQ(after.verification_plan[0].value, "ctest -R staging");
  EXPECT_EQ(after.recalled_memories, std::vector<std::string>{fact.id});

  const std::vector<brain::MemoryUse> uses = brain::rpg::read_memory_use_events(ws);
  ASSERT_FALSE(uses.empty());
  EXPECT_EQ(uses[0].kind, brain::MemoryUseKind::Surfaced);
  EXPECT_EQ(uses[0].mission_id, std::optional<std::string>("qst_fixture"));
  EXPECT_EQ(uses[0].memory_ids, std::vector<std::string>{fact.id});
  EXPECT_EQ(uses[0].source, "prompt-brief");
}

}  // namespace mission_board_driver_test
}  // namespace vessarin::engine
