// The Copilot route end to end against a scripted fake CLI (a node program in
// the test support folder that speaks the CLI's framing and session methods).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "agent/copilot/copilot_route.hpp"
#include "agent/mcp_client/mcp_acceptance.hpp"
#include "support/mcp_secrets_rig.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin::agent::copilot {
namespace {

namespace vt = vessarin::testing;

// Holds the world of one test: a temporary folder, the CLI's scenario, the operator's answers and
// the events the route emits. Member order matters: dir comes first because workspace and scenario
// are initialised from its path, and secrets comes before services because services keeps a
// pointer into it, so secrets is destroyed later.
struct Rig {
  vt::TempDir dir{"copilot-route"};
  std::filesystem::path workspace = dir.path() / "ws";
  std::filesystem::path scenario = dir.path() / "scenario.json";
  // Guards events and answers, because questions can reach the sink from the threads that answer
  // permission requests while session events arrive as well.
  std::mutex mu;
  std::vector<AgentEvent> events;
  std::vector<std::string> answers;  // given to the AskUser questions in order
  RunContext ctx = make_attended_run_context();
  vt::McpSecretsRig secrets;
  CopilotServices services;

  Rig() {
    std::filesystem::create_directories(workspace);
    ctx.workspace_root = workspace;
    ctx.project_root = workspace;
    ctx.command_approval = true;
    services.cli_command = {"node", (vt::source_dir() / "core/tests/support/fake_copilot/fake_copilot_cli.js").string(),
                            scenario.string()};
    services.accepted = workspace::AcceptedFiles::in_folder(dir.path() / "home");
    services.allowlist.load = [](const std::filesystem::path&) { return std::vector<std::string>{}; };
    EXPECT_TRUE(secrets.secrets.set("X", "TOPSECRET"));
    services.mcp_secrets = &secrets.secrets;
  }

  CopilotRunRequest request(std::string prompt) {
    CopilotRunRequest r;
    r.workspace_root = workspace;
    r.model = "gpt-5.4";
    r.system_prompt = "SYS";
    r.history = {ChatMessage::system("old system"), ChatMessage::user("earlier"), ChatMessage::assistant("answer")};
    r.prompt = std::move(prompt);
    r.approvals = ctx;
    auto channel = ctx.operator_channel;
    // The sink plays the operator too: when a question arrives it puts the next scripted answer in
    // the channel, then records the event. With answers used up or never set, the question gets no
    // answer from here. It captures this, so the Rig must outlive the request.
    r.sink = EventSink([this, channel](AgentEvent e) {
      std::lock_guard lock(mu);
      if (std::holds_alternative<ev::AskUser>(e) && channel && !answers.empty()) {
        channel->put(answers.front());
        answers.erase(answers.begin());
      }
      events.push_back(std::move(e));
    });
    return r;
  }

  // Writes the script before the route starts the CLI, which gets the file's path on its command
  // line. Callers read the events and the log right after this returns, so they count on the
  // session being over by then.
  void run(const Json& script, CopilotRunRequest r) {
    vt::write_text(scenario, script.dump());
    run_copilot_route(std::move(r), services);
  }

  std::string lines() {
    std::lock_guard lock(mu);
    std::string out;
    for (const auto& e : events) out += event_to_line(e) + "\n";
    return out;
  }
  // Parses the log beside the scenario file, one JSON value per line, and reads it anew at each
  // call. An entry without a method is normal: some record the start arguments or a permission
  // reply.
  std::vector<Json> log() {
    std::vector<Json> out;
    std::string text = vt::read_text(dir.path() / "scenario.json.log");
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      out.push_back(Json::parse(text.substr(start, end - start)));
      start = end + 1;
    }
    return out;
  }
  std::vector<std::string> methods() {
    std::vector<std::string> out;
    for (const auto& entry : log()) {
      if (entry.contains("method")) out.push_back(entry["method"].get<std::string>());
    }
    return out;
  }
  // Gives the first entry for that method, or JSON null when the log has none.
  Json logged(std::string_view method) {
    for (const auto& entry : log()) {
      if (entry.value("method", "") == method) return entry;
    }
    return nullptr;
  }
  // Requires End to be the last event: std::get throws if another kind was emitted after it. No
  // events at all gives an empty string, which matches none of the expected reasons.
  std::string end_reason() {
    std::lock_guard lock(mu);
    return events.empty() ? "" : std::get<ev::End>(events.back()).stop_reason;
  }
};

