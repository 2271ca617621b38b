// MCP over stdio against a node server that misbehaves on purpose
// (support/mcp/misbehaving_server.js): noise and other ids skipped, the id
// forms, error replies, the server's own request, silence until the limit on
// the clock, a stop of the run, an exit mid-call, a stderr flood, a byte that
// is no UTF-8, a line over the limit; and the engine's table of running
// servers: one per workspace and name, only of an accepted list, forgotten
// with its process tree.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/mcp_client/mcp_stdio_client.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/scoped_env.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin::agent::mcp_client {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;

// The extra arguments go after the script path, so node hands them to the script and does not read
// them as options of its own: `odd_server({"--quiet"})` runs `node <script> --quiet`. The name
// "odd" is what the manager looks up and what the launch and overlong-line errors quote.
tools::McpServerConfig odd_server(std::vector<std::string> extra = {}) {
  tools::McpServerConfig entry;
  entry.name = "odd";
  entry.command = "node";
  entry.args = {(testing::source_dir() / "core/tests/support/mcp/misbehaving_server.js").string()};
  entry.args.insert(entry.args.end(), extra.begin(), extra.end());
  return entry;
}

class McpStdio : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_PEER("node"); }

  // Returns a value, so it can't use ASSERT, which needs a void function. A failed spawn is
  // recorded and gives null, hence the ASSERT_TRUE(client) in each caller; a failed initialize is
  // recorded too, but the client is still handed back.
  std::unique_ptr<McpStdioClient> start(const tools::McpServerConfig& entry, const McpStdioSetup& setup = {}) {
    auto client = McpStdioClient::spawn(entry, setup);
    EXPECT_TRUE(client) << client.error().message;
    if (!client) return nullptr;
    const Status ready = (*client)->initialize();
    EXPECT_TRUE(ready) << ready.error().message;
    return std::move(client).value();
  }

  // Error output arrives on a pipe of its own and can lag behind the replies, so the tail is
  // polled. The tests with a silent server also use it as the sign that the request has reached
  // the server.
  static bool tail_has(const McpStdioClient& client, std::string_view text) {
    return testing::wait_until([&] { return client.stderr_tail().find(text) != std::string::npos; });
  }
};

TEST_F(McpStdio, NoiseOtherIdsAndNotificationsAreSkipped) {
  auto client = start(odd_server());
  ASSERT_TRUE(client);
  auto result = client->request("noise", Json::object(), nullptr);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->dump(), R"({"ok":true})");
}

TEST_F(McpStdio, TextIdsMatchOnlyAsWholeDecimalIntegers) {
  auto client = start(odd_server());
  ASSERT_TRUE(client);
  // Each pair holds the id form asked for and the reply that has to win. For "text" and "plus" the
  // reply in that form counts as the answer; for "decimal" and "fraction" it must be passed over
  // and the "plain" one returned.
  const std::pair<const char*, const char*> cases[] = {
      {"text", "form"}, {"plus", "form"}, {"decimal", "plain"}, {"fraction", "plain"}};
  for (const auto& [form, answered] : cases) {
    auto result = client->request("id_form", Json{{"form", form}}, nullptr);
    ASSERT_TRUE(result) << form << ": " << result.error().message;
    EXPECT_EQ((*result)["answered"], answered) << form;
  }
}

TEST_F(McpStdio, ErrorRepliesAndTheServersOwnRequest) {
  auto client = start(odd_server());
  ASSERT_TRUE(client);
  auto plain = client->request("error_without_message", Json::object(), nullptr);
  ASSERT_FALSE(plain);
  // An error object without a message still has to give readable text, so the word "error" stands
  // in for it after the method name.
  EXPECT_EQ(plain.error().message, "MCP 'error_without_message': error");
  auto named = client->request("error_with_message", Json::object(), nullptr);
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().message, "MCP 'error_with_message': Method not found");
  // A request of the server's that carries the pending id is taken as the
  // reply: it has no result.
  auto request = client->request("server_request", Json::object(), nullptr);
  ASSERT_TRUE(request) << request.error().message;
  // A reply without a result is a success that holds JSON null, not an error, so callers of
  // request() have to cope with null.
  EXPECT_TRUE(request->is_null());
}

