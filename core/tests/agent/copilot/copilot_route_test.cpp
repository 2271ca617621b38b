/*
 * Checks the parts of the Copilot route in process, with temporary folders and stubs in place of a
 * running CLI. Bytes are framed and read back, notifications become events, and permission
 * requests pass through a gate that may question the operator. Many tests compare events as
 * serialised JSON lines, so member order counts as well as values. In the gate tests the event
 * sink answers a question while it is being emitted, which lets one thread both ask and answer.
 */
#include "agent/copilot/copilot_route.hpp"
#include "agent/copilot/copilot_client.hpp"
#include "agent/mcp_client/mcp_acceptance.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace vessarin::agent::copilot {
namespace {

using testing::TempDir;

// Collects events in the order they are emitted. It has no lock, so it fits only code that emits
// on the test's own thread, and the sink captures this, so the Recorder must outlive it.
struct Recorder {
  std::vector<AgentEvent> events;
  EventSink sink() {
    return EventSink([this](AgentEvent e) { events.push_back(std::move(e)); });
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(event_to_line(e));
    return out;
  }
};

// Tries each split point of a two-frame stream, including both ends, where one piece is empty and
// must still succeed. A cut inside the first frame completes no body at first and both in the
// second push, so the reader has to keep partial bytes between calls.
TEST(CopilotFrames, BodiesComeWholeWhereverTheBytesAreCut) {
  const std::string stream = frame_message(Json{{"id", 1}}) + frame_message(Json{{"method", "x"}});
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    FrameReader reader;
    auto first = reader.push(std::string_view(stream).substr(0, cut));
    auto second = reader.push(std::string_view(stream).substr(cut));
    ASSERT_TRUE(first && second) << cut;
    std::vector<std::string> bodies = *first;
    bodies.insert(bodies.end(), second->begin(), second->end());
    EXPECT_EQ(bodies, (std::vector<std::string>{R"({"id":1})", R"({"method":"x"})"})) << cut;
  }
}

// The cases are a header without a length, a length that is not a number, one too large, a line
// without a colon, and 9000 bytes with no blank line. The last shows that the reader does not
// buffer an unfinished header without limit.
TEST(CopilotFrames, AMalformedHeaderBreaksTheStream) {
  struct Case {
    std::string bytes;
  } cases[] = {{"Bogus: 3\r\n\r\n{}"},
               {"Content-Length: x\r\n\r\n{}"},
               {"Content-Length: 99999999999\r\n\r\n"},
               {"no colon\r\n\r\n"},
               {std::string(9000, 'a')}};
  for (const auto& c : cases) {
    FrameReader reader;
    EXPECT_FALSE(reader.push(c.bytes)) << c.bytes.substr(0, 40);
    // After an error the start of the next frame cannot be known, so even a well-formed frame is
    // refused.
    EXPECT_FALSE(reader.push(frame_message(Json::object())));  // stays broken
  }
  FrameReader lower;
  EXPECT_EQ(lower.push("content-length: 2\r\nContent-Type: x\r\n\r\n{}").value(), std::vector<std::string>{"{}"});
}

TEST(CopilotPromptText, KeepsTheLastTwelveMessagesAndSkipsSystemOnes) {
  Conversation history;
  for (int i = 0; i < 20; ++i) {
    if (i == 10) history.push_back(ChatMessage::system("hidden system"));
    else if (i % 2 == 0) history.push_back(ChatMessage::user("u" + std::to_string(i)));
    else history.push_back(ChatMessage::assistant("a" + std::to_string(i)));
  }
  // Both replacements fall inside the window of 8 to 19. The window is taken before messages are
  // skipped, so dropping 10 and 15 leaves ten entries and does not bring in 6 or 7.
  history[15] = ChatMessage::assistant(std::nullopt);
  history[17] = ChatMessage::tool("call_1", "tool out");
  const std::string text = copilot_prompt_text(history, 0, {}, "Do it");
  // Messages 8..19 are the last twelve; 10 is a System message and 15 has no text.
  EXPECT_EQ(text,
            "Conversation context from Vessarin:\n\nUser: u8\n\nAssistant: a9\n\nAssistant: a11\n\nUser: u12\n\n"
            "Assistant: a13\n\nUser: u14\n\nUser: u16\n\nTool call_1: tool out\n\nUser: u18\n\nAssistant: a19\n\n"
            "---\n\nDo it");
}

