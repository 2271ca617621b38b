// The headless driver's `mcp sign-in` against a loopback server announcing a
// device-code sign-in: the page goes to the opener program, the approved
// token is kept as the server's MCP secret and the entry's header refers to
// it; a server announcing none is told so with the sign-in it advertises.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <signal.h>

#include "platform/process.hpp"
#include "support/driver_command.hpp"
#include "support/files.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::agent::mcp_oauth {
namespace {

namespace stdfs = std::filesystem;
using testing::json_response;
using testing::ScriptedResponse;

struct SignInRig {
  testing::TempDir dir{"vessarin-mcp-sign-in"};
  stdfs::path ws = dir.path() / "ws";
  stdfs::path config = dir.path() / "config";
  testing::ScriptServer server;

  SignInRig() {
    stdfs::create_directories(ws / ".vessarin");
    std::ofstream(ws / ".vessarin" / "mcp.json", std::ios::binary)
        << nlohmann::json{{"servers", {{{"name", "remote"}, {"transport", "http"}, {"url", server.base_url() + "/mcp"}}}}}
               .dump(2);
  }
  void serve(const std::string& path, int status, const std::string& body) {
    ScriptedResponse response = json_response(status, body);
    response.path = path;
    server.add(response);
  }
  testing::DriverCommandOutput mcp(std::vector<std::string> args) {
    args.insert(args.begin(), "mcp");
    args.insert(args.end(), {"--workspace", ws.string()});
    // No session bus: the token goes to the driver's own per-user folder,
    // never to a keyring of the machine running the tests.
    platform::EnvChanges env;
    env.remove = {"DBUS_SESSION_BUS_ADDRESS"};
    return testing::run_driver_command(config, args, env);
  }
};

TEST(McpSignInDriver, KeepsTheApprovedTokenAsTheServersSecret) {
  SignInRig rig;
  const std::string device = rig.server.base_url() + "/device";
  rig.serve("/.well-known/oauth-protected-resource", 200,
            R"({"higgsfield_auth_hints":{"options":[{"flow":"device_code","authorization_server":")" + device +
                R"("}]}})");
  rig.serve("/device/authorize", 200,
            R"({"device_code":"dc-1","verification_uri":")" + rig.server.base_url() + R"(/approve","interval":1})");
  rig.serve("/device/token", 200, R"({"access_token":"tok-5d2e"})");
  ASSERT_EQ(rig.mcp({"accept", "--yes"}).code, 0);

  const auto signed_in = rig.mcp({"sign-in", "remote", "--open-with", "true"});
  ASSERT_EQ(signed_in.code, 0) << signed_in.out << signed_in.err;
  EXPECT_EQ(signed_in.out.find("tok-5d2e"), std::string::npos);
  const nlohmann::json line = nlohmann::json::parse(signed_in.out);
  EXPECT_EQ(line["device_flow"], true);
  EXPECT_EQ(line["token_endpoint"], device + "/token");

  const auto listed = rig.mcp({"list"});
  ASSERT_EQ(listed.code, 0) << listed.out << listed.err;
  EXPECT_NE(listed.out.find("\"remote\""), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("tok-5d2e"), std::string::npos);
  const nlohmann::json saved = nlohmann::json::parse(std::ifstream(rig.ws / ".vessarin" / "mcp.json"));
  EXPECT_EQ(saved["servers"][0]["headers"]["Authorization"], "Bearer ${secret:remote}");
  EXPECT_EQ(nlohmann::json::parse(listed.out)["accepted"], true);
}

// Without a device-code server the browser sign-in runs; a server that
// offers no client registration cannot be connected to automatically, and no
// browser opens.
TEST(McpSignInDriver, WithoutADeviceSignInTheBrowserSignInNeedsARegistration) {
  SignInRig rig;
  rig.serve("/.well-known/oauth-authorization-server", 200,
            R"({"authorization_endpoint":")" + rig.server.base_url() + R"(/a","token_endpoint":")" +
                rig.server.base_url() + R"(/t"})");
  ASSERT_EQ(rig.mcp({"accept", "--yes"}).code, 0);
  const auto refused = rig.mcp({"sign-in", "remote", "--open-with", "true"});
  EXPECT_EQ(refused.code, 1) << refused.out << refused.err;
  const nlohmann::json line = nlohmann::json::parse(refused.out);
  EXPECT_EQ(line["error"],
            "This MCP server does not advertise a registration endpoint, so Vessarin cannot Connect automatically. "
            "Add a token under Secrets and set Authorization: Bearer ${secret:NAME}.");
  const nlohmann::json saved = nlohmann::json::parse(std::ifstream(rig.ws / ".vessarin" / "mcp.json"));
  EXPECT_FALSE(saved["servers"][0].contains("headers"));
}

// Ctrl+C while the sign-in waits for the browser ends it with its text and
// stores nothing.
TEST(McpSignInDriver, CtrlCCancelsAWaitingBrowserSignIn) {
  SignInRig rig;
  const std::string base = rig.server.base_url();
  rig.serve("/.well-known/oauth-authorization-server", 200,
            R"({"authorization_endpoint":")" + base + R"(/a","token_endpoint":")" + base +
                R"(/t","registration_endpoint":")" + base + R"(/register"})");
  rig.serve("/register", 201, R"({"client_id":"cid-9"})");
  ASSERT_EQ(rig.mcp({"accept", "--yes"}).code, 0);
  const std::string before = testing::read_text(rig.ws / ".vessarin" / "mcp.json");

  auto out = std::make_shared<std::pair<std::mutex, std::string>>();
  platform::ChildProcess::Options options;
  options.argv = {(testing::bin_dir() / "vessarin-agent").string(), "mcp", "sign-in", "remote", "--open-with", "true",
                  "--workspace", rig.ws.string()};
  options.env.set["XDG_CONFIG_HOME"] = rig.config.string();
  options.env.set["XDG_DATA_HOME"] = (rig.config / "data").string();
  options.env.remove = {"DBUS_SESSION_BUS_ADDRESS"};
  options.pipe_stdin = false;
  options.on_stdout = [out](std::string_view bytes) {
    std::lock_guard lock(out->first);
    out->second.append(bytes);
  };
  auto child = platform::ChildProcess::spawn(std::move(options));
  ASSERT_TRUE(child) << child.error().message;
  // Registered: the browser is open and the wait has begun (or is about to).
  ASSERT_TRUE(testing::wait_until([&] {
    for (const auto& r : rig.server.requests()) {
      if (r.path() == "/register") return true;
    }
    return false;
  }));
  ::kill((*child)->pid(), SIGINT);
  ASSERT_TRUE((*child)->wait(std::chrono::seconds(30)));
  EXPECT_EQ((*child)->exit_code(), 1);
  std::string line;
  {
    std::lock_guard lock(out->first);
    line = out->second;
  }
  EXPECT_EQ(nlohmann::json::parse(line)["error"], "Sign-in cancelled.") << line;
  EXPECT_EQ(testing::read_text(rig.ws / ".vessarin" / "mcp.json"), before);
}

// A server name the secret store's rule refuses is refused before any request.
TEST(McpSignInDriver, ANameTheRuleRefusesIsRefused) {
  SignInRig rig;
  const auto refused = rig.mcp({"sign-in", "bad name", "--open-with", "true"});
  EXPECT_EQ(refused.code, 1) << refused.out << refused.err;
  EXPECT_EQ(nlohmann::json::parse(refused.out)["error"], "MCP server name must be letters, digits, _ or -");
  EXPECT_EQ(rig.server.request_count(), 0u);
}

}  // namespace
}  // namespace vessarin::agent::mcp_oauth