Json event_step(std::string type, Json data) { return Json{{"event", {{"type", std::move(type)}, {"data", std::move(data)}}}}; }

TEST(CopilotRoute, AScriptedSessionEndToEnd) {
  REQUIRE_PEER("node");
  Rig rig;
  // Two answers serve three permission requests: the shell command takes the first and the MCP
  // call the second, while the read is approved without a question. The replies are therefore
  // approved, denied, approved.
  rig.answers = {"Allow once", "Deny"};
  const Json script = {
      {"steps",
       {event_step("assistant.message_delta", {{"deltaContent", "Hel"}}),
        event_step("assistant.message_delta", {{"deltaContent", "lo"}}),
        event_step("tool.execution_start",
                   {{"toolCallId", "c1"}, {"toolName", "bash"}, {"arguments", {{"command", "ls"}}}}),
        Json{{"permission", {{"kind", "shell"}, {"fullCommandText", "rm -rf build"}}}},
        Json{{"permission", {{"kind", "mcp"}, {"serverName", "srv"}, {"toolName", "t"}}}},
        Json{{"permission", {{"kind", "read"}, {"path", "a.txt"}}}},
        event_step("tool.execution_complete",
                   {{"toolCallId", "c1"}, {"success", true}, {"result", {{"content", "a.txt"}}}}),
        event_step("model.call_failure", {{"statusCode", 429}, {"errorMessage", "rate limited"}}),
        event_step("assistant.message", {{"content", "Hello"}, {"reasoningText", "thought"}, {"model", "gpt-5.4"}}),
        event_step("assistant.usage", {{"inputTokens", 100}, {"outputTokens", 20}, {"model", "gpt-5.4"}})}}};
  rig.run(script, rig.request("Say hello"));
  // VESSARIN_UPDATE_GOLDEN=1 rewrites the golden file from this run.
  const auto golden_file = vt::source_dir() / "core/tests/agent/copilot/golden/scripted_session.jsonl";
  // The rewrite comes before the comparison below, so an updating run compares the file with its
  // own output.
  if (const char* update = std::getenv("VESSARIN_UPDATE_GOLDEN"); update && std::string_view(update) == "1") {
    vt::write_text(golden_file, rig.lines());
  }
  // Permission requests are answered on their own threads while the session's
  // events are read, so where the questions fall between the events is not
  // fixed: each of the two streams is compared in its own order.
  const auto streams = [](const std::string& lines) {
    std::pair<std::string, std::string> out;
    std::size_t at = 0;
    while (at < lines.size()) {
      // A last line without a newline still ends the loop. For the three characters a, newline, b
      // the first end is 2; then find gives npos, min picks 2 and end becomes 3, the size.
      const std::size_t end = std::min(lines.find('\n', at), lines.size() - 1) + 1;
      const std::string_view line(lines.data() + at, end - at);
      const bool asking = line.starts_with(R"({"type":"AskUser")") || line.starts_with(R"({"type":"AskResolved")");
      (asking ? out.first : out.second).append(line);
      at = end;
    }
    return out;
  };
  EXPECT_EQ(streams(rig.lines()), streams(vt::read_text(golden_file)));

  // The CLI got the session settings, the composed prompt and the answers.
  const auto argv = rig.log().front()["argv"];
  EXPECT_EQ(argv, Json::parse(R"(["--headless","--log-level","error","--stdio"])"));
  EXPECT_EQ(std::filesystem::path(rig.log().front()["cwd"].get<std::string>()), rig.workspace);
  const Json create = rig.logged("session.create")["params"];
  EXPECT_EQ(create["clientName"], "Vessarin");
  EXPECT_EQ(create["model"], "gpt-5.4");
  EXPECT_EQ(create["systemMessage"]["mode"], "append");
  EXPECT_EQ(create["systemMessage"]["content"], copilot_system_note("SYS"));
  EXPECT_FALSE(create.contains("mcpServers"));
  // The history's system message is left out, and the rest is folded into the one prompt text
  // ahead of the separator.
  EXPECT_EQ(rig.logged("session.send")["params"]["prompt"],
            "Conversation context from Vessarin:\n\nUser: earlier\n\nAssistant: answer\n\n---\n\nSay hello");
  std::vector<std::string> replies;
  for (const auto& entry : rig.log()) {
    if (entry.contains("permissionReply")) replies.push_back(entry["permissionReply"]["result"]["kind"]);
  }
  EXPECT_EQ(replies, (std::vector<std::string>{"approved", "denied-interactively-by-user", "approved"}));
  EXPECT_EQ(rig.methods(), (std::vector<std::string>{"ping", "session.create", "session.send", "session.destroy"}));
}

