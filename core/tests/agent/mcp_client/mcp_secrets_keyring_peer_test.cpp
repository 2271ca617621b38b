// MCP secrets in a real GNOME Keyring on a private session bus (the test
// starts itself again inside it, support/keyring_session.hpp): secret-tool
// finds a stored secret under "mcp:NAME", the index reads ["TOKEN"], and a
// legacy mcp-secrets.json moves into the keyring and goes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "agent/mcp_client/mcp_secrets.hpp"
#include "credentials/secret_store.hpp"
#include "support/files.hpp"
#include "support/keyring_session.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"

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

}  // namespace
}  // namespace vessarin::agent::mcp_client