TEST(CopilotPromptText, ImagesGiveTheNoteAndAttachmentsTheirBlock) {
  EXPECT_EQ(copilot_prompt_text({}, 0, {}, "Hi"), "Hi");
  // The image note is joined to the prompt by a blank line alone, while the attached files below
  // get the separator too.
  EXPECT_EQ(copilot_prompt_text({}, 3, {}, "Look"),
            "Note: 3 image attachment(s) were dropped into Vessarin, but this experimental Copilot adapter does not "
            "forward image data yet.\n\nLook");
  const std::vector<context::AttachedFile> files = {{"src/a.cpp", "int a;", false}};
  EXPECT_EQ(copilot_prompt_text({}, 0, files, "Fix"), context::render_attached_files(files) + "\n---\n\nFix");
}

// A prompt of only white space counts as empty, so the note stands alone with no blank line ahead
// of it.
TEST(CopilotSystemNote, AppendsTheNoteToANonBlankPrompt) {
  EXPECT_EQ(copilot_system_note("  \n"), std::string(kCopilotNote));
  EXPECT_EQ(copilot_system_note("System"), "System\n\n" + std::string(kCopilotNote));
}

// A number with no fractional part counts, so 7.0 gives 7 while 2.5 gives 0. Values too big for 32
// bits are held at the maximum: 4294967296 gives 4294967295. Negative numbers and other JSON types
// give 0.
TEST(CopilotTokenCount, ReadsOnlyNonNegativeIntegers) {
  struct Case {
    const char* json;
    std::uint32_t want;
  } cases[] = {{"12", 12},          {"-3", 0},   {"2.5", 0},    {"7.0", 7}, {"4294967296", 4294967295u},
               {"1e20", 4294967295u}, {"\"5\"", 0}, {"null", 0}, {"true", 0}};
  for (const auto& c : cases) EXPECT_EQ(copilot_token_count(Json::parse(c.json)), c.want) << c.json;
}

TEST(CopilotEventMapping, MapsEachNotificationKind) {
  const std::string long_args(200, 'x');
  // The cases pin the fallbacks for odd members: a success that is not a boolean counts as true,
  // and an id that is not a string becomes copilot-tool. detailedContent is preferred over
  // content, yet one of the wrong type gives done instead of falling back to content.
  struct Case {
    std::string type;
    std::string data;
    std::vector<std::string> lines;
  } cases[] = {
      {"session.error", R"({"message":"boom"})", {R"({"type":"Error","data":"Copilot session error: boom"})"}},
      {"session.error", R"({"message":5})", {R"({"type":"Error","data":"Copilot session error: unknown Copilot session error"})"}},
      {"model.call_failure", R"({"statusCode":429,"errorMessage":"rate limited","model":"gpt-5.4"})",
       {R"({"type":"ModelSelected","data":"gpt-5.4"})", R"({"type":"Error","data":"HTTP 429: rate limited"})"}},
      {"model.call_failure", R"({"statusCode":"429","errorMessage":"rate limited"})",
       {R"({"type":"Error","data":"rate limited"})"}},
      {"model.call_failure", R"({})", {R"({"type":"Error","data":"Copilot model call failed"})"}},
      {"tool.execution_start", R"({"toolCallId":"t1","toolName":"bash","arguments":{"command":")" + long_args + R"("}})",
       {}},
      {"tool.execution_start", R"({"toolCallId":7})",
       {R"({"type":"ToolStart","data":{"id":"copilot-tool","name":"tool","summary":"tool"}})"}},
      {"tool.execution_complete", R"({"toolCallId":"t1","success":false})",
       {R"({"type":"ToolDone","data":{"id":"t1","ok":false,"result":"failed"}})"}},
      {"tool.execution_complete", R"({"toolCallId":"t1","success":"yes"})",
       {R"({"type":"ToolDone","data":{"id":"t1","ok":true,"result":"done"}})"}},
      {"tool.execution_complete", R"({"toolCallId":"t1","result":{"content":"short","detailedContent":"long"}})",
       {R"({"type":"ToolDone","data":{"id":"t1","ok":true,"result":"long"}})"}},
      {"tool.execution_complete", R"({"toolCallId":"t1","result":{"detailedContent":3,"content":"c"}})",
       {R"({"type":"ToolDone","data":{"id":"t1","ok":true,"result":"done"}})"}},
      {"tool.execution_complete", R"({"toolCallId":"t1","success":false,"error":{"message":"denied"}})",
       {R"({"type":"ToolDone","data":{"id":"t1","ok":false,"result":"denied"}})"}},
      {"assistant.message_delta", R"({"deltaContent":""})", {R"({"type":"Text","data":""})"}},
      {"assistant.message_delta", R"({"deltaContent":3})", {}},
      {"some.other", R"({"content":"x"})", {}},
  };
  for (const auto& c : cases) {
    Recorder rec;
    std::string reply;
    map_copilot_event(c.type, Json::parse(c.data), reply, rec.sink());
    // The long case has an empty lines list and is checked here. Its arguments serialise to 214
    // characters: 12 ahead of the value, 200 of x and 2 to close. The summary keeps the first 140,
    // that is the 12 and 128 of the x, and adds three dots; the tool name is not counted in the
    // 140.
    if (c.type == "tool.execution_start" && c.data.find(long_args) != std::string::npos) {
      ASSERT_EQ(rec.events.size(), 1u);
      const auto& start = std::get<ev::ToolStart>(rec.events[0]);
      const std::string args = R"({"command":")" + long_args + R"("})";
      EXPECT_EQ(start.summary, "bash " + args.substr(0, 140) + "...");
      continue;
    }
    EXPECT_EQ(rec.lines(), c.lines) << c.type << " " << c.data;
  }
}

