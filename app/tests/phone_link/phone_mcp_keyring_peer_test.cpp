// The phone's MCP page against a real keyring: a GNOME Keyring on a private
// session bus (the test starts itself again under dbus-run-session with a
// throw-away home). A plain env value of a server the phone adds is found by
// secret-tool under its secret name, and jq finds only its placeholder in
// mcp.json; a secret the phone sets is there too.
#include <gtest/gtest.h>

#include <cstdlib>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "agent/mcp_client/mcp_config.hpp"
#include "agent/mcp_client/mcp_secrets.hpp"
#include "phone_link/phone_mcp.hpp"
#include "credentials/credential_backend.hpp"
#include "credentials/secret_store.hpp"
#include "platform/process.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"
#include "util/notice_sink.hpp"

namespace vessarin::agent_panel {
namespace {

namespace vt = vessarin::testing;
namespace mcp = agent::mcp_client;

constexpr const char* kPhoneMcpChildMarker = "VESSARIN_PHONE_MCP_KEYRING_TEST_CHILD";

std::string phone_mcp_jq(const std::string& filter, const std::filesystem::path& file) {
  platform::ProcessSpec spec;
  spec.argv = {"jq", "-c", filter, file.string()};
  auto r = platform::run_process(spec);
  return r && r->success() ? r->stdout_text : "";
}

void phone_mcp_child_body() {
  if (!vt::run_keyring_tool({"secret-tool", "store", "--label=probe", "service", "dev.Vessarin.probe", "account",
                             "probe"},
                            std::string("p"))
           .success()) {
    std::printf("%s\n", vt::kKeyringUnavailable);
    PEER_UNAVAILABLE("secret-tool could not keep an entry in this keyring");
  }
  vt::TempDir dir;
  const std::filesystem::path config = dir.path() / "config";
  const std::filesystem::path ws = dir.path() / "ws";
  std::filesystem::create_directories(ws);
  credentials::SecretStore store({config, credentials::make_libsecret_backend(), nullptr});
  mcp::McpSecrets secrets(store, config, NoticeSink([](const std::string&) {}));
  mcp::FileMcpServerList servers(workspace::AcceptedFiles::in_folder(dir.path() / "accepted"));
  const PhoneMcpStores stores{&servers, &secrets};

  const PhoneMcpOutcome out = run_phone_mcp_commands(
      stores, ws, true, PhoneMcpSecret{"Deploy_Token", "  dt-7781  "},
      PhoneMcpServer{"docs", "node", {"server.js"}, std::nullopt, {{"API_KEY", "sk-keyring-4412"}}});
  ASSERT_EQ(out.replies.size(), 2u);
  for (const agent::ev::McpHub& hub : out.replies) EXPECT_FALSE(hub.error) << *hub.error;
  ASSERT_TRUE(out.added);
  EXPECT_EQ(vt::keyring_lookup(std::string(credentials::kCredentialService), "mcp:api_key"),
            std::optional<std::string>("sk-keyring-4412"));
  EXPECT_EQ(vt::keyring_lookup(std::string(credentials::kCredentialService), "mcp:Deploy_Token"),
            std::optional<std::string>("dt-7781"));
  const std::filesystem::path file = mcp::mcp_config_path(ws);
  EXPECT_EQ(phone_mcp_jq(".servers[0].env.API_KEY", file), "\"${secret:api_key}\"\n");
  EXPECT_EQ(phone_mcp_jq(".servers[0].enabled", file), "false\n");
  auto text = fs::read_file(file);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("sk-keyring-4412"), std::string::npos);
  EXPECT_EQ(text->find("dt-7781"), std::string::npos);
}

TEST(PhoneMcpKeyring, PhoneSecretsLandInTheKeyringAndOnlyTheirPlaceholdersInMcpJson) {
  if (std::getenv(kPhoneMcpChildMarker) != nullptr) {
    phone_mcp_child_body();
    return;
  }
  REQUIRE_PEER("jq");
  vt::run_suite_in_private_keyring(kPhoneMcpChildMarker, "PhoneMcpKeyring.*", std::chrono::seconds(120));
}

}  // namespace
}  // namespace vessarin::agent_panel
