// MCP secrets in a real GNOME Keyring on a private session bus (the test
// starts itself again inside it, support/keyring_session.hpp): secret-tool
// finds a stored secret under "mcp:NAME", the index reads ["TOKEN"], and a
// legacy mcp-secrets.json moves into the keyring and goes; the driver's
// `mcp secret set|delete` refuse a name the window's dialog would refuse
// (storing nothing) and leave the keyring as they found it after a set, a
// list and a delete.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent/mcp_client/mcp_secrets.hpp"
#include "credentials/secret_store.hpp"
#include "support/driver_command.hpp"
#include "support/files.hpp"
#include "support/keyring_session.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace vessarin::agent::mcp_client {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kChildMarker = "VESSARIN_MCP_KEYRING_CHILD";

std::optional<std::string> lookup(const std::string& account) {
  return ::vessarin::testing::keyring_lookup("dev.Vessarin", account);
}

void child_body() {
  const std::vector<std::string> probe = {"secret-tool", "store",   "--label=probe", "service",
                                          "dev.Vessarin.probe", "account", "probe"};
  if (!::vessarin::testing::run_keyring_tool(probe, std::string("p")).success()) {
    std::printf("%s\n", ::vessarin::testing::kKeyringUnavailable);
    PEER_UNAVAILABLE("secret-tool could not keep an entry in this keyring");
  }
  testing::TempDir dir("vessarin-mcp-keyring");
  const stdfs::path config = dir.path() / "config";
  credentials::SecretStoreOptions options = credentials::user_secret_store_options(NoticeSink::standard_error());
  options.config_dir = config;
  credentials::SecretStore own(std::move(options));
  McpSecrets secrets(own, config, NoticeSink::standard_error());

  ASSERT_TRUE(secrets.set("TOKEN", "tok-7a91"));
  EXPECT_EQ(lookup("mcp:TOKEN"), "tok-7a91");
  EXPECT_EQ(lookup("mcp:__index"), R"(["TOKEN"])");
  EXPECT_EQ(secrets.load_index(), (std::vector<std::string>{"TOKEN"}));
  EXPECT_FALSE(stdfs::exists(config / "account-secrets.enc"));  // the keyring took it

  // The legacy file moves into the keyring and is deleted.
  testing::write_text(config / "mcp-secrets.json", R"({"LEGACY":"old-3c5e"," TOKEN ":"tok-2"})");
  EXPECT_EQ(secrets.get("LEGACY"), "old-3c5e");
  EXPECT_FALSE(stdfs::exists(config / "mcp-secrets.json"));
  EXPECT_EQ(lookup("mcp:LEGACY"), "old-3c5e");
  EXPECT_EQ(lookup("mcp:TOKEN"), "tok-2");
  EXPECT_EQ(lookup("mcp:__index"), R"(["TOKEN","LEGACY"])");

  ASSERT_TRUE(secrets.remove("LEGACY"));
  EXPECT_FALSE(lookup("mcp:LEGACY"));
  EXPECT_EQ(lookup("mcp:__index"), R"(["TOKEN"])");
}

TEST(McpSecretsKeyring, SecretsAndTheirIndexLiveInTheKeyring) {
  if (std::getenv(kChildMarker) != nullptr) return child_body();
  ::vessarin::testing::run_suite_in_private_keyring(kChildMarker, "McpSecretsKeyring.*", std::chrono::seconds(120));
}

constexpr const char* kDriverChildMarker = "VESSARIN_MCP_DRIVER_KEYRING_CHILD";

// The accounts of every entry kept under the program's service name.
std::vector<std::string> keyring_accounts() {
  const auto r =
      ::vessarin::testing::run_keyring_tool({"secret-tool", "search", "--all", "--unlock", "service", "dev.Vessarin"});
  std::vector<std::string> accounts;
  const std::string marker = "attribute.account = ";
  std::size_t at = 0;
  // secret-tool prints the attributes on standard error in some versions.
  const std::string text = r.stdout_text + "\n" + r.stderr_text;
  while ((at = text.find(marker, at)) != std::string::npos) {
    at += marker.size();
    accounts.push_back(text.substr(at, text.find('\n', at) - at));
  }
  return accounts;
}