// reply gathers the delta text across calls, which is how the mapping can tell that the final
// message's content was already shown. The caller must therefore pass the same string throughout a
// reply; the second half starts with an empty one, so the whole content is emitted as Text.
TEST(CopilotEventMapping, AFinalMessageAfterDeltasIsNotRepeatedButItsReasoningIs) {
  Recorder rec;
  std::string reply;
  map_copilot_event("assistant.message_delta", Json{{"deltaContent", "Hel"}}, reply, rec.sink());
  map_copilot_event("assistant.message_delta", Json{{"deltaContent", "lo"}}, reply, rec.sink());
  map_copilot_event("assistant.message", Json{{"content", "Hello"}, {"reasoningText", "why"}}, reply, rec.sink());
  EXPECT_EQ(reply, "Hello");
  EXPECT_EQ(rec.lines(), (std::vector<std::string>{R"({"type":"Text","data":"Hel"})", R"({"type":"Text","data":"lo"})",
                                                   R"({"type":"Reasoning","data":"why"})"}));
  Recorder only;
  std::string fresh;
  map_copilot_event("assistant.message", Json{{"content", "All"}, {"model", "m1"}}, fresh, only.sink());
  EXPECT_EQ(only.lines(), (std::vector<std::string>{R"({"type":"ModelSelected","data":"m1"})",
                                                    R"({"type":"Text","data":"All"})"}));
}

// The third number is the sum of the first two, as in 10 + 5 = 15, and is held at the 32-bit
// maximum instead of wrapping. The fourth is empty when reasoningTokens is absent or 0. Counts of
// the wrong kind become 0, and the Usage event is still emitted.
TEST(CopilotEventMapping, UsageCountsAreReadAsUnsigned32BitNumbers) {
  struct Case {
    const char* data;
    TokenUsage want;
  } cases[] = {
      {R"({"inputTokens":10,"outputTokens":5,"reasoningTokens":2})", {10, 5, 15, 2, 0, 0}},
      {R"({"inputTokens":-1,"outputTokens":2.5,"reasoningTokens":0})", {0, 0, 0, std::nullopt, 0, 0}},
      {R"({"inputTokens":4294967296,"outputTokens":4294967295})", {4294967295u, 4294967295u, 4294967295u, std::nullopt, 0, 0}},
      {R"({"inputTokens":"3"})", {0, 0, 0, std::nullopt, 0, 0}},
  };
  for (const auto& c : cases) {
    Recorder rec;
    std::string reply;
    map_copilot_event("assistant.usage", Json::parse(c.data), reply, rec.sink());
    ASSERT_EQ(rec.events.size(), 1u) << c.data;
    EXPECT_EQ(std::get<ev::Usage>(rec.events[0]).usage, c.want) << c.data;
  }
}

