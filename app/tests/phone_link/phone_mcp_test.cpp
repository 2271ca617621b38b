// The phone's MCP page in pieces: the secret names plain env values are
// stored under, the operator's question about a server a phone added, and
// the replies of a secret without a value or without a project's list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "phone_link/phone_mcp.hpp"
#include "support/mcp_secrets_rig.hpp"

namespace vessarin::agent_panel {
namespace {

TEST(PhoneMcp, EnvKeysBecomeSecretNames) {
  struct Row {
    const char* key;
    const char* name;
  };
  // Outer blanks are dropped, dots become underscores, and letters turn to lower case, while
  // digits and hyphens stay: " Token.Main " gives "token_main". Only ASCII letters are lowered, so
  // the "Ü" keeps its case.
  for (const Row& r : std::vector<Row>{{"API_KEY", "api_key"},
                                       {" Token.Main ", "token_main"},
                                       {"a.b.c", "a_b_c"},
                                       {"Ünïcode", "Ünïcode"},
                                       {"MiXeD-9", "mixed-9"}}) {
    EXPECT_EQ(phone_mcp_secret_name(r.key), r.name) << r.key;
  }
}

TEST(PhoneMcp, TheQuestionNamesWhatTheServerStartsOrReachesAndWhatItReads) {
  struct Row {
    PhoneMcpConfirmation added;
    std::string text;
  };
  // With both a command and a URL, as in the third row, the question names the URL alone. Its
  // variables are given as H, A and come out as A, H, in key order. Values are shown as
  // placeholders, so the question reveals no secret.
  const std::vector<Row> rows{
      {{"/ws", "docs", "npx", {"-y", "docs-server"}, std::nullopt, {{"TOKEN", "${secret:token}"}}},
       "A paired phone wants to add the MCP server \"docs\": npx -y docs-server. Its environment reads: "
       "TOKEN = ${secret:token}."},
      {{"/ws", "remote", std::nullopt, {}, "https://mcp.example.invalid/sse", {}},
       "A paired phone wants to add the MCP server \"remote\": https://mcp.example.invalid/sse. Its environment "
       "reads: nothing."},
      {{"/ws", "both", "node", {}, "https://x.invalid/", {{"H", "${env:HOME}"}, {"A", "${secret:a}"}}},
       "A paired phone wants to add the MCP server \"both\": https://x.invalid/. Its environment reads: "
       "A = ${secret:a}, H = ${env:HOME}."},
  };
  for (const Row& r : rows) EXPECT_EQ(phone_mcp_confirm_text(r.added), r.text);
}

TEST(PhoneMcp, EverySecretFailureIsOneErrorReplyAndStoresNothing) {
  vessarin::testing::McpSecretsRig rig;
  // No server list is given: these rows must be answered from the secret alone.
  const PhoneMcpStores stores{nullptr, &rig.secrets};
  struct Row {
    PhoneMcpSecret secret;
    std::string error;
  };
  // A value of three blanks counts as empty. The other three rows have a usable value, so their
  // error comes from the name: missing, with a forbidden character, or 65 characters long.
  for (const Row& r : std::vector<Row>{{{"token", "   "}, std::string(kPhoneMcpSecretEmpty)},
                                       {{"", "v"}, "name is empty"},
                                       {{"with space", "v"}, "name must be letters, digits, _ or -"},
                                       {{std::string(65, 'a'), "v"}, "name is too long"}}) {
    const PhoneMcpOutcome out = run_phone_mcp_commands(stores, "/nonexistent-ws", true, r.secret, std::nullopt);
    ASSERT_EQ(out.replies.size(), 1u) << r.error;
    EXPECT_EQ(out.replies[0].error, std::optional<std::string>(r.error));
    EXPECT_TRUE(out.replies[0].servers.empty());
  }
  // Checked once after all the rows, as the rig is shared: a secret kept by any one of them would
  // still be listed here.
  EXPECT_TRUE(rig.secrets.load_index().empty());
  // A server without the project's list is refused before any secret is kept.
  const PhoneMcpOutcome none = run_phone_mcp_commands(
      stores, "/nonexistent-ws", false, std::nullopt, PhoneMcpServer{"s", "node", {}, std::nullopt, {{"K", "v"}}});
  // The server's plain value "v" would have to be kept as a secret. The empty index below shows
  // that the refusal came before that step.
  ASSERT_EQ(none.replies.size(), 1u);
  EXPECT_TRUE(none.replies[0].error);
  EXPECT_FALSE(none.added);
  EXPECT_TRUE(rig.secrets.load_index().empty());
}

}  // namespace
}  // namespace vessarin::agent_panel
