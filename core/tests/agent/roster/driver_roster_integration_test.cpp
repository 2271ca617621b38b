// The headless driver reaches the roster: `roster list|accept` and a run for
// a roster agent, whose posture the tool gate enforces, as real processes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <sstream>

#include "agent/loop/loop_test_support.hpp"
#include "platform/process.hpp"
#include "support/driver_command.hpp"
#include "support/files.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin::agent::roster::testing {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Runs driver commands against a workspace and a configuration folder and checks what they print,
// what they leave on disk and what they send to a model server. `run_driver` turns the output into
// a `DriverOutput`, with one JSON value for each printed line, so tests address lines by position.
// The fixture gives each test its own two folders; state passes between successive commands of a
// test through the files in them.
struct DriverOutput {
  std::vector<Json> lines;
  std::string err;
  std::optional<int> code;
};

// Parsing runs with exceptions off: a line that is not JSON becomes a discarded value and still
// takes its place in `lines`, so the count and the positions of the other lines hold.
DriverOutput run_driver(const stdfs::path& config, std::vector<std::string> args) {
  const vessarin::testing::DriverCommandOutput run = vessarin::testing::run_driver_command(config, args);
  DriverOutput result;
  result.code = run.code;
  result.err = run.err;
  std::stringstream ss(run.out);
  std::string line;
  while (std::getline(ss, line)) result.lines.push_back(Json::parse(line, nullptr, false));
  return result;
}

class DriverRoster : public ::testing::Test {
 protected:
  void SetUp() override { stdfs::create_directories(ws_); }
  // Must stay declared before the two paths, whose initializers call `dir_.path()`.
  vessarin::testing::TempDir dir_{"vessarin-driver-roster"};
  stdfs::path ws_ = dir_.path() / "ws";
  stdfs::path config_ = dir_.path() / "config";
};

TEST_F(DriverRoster, ListSeedsAndShowsPosturesAcceptMakesImportedOnesCount) {
  // Written straight to disk before the first command, so nobody has accepted it. It would raise
  // the auditor class from read-only to full.
  vessarin::testing::write_text(ws_ / ".vessarin/brain/agent-classes.json",
                                R"({"classes": {"auditor": {"slug": "auditor", "displayName": "", "defaultExpertise": "",
                                "color": "", "sigil": "", "toolPosture": "full"}}})");
  DriverOutput listed = run_driver(config_, {"roster", "list", "--workspace", ws_.string()});
  ASSERT_EQ(listed.code, 0) << listed.err;
  // Six seeded agents, then one `Awaiting` line.
  ASSERT_EQ(listed.lines.size(), 7u);
  EXPECT_EQ(listed.lines[0]["id"], "agt_lead");
  EXPECT_EQ(listed.lines[0]["posture"], "full");
  EXPECT_EQ(listed.lines[3]["id"], "agt_reviewer");
  // The reviewer is an auditor, so an accepted file would show "full" here.
  EXPECT_EQ(listed.lines[3]["posture"], "read-only");
  EXPECT_EQ(listed.lines[3]["avatarUrl"].get<std::string>().rfind("data:image/jpeg;base64,", 0), 0u);
  // Only the class file waits: agents.json was created by this same command through seeding, which
  // accepts it.
  EXPECT_EQ(listed.lines[6], Json({{"type", "Awaiting"}, {"files", {".vessarin/brain/agent-classes.json"}}}));

  DriverOutput accepted = run_driver(config_, {"roster", "accept", "--workspace", ws_.string()});
  ASSERT_EQ(accepted.code, 0) << accepted.err;
  // The acceptance is kept in the configuration folder, outside the workspace whose files it is
  // about.
  EXPECT_TRUE(stdfs::exists(config_ / "vessarin" / "accepted-files.json"));
  listed = run_driver(config_, {"roster", "list", "--workspace", ws_.string()});
  ASSERT_EQ(listed.lines.size(), 7u);
  EXPECT_EQ(listed.lines[3]["posture"], "full");
  // The `Awaiting` line is printed even with nothing to wait for, which keeps the count at seven.
  EXPECT_EQ(listed.lines[6]["files"], Json::array());
}

TEST_F(DriverRoster, ARunForAReadOnlyAgentHasItsShellRefused) {
  vessarin::testing::ScriptServer server;
  auto call = vessarin::testing::sse_response(
      agent::loop::test::cc_tool_call_reply("call_1", "Bash", {{"command", "echo hi > made.txt"}}));
  // Answers one request only, so the request that follows the tool call gets the plain "done" and
  // the run can end.
  call.times = 1;
  server.add(call);
  server.add(vessarin::testing::sse_response(agent::loop::test::cc_reply("done")));
  // Sandbox and command approval are off, which leaves the agent's posture as the reason for the
  // refusal.
  DriverOutput run = run_driver(config_, {"run", "--workspace", ws_.string(), "--provider", "custom", "--base-url",
                                          server.base_url() + "/v1", "--model", "m", "--sandbox", "off",
                                          "--command-approval", "off", "--agent", "Reviewer", "check it"});
  ASSERT_EQ(run.code, 0) << run.err;
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines[0]["type"], "Roster");
  EXPECT_NE(run.lines[0].dump().find("\"id\":\"agt_reviewer\""), std::string::npos)
      << run.lines[0].dump().substr(0, 300);
  EXPECT_FALSE(stdfs::exists(ws_ / "made.txt"));
  const auto requests = server.requests();
  // The first request received the tool call; the second carries the refusal back to the model as
  // the result of that call. A refused tool therefore does not end the run, which still exits with
  // 0.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find("this agent's tool posture (read-only)"), std::string::npos);
  // The run was counted on the seeded roster.
  const std::string roster = vessarin::testing::read_text(ws_ / ".vessarin/brain/agents.json");
  EXPECT_NE(roster.find("\"runs\": 1"), std::string::npos);

  DriverOutput unknown = run_driver(config_, {"run", "--workspace", ws_.string(), "--provider", "custom",
                                              "--base-url", server.base_url() + "/v1", "--model", "m", "--agent",
                                              "Nobody", "x"});
  // An unknown agent fails the command with a message on the error stream.
  EXPECT_EQ(unknown.code, 1);
  EXPECT_NE(unknown.err.find("No agent named `Nobody` on the roster."), std::string::npos);
}

}  // namespace
}  // namespace vessarin::agent::roster::testing
