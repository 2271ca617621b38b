// The MCP server management tools on a fake MCP client and the real server
// list: argument
// reading, the probe outcomes (with the OAuth look-up of an http server that
// refuses for lack of sign-in), the saved list's edits, and concurrent adds
// from two processes under the brain write lock.
#include "agent/vessarin/mcp_tools.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "agent/mcp_client/mcp_config.hpp"
#include "agent/vessarin/dispatcher.hpp"
#include "brain/base/write_lock.hpp"
#include "support/fake_brain_tool_services.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_output_print.hpp"
#include "util/time.hpp"

namespace vessarin::agent::vessarin {
namespace mcp_tools_test {

namespace stdfs = std::filesystem;
using tools::McpServerConfig;
using tools::McpTransport;
using tools::ToolOutput;

// Pairs a scripted MCP client with a server list kept in files under the temp folder. Tests script
// a probe result by server name through `client.answer`; a name without a script fails with
// "cannot start" and the name. `client` is declared before `services`, whose entries are taken
// from it.
struct Fixture {
  testing::TempDir dir{"vessarin-mcp-tools"};
  testing::FakeMcpClient client;
  BrainToolServices services;
  RunContext ctx;
  Fixture() {
    services.mcp = client.services();
    services.mcp_servers = testing::FakeMcpClient::servers(dir.path() / "home");
    ctx.workspace_root = dir.path();
    ctx.project_root = dir.path();
  }
  ToolOutput call(std::string_view name, const Json& args = Json::object()) {
    return dispatch_brain_tool(name, args, tools::call_context_without_run(ctx), services);
  }
  stdfs::path mcp_json() const { return testing::FakeMcpClient::path_of(dir.path()); }
  // Loads from disk anew on each call, so it shows what a tool really stored. The result is
  // dereferenced unchecked: call it only while the list service is set and the file can be loaded.
  std::vector<McpServerConfig> saved() const { return *services.mcp_servers->load(dir.path()); }
};

TEST(McpArgs, ServerFromArgumentsTable) {
  // "HTTP" is accepted in any case, an unknown transport such as "sse" counts as stdio, and a url
  // without a transport means http even beside a command. "args" or "env" of the wrong shape is
  // ignored, not refused. The transport column has no meaning in rows that expect an error.
  const struct {
    const char* args;
    const char* error;  // "" = built
    McpTransport transport;
  } cases[] = {
      {R"({})", "missing 'name'", McpTransport::Stdio},
      {R"({"name":"  ","command":"x"})", "missing 'name'", McpTransport::Stdio},
      {R"({"name":"a"})", "stdio MCP server needs a 'command'", McpTransport::Stdio},
      {R"({"name":"a","transport":"HTTP"})", "http MCP server needs a 'url'", McpTransport::Stdio},
      {R"({"name":"a","transport":"sse"})", "stdio MCP server needs a 'command'", McpTransport::Stdio},
      {R"({"name":"a","command":"srv"})", "", McpTransport::Stdio},
      {R"({"name":"a","url":"https://x/mcp","command":"kept"})", "", McpTransport::Http},
      {R"({"name":"a","command":"srv","args":"not a list","env":["x"]})", "", McpTransport::Stdio},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto built = mcp_server_from_args(Json::parse(c.args));
    if (*c.error != '\0') {
      ASSERT_FALSE(built);
      EXPECT_EQ(built.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(built) << built.error().message;
    EXPECT_EQ(built->transport, c.transport);
    // A server built from arguments starts enabled and without headers or tools. The tools are
    // filled in later, from the probe that McpAdd runs.
    EXPECT_TRUE(built->enabled);
    EXPECT_TRUE(built->headers.empty());
    EXPECT_TRUE(built->tools.empty());
  }
  auto http = mcp_server_from_args(Json::parse(R"({"name":"a","url":" https://x/mcp ","command":"kept"})"));
  EXPECT_EQ(http->url, "https://x/mcp");
  // The command is kept although the url decided the transport; only the url is trimmed.
  EXPECT_EQ(http->command, "kept");
}

TEST(McpArgs, ArgsKeepStringsAsGivenAndEnvIsOrderedByKey) {
  // Numbers in "args" or "env" are skipped, never turned into text.
  auto built = mcp_server_from_args(Json::parse(
      R"({"name":"a","command":"srv","args":[" -v ",5,"","x"],"env":{"B":"2","A":"1","C":5,"D":null}})"));
  ASSERT_TRUE(built);
  // Program arguments must arrive exactly as given, so " -v " keeps its blanks. That differs from
  // text_list_arg, which trims its items; what the two share is that the number 5 is left out.
  EXPECT_EQ(built->args, (std::vector<std::string>{" -v ", "", "x"}));
  // C and D hold a number and a null and are left out. The map then orders the rest by key
  // whatever order the JSON had.
  EXPECT_EQ(built->env, (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}}));
}

TEST(McpLines, DescribeCutsToSixtyCharacters) {
  McpServerConfig c;
  c.name = "long";
  // Ten characters over the limit, which applies to the command or url and not to the name and
  // state in front of it.
  c.command = std::string(70, 'c');
  EXPECT_EQ(describe_mcp_server(c), "- long [enabled] " + std::string(60, 'c'));
  c.enabled = false;
  c.url = "";
  EXPECT_EQ(describe_mcp_server(c), "- long [disabled] " + std::string(60, 'c'));
  // A url takes the place of the command in the line even while both are set.
  c.url = "https://x";
  EXPECT_EQ(describe_mcp_server(c), "- long [disabled] https://x");
  c.url.reset();
  c.command.reset();
  // With neither url nor command the line still ends in the blank that follows the state.
  EXPECT_EQ(describe_mcp_server(c), "- long [disabled] ");
  // The cut counts characters, not bytes: 58 letters and two accented ones make 60 characters but
  // 62 bytes in UTF-8, and the third accented one is dropped whole.
  EXPECT_EQ(describe_probed_tool({"t", std::string(58, 'd') + "\u00e9\u00e9\u00e9", "{}"}),
            "- t \u2014 " + std::string(58, 'd') + "\u00e9\u00e9");
  // Servers word a lack of sign-in differently, and each of these texts has to count. For an http
  // server the match decides whether a probe goes on to look for OAuth details or just fails.
  for (const char* auth : {"HTTP 401", "Unauthorized", "invalid_token", "Session has expired", "re-authorize"}) {
    EXPECT_TRUE(is_auth_error(auth)) << auth;
  }
  EXPECT_FALSE(is_auth_error("connection refused"));
}

TEST(McpProbe, AnswersByOutcomeAndSavesNothing) {
  Fixture f;
  f.client.answer("docs", std::vector<tools::ProbedTool>{{"search", "Search the docs", "{}"}, {"fetch", "Fetch a page", "{}"}});
  f.client.answer("empty", std::vector<tools::ProbedTool>{});
  EXPECT_EQ(f.call("McpProbe", {{"name", "docs"}, {"command", "docs-srv"}}),
            ToolOutput::success("MCP server 'docs' exposes 2 tools (review with the operator, then call McpAdd to "
                                "keep it):\n- search \u2014 Search the docs\n- fetch \u2014 Fetch a page"));
  // A server that starts without offering a tool is a success with its own wording, apart from one
  // that cannot start.
  EXPECT_EQ(f.call("McpProbe", {{"name", "empty"}, {"command", "x"}}),
            ToolOutput::success("Server 'empty' started but exposed no tools."));
  // "gone" was given no scripted answer, so the client's start failure comes back unchanged.
  EXPECT_EQ(f.call("McpProbe", {{"name", "gone"}, {"command", "x"}}), ToolOutput::error("cannot start gone"));
  // The arguments are refused before any server would be started.
  EXPECT_EQ(f.call("McpProbe", {{"name", "x"}}), ToolOutput::error("stdio MCP server needs a 'command'"));
  // Probing is for review only, so even the successful ones above leave no file behind.
  EXPECT_FALSE(stdfs::exists(f.mcp_json()));
}

TEST(McpProbe, HttpRefusalLooksForOAuth) {
  Fixture f;
  f.client.answer("remote", Error(ErrorKind::Other, "HTTP 401 Unauthorized"));
  // This text contains "401" as well and would pass for a sign-in failure by its wording alone.
  // The server runs over stdio, so OAuth is not considered.
  f.client.answer("local", Error(ErrorKind::Other, "exited: 401 in config"));
  // No OAuth metadata at all.
  EXPECT_EQ(f.call("McpProbe", {{"name", "remote"}, {"url", "https://mcp.example"}}),
            ToolOutput::success(
                "MCP server 'remote' returned 401 without OAuth metadata (https://mcp.example/.well-known/"
                "oauth-authorization-server: HTTP 404); add a secret (Authorization header or env) \u2014 Vessarin "
                "will not guess a login flow. Call McpAdd to save the URL, then the operator Connect / Sign in in "
                "Skills."));
  // A stdio server's "401" is a plain failure.
  EXPECT_EQ(f.call("McpProbe", {{"name", "local"}, {"command", "srv"}}), ToolOutput::error("exited: 401 in config"));
  // Advertised OAuth.
  f.client.state().oauth = tools::OAuthServerInfo{"https://a/authorize", "https://a/token", "read write", "https://a/reg"};
  // The device flow is set apart from the other OAuth details and adds a clause of its own to the
  // answer.
  f.client.state().device_flow = "https://a/device";
  EXPECT_EQ(f.call("McpProbe", {{"name", "remote"}, {"url", "https://mcp.example"}}).text,
            "MCP server 'remote' requires browser OAuth advertised by the server (scopes read write; dynamic "
            "registration; device-code flow advertised); Vessarin will not invent tokens or scopes. Call McpAdd to "
            "save the URL, then the operator Connect / Sign in in Skills.");
  // Now no registration endpoint is advertised, and the device flow is taken away below. The first
  // changes its clause to say so, while the device clause disappears altogether.
  f.client.state().oauth = tools::OAuthServerInfo{"https://a/authorize", "https://a/token", "", std::nullopt};
  f.client.state().device_flow.reset();
  EXPECT_EQ(f.call("McpProbe", {{"name", "remote"}, {"url", "https://mcp.example"}}).text,
            "MCP server 'remote' requires browser OAuth advertised by the server (no advertised scopes; no "
            "registration endpoint); Vessarin will not invent tokens or scopes. Call McpAdd to save the URL, then "
            "the operator Connect / Sign in in Skills.");
}

TEST(McpAdd, SavesProbedToolsAndReplacesAnEntryOfTheSameName) {
  Fixture f;
  f.client.answer("docs", std::vector<tools::ProbedTool>{{"search", "Search", R"({"type":"object"})"}});
  f.client.answer("none", std::vector<tools::ProbedTool>{});
  EXPECT_EQ(f.call("McpAdd", {{"name", "docs"}, {"command", "old"}}),
            ToolOutput::success("Added MCP server 'docs' (1 tools) to .vessarin/mcp.json; its tools load on the next "
                                "run as mcp__docs__<tool>."));
  // Unlike McpProbe, adding has no special wording for a server without tools: it is saved and
  // reported with a count of 0.
  EXPECT_EQ(f.call("McpAdd", {{"name", "none"}, {"command", "x"}}).text,
            "Added MCP server 'none' (0 tools) to .vessarin/mcp.json; its tools load on the next run as "
            "mcp__none__<tool>.");
  ASSERT_TRUE(f.call("McpAdd", {{"name", "docs"}, {"command", "new"}}).ok);
  const auto saved = f.saved();
  ASSERT_EQ(saved.size(), 2u);
  // The list was docs, none. Adding docs again removes the old entry and appends the new one, so
  // docs moves to the end instead of keeping its place.
  EXPECT_EQ(saved[0].name, "none");
  EXPECT_EQ(saved[1].name, "docs");
  EXPECT_EQ(saved[1].command, "new");
  // Name, description and schema text are stored as the probe returned them.
  EXPECT_EQ(saved[1].tools, (std::vector<tools::CachedMcpTool>{{"search", "Search", R"({"type":"object"})"}}));
}

TEST(McpAdd, ServerNeedingSignInIsSavedWithoutTools) {
  Fixture f;
  f.client.answer("remote", Error(ErrorKind::Other, "401"));
  const ToolOutput out = f.call("McpAdd", {{"name", "remote"}, {"url", "https://mcp.example"}, {"command", "c"}});
  EXPECT_TRUE(out.ok);
  // Only the start and the end are compared, because the text between them carries the details of
  // the failed metadata look-up.
  EXPECT_TRUE(out.text.starts_with("Added MCP server 'remote' to .vessarin/mcp.json (returned 401 without OAuth "
                                   "metadata ("))
      << out.text;
  EXPECT_TRUE(out.text.ends_with("). Tools load after the operator Connect / Sign in.")) << out.text;
  const auto saved = f.saved();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].transport, McpTransport::Http);
  EXPECT_EQ(saved[0].command, "c");
  // The probe failed, so there is no tool list to store. The entry is still saved as enabled,
  // ready for when the operator has signed in.
  EXPECT_TRUE(saved[0].tools.empty());
  EXPECT_TRUE(saved[0].enabled);
}

TEST(McpAdd, FailuresWriteNothing) {
  Fixture f;
  // A failed probe.
  EXPECT_EQ(f.call("McpAdd", {{"name", "gone"}, {"command", "x"}}), ToolOutput::error("cannot start gone"));
  // The probe comes before the save, so a server that cannot start never reaches the file.
  EXPECT_FALSE(stdfs::exists(f.mcp_json()));
  // An mcp.json that is an array fails the load and stays as it was.
  stdfs::create_directories(f.mcp_json().parent_path());
  // Valid JSON of the wrong shape. Reading it as an empty list would let the next save wipe out
  // what the user has there.
  testing::write_text(f.mcp_json(), "[1,2]");
  f.client.answer("ok", std::vector<tools::ProbedTool>{});
  // All five tools get the same arguments; those that need only a name, or nothing, ignore the
  // rest. The probe of "ok" is scripted to succeed, so McpAdd can only fail on loading the list.
  for (const char* tool : {"McpAdd", "McpRemove", "McpEnable", "McpDisable", "McpList"}) {
    const ToolOutput out = f.call(tool, {{"name", "ok"}, {"command", "x"}});
    EXPECT_FALSE(out.ok) << tool;
    // The message opens with the file's path, which tells the user what to repair.
    EXPECT_TRUE(out.text.starts_with(f.mcp_json().string() + ": ")) << out.text;
  }
  EXPECT_EQ(testing::read_text(f.mcp_json()), "[1,2]");
}

TEST(McpEdits, ListRemoveEnableDisable) {
  Fixture f;
  EXPECT_EQ(f.call("McpList"), ToolOutput::success("No MCP servers configured for this workspace."));
  // Removing an unknown server is a success that says so, not an error.
  EXPECT_EQ(f.call("McpRemove", {{"name", "x"}}), ToolOutput::success("No MCP server named 'x'."));
  EXPECT_FALSE(stdfs::exists(f.mcp_json()));  // nothing written
  McpServerConfig a{.name = "a", .command = "run-a"};
  McpServerConfig b{.name = "b", .url = "https://b"};
  b.transport = McpTransport::Http;
  // Saved directly because McpAdd would have replaced the first "a"; two entries of one name are
  // needed to see which of them each edit touches.
  ASSERT_TRUE(mcp_client::McpConfig::save(f.dir.path(), {a, b, a}));
  EXPECT_EQ(f.call("McpDisable", {{"name", "a"}}), ToolOutput::success("MCP server 'a' disabled."));
  // Disabling changed only the first "a"; the later one stays enabled.
  EXPECT_EQ(f.call("McpList"), ToolOutput::success("- a [disabled] run-a\n- b [enabled] https://b\n- a [enabled] run-a"));
  EXPECT_EQ(f.call("McpEnable", {{"name", "a"}}), ToolOutput::success("MCP server 'a' enabled."));
  EXPECT_EQ(f.call("McpEnable", {{"name", "zz"}}), ToolOutput::success("No MCP server named 'zz'."));
  // A blank name is an error, whereas a name that matches nothing is a success.
  EXPECT_EQ(f.call("McpEnable", {{"name", " "}}), ToolOutput::error("McpEnable: missing name"));
  EXPECT_EQ(f.call("McpDisable"), ToolOutput::error("McpDisable: missing name"));
  EXPECT_EQ(f.call("McpRemove"), ToolOutput::error("McpRemove: missing name"));
  EXPECT_EQ(f.call("McpRemove", {{"name", "a"}}),
            ToolOutput::success("Removed MCP server 'a' from .vessarin/mcp.json."));
  // Removal took out both entries named "a", unlike enabling and disabling, which stop at the
  // first.
  EXPECT_EQ(f.call("McpList"), ToolOutput::success("- b [enabled] https://b"));
}

TEST(McpEdits, WithoutTheMcpClientEachToolSaysSo) {
  Fixture f;
  f.services.mcp = {};
  // A successful answer is scripted all the same, so the errors below can only come from the
  // missing client.
  f.client.answer("a", std::vector<tools::ProbedTool>{});
  EXPECT_EQ(f.call("McpAdd", {{"name", "a"}, {"command", "x"}}), ToolOutput::error("no MCP client is available here"));
  EXPECT_EQ(f.call("McpProbe", {{"name", "a"}, {"command", "x"}}),
            ToolOutput::error("no MCP client is available here"));
  EXPECT_FALSE(stdfs::exists(f.mcp_json()));
  // The list alone still reads and edits.
  EXPECT_EQ(f.call("McpList"), ToolOutput::success("No MCP servers configured for this workspace."));
  EXPECT_EQ(f.call("McpRemove", {{"name", "a"}}), ToolOutput::success("No MCP server named 'a'."));
}

TEST(McpEdits, WithoutTheServerListEachToolSaysSo) {
  Fixture f;
  f.services.mcp_servers = {};
  f.client.answer("a", std::vector<tools::ProbedTool>{});
  for (const char* tool : {"McpAdd", "McpRemove", "McpEnable", "McpDisable", "McpList"}) {
    const ToolOutput out = f.call(tool, {{"name", "a"}, {"command", "x"}});
    EXPECT_EQ(out, ToolOutput::error(std::string(tool) + ": no MCP server list is available here.")) << tool;
  }
  // McpAdd starts nothing for a server it could not save.
  EXPECT_EQ(f.client.state().probe_count, 0u);
}

TEST(McpEdits, TwoProcessesAddingAtOnceKeepEveryEntry) {
  Fixture f;
  constexpr int kPerProcess = 15;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each child builds its own client, services and context, as two separate programs would.
      // All they share is the workspace on disk, so that is where their adds must be kept apart.
      testing::FakeMcpClient own;
      BrainToolServices services;
      services.mcp = own.services();
      services.mcp_servers = testing::FakeMcpClient::servers(f.dir.path() / "home");
      RunContext ctx;
      ctx.workspace_root = f.dir.path();
      ctx.project_root = f.dir.path();
      int failures = 0;
      for (int i = 0; i < kPerProcess; ++i) {
        // Names run from p0-0 to p1-14 and never repeat, so no add replaces another and a missing
        // name can only be a lost write.
        const std::string name = "p" + std::to_string(p) + "-" + std::to_string(i);
        own.answer(name, std::vector<tools::ProbedTool>{});
        // The write lock gives up after about half a second; a busy machine
        // can hold one save that long, and the caller is told to retry.
        ToolOutput out;
        // Only a lock timeout is tried again; success or another error ends the loop at once. At
        // about half a second each, 50 tries keep a stuck lock from hanging the test for much more
        // than 25 seconds.
        for (int tries = 0; tries < 50; ++tries) {
          out = dispatch_brain_tool("McpAdd", {{"name", name}, {"command", "x"}},
                                    tools::call_context_without_run(ctx), services);
          if (out.ok || out.text.find(brain::kWriteLockTimeout) == std::string::npos) break;
        }
        // `out` holds the last try, so a timeout counts as a failure only once all tries are used
        // up.
        if (!out.ok) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // Both children must have ended before the list is read, or adds still under way would look
    // lost.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> names;
  for (const auto& c : f.saved()) names.insert(c.name);
  // 2 times 15 gives 30 distinct names. If load, edit and save were not one step under the lock,
  // two children could load the same list and the later save would drop the other's entry.
  EXPECT_EQ(names.size(), 2u * kPerProcess);
}

}  // namespace mcp_tools_test
}  // namespace vessarin::agent::vessarin