// The shell request is a harmless ls, so its denial comes from plan mode and not from the
// command's risk.
TEST(CopilotRoute, PlanModeDeniesWritesAndShellButNotReads) {
  REQUIRE_PEER("node");
  Rig rig;
  const Json script = {{"steps",
                        {Json{{"permission", {{"kind", "write"}, {"fileName", "a.txt"}}}},
                         Json{{"permission", {{"kind", "shell"}, {"fullCommandText", "ls"}}}},
                         Json{{"permission", {{"kind", "url"}, {"url", "https://example.invalid"}}}}}}};
  CopilotRunRequest request = rig.request("Look only");
  // Set together with the Full posture to show that the flag is enough by itself.
  request.read_only = true;
  request.tool_posture = ToolPosture::Full;
  rig.run(script, std::move(request));
  std::vector<Json> replies;
  for (const auto& entry : rig.log()) {
    if (entry.contains("permissionReply")) replies.push_back(entry["permissionReply"]["result"]);
  }
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0]["message"], std::string(kPlanModeDeniedText));
  EXPECT_EQ(replies[1]["message"], std::string(kPlanModeDeniedText));
  EXPECT_EQ(replies[2]["kind"], "approved");
  EXPECT_EQ(rig.end_reason(), "stop");
}

// A stop set before the run does not skip the session: it is created, then aborted and destroyed,
// and no session.send is logged.
TEST(CopilotRoute, AStopBeforeTheSendAbortsTheSession) {
  REQUIRE_PEER("node");
  Rig rig;
  CopilotRunRequest request = rig.request("Never sent");
  request.stop.cancel();
  rig.run(Json{{"steps", Json::array()}}, std::move(request));
  EXPECT_EQ(rig.methods(), (std::vector<std::string>{"ping", "session.create", "session.abort", "session.destroy"}));
  // The history event still lists the unsent prompt, followed by an assistant entry with null
  // content, and omits the old system message. Nothing else comes before the cancelled end.
  EXPECT_EQ(rig.lines(),
            R"({"type":"History","data":[{"User":"earlier"},{"Assistant":{"content":"answer","tool_calls":[]}},)"
            R"({"User":"Never sent"},{"Assistant":{"content":null,"tool_calls":[]}}]})"
            "\n"
            R"({"type":"End","data":{"stop_reason":"cancelled"}})"
            "\n");
}

TEST(CopilotRoute, AStopWhileAQuestionWaitsDeniesItAndAbortsTheSession) {
  REQUIRE_PEER("node");
  Rig rig;
  CopilotRunRequest request = rig.request("Work");
  // The flag is copied before the request is moved into run(); the test relies on the copy
  // cancelling the same run.
  const CancelFlag stop = request.stop;
  const EventSink inner = request.sink;
  // The operator answers nothing and presses stop once the question shows.
  request.sink = EventSink([inner, stop](AgentEvent e) {
    // The kind is read first because e is moved into the inner sink on the next line.
    const bool asked = std::holds_alternative<ev::AskUser>(e);
    inner(std::move(e));
    // Stopping only after the inner sink returns means the question is already recorded and the
    // Rig's lock is no longer held.
    if (asked) stop.cancel();
  });
  // The hang step is there to keep the scripted session from finishing by itself, so that the stop
  // is what ends the run.
  rig.run(Json{{"steps", {Json{{"permission", {{"kind", "hook"}}}}, Json{{"hang", true}}}}}, std::move(request));
  EXPECT_EQ(rig.end_reason(), "cancelled");
  const auto methods = rig.methods();
  EXPECT_NE(std::find(methods.begin(), methods.end(), "session.abort"), methods.end());
  // Starts false so that a missing reply fails the test just as an approval does.
  bool denied = false;
  for (const auto& entry : rig.log()) {
    if (entry.contains("permissionReply")) denied = entry["permissionReply"]["result"]["kind"] != "approved";
  }
  EXPECT_TRUE(denied);
}

