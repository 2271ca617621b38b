// The MCP conformance runner from npm against this client: for each client
// scenario it starts its own server, runs support/mcp/conformance_client.sh
// (the headless driver's `mcp probe` and `mcp call` on a workspace whose one
// server is the scenario's; for an auth scenario `mcp sign-in` first, with
// headless Chromium as the browser, support/mcp/test_browser.mjs) and checks
// what the server saw. The checks this
// client fails on purpose are the committed baseline
// (conformance_baseline.yml): a new failure, or a listed scenario that
// passes, fails the test. The runner's servers listen on every interface,
// so it runs in a network namespace of its own (bwrap --unshare-net).
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "platform/process.hpp"
#include "support/mcp_node_fixture.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin::agent::mcp_client {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

struct Ran {
  std::optional<int> code;
  std::string output;
};

// Runs `argv` in `cwd` to its end; its output and error output together.
Ran run_to_end(std::vector<std::string> argv, const stdfs::path& cwd, const platform::EnvChanges& env = {}) {
  auto collected = std::make_shared<std::pair<std::mutex, std::string>>();
  platform::ChildProcess::Options options;
  options.argv = std::move(argv);
  options.cwd = cwd;
  options.env = env;
  options.pipe_stdin = false;
  options.on_stdout = [collected](std::string_view bytes) {
    std::lock_guard lock(collected->first);
    collected->second.append(bytes);
  };
  options.on_stderr = options.on_stdout;
  Ran ran;
  auto child = platform::ChildProcess::spawn(std::move(options));
  if (!child) {
    ran.output = child.error().message;
    return ran;
  }
  if ((*child)->wait(300s)) ran.code = (*child)->exit_code();
  std::lock_guard lock(collected->first);
  ran.output = collected->second;
  return ran;
}

// Node's major version, or 0 when it cannot be told.
int node_major(const stdfs::path& cwd) {
  const Ran ran = run_to_end({"node", "--version"}, cwd);
  if (ran.code != 0 || ran.output.size() < 2 || ran.output[0] != 'v') return 0;
  return std::atoi(ran.output.c_str() + 1);
}

class McpConformancePeer : public ::testing::TestWithParam<std::string> {};

TEST_P(McpConformancePeer, TheClientScenarioHoldsToTheBaseline) {
  REQUIRE_NPM_PACKAGE("@modelcontextprotocol/conformance/dist/index.js");
  REQUIRE_PEER("bwrap");
  const bool auth = GetParam().starts_with("auth/");
  if (auth) {
    REQUIRE_NPM_PACKAGE("playwright-core/index.mjs");
    REQUIRE_PEER("chromium");
  }
  testing::TempDir dir("vessarin-mcp-conformance");
  // The runner's last release for Node 20 needs Node 20.
  if (const int major = node_major(dir.path()); major < 20) {
    PEER_UNAVAILABLE("the MCP conformance runner needs Node 20 or later; node reports major " + std::to_string(major));
  }
  const std::vector<std::string> isolated = {"bwrap", "--dev-bind", "/", "/", "--unshare-net", "--die-with-parent"};
  std::vector<std::string> probe = isolated;
  probe.emplace_back("true");
  if (const Ran ran = run_to_end(probe, dir.path()); ran.code != 0) {
    PEER_UNAVAILABLE("bwrap cannot make a network namespace here: " + ran.output);
  }

  const stdfs::path source = testing::source_dir();
  std::vector<std::string> argv = isolated;
  argv.insert(argv.end(),
              {"node", (testing::npm_dir() / "@modelcontextprotocol/conformance/dist/index.js").string(), "client",
               "--command", (source / "core/tests/support/mcp/conformance_client.sh").string(), "--scenario",
               GetParam(), "--expected-failures",
               (source / "core/tests/agent/mcp_client/conformance_baseline.yml").string()});
  platform::EnvChanges env;
  env.set["VESSARIN_AGENT"] = (testing::bin_dir() / "vessarin-agent").string();
  env.set["NO_COLOR"] = "1";
  env.set["VESSARIN_TEST_BROWSER"] = (source / "core/tests/support/mcp/test_browser.mjs").string();
  env.set["VESSARIN_NPM_DIR"] = testing::npm_dir().string();
  const Ran ran = run_to_end(argv, dir.path(), env);
  EXPECT_EQ(ran.code, 0) << ran.output;
  EXPECT_NE(ran.output.find("Baseline check passed"), std::string::npos) << ran.output;
}

// Every client scenario of the runner but those of later transports; the ones
// failed on purpose are in the baseline.
INSTANTIATE_TEST_SUITE_P(Scenarios, McpConformancePeer,
                         ::testing::Values("initialize", "tools_call", "auth/metadata-default", "auth/metadata-var1",
                                           "auth/metadata-var2", "auth/metadata-var3", "auth/basic-cimd",
                                           "auth/scope-from-www-authenticate", "auth/scope-from-scopes-supported",
                                           "auth/scope-omitted-when-undefined", "auth/scope-step-up",
                                           "auth/scope-retry-limit", "auth/token-endpoint-auth-basic",
                                           "auth/token-endpoint-auth-post", "auth/token-endpoint-auth-none",
                                           "auth/resource-mismatch", "auth/pre-registration",
                                           "auth/2025-03-26-oauth-metadata-backcompat",
                                           "auth/2025-03-26-oauth-endpoint-fallback", "auth/client-credentials-jwt",
                                           "auth/client-credentials-basic"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (const char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace vessarin::agent::mcp_client
