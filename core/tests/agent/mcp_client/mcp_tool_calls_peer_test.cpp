// MCP tool calls against real servers from npm: an SDK server behind its
// streamable HTTP transport that checks the bearer token, with a loopback
// token endpoint (support/mcp/bearer_http.mjs), and server-filesystem over
// stdio, probed for its tools.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/mcp_client/mcp_token_refresh.hpp"
#include "agent/mcp_client/mcp_tool_calls.hpp"
#include "support/mcp_node_fixture.hpp"
#include "support/mcp_secrets_rig.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace vessarin::agent::mcp_client {
namespace {

namespace stdfs = std::filesystem;

// Holds what a call needs besides the server: secrets, a workspace, the record of accepted lists
// and the connections. The connections come last because they point at the secrets and have to be
// destroyed before them.
struct PeerRig {
  testing::McpSecretsRig secrets;
  testing::TempDir dir{"vessarin-mcp-calls-peer"};
  stdfs::path workspace = dir.path() / "ws";
  workspace::AcceptedFiles accepted = workspace::AcceptedFiles::in_folder(dir.path() / "accepted");
  std::unique_ptr<McpConnections> connections;

  PeerRig() {
    stdfs::create_directories(workspace);
    McpConnections::Setup setup;
    setup.accepted = accepted;
    setup.secrets = &secrets.secrets;
    connections = std::make_unique<McpConnections>(std::move(setup));
  }
  // Saves the list and accepts it in one go, since calls through a list that was not accepted are
  // refused. The review reads what the save wrote, so the order matters.
  void save(const std::vector<McpServerConfig>& servers) {
    ASSERT_TRUE(McpConfig::save(workspace, servers));
    auto review = review_mcp_config(workspace, accepted);
    ASSERT_TRUE(review);
    ASSERT_TRUE(accept_mcp_config(workspace, accepted, *review, system_clock()));
  }
};

// The header takes its token from the secret "notes", so the tests store it under that name. The
// cached tool names matter as well: "read_note" looks read-only and may be repeated, while
// "update_note" does not.
McpServerConfig bearer_entry(const testing::McpNodeFixture& fixture) {
  McpServerConfig entry;
  entry.name = "notes";
  entry.transport = McpTransport::Http;
  entry.url = fixture.url();
  entry.headers["Authorization"] = "Bearer ${secret:notes}";
  entry.tools = {{"read_note", "Reads the note.", "{}"}, {"update_note", "Updates the note.", "{}"}};
  return entry;
}

TEST(McpTokenRefreshPeer, ARefusedCallOfTheSdkServerIsRenewedOnceAndRepeatedOnce) {
  REQUIRE_NPM_PACKAGE("@modelcontextprotocol/sdk/dist/esm/server/mcp.js");
  testing::McpNodeFixture fixture("bearer_http.mjs", {});
  // Checked before anything uses the fixture's address, since a fixture that did not start has
  // none to offer.
  if (fixture.why()) PEER_UNAVAILABLE(*fixture.why());
  PeerRig rig;
  rig.save({bearer_entry(fixture)});
  // The server does not take this token, so the first request is refused and the refresh starts.
  ASSERT_TRUE(rig.secrets.secrets.set("notes", "token-0"));
  const McpOAuthBundle bundle{"refresh-1", "vessarin", std::nullopt, fixture.url("/token"), ""};
  ASSERT_TRUE(save_mcp_oauth(rig.secrets.secrets, "notes", bundle));

  auto read = call_mcp_tool(*rig.connections, rig.workspace, "mcp__notes__read_note", Json::object(), nullptr);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, "the note");
  // The events come from another process, so they are read only after the fixture has settled.
  // Read at once, the list might still lack the last ones.
  ASSERT_TRUE(fixture.settle());
  const std::vector<nlohmann::json> forms = fixture.events("token");
  ASSERT_EQ(forms.size(), 1u);
  // The order is compared on its own because the parsed form is looked up by name and would hide
  // it. Resource and client secret are missing since the bundle has neither.
  EXPECT_EQ(forms[0]["order"], nlohmann::json::parse(R"(["grant_type","refresh_token","client_id"])"));
  EXPECT_EQ(forms[0]["form"]["refresh_token"], "refresh-1");
  EXPECT_EQ(forms[0]["form"]["client_id"], "vessarin");
  EXPECT_EQ(forms[0]["type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(fixture.events("call").size(), 1u);  // the refused first call never reached the tool
  // The renewed token is stored in place of "token-0", so the next call can start with it.
  EXPECT_EQ(rig.secrets.secrets.get("notes"), "token-2");
  EXPECT_EQ(load_mcp_oauth(rig.secrets.secrets, "notes"), bundle);  // nothing rotated
}

TEST(McpTokenRefreshPeer, ARotatedRefreshTokenIsKeptAndAWriteThatSaysUnauthorizedRunsOnce) {
  REQUIRE_NPM_PACKAGE("@modelcontextprotocol/sdk/dist/esm/server/mcp.js");
  testing::McpNodeFixture fixture("bearer_http.mjs", {"--rotate"});
  if (fixture.why()) PEER_UNAVAILABLE(*fixture.why());
  PeerRig rig;
  rig.save({bearer_entry(fixture)});
  ASSERT_TRUE(rig.secrets.secrets.set("notes", "token-0"));
  // Unlike the test above, this bundle has a client secret and a resource, which makes the form
  // five fields long.
  McpOAuthBundle bundle{"refresh-1", "vessarin", "shh", fixture.url("/token"), fixture.url()};
  ASSERT_TRUE(save_mcp_oauth(rig.secrets.secrets, "notes", bundle));

  ASSERT_TRUE(call_mcp_tool(*rig.connections, rig.workspace, "mcp__notes__read_note", Json::object(), nullptr));
  ASSERT_TRUE(fixture.settle());
  // The read call was refused, renewed and repeated, and the server rotated the refresh token on
  // the way. Nothing else in the bundle may change.
  McpOAuthBundle rotated = bundle;
  rotated.refresh_token = "refresh-2";
  EXPECT_EQ(load_mcp_oauth(rig.secrets.secrets, "notes"), rotated);
  ASSERT_EQ(fixture.events("token").size(), 1u);
  EXPECT_EQ(fixture.events("token")[0]["order"],
            nlohmann::json::parse(R"(["grant_type","refresh_token","client_id","resource","client_secret"])"));

  // The write succeeds with a text that reads like a refusal: the token is
  // renewed with the rotated refresh token, and the write is not repeated.
  auto write = call_mcp_tool(*rig.connections, rig.workspace, "mcp__notes__update_note", Json::object(), nullptr);
  ASSERT_TRUE(write) << write.error().message;
  EXPECT_EQ(*write,
            "Updated; upstream said Unauthorized\n(Vessarin refreshed the access token of 'notes'; call the tool "
            "again if the result above reports an expired session.)");
  ASSERT_TRUE(fixture.settle());
  std::size_t writes = 0;
  // The read_note call is logged among the same events, so they are filtered by tool before
  // counting.
  for (const nlohmann::json& call : fixture.events("call")) writes += call["tool"] == "update_note" ? 1 : 0;
  EXPECT_EQ(writes, 1u);
  // One renewal belongs to the read and the other to the write.
  ASSERT_EQ(fixture.events("token").size(), 2u);
  // The second form shows that the stored bundle is what a renewal works from: with "refresh-1"
  // still in use, this would fail.
  EXPECT_EQ(fixture.events("token")[1]["form"]["refresh_token"], "refresh-2");
}

// The processes whose command line holds `marker`.
std::size_t processes_naming(const std::string& marker) {
  std::size_t found = 0;
  // Linux lists each process as a folder under /proc, named by its number.
  for (const auto& entry : stdfs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    // Keeps names made of digits alone: "1234" stays, while "self" and "meminfo" are passed over.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process can end between the listing and this open. The stream then yields nothing, the
    // text is empty and the process is not counted. The arguments in the file are separated by NUL
    // bytes, so it is read whole as binary, and a marker has to lie within one argument.
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find(marker) != std::string::npos) ++found;
  }
  return found;
}

TEST(McpProbePeer, AStdioProbeListsTheToolsAndLeavesNoProcess) {
  REQUIRE_NPM_PACKAGE("@modelcontextprotocol/server-filesystem/dist/index.js");
  PeerRig rig;
  // Resolved first, so that the marker is the very text passed on the command line. The temporary
  // folder makes it unique, and the search cannot hit a process of some other test.
  const stdfs::path shared = stdfs::canonical(rig.dir.path()) / "probe-marker-folder";
  stdfs::create_directories(shared);
  McpServerConfig entry;
  entry.name = "files";
  entry.command = "node";
  entry.args = {(testing::npm_dir() / "@modelcontextprotocol/server-filesystem/dist/index.js").string(),
                shared.string()};
  // The entry has not been saved or accepted at this point: a probe works from the entry it is
  // given and needs no stored list.
  auto found = probe_mcp_server(entry, rig.connections->stdio_setup(), rig.connections->http_setup());
  ASSERT_TRUE(found) << found.error().message;
  std::vector<std::string> names;
  for (const DiscoveredMcpTool& tool : *found) {
    EXPECT_EQ(tool.server, "files");
    names.push_back(tool.name);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "read_text_file"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "write_file"), names.end());
  // Checked once, without polling, so the server process has to be gone by the time the probe
  // returns.
  EXPECT_EQ(processes_naming(shared.string()), 0u);
  EXPECT_FALSE(rig.connections->manager().holds(McpClientKey::of(rig.workspace, "files")));

  // Kept as the saved server's cached tools, the list stays accepted.
  rig.save({entry});
  // This changes the saved list, which would normally void its acceptance, so the acceptance has
  // to be carried over to the new text. The check below fails if it is not.
  ASSERT_TRUE(store_discovered_tools(rig.workspace, rig.accepted, system_clock(), "files", *found));
  EXPECT_TRUE(mcp_config_accepted(rig.workspace, rig.accepted));
  auto saved = McpConfig::load(rig.workspace);
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->servers[0].tools.size(), found->size());
  EXPECT_EQ(saved->servers[0].tools[0].name, (*found)[0].name);
  // A server name that is not in the list is refused, so found tools cannot add an entry.
  EXPECT_FALSE(store_discovered_tools(rig.workspace, rig.accepted, system_clock(), "other", *found));
}

}  // namespace
}  // namespace vessarin::agent::mcp_client