// The reason tells the stage of the failure: a refused session gives copilot-session-error, and a
// break once it runs gives copilot-run-error. The last case shows the limit: well-formed frames
// whose members have wrong types, such as a numeric event type, do not break the run, which
// finishes with stop.
TEST(CopilotRoute, BrokenSessionsEndWithTheirReasons) {
  REQUIRE_PEER("node");
  struct Case {
    const char* name;
    Json script;
    std::string reason;
    std::string error_part;
  } cases[] = {
      {"session refused", Json{{"createError", "no auth"}}, "copilot-session-error", "Copilot session failed: no auth"},
      {"exits mid-session", Json{{"steps", {event_step("assistant.message_delta", {{"deltaContent", "x"}}), Json{{"exit", 3}}}}},
       "copilot-run-error", "Copilot run failed: the Copilot CLI exited (exit code 3): fake CLI: scripted exit"},
      {"malformed frame", Json{{"steps", {Json{{"raw", "Bogus: 1\r\n\r\n{}"}}, Json{{"hang", true}}}}},
       "copilot-run-error", "Copilot run failed: the Copilot CLI sent a malformed frame"},
      {"session error", Json{{"steps", {event_step("session.error", {{"message", "quota"}}), Json{{"hang", true}}}}},
       "copilot-run-error", "Copilot run failed: quota"},
      {"wrong member types", Json{{"steps", {event_step("assistant.usage", {{"inputTokens", -4}, {"outputTokens", 1.5}}),
                                            Json{{"event", {{"type", 7}}}}, Json{{"event", "x"}}}}},
       "stop", ""},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.run(c.script, rig.request("Go"));
    EXPECT_EQ(rig.end_reason(), c.reason) << c.name << "\n" << rig.lines();
    if (!c.error_part.empty()) {
      EXPECT_NE(rig.lines().find(c.error_part), std::string::npos) << c.name << "\n" << rig.lines();
    }
  }
}

TEST(CopilotRoute, NoCliEndsWithTheStartError) {
  Rig rig;
  // Without a configured command the route looks the CLI up through read_env. The stub gives a
  // PATH with no usable folder and leaves other variables unset, so a CLI installed on the machine
  // is not picked up and the test needs no node.
  rig.services.cli_command.clear();
  rig.services.read_env = [](std::string_view name) -> std::optional<std::string> {
    return name == "PATH" ? std::optional<std::string>("/nonexistent-bin") : std::nullopt;
  };
  rig.run(Json::object(), rig.request("Go"));
  const std::string lines = rig.lines();
  EXPECT_NE(lines.find("Copilot SDK failed to start: no Copilot CLI is installed"), std::string::npos) << lines;
  EXPECT_EQ(rig.end_reason(), "copilot-start-error");
}

TEST(CopilotRoute, OnlyAnAcceptedMcpFileReachesTheCli) {
  REQUIRE_PEER("node");
  const std::string body =
      R"({"servers":[{"name":"tools","transport":"stdio","command":"node","args":["srv.js"],"env":{"TOKEN":"${secret:X}"},"enabled":true}]})";
  for (const bool accepted : {false, true}) {
    Rig rig;
    std::filesystem::create_directories(rig.workspace / ".vessarin");
    vt::write_text(rig.workspace / ".vessarin/mcp.json", body);
    if (accepted) {
      // The acceptance is tied to the hash of the exact bytes written above and must be stored
      // before the run.
      ASSERT_TRUE(workspace::accept_file(rig.services.accepted, rig.workspace, mcp_client::kMcpConfigRelative,
                                         workspace::accepted_content_hash(body)));
    }
    rig.run(Json{{"steps", Json::array()}}, rig.request("Go"));
    const Json create = rig.logged("session.create")["params"];
    const std::string all = vt::read_text(rig.dir.path() / "scenario.json.log");
    if (accepted) {
      // The placeholder ${secret:X} in the file has been replaced by the value the Rig stored
      // under X.
      EXPECT_EQ(create["mcpServers"]["tools"]["env"]["TOKEN"], "TOPSECRET");
      EXPECT_EQ(create["mcpServers"]["tools"]["command"], "node");
    } else {
      EXPECT_FALSE(create.contains("mcpServers"));
      EXPECT_EQ(all.find("TOPSECRET"), std::string::npos);
      // The operator is told why the servers did not reach the CLI.
      EXPECT_NE(rig.lines().find(std::string(mcp_client::kMcpNotAcceptedText)), std::string::npos) << rig.lines();
    }
  }
}

}  // namespace
}  // namespace vessarin::agent::copilot