// The gate, with an operator who answers every question with `answer`.
struct GateRig {
  Recorder rec;
  // Handed to the gate by address, so the rig must outlive the gate.
  ManualClock clock;
  std::string answer = "Allow once";
  RunContext ctx;
  std::vector<std::string> allow;

  GateRig() {
    ctx = make_attended_run_context();
    ctx.workspace_root = "/ws";
    ctx.project_root = "/ws";
    ctx.command_approval = true;
  }
  // Settings in ctx must be changed before this call, since the gate and the captured channel are
  // taken from ctx here. The sink puts the answer in the channel before it returns, so it is
  // already there when decide() comes to wait for it.
  PlanModePermissionGate gate(bool plan) {
    auto channel = ctx.operator_channel;
    EventSink sink([this, channel](AgentEvent e) {
      if (std::holds_alternative<ev::AskUser>(e) && channel) channel->put(answer);
      rec.events.push_back(std::move(e));
    });
    tool_phase::AllowListStore store;
    store.load = [this](const std::filesystem::path&) { return allow; };
    return PlanModePermissionGate(plan, ctx, sink, store, &clock);
  }
  std::size_t asks() const {
    std::size_t n = 0;
    for (const auto& e : rec.events) n += std::holds_alternative<ev::AskUser>(e) ? 1 : 0;
    return n;
  }
};

TEST(CopilotPermissionGate, PlanModeLetsOnlyReadsAndUrlsThrough) {
  // The read-only flag is enough by itself, and so are the ReadOnly and ReadWeb postures; DocsOnly
  // or no posture leaves plan mode off.
  EXPECT_TRUE(copilot_plan_mode(true, ToolPosture::Full));
  EXPECT_TRUE(copilot_plan_mode(false, ToolPosture::ReadOnly));
  EXPECT_TRUE(copilot_plan_mode(false, ToolPosture::ReadWeb));
  EXPECT_FALSE(copilot_plan_mode(false, ToolPosture::DocsOnly));
  EXPECT_FALSE(copilot_plan_mode(false, std::nullopt));
  GateRig rig;
  rig.ctx.full_access = true;
  const auto gate = rig.gate(true);
  // Denied even though full access is on. The made-up kind strange is refused like the rest, so an
  // unknown kind is not let through by default in plan mode.
  for (const char* kind : {"write", "shell", "mcp", "custom-tool", "memory", "hook", "strange"}) {
    EXPECT_EQ(gate.decide("s", "1", Json{{"kind", kind}}),
              (CopilotPermissionDecision{false, std::string(kPlanModeDeniedText)}))
        << kind;
  }
  EXPECT_TRUE(gate.decide("s", "1", Json{{"kind", "read"}}).approved);
  EXPECT_TRUE(gate.decide("s", "1", Json{{"kind", "url"}}).approved);
  EXPECT_EQ(rig.asks(), 0u);
}

