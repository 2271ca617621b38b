// The driver against an independent OpenAI-compatible mock server from npm,
// started on a free loopback port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "driver_process.hpp"
#include "loop_test_support.hpp"
#include "support/peers.hpp"
#include "support/wait.hpp"

namespace vessarin::agent::loop::test {
namespace {

using namespace std::chrono_literals;

// The mock server on a free loopback port, once it has said it listens. A
// port found free can be taken by a neighbouring test's server before this
// one binds it: that start fails (and another port is tried) instead of this
// test talking to the neighbour's server.
std::unique_ptr<platform::ChildProcess> start_mock_server(const std::filesystem::path& main_js,
                                                          const std::filesystem::path& cwd, int& port,
                                                          std::string& log) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    port = free_loopback_port();
    platform::ChildProcess::Options options;
    options.argv = {"node", main_js.string()};
    options.cwd = cwd;
    options.env.set["HOST"] = "127.0.0.1";
    options.env.set["PORT"] = std::to_string(port);
    options.pipe_stdin = false;
    options.merge_stderr = true;
    auto server = platform::ChildProcess::spawn(std::move(options));
    if (!server) {
      log += server.error().message + "\n";
      return nullptr;
    }
    std::string out;
    // The listen callback prints this line only once the port is bound.
    const std::string listening = "server running on 127.0.0.1:" + std::to_string(port);
    ::vessarin::testing::wait_until([&] {
      out += (*server)->read_stdout();
      return out.find(listening) != std::string::npos || !(*server)->running();
    });
    out += (*server)->read_stdout();
    log += out;
    if (out.find(listening) != std::string::npos) return std::move(*server);
    (*server)->kill_tree();
  }
  return nullptr;
}

TEST(MockLlmPeer, DriverRunReachesEndTurn) {
  REQUIRE_PEER("node");
  const auto main_js = vessarin::testing::npm_dir() / "@dwmkerr" / "mock-llm" / "dist" / "main.js";
  ASSERT_TRUE(std::filesystem::exists(main_js)) << main_js << " is missing: run scripts/deps";
  TempWorkspace server_dir;  // the server reads mock-llm.yaml from its working folder: none there

  int port = 0;
  std::string server_log;
  const auto server = start_mock_server(main_js, server_dir.path(), port, server_log);
  ASSERT_TRUE(server) << server_log;

  TempWorkspace workspace;
  DriverRun run({"--workspace", workspace.path().string(), "--provider", "custom", "--base-url",
                 "http://127.0.0.1:" + std::to_string(port) + "/v1", "--model", "gpt-4"},
                "hello from the peer test");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait(60s)) << run.stderr_text();
  EXPECT_EQ(run.exit_code(), 0);
  auto events = run.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["type"], "End");
  EXPECT_EQ(events.back()["data"]["stop_reason"], "EndTurn") << workspace.log_text();
  // The mock echoes the last user message back as the streamed reply.
  std::string text;
  for (const auto& e : events) {
    if (e["type"] == "Text") text += e["data"].get<std::string>();
  }
  EXPECT_EQ(text, "hello from the peer test");
  server->kill_tree();
}

}  // namespace
}  // namespace vessarin::agent::loop::test
