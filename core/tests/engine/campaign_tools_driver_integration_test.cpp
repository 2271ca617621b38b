// The campaign tools through the headless driver and a scripted model on the
// loopback script server: CampaignStatus without an id reports the newest
// unfinished campaign of the project's campaigns.json, and CampaignPromote
// while the operator ships campaigns refuses before it reads its arguments.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/loop/loop_test_support.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_tools.hpp"
#include "brain/rpg/quest_store.hpp"
#include "support/driver_command.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace vessarin::engine {
namespace campaign_tools_driver_test {

namespace stdfs = std::filesystem;

// The tool results the model was sent in one request, in order.
std::vector<std::string> tool_results_of(const std::string& body) {
  // Parsing is told not to throw: a broken body becomes a discarded value, which is no object, and
  // so yields an empty list that the caller's count check reports. Content that is not a string,
  // such as a list of parts, is kept as its JSON text.
  std::vector<std::string> out;
  const nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
  if (!request.is_object() || !request.contains("messages")) return out;
  for (const auto& message : request["messages"]) {
    if (message.value("role", "") != "tool") continue;
    const auto& content = message["content"];
    out.push_back(content.is_string() ? content.get<std::string>() : content.dump());
  }
  return out;
}

TEST(CampaignToolsDriver, StatusReportsTheNewestUnfinishedCampaignAndPromoteRefusesWhileTheOperatorShips) {
  testing::TempDir dir{"vessarin-driver-campaign-tools"};
  const stdfs::path ws = dir.path() / "ws";
  stdfs::create_directories(ws);
  const SystemClock clock;
  // A sink that drops its notices, for the two stores that require one.
  const NoticeSink quiet([](const std::string&) {});
  // Two campaigns with opposite states: "Docs pass" is finished and must be passed over, so a
  // report about "Login rework" shows that the choice goes by state and not by place in the file.
  const brain::campaign::Campaign running{
      .id = "qst_old", .title = "Login rework", .status = brain::campaign::CampaignState::Running};
  const brain::campaign::Campaign done{
      .id = "qst_new", .title = "Docs pass", .status = brain::campaign::CampaignState::Done};
  ASSERT_TRUE(brain::campaign::save_campaigns(ws, {running, done}, clock, quiet));
  brain::rpg::QuestStore store(brain::rpg::real_quest_files(clock), clock, quiet);
  brain::rpg::Quest mission;
  mission.id = "qst_m1";
  mission.name = "Split the form";
  // Links the mission to the running campaign. With its status left at the default it counts as
  // open, which gives the "0/1 done" and the next step expected below.
  mission.campaign_id = "qst_old";
  mission.created_at = timefmt::rfc3339_ms(clock.now_ms());
  ASSERT_TRUE(store.upsert(ws, mission));

  testing::ScriptServer server;
  auto status = testing::sse_response(agent::loop::test::cc_tool_call_reply("call_1", "CampaignStatus", {}));
  status.times = 1;
  server.add(status);
  // Called without a campaign id. If the arguments were read first the answer would be about the
  // missing id, so finding the refusal text proves the order of the checks.
  auto promote = testing::sse_response(agent::loop::test::cc_tool_call_reply("call_2", "CampaignPromote", {}));
  promote.times = 1;
  server.add(promote);
  server.add(testing::sse_response(agent::loop::test::cc_reply("looked")));

  platform::EnvChanges env;
  env.set["VESSARIN_GLOBAL_BRAIN"] = (dir.path() / "global").string();
  // The helper takes the config folder by itself and other variables through env. The value "off"
  // leaves shipping to the operator, on which the refusal depends.
  const testing::DriverCommandOutput ran = testing::run_driver_command(
      dir.path() / "config",
      {"run", "--workspace", ws.string(), "--session", "ses-campaign", "--provider", "custom", "--base-url",
       server.base_url() + "/v1", "--model", "m", "--sandbox", "off", "--command-approval", "off",
       "--agent-handles-campaigns", "off", "how is the campaign going"},
      env);
  ASSERT_EQ(ran.code, 0) << ran.err;

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The last request repeats the whole conversation, so it holds both results: the status first,
  // the promotion second.
  const std::vector<std::string> results = tool_results_of(requests[2].body);
  ASSERT_EQ(results.size(), 2u) << requests[2].body.substr(0, 3000);
  EXPECT_EQ(results[0], "Campaign \"Login rework\": 0/1 done \u2014 next: run \"Split the form\".");
  EXPECT_NE(results[1].find(brain::missions::kCampaignShipRefusal), std::string::npos) << results[1];
  // The refused promotion must leave the campaign as it was, still Running on disk.
  EXPECT_EQ(brain::campaign::find_campaign(ws, "qst_old", clock)->status, brain::campaign::CampaignState::Running);
}

}  // namespace campaign_tools_driver_test
}  // namespace vessarin::engine
