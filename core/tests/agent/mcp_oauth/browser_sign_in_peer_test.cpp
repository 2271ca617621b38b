// `mcp sign-in` against a real authorization server (oidc-provider behind
// the MCP SDK's bearer guard, support/mcp/signin_sdk.mjs), with headless
// Chromium as the browser (support/mcp/test_browser.mjs as --open-with):
// the browser lands on the "Signed in." page, the access token is in the
// keyring under "mcp:NAME" (secret-tool finds it), the entry's header refers
// to it, the refresh credentials are kept, and the tools are cached. Tokens
// the server stops accepting are renewed with the rotating refresh token,
// twice in a row. The test starts itself again inside a private keyring
// session (support/keyring_session.hpp).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/driver_command.hpp"
#include "support/files.hpp"
#include "support/keyring_session.hpp"
#include "support/mcp_node_fixture.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin::agent::mcp_oauth::browser_peer {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kBrowserChildMarker = "VESSARIN_MCP_BROWSER_SIGN_IN_CHILD";

std::optional<std::string> keyring_entry(const std::string& account) {
  return ::vessarin::testing::keyring_lookup("dev.Vessarin", account);
}

void browser_child_body() {
  const std::vector<std::string> probe = {"secret-tool", "store",   "--label=probe", "service",
                                          "dev.Vessarin.probe", "account", "probe"};
  if (!::vessarin::testing::run_keyring_tool(probe, std::string("p")).success()) {
    std::printf("%s\n", ::vessarin::testing::kKeyringUnavailable);
    PEER_UNAVAILABLE("secret-tool could not keep an entry in this keyring");
  }
  testing::McpNodeFixture fixture("signin_sdk.mjs", {});
  ASSERT_FALSE(fixture.why()) << *fixture.why();
  testing::TempDir dir("vessarin-mcp-browser-sign-in");
  const stdfs::path ws = dir.path() / "ws";
  const stdfs::path config = dir.path() / "config";
  const stdfs::path browser_log = dir.path() / "browser.jsonl";
  stdfs::create_directories(ws / ".vessarin");
  std::ofstream(ws / ".vessarin" / "mcp.json", std::ios::binary)
      << nlohmann::json{{"servers", {{{"name", "guarded"}, {"transport", "http"}, {"url", fixture.url("/mcp")}}}}}
             .dump(2);
  platform::EnvChanges env;
  env.set["VESSARIN_NPM_DIR"] = testing::npm_dir().string();
  env.set["VESSARIN_TEST_BROWSER_LOG"] = browser_log.string();
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "mcp");
    args.insert(args.end(), {"--workspace", ws.string()});
    return testing::run_driver_command(config, args, env);
  };
  ASSERT_EQ(run({"accept", "--yes"}).code, 0);

  const std::string browser = (testing::source_dir() / "core/tests/support/mcp/test_browser.mjs").string();
  const auto signed_in = run({"sign-in", "guarded", "--open-with", browser});
  ASSERT_EQ(signed_in.code, 0) << signed_in.out << signed_in.err << testing::read_text(browser_log);
  const nlohmann::json line = nlohmann::json::parse(signed_in.out);
  EXPECT_EQ(line["device_flow"], false);
  EXPECT_EQ(line["refresh_stored"], true);
  EXPECT_EQ(line["tools"], 1);
  EXPECT_EQ(line["text"], "Signed in: 1 tools.");

  // The browser was shown the success page at the loopback callback.
  ASSERT_TRUE(testing::wait_until([&] { return !testing::read_text(browser_log).empty(); }));
  const nlohmann::json page = nlohmann::json::parse(testing::read_text(browser_log).substr(
      0, testing::read_text(browser_log).find('\n')));
  EXPECT_EQ(page["status"], 200) << page.dump();
  EXPECT_TRUE(page["url"].get<std::string>().starts_with("http://127.0.0.1:")) << page.dump();
  EXPECT_EQ(page["text"], "Signed in.\n\nYou can return to Vessarin.");

  const std::optional<std::string> token = keyring_entry("mcp:guarded");
  ASSERT_TRUE(token);
  EXPECT_FALSE(token->empty());
  EXPECT_EQ(signed_in.out.find(*token), std::string::npos);
  const std::optional<std::string> bundle = keyring_entry("mcp:guarded:oauth");
  ASSERT_TRUE(bundle);
  const nlohmann::json stored = nlohmann::json::parse(*bundle);
  EXPECT_EQ(stored["resource"], fixture.url("/mcp"));
  EXPECT_FALSE(stored["refresh_token"].get<std::string>().empty());
  const nlohmann::json saved = nlohmann::json::parse(std::ifstream(ws / ".vessarin" / "mcp.json"));
  EXPECT_EQ(saved["servers"][0]["headers"]["Authorization"], "Bearer ${secret:guarded}");
  ASSERT_EQ(saved["servers"][0]["tools"].size(), 1u);
  EXPECT_EQ(saved["servers"][0]["tools"][0]["name"], "whoami");

  const auto called = run({"call", "guarded", "whoami"});
  ASSERT_EQ(called.code, 0) << called.out << called.err;
  EXPECT_EQ(nlohmann::json::parse(called.out)["text"], "signed in as user-1");

  // Twice: the server refuses every token seen so far; each call renews it
  // with the refresh token the last renewal handed out.
  std::string last_refresh = stored["refresh_token"];
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto client = platform::HttpClient::create();
    ASSERT_TRUE(client);
    platform::HttpRequest expire;
    expire.url = fixture.url("/expire");
    ASSERT_TRUE((*client)->fetch(expire).outcome.head);
    const auto again = run({"call", "guarded", "whoami"});
    ASSERT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_EQ(nlohmann::json::parse(again.out)["text"], "signed in as user-1");
    const std::string rotated = nlohmann::json::parse(*keyring_entry("mcp:guarded:oauth"))["refresh_token"];
    EXPECT_NE(rotated, last_refresh);
    last_refresh = rotated;
  }
  ASSERT_TRUE(fixture.settle());
  EXPECT_EQ(fixture.events("token").size(), 3u);
  EXPECT_EQ(fixture.events("refused").size(), 2u);
}

TEST(McpBrowserSignInPeer, SignsInThroughChromiumAndRenewsWithTheRotatingRefreshToken) {
  if (std::getenv(kBrowserChildMarker) != nullptr) return browser_child_body();
  REQUIRE_NPM_PACKAGE("oidc-provider/lib/index.js");
  REQUIRE_NPM_PACKAGE("playwright-core/index.mjs");
  REQUIRE_NPM_PACKAGE("@modelcontextprotocol/sdk/dist/esm/server/auth/router.js");
  REQUIRE_PEER("chromium");
  ::vessarin::testing::run_suite_in_private_keyring(kBrowserChildMarker, "McpBrowserSignInPeer.*",
                                                     std::chrono::seconds(240));
}

}  // namespace
}  // namespace vessarin::agent::mcp_oauth::browser_peer
