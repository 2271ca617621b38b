// The driver against an independent OpenAI-compatible mock server from npm,
// started on a free loopback port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "driver_process.hpp"
#include "loop_test_support.hpp"
#include "support/peers.hpp"
#include "support/wait.hpp"

namespace vessarin::agent::loop::test {
namespace {

using namespace std::chrono_literals;

bool port_answers(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

TEST(MockLlmPeer, DriverRunReachesEndTurn) {
  REQUIRE_PEER("node");
  const auto main_js = vessarin::testing::npm_dir() / "@dwmkerr" / "mock-llm" / "dist" / "main.js";
  ASSERT_TRUE(std::filesystem::exists(main_js)) << main_js << " is missing: run scripts/deps";
  TempWorkspace server_dir;  // the server reads mock-llm.yaml from its working folder: none there

  const int port = free_loopback_port();
  platform::ChildProcess::Options options;
  options.argv = {"node", main_js.string()};
  options.cwd = server_dir.path();
  options.env.set["HOST"] = "127.0.0.1";
  options.env.set["PORT"] = std::to_string(port);
  options.pipe_stdin = false;
  auto server = platform::ChildProcess::spawn(std::move(options));
  ASSERT_TRUE(server) << server.error().message;
  ASSERT_TRUE(::vessarin::testing::wait_until([&] { return port_answers(port); })) << (*server)->read_stderr();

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
  (*server)->kill_tree();
}

}  // namespace
}  // namespace vessarin::agent::loop::test