TEST(CopilotPermissionGate, EachKindFollowsTheOperatorSettings) {
  // asks tells a decision made by rule from one made by the operator: ls -la is approved with 0
  // questions although the answer would be Deny. Full access is settled before a channel is
  // needed, as the memory case shows, while an edit review asks even under full access. Without a
  // channel, a request that needs a question is denied and no question is emitted.
  struct Case {
    const char* name;
    Json request;
    bool full_access;
    bool channel;
    bool edit_review;
    std::string answer;
    bool approved;
    std::size_t asks;
  } cases[] = {
      {"safe command", {{"kind", "shell"}, {"fullCommandText", "ls -la"}}, false, true, false, "Deny", true, 0},
      {"risky command allowed once", {{"kind", "shell"}, {"fullCommandText", "rm -rf build"}}, false, true, false,
       "Allow once", true, 1},
      {"risky command denied", {{"kind", "shell"}, {"fullCommandText", "rm -rf build"}}, false, true, false, "Deny",
       false, 1},
      {"risky command, no channel", {{"kind", "shell"}, {"fullCommandText", "rm -rf build"}}, false, false, false,
       "Allow once", false, 0},
      {"risky command, full access", {{"kind", "shell"}, {"fullCommandText", "rm -rf build"}}, true, true, false,
       "Deny", true, 0},
      {"allow-listed command", {{"kind", "shell"}, {"fullCommandText", "npm install"}}, false, true, false, "Deny",
       true, 0},
      {"write without review", {{"kind", "write"}, {"fileName", "a.txt"}}, false, true, false, "Reject", true, 0},
      {"write under review, applied", {{"kind", "write"}, {"fileName", "a.txt"}}, true, true, true, "Apply edit", true,
       1},
      {"write under review, rejected", {{"kind", "write"}, {"fileName", "a.txt"}}, false, true, true, "Reject", false,
       1},
      {"write under review, no channel", {{"kind", "write"}}, false, false, true, "Apply edit", false, 0},
      {"mcp asks", {{"kind", "mcp"}, {"serverName", "s"}, {"toolName", "t"}}, false, true, false, "Allow once", true,
       1},
      {"mcp denied", {{"kind", "mcp"}}, false, true, false, "Deny", false, 1},
      {"custom tool, no channel", {{"kind", "custom-tool"}}, false, false, false, "Allow once", false, 0},
      {"memory, full access", {{"kind", "memory"}}, true, false, false, "Deny", true, 0},
      {"hook asks", {{"kind", "hook"}}, false, true, false, "Allow once", true, 1},
      {"unknown kind asks", {{"kind", 42}}, false, true, false, "Deny", false, 1},
  };
  for (const auto& c : cases) {
    GateRig rig;
    rig.answer = c.answer;
    rig.allow = {"npm install"};
    rig.ctx.full_access = c.full_access;
    rig.ctx.edit_review = c.edit_review;
    if (!c.channel) rig.ctx.operator_channel = nullptr;
    const auto gate = rig.gate(false);
    const CopilotPermissionDecision got = gate.decide("s", "7", c.request);
    EXPECT_EQ(got.approved, c.approved) << c.name << ": " << got.message;
    EXPECT_EQ(rig.asks(), c.asks) << c.name;
  }
}

TEST(CopilotPermissionGate, OnlyTheFirstEditIsReviewedInFirstEditMode) {
  GateRig rig;
  rig.answer = "Apply edit";
  rig.ctx.review_first_edit = true;
  rig.ctx.first_edit_pending = make_shared_flag();
  rig.ctx.first_edit_pending->store(true);
  const auto gate = rig.gate(false);
  EXPECT_TRUE(gate.decide("s", "1", Json{{"kind", "write"}}).approved);
  EXPECT_TRUE(gate.decide("s", "2", Json{{"kind", "write"}}).approved);
  // The scripted answer would approve both edits, so this count, and not the two approvals, shows
  // that the second edit was not reviewed.
  EXPECT_EQ(rig.asks(), 1u);
  EXPECT_FALSE(rig.ctx.first_edit_pending->load());
}

TEST(CopilotPermissionGate, ResultJsonCarriesTheDecision) {
  EXPECT_EQ(permission_result_json({true, {}}).dump(), R"({"result":{"kind":"approved"}})");
  EXPECT_EQ(permission_result_json({false, "no"}).dump(),
            R"({"result":{"kind":"denied-interactively-by-user","message":"no"}})");
}

TEST(CopilotMcpServers, PassesEnabledStdioServersWithACommandOnly) {
  using tools::McpServerConfig;
  using tools::McpTransport;
  // Entry 1 is not stdio, 2 is disabled and 3 has no command, so none of them is passed on.
  // Entries 0 and 4 share a name and the later one wins, so old does not appear. Entries that set
  // neither transport nor enabled rely on the defaults being stdio and on.
  std::vector<McpServerConfig> servers(5);
  servers[0].name = "a";
  servers[0].command = "old";
  servers[1].name = "http";
  servers[1].transport = McpTransport::Http;
  servers[1].url = "https://example.invalid";
  servers[2].name = "off";
  servers[2].command = "x";
  servers[2].enabled = false;
  servers[3].name = "nocommand";
  servers[4].name = "a";
  servers[4].command = "node";
  servers[4].args = {"server.js"};
  servers[4].env = {{"TOKEN", "${secret:T}"}};
  // The stub resolver puts brackets round its input, so the output shows which strings went
  // through it: the env value did, the command and the argument did not.
  const Json map = copilot_mcp_servers(servers, [](std::string_view v) { return "[" + std::string(v) + "]"; });
  EXPECT_EQ(map.dump(), R"({"a":{"command":"node","args":["server.js"],"env":{"TOKEN":"[${secret:T}]"},"tools":["*"]}})");
}