TEST_F(McpStdio, ASilentServerTimesOutOnTheClockWithItsErrorOutput) {
  // With a step of 0 the clock stands still, so neither initialize nor the request can reach its
  // limit before set_step lets time run.
  testing::SteppedClock clock(0);
  McpStdioSetup setup;
  setup.clock = &clock;
  auto client = start(odd_server(), setup);
  ASSERT_TRUE(client);
  std::optional<Result<Json>> result;
  // request() blocks until the limit, so it runs on a thread of its own. The main thread reads the
  // optional only after join(), which is what makes the unguarded write to it visible.
  std::jthread caller([&] { result.emplace(client->request("silent", Json::object(), nullptr)); });
  // Time may run only once "waiting" is in the tail; otherwise the timeout could be reported
  // before that line was read, and the exact message below would not match.
  ASSERT_TRUE(tail_has(*client, "waiting"));
  clock.set_step(10'000);
  caller.join();
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().message, "MCP 'silent' timed out. stderr:\nmisbehaving server ready\nwaiting");

  // This clock steps from the start, so no second thread is needed: the request runs into its
  // limit by itself. With --quiet the tail is empty, and the message then has to end at "timed
  // out" with no stderr heading.
  testing::SteppedClock fast(10'000);
  setup.clock = &fast;
  auto quiet = start(odd_server({"--quiet"}), setup);
  ASSERT_TRUE(quiet);
  auto silent = quiet->request("silent", Json::object(), nullptr);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().message, "MCP 'silent' timed out");
}

TEST_F(McpStdio, AStoppedRunEndsTheWait) {
  auto client = start(odd_server());
  ASSERT_TRUE(client);
  // request() gets a pointer to this flag, so the flag is declared before the thread and outlives
  // it. It can be const because cancel() is a const member.
  const CancelFlag stop;
  std::optional<Result<Json>> result;
  std::jthread caller([&] { result.emplace(client->request("silent", Json::object(), &stop)); });
  // Cancelling only after the server has the request tests that a wait in progress ends, not that
  // a call with a flag already set is refused.
  ASSERT_TRUE(tail_has(*client, "waiting"));
  stop.cancel();
  caller.join();
  ASSERT_FALSE(*result);
  // The message leaves out the error output, although "waiting" is in the tail by now: a stop is
  // the operator's doing and not a server failure.
  EXPECT_EQ(result->error().message, "cancelled: the operator stopped the run.");
}

TEST_F(McpStdio, AServerThatExitsMidCallIsClosedForEveryLaterCall) {
  auto client = start(odd_server());
  ASSERT_TRUE(client);
  auto gone = client->request("exit", Json::object(), nullptr);
  ASSERT_FALSE(gone);
  // "leaving now" is written just before the exit, so this exact match also demands that the error
  // output is read to its end before the message is built.
  EXPECT_EQ(gone.error().message, "MCP server closed during 'exit'. stderr:\nmisbehaving server ready\nleaving now");
  auto again = client->request("noise", Json::object(), nullptr);
  ASSERT_FALSE(again);
  // The later call names its own method, 'noise', but quotes the same tail: the client keeps the
  // output of a server that is gone.
  EXPECT_EQ(again.error().message, "MCP server closed during 'noise'. stderr:\nmisbehaving server ready\nleaving now");

  auto quiet = start(odd_server({"--quiet"}));
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->request("exit", Json::object(), nullptr).error().message, "MCP server closed during 'exit'");
}

TEST_F(McpStdio, ErrorOutputKeepsItsFirst8KiBAndQuotesTheLast400Characters) {
  auto client = start(odd_server());
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->request("stderr_flood", Json::object(), nullptr));
  // The banner (25 bytes) and 82 lines of 100 bytes pass 8192 bytes; the
  // lines after are dropped.
  const std::string last_kept = ("line 0082 " + std::string(89, 'x'));
  // The reply can overtake the error output, so the flood's success does not mean that the tail is
  // complete yet.
  ASSERT_TRUE(testing::wait_until([&] { return client->stderr_tail().ends_with(last_kept); }))
      << client->stderr_tail();
  const std::string tail = client->stderr_tail();
  EXPECT_EQ(text::char_count(tail), 400u);
  EXPECT_EQ(tail.find("line 0083"), std::string::npos);
}

