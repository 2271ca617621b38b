// The driver's event lines, byte for byte: a run that reads a file and then
// answers prints exactly the lines of golden/driver_read_then_reply.jsonl
// (the workspace folder written as {workspace}, the system prompt of the
// History line as {system}, and the token counts of ContextBreakdown lines as
// {n}, since they follow the size of the tool catalogue). Rewrite the file after an intended change with
//   VESSARIN_UPDATE_GOLDEN=1 <build>/bin/core_agent_integration_tests --gtest_filter='DriverLines.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "driver_process.hpp"
#include "loop_test_support.hpp"

namespace vessarin::agent::loop::test {
namespace {

using namespace std::chrono_literals;

std::filesystem::path golden_file() {
  return vessarin::testing::source_dir() / "core/tests/agent/loop/golden/driver_read_then_reply.jsonl";
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The line with run-specific texts replaced by their placeholders.
std::string normalised(std::string line, const std::string& workspace) {
  Json event = Json::parse(line, nullptr, false);
  if (event.is_object() && event.value("type", "") == "History" && event["data"].is_array()) {
    for (Json& message : event["data"]) {
      if (message.contains("System")) {
        const std::string system = message["System"].get<std::string>();
        replace_all(line, Json(system).dump(), "\"{system}\"");
      }
    }
  }
  if (event.is_object() && event.value("type", "") == "ContextBreakdown") {
    static const std::regex kTokens(R"re("(tokens|total_tokens)":[0-9]+)re");
    line = std::regex_replace(line, kTokens, "\"$1\":{n}");
  }
  replace_all(line, workspace, "{workspace}");
  return line;
}

TEST(DriverLines, ReadThenReplyPrintsTheGoldenLines) {
  RunSetup s;
  {
    std::ofstream(s.workspace.path() / "a.txt") << "alpha\nbeta\n";
  }
  const Json call = {{"choices", Json::array({{{"index", 0},
                                               {"delta",
                                                {{"tool_calls", Json::array({{{"index", 0},
                                                                              {"id", "call_1"},
                                                                              {"function",
                                                                               {{"name", "Read"},
                                                                                {"arguments", "{\"path\":\"a.txt\"}"}}}}})}}}}})}};
  auto first = testing::sse_response(cc_line(call) + cc_finish("tool_calls") + cc_done());
  first.times = 1;
  s.server.add(first);
  s.server.add(testing::sse_response(cc_reply("The file has two lines.")));
  DriverRun run({"--workspace", s.workspace.path().string(), "--provider", "custom", "--base-url",
                 s.server.base_url() + "/v1", "--model", "test-model"},
                "read a.txt");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait(60s)) << run.stderr_text();
  EXPECT_EQ(run.exit_code(), 0);

  std::string actual;
  for (const std::string& line : run.lines()) actual += normalised(line, s.workspace.path().string()) + "\n";
  const char* update = std::getenv("VESSARIN_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    std::filesystem::create_directories(golden_file().parent_path());
    std::ofstream(golden_file(), std::ios::binary) << actual;
    GTEST_SKIP() << "rewrote " << golden_file();
  }
  std::ifstream in(golden_file(), std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << run.stderr_text();
}

}  // namespace
}  // namespace vessarin::agent::loop::test
