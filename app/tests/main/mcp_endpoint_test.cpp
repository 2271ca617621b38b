// The test environment's MCP ports: more test windows run side by side than
// the built-in server's range of 20 has room for, so each window's
// environment names a port of its own and every one of them has a server.
#include "main/mcp_endpoint.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/temp_home.hpp"
#include "support/window_test_support.hpp"

namespace vessarin::app::testing {
namespace {

TEST(McpEndpointPorts, TwentyOneTestWindowsAtOnceAllHaveAServer) {
  ScopedTempHome home("mcp-ports");
  auto created = engine::Engine::create(engine::EngineOptions{});
  ASSERT_TRUE(created) << created.error().message;
  std::vector<std::unique_ptr<TempDir>> homes;
  std::vector<std::shared_ptr<McpEndpoint>> endpoints;
  std::set<std::string> urls;
  for (int i = 0; i < 21; ++i) {
    homes.push_back(std::make_unique<TempDir>("mcp-ports-window"));
    const platform::EnvChanges env = isolated_env(homes.back()->path());
    ASSERT_TRUE(env.set.contains("VESSARIN_MCP_PORTS"));
    const std::string port = env.set.at("VESSARIN_MCP_PORTS");
    ScopedEnv scoped;
    scoped.set("VESSARIN_MCP_PORTS", port);
    endpoints.push_back(start_mcp_endpoint(**created, homes.back()->path() / ".config" / "vessarin"));
    ASSERT_TRUE(endpoints.back()->url) << "window " << i << " on port " << port;
    EXPECT_EQ(*endpoints.back()->url, "http://127.0.0.1:" + port + "/mcp");
    urls.insert(*endpoints.back()->url);
  }
  EXPECT_EQ(urls.size(), 21u);
  for (auto& e : endpoints) e->stop();
}

}  // namespace
}  // namespace vessarin::app::testing