TEST_F(McpStdio, AByteThatIsNoUtf8CostsACharacterNotTheClient) {
  auto client = start(odd_server());
  ASSERT_TRUE(client);
  auto result = client->request("bad_byte", Json::object(), nullptr);
  ASSERT_TRUE(result) << result.error().message;
  // EF BF BD is U+FFFD, the replacement character, in UTF-8. The literal is split before "b"
  // because b is a hex digit and would otherwise be read as part of the \xBD escape.
  EXPECT_EQ((*result)["text"], "a\xEF\xBF\xBD" "b");
  EXPECT_TRUE(client->request("noise", Json::object(), nullptr));
}

TEST_F(McpStdio, ALineOver64MiBEndsTheServerAndTheClient) {
  auto client = start(odd_server());
  ASSERT_TRUE(client);
  // Read while the server runs, so that the check further down has a process id to watch whatever
  // the client does after the failure.
  const int pid = client->pid();
  auto result = client->request("long_line", Json::object(), nullptr);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "MCP server 'odd' sent a line over 64 MiB");
  EXPECT_TRUE(client->finished());
  EXPECT_TRUE(testing::wait_until([&] { return !platform::process_alive(pid); }));
  // Unlike after an exit, the message names the server and not the method, and it stays the same
  // for later calls.
  EXPECT_EQ(client->request("noise", Json::object(), nullptr).error().message,
            "MCP server 'odd' sent a line over 64 MiB");
}

TEST_F(McpStdio, TheServerGetsOnlyTheListedVariablesAndItsEntrysOwn) {
  // Set in the test's own process, the server's parent, so a server that simply inherited the
  // environment would see it.
  testing::ScopedEnv leak("VESSARIN_MCP_TEST_LEAK", "must not reach the server");
  tools::McpServerConfig entry = odd_server();
  // TOKEN holds a reference that the secret source below resolves to "t0k". HOME is given
  // literally, and the entry's value has to win over the one copied from the parent.
  entry.env = {{"TOKEN", "${secret:TOKEN}"}, {"HOME", "/srv/home"}};
  McpStdioSetup setup;
  setup.sources.secret = [](std::string_view name) -> std::optional<std::string> {
    if (name == "TOKEN") return "t0k";
    return std::nullopt;
  };
  auto client = start(entry, setup);
  ASSERT_TRUE(client);
  auto result = client->request("environment", Json::object(), nullptr);
  ASSERT_TRUE(result) << result.error().message;
  const Json& env = (*result)["env"];
  EXPECT_EQ(env["TOKEN"], "t0k");
  EXPECT_EQ(env["HOME"], "/srv/home");
  EXPECT_TRUE(env.contains("PATH"));
  EXPECT_FALSE(env.contains("VESSARIN_MCP_TEST_LEAK"));
  for (const auto& [name, value] : env.items()) {
    // HOME is not among the exceptions below, so the loop passes only because it is one of the
    // copied variables. A new variable in the server's environment has to be added to that list or
    // to the exceptions.
    const bool listed = std::find(std::begin(kMcpCopiedVariables), std::end(kMcpCopiedVariables), name) !=
                        std::end(kMcpCopiedVariables);
    EXPECT_TRUE(listed || name == "TOKEN" || name == platform::kProcessTreeVariable)
        << name;
  }
}

TEST_F(McpStdio, AServerThatCannotStartSaysWhy) {
  tools::McpServerConfig entry = odd_server();
  // A command of spaces alone counts as no command, the same as one that is not set at all, which
  // reset() tests next.
  entry.command = "   ";
  auto blank = McpStdioClient::spawn(entry, {});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "MCP server 'odd' has no command");
  entry.command.reset();
  EXPECT_EQ(McpStdioClient::spawn(entry, {}).error().message, "MCP server 'odd' has no command");
  entry.command = "vessarin-no-such-mcp-server";
  auto missing = McpStdioClient::spawn(entry, {});
  ASSERT_FALSE(missing);
  // Only the start is compared, since the reason after it comes from the system and differs
  // between platforms.
  EXPECT_TRUE(missing.error().message.starts_with("failed to launch MCP server 'odd': ")) << missing.error().message;
}

