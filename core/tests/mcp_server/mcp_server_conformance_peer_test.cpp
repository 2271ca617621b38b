// The MCP conformance runner from npm against `vessarin-agent mcp serve`,
// through a proxy that adds the bearer token (the runner sends no headers of
// its own; Host and Origin pass unchanged). The scenarios the server fails on
// purpose are the committed baseline (conformance_server_baseline.yml): a new
// failure, or a listed scenario that passes, fails the test.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/process.hpp"
#include "support/mcp_node_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "util/json.hpp"

namespace vessarin::mcp_server {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Runs the server as a child process, learns its port from the first line it prints, and points
// the runner at a proxy in front of that port. Both output streams of the child go through
// callbacks into one shared buffer that the test polls, so adding and reading take the same lock
// and reading returns a copy. The order is fixed: the token and the announced port are needed to
// start the proxy, and the proxy's URL is needed to start the runner.
struct Output {
  std::mutex mu;
  std::string text;
  void add(std::string_view bytes) {
    std::lock_guard lock(mu);
    text.append(bytes);
  }
  std::string get() {
    std::lock_guard lock(mu);
    return text;
  }
};

std::unique_ptr<platform::ChildProcess> spawn(std::vector<std::string> argv, const platform::EnvChanges& env,
                                              const std::shared_ptr<Output>& out) {
  platform::ChildProcess::Options options;
  options.argv = std::move(argv);
  options.env = env;
  options.pipe_stdin = false;
  // The callback holds its own reference to the buffer, so the buffer lives as long as the
  // callback does.
  options.on_stdout = [out](std::string_view bytes) { out->add(bytes); };
  options.on_stderr = options.on_stdout;
  auto child = platform::ChildProcess::spawn(std::move(options));
  return child ? std::move(child).value() : nullptr;
}

TEST(McpServerConformancePeer, TheServerScenariosHoldToTheBaseline) {
  REQUIRE_NPM_PACKAGE("@modelcontextprotocol/conformance/dist/index.js");
  testing::TempDir config("mcp-conformance-config");
  testing::TempDir ws("mcp-conformance-ws");
  platform::EnvChanges env;
  // The token command and the server both get this environment, so they use the same temporary
  // folders and can agree on one token.
  env.set["XDG_CONFIG_HOME"] = config.path().string();
  env.set["XDG_DATA_HOME"] = (config.path() / "data").string();
  env.set["NO_COLOR"] = "1";
  env.remove.push_back("VESSARIN_GLOBAL_BRAIN");
  const std::string agent = (testing::bin_dir() / "vessarin-agent").string();
  {
    // The runner's last release for Node 20 needs Node 20.
    platform::ProcessSpec node;
    node.argv = {"node", "--version"};
    node.timeout = 60s;
    auto ran = platform::run_process(node);
    // Skips the leading v and reads the digits up to the first dot, so v20.11.0 gives 20. A failed
    // run or an output of at most one character gives 0, which is below the limit.
    const int major = ran && ran->stdout_text.size() > 1 ? std::atoi(ran->stdout_text.c_str() + 1) : 0;
    if (major < 20) PEER_UNAVAILABLE("the MCP conformance runner needs Node 20 or later");
  }
  platform::ProcessSpec token_spec;
  token_spec.argv = {agent, "mcp", "token"};
  token_spec.env = env;
  token_spec.timeout = 60s;
  auto token = platform::run_process(token_spec);
  ASSERT_TRUE(token && token->success());
  std::string bearer = token->stdout_text;
  if (!bearer.empty() && bearer.back() == '\n') bearer.pop_back();

  auto served_out = std::make_shared<Output>();
  auto served = spawn({agent, "mcp", "serve", "--workspace", ws.path().string(), "--ports", "0"}, env, served_out);
  ASSERT_TRUE(served);
  // Waiting for the first newline keeps a half-written line from being parsed.
  ASSERT_TRUE(testing::wait_until([&] { return served_out->get().find('\n') != std::string::npos; }));
  // Parsing without exceptions turns bad input into a discarded value, which the is_object check
  // then rejects.
  const Json line = Json::parse(served_out->get().substr(0, served_out->get().find('\n')), nullptr, false);
  ASSERT_TRUE(line.is_object() && line.value("ok", false)) << served_out->get();
  const std::string url = line.value("url", "");
  // The prefix is 17 characters long, so the second argument is the length of the port. With a
  // four-digit port the last slash is at index 21, and 21 - 17 = 4 characters are taken.
  const std::string port = url.substr(std::string("http://127.0.0.1:").size(), url.rfind('/') - 17);

  testing::McpNodeFixture proxy("bearer_proxy.mjs", {port, bearer});
  ASSERT_FALSE(proxy.why()) << *proxy.why();
  platform::ProcessSpec runner;
  runner.argv = {"node", (testing::npm_dir() / "@modelcontextprotocol/conformance/dist/index.js").string(), "server",
                 "--url", "http://localhost:" + proxy.url().substr(std::string("http://127.0.0.1:").size()),
                 "--expected-failures",
                 (testing::source_dir() / "core/tests/mcp_server/conformance_server_baseline.yml").string()};
  runner.env = env;
  runner.timeout = 300s;
  auto ran = platform::run_process(runner);
  ASSERT_TRUE(ran) << ran.error().message;
  const std::string output = ran->stdout_text + ran->stderr_text;
  EXPECT_TRUE(ran->success()) << output;
  EXPECT_NE(output.find("Baseline check passed"), std::string::npos) << output;
  for (const char* passing : {"server-initialize: 1 passed, 0 failed", "tools-list: 1 passed, 0 failed",
                              "dns-rebinding-protection: 2 passed, 0 failed"}) {
    EXPECT_NE(output.find(passing), std::string::npos) << passing << "\n" << output;
  }
  ::kill(served->pid(), SIGTERM);
  // SIGTERM only requests an exit, so the server gets up to 30 seconds to finish.
  EXPECT_TRUE(served->wait(30s));
}

}  // namespace
}  // namespace vessarin::mcp_server