void driver_child_body() {
  const std::vector<std::string> probe = {"secret-tool", "store",   "--label=probe", "service",
                                          "dev.Vessarin.probe", "account", "probe"};
  if (!::vessarin::testing::run_keyring_tool(probe, std::string("p")).success()) {
    std::printf("%s\n", ::vessarin::testing::kKeyringUnavailable);
    PEER_UNAVAILABLE("secret-tool could not keep an entry in this keyring");
  }
  testing::TempDir dir("vessarin-mcp-driver-keyring");
  const stdfs::path config = dir.path() / "config";
  const stdfs::path ws = dir.path() / "ws";
  stdfs::create_directories(ws);
  platform::EnvChanges value;
  value.set["VESSARIN_MCP_TEST_SECRET"] = "deploy-5b07";
  const auto run = [&](const std::vector<std::string>& args) {
    return ::vessarin::testing::run_driver_command(config, args, value);
  };

  // Names the dialog refuses are refused with its message, before anything
  // is stored; a delete of one is refused the same way.
  const struct {
    std::string name;
    std::string message;
  } refused[] = {
      {"\xff\xfe", "name must be letters, digits, _ or -"},
      {"A\nB", "name must be letters, digits, _ or -"},
      {"\n", "name is empty"},
      {std::string(10 * 1024, 'N'), "name is too long"},
  };
  for (const auto& c : refused) {
    for (const char* op : {"set", "delete"}) {
      std::vector<std::string> args = {"mcp", "secret", op, c.name};
      if (std::string_view(op) == "set") args.insert(args.end(), {"--value-env", "VESSARIN_MCP_TEST_SECRET"});
      const ::vessarin::testing::DriverCommandOutput out = run(args);
      EXPECT_EQ(out.code, std::optional<int>(1)) << op << " " << c.message << out.err;
      const auto line = json::parse(out.out.substr(0, out.out.find('\n')));
      ASSERT_TRUE(line) << out.out;
      EXPECT_EQ((*line)["ok"], false);
      EXPECT_EQ((*line)["error"], c.message) << op;
    }
  }
  EXPECT_EQ(keyring_accounts(), std::vector<std::string>{}) << "a refused name stored something";

  const ::vessarin::testing::DriverCommandOutput set =
      run({"mcp", "secret", "set", "DEPLOY_TOKEN", "--value-env", "VESSARIN_MCP_TEST_SECRET"});
  ASSERT_EQ(set.code, std::optional<int>(0)) << set.out << set.err;
  EXPECT_EQ(set.out, "{\"type\":\"Mcp\",\"op\":\"secret-set\",\"ok\":true,\"name\":\"DEPLOY_TOKEN\"}\n");
  EXPECT_EQ(lookup("mcp:DEPLOY_TOKEN"), "deploy-5b07");
  const ::vessarin::testing::DriverCommandOutput listed = run({"mcp", "list", "--workspace", ws.string()});
  ASSERT_EQ(listed.code, std::optional<int>(0)) << listed.out << listed.err;
  const auto hub = json::parse(listed.out.substr(0, listed.out.find('\n')));
  ASSERT_TRUE(hub) << listed.out;
  EXPECT_EQ((*hub)["hub"]["secrets"], Json::parse(R"([{"name":"DEPLOY_TOKEN","set":true}])"));
  EXPECT_EQ(listed.out.find("deploy-5b07"), std::string::npos);

  const ::vessarin::testing::DriverCommandOutput removed = run({"mcp", "secret", "delete", "DEPLOY_TOKEN"});
  ASSERT_EQ(removed.code, std::optional<int>(0)) << removed.out << removed.err;
  EXPECT_FALSE(lookup("mcp:DEPLOY_TOKEN"));
  // Only the index is left, and it lists nothing.
  EXPECT_EQ(keyring_accounts(), std::vector<std::string>{"mcp:__index"});
  EXPECT_EQ(lookup("mcp:__index"), "[]");
  EXPECT_FALSE(stdfs::exists(config / "vessarin" / "account-secrets.enc"));
  EXPECT_FALSE(stdfs::exists(config / "account-secrets.enc"));
}

TEST(McpSecretDriverKeyring, RefusesNamesTheDialogRefusesAndLeavesTheKeyringAsItWas) {
  if (std::getenv(kDriverChildMarker) != nullptr) return driver_child_body();
  ::vessarin::testing::run_suite_in_private_keyring(kDriverChildMarker, "McpSecretDriverKeyring.*",
                                                     std::chrono::seconds(180));
}

}  // namespace
}  // namespace vessarin::agent::mcp_client