// The engine's connections over a workspace whose list the tests write
// through the one locked save, which accepts a list this program made.
class McpManagerTable : public McpStdio {
 protected:
  void SetUp() override {
    McpStdio::SetUp();
    // A macro that skips or fails inside the base SetUp returns from that function only, so
    // without this check the set-up would carry on in a test that is already over.
    if (HasFatalFailure() || IsSkipped()) return;
    McpConnections::Setup setup;
    // The same home folder is used in save(), which is how the manager finds the lists written
    // there accepted.
    setup.accepted = workspace::AcceptedFiles::in_folder(home.path());
    connections = std::make_unique<McpConnections>(std::move(setup));
  }

  // Replaces the whole list instead of adding to it, so a second save for the same workspace would
  // drop the earlier entries.
  void save(const stdfs::path& workspace, std::vector<tools::McpServerConfig> servers) {
    const Status saved = update_mcp_config(workspace, workspace::AcceptedFiles::in_folder(home.path()), system_clock(),
                                           [&](std::vector<tools::McpServerConfig>& list) {
                                             list = servers;
                                             return true;
                                           });
    ASSERT_TRUE(saved) << saved.error().message;
  }

  TempDir home{"vessarin-mcp-home"};
  TempDir ws{"vessarin-mcp-ws"};
  // Declared after the two folders, so it is destroyed before them: the servers are ended while
  // their workspace still exists.
  std::unique_ptr<McpConnections> connections;
};

TEST_F(McpManagerTable, RefusesWhatItMustNotStart) {
  tools::McpServerConfig off = odd_server();
  off.name = "off";
  off.enabled = false;
  tools::McpServerConfig web;
  web.name = "web";
  web.transport = tools::McpTransport::Http;
  web.url = "https://web.example/mcp";
  save(ws.path(), {off, web});
  McpManager& manager = connections->manager();
  EXPECT_EQ(manager.client(ws.path(), "none").error().message, "MCP server 'none' is not configured");
  EXPECT_EQ(manager.client(ws.path(), "off").error().message, "MCP server 'off' is disabled");
  EXPECT_EQ(manager.client(ws.path(), "web").error().message,
            "internal: client() is for stdio servers; HTTP is handled per-call");

  // A list that came from elsewhere (one byte changed) starts nothing.
  TempDir cloned("vessarin-mcp-cloned");
  save(cloned.path(), {odd_server()});
  // The added space leaves the JSON with the same meaning, so the refusal shows that acceptance is
  // tied to the file's exact bytes and not to the parsed servers.
  testing::write_text(mcp_config_path(cloned.path()), testing::read_text(mcp_config_path(cloned.path())) + " ");
  EXPECT_EQ(manager.client(cloned.path(), "odd").error().message, std::string(kMcpNotAcceptedText));
  // Covers every refusal above as well: none of them may have left a process in the table.
  EXPECT_TRUE(connections->pids().snapshot().empty());
}