TEST(CopilotMcpServers, OnlyAnAcceptedFileCounts) {
  TempDir home("copilot-accept");
  TempDir ws("copilot-ws");
  const auto store = workspace::AcceptedFiles::in_folder(home.path());
  const std::string body =
      R"({"servers":[{"name":"s","transport":"stdio","command":"node","args":["x"],"env":{"K":"${secret:K}"},"enabled":true}]})";
  std::filesystem::create_directories(ws.path() / ".vessarin");
  testing::write_text(ws.path() / ".vessarin/mcp.json", body);
  using mcp_client::kMcpConfigRelative;
  using mcp_client::load_accepted_mcp_config;
  EXPECT_EQ(load_accepted_mcp_config(ws.path(), store).error().message, mcp_client::kMcpNotAcceptedText);
  ASSERT_TRUE(workspace::accept_file(store, ws.path(), kMcpConfigRelative, workspace::accepted_content_hash(body)));
  auto accepted = load_accepted_mcp_config(ws.path(), store);
  ASSERT_TRUE(accepted) << accepted.error().message;
  const auto& servers = accepted->servers;
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].command, "node");
  // Loading leaves the placeholder as written; the secret is not put in at this stage.
  EXPECT_EQ(servers[0].env.at("K"), "${secret:K}");
  // Changed content is a new file to accept.
  testing::write_text(ws.path() / ".vessarin/mcp.json", body + " ");
  EXPECT_FALSE(load_accepted_mcp_config(ws.path(), store));
  // A folder in the file's place (unreadable) gives none.
  std::filesystem::remove(ws.path() / ".vessarin/mcp.json");
  std::filesystem::create_directories(ws.path() / ".vessarin/mcp.json");
  EXPECT_FALSE(load_accepted_mcp_config(ws.path(), store));
  std::filesystem::remove(ws.path() / ".vessarin/mcp.json");
  // A malformed accepted file gives none.
  testing::write_text(ws.path() / ".vessarin/mcp.json", "{");
  // The broken content is accepted first, so the failure comes from parsing and not from a missing
  // acceptance.
  ASSERT_TRUE(workspace::accept_file(store, ws.path(), kMcpConfigRelative, workspace::accepted_content_hash("{")));
  EXPECT_FALSE(load_accepted_mcp_config(ws.path(), store));
}

TEST(CopilotCli, IsFoundAtTheVariableOrOnPath) {
  TempDir dir("copilot-cli");
  const auto program = dir.path() / "copilot";
  testing::write_text(program, "#!/bin/sh\n");
  auto env_of = [](std::map<std::string, std::string> vars) {
    // The returned function holds its own copy of the map, so it stays valid after env_of returns.
    // A name not in the map gives nullopt, which differs from a variable set to an empty string.
    return [vars](std::string_view n) -> std::optional<std::string> {
      auto it = vars.find(std::string(n));
      return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  EXPECT_EQ(find_copilot_cli(env_of({{"PATH", "/nope:" + dir.path().string()}})).value(),
            std::vector<std::string>{program.string()});
  // PATH is empty here, so the variable alone leads to the program.
  EXPECT_EQ(find_copilot_cli(env_of({{"VESSARIN_COPILOT_CLI", program.string()}, {"PATH", ""}})).value(),
            std::vector<std::string>{program.string()});
  const auto none = find_copilot_cli(env_of({{"PATH", "/nope"}}));
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().message.find("no Copilot CLI is installed"), std::string::npos);
  EXPECT_FALSE(find_copilot_cli(env_of({{"VESSARIN_COPILOT_CLI", (dir.path() / "missing").string()}})));
}

// Pins the count and the order: the first and last rows are compared whole, the second by its
// label.
TEST(CopilotModelRows, TheSevenBuiltInRows) {
  const auto rows = builtin_copilot_model_rows();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], new_copilot_model_row("gpt-5.4", "GPT-5.4", "Versatile", "medium", 2.5, 15.0));
  EXPECT_EQ(rows[6], new_copilot_model_row("gemini-2.5-pro", "Gemini 2.5 Pro", "Powerful", "medium", 1.25, 10.0));
  EXPECT_EQ(rows[1].label, "GPT-5.4 mini");
}

}  // namespace
}  // namespace vessarin::agent::copilot