TEST_F(McpManagerTable, OneServerPerWorkspaceAndNameUntilItIsForgotten) {
  save(ws.path(), {odd_server()});
  TempDir other("vessarin-mcp-other");
  save(other.path(), {odd_server()});
  McpManager& manager = connections->manager();
  auto first = manager.client(ws.path(), "odd");
  ASSERT_TRUE(first) << first.error().message;
  // Appending "" gives the path a trailing separator. Both spellings have to lead to the same key,
  // or one workspace would get two servers.
  auto again = manager.client(ws.path() / "", "odd");
  ASSERT_TRUE(again);
  EXPECT_EQ(first->get(), again->get());
  auto elsewhere = manager.client(other.path(), "odd");
  ASSERT_TRUE(elsewhere);
  EXPECT_NE(first->get(), elsewhere->get());
  const int pid = (*first)->client->pid();
  EXPECT_EQ(connections->pids().get(McpClientKey::of(ws.path(), "odd")), static_cast<std::uint32_t>(pid));
  EXPECT_EQ(connections->pids().snapshot().size(), 2u);

  // Forgetting drops the table's hold; a call that still holds the client
  // keeps its server until it lets go.
  std::shared_ptr<SharedMcpStdioClient> held = *first;
  // Assigning an error releases the shared pointer in each result. After both, only `held` and the
  // manager's table keep the client, which the steps below rely on.
  first = Error("released");
  again = Error("released");
  int grandchild = 0;
  {
    // The client is shared between callers, so a request is made under its lock. The block ends
    // before held.reset(), because the mutex lives in the object that reset() destroys.
    std::lock_guard lock(held->lock);
    auto result = held->client->request("grandchild", Json::object(), nullptr);
    ASSERT_TRUE(result) << result.error().message;
    grandchild = (*result)["pid"].get<int>();
  }
  ASSERT_TRUE(platform::process_alive(grandchild));
  // Without an active workspace nothing is forgotten.
  connections->forget_mcp_client("odd");
  EXPECT_TRUE(manager.holds(McpClientKey::of(ws.path(), "odd")));
  // forget_mcp_client takes only a name and finds the workspace through the active one, which is
  // why the server of the same name in the other workspace stays.
  connections->active_workspace().set(ws.path());
  connections->forget_mcp_client("odd");
  EXPECT_FALSE(manager.holds(McpClientKey::of(ws.path(), "odd")));
  EXPECT_FALSE(connections->pids().get(McpClientKey::of(ws.path(), "odd")));
  EXPECT_TRUE(manager.holds(McpClientKey::of(other.path(), "odd")));
  // The table entry and its process id are gone, yet the process lives on as long as `held` does.
  EXPECT_TRUE(platform::process_alive(pid));
  held.reset();
  EXPECT_TRUE(testing::wait_until([&] { return !platform::process_alive(pid); }));
  // The grandchild was started by the server and not by the client, so ending the server process
  // alone would not be enough; its whole process tree has to go.
  EXPECT_TRUE(testing::wait_until([&] { return !platform::process_alive(grandchild); }));

  // The next call starts the server afresh.
  auto fresh = manager.client(ws.path(), "odd");
  ASSERT_TRUE(fresh);
  EXPECT_NE((*fresh)->client->pid(), pid);
  EXPECT_TRUE((*fresh)->client->request("noise", Json::object(), nullptr));
}

TEST_F(McpManagerTable, ADeadServerStaysUntilForgottenAndAnOverlongOneIsReplaced) {
  save(ws.path(), {odd_server()});
  McpManager& manager = connections->manager();
  auto client = manager.client(ws.path(), "odd");
  ASSERT_TRUE(client);
  const int pid = (*client)->client->pid();
  EXPECT_FALSE((*client)->client->request("exit", Json::object(), nullptr));
  // A server that exited is not restarted behind the caller's back: the manager hands out the same
  // dead client until forget() is called.
  auto same = manager.client(ws.path(), "odd");
  ASSERT_TRUE(same);
  EXPECT_EQ((*same)->client->pid(), pid);
  EXPECT_TRUE((*same)->client->request("noise", Json::object(), nullptr).error().message.starts_with(
      "MCP server closed during 'noise'"));

  manager.forget(McpClientKey::of(ws.path(), "odd"));
  auto next = manager.client(ws.path(), "odd");
  ASSERT_TRUE(next);
  EXPECT_FALSE((*next)->client->request("long_line", Json::object(), nullptr));
  // No forget() here: after an overlong line the next lookup starts a new server by itself.
  auto replaced = manager.client(ws.path(), "odd");
  ASSERT_TRUE(replaced);
  // `next` still holds the old client, so its address can't be reused and the two pointers are
  // sure to differ if the client was replaced.
  EXPECT_NE(replaced->get(), next->get());
  EXPECT_TRUE((*replaced)->client->request("noise", Json::object(), nullptr));
}

TEST_F(McpManagerTable, EndingTheConnectionsEndsEveryServer) {
  save(ws.path(), {odd_server()});
  auto client = connections->manager().client(ws.path(), "odd");
  ASSERT_TRUE(client);
  const int pid = (*client)->client->pid();
  // The test's own hold has to go first; as long as it lasted, the server would outlive the
  // connections.
  client = Error("released");
  connections.reset();
  EXPECT_TRUE(testing::wait_until([&] { return !platform::process_alive(pid); }));
}

}  // namespace
}  // namespace vessarin::agent::mcp_client
