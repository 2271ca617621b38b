// The built-in MCP server's tool calls on the program's own engine and a real
// brain in a temporary workspace: every row of the routing table, the error
// codes, and the edge cases of the arguments the handlers read.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/brain_tool_state.hpp"
#include "engine/mcp_server_services.hpp"
#include "engine/program_engine.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "skills/skills_library.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::mcp_server {
namespace {

namespace stdfs = std::filesystem;

// Sends JSON-RPC bodies straight to the request handler in this process, with no transport
// between, and checks both the reply and what the call left behind. A named call is wrapped into a
// tools/call body, handed to the handler with the engine's services and the temporary workspace,
// and its reply is unpacked as either a text or an error message. Side effects are read
// separately: the memory store is loaded again from the workspace, and the activity feed is asked
// for its events. Each test gets a new engine and an empty workspace, so counts start at zero.
class McpServerCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::EngineOptions options = engine::program_engine_options({});
    // This is the one option that differs from the program's own set.
    options.sandbox_grants_record = std::nullopt;
    auto created = engine::Engine::create(std::move(options));
    ASSERT_TRUE(created) << created.error().message;
    engine_ = std::move(*created);
  }

  const stdfs::path& root() const { return ws_.path(); }

  // The services are fetched anew for each request, while the engine and the workspace stay the
  // same, so later calls in a test see what earlier ones stored.
  Json request(const Json& body) {
    return handle_mcp_request(engine::mcp_server_services(*engine_), root(), body);
  }
  Json call(std::string_view name, const Json& arguments = Json::object()) {
    Json body = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}};
    body["params"] = {{"name", name}, {"arguments", arguments}};
    return request(body);
  }
  // The text of a successful call; the call must not fail.
  std::string text_of(std::string_view name, const Json& arguments = Json::object()) {
    const Json reply = call(name, arguments);
    EXPECT_TRUE(reply.contains("result")) << name << ": " << reply.dump();
    if (!reply.contains("result")) return {};
    // The result may hold content and nothing else, so an extra key such as isError would fail
    // here.
    EXPECT_EQ(reply.at("result").size(), 1u);
    const Json& content = reply.at("result").at("content");
    EXPECT_EQ(content.size(), 1u);
    // Comparing the start of the dumped text also fixes the key order, type before text, which a
    // lookup by key would not notice.
    EXPECT_EQ(content.at(0).dump().rfind(R"({"type":"text","text":)", 0), 0u);
    return content.at(0).at("text").get<std::string>();
  }
  // The message of a failed call; it must fail with -32000.
  std::string error_of(std::string_view name, const Json& arguments = Json::object()) {
    const Json reply = call(name, arguments);
    EXPECT_TRUE(reply.contains("error")) << name << ": " << reply.dump();
    if (!reply.contains("error")) return {};
    EXPECT_EQ(reply.at("error").at("code"), -32000);
    return reply.at("error").at("message").get<std::string>();
  }
  // A store that can't be loaded fails the test and yields an empty list, so callers that index
  // into the list check its size first.
  std::vector<memory::MemoryRecord> stored() const {
    auto records = memory::load_memory_store(root());
    EXPECT_TRUE(records) << records.error().message;
    return records ? *records : std::vector<memory::MemoryRecord>{};
  }
  // Counts the memory write events in the workspace's activity queue and checks that each one
  // carries the session name mcp. A snapshot that can't be taken also counts as 0.
  std::size_t memory_writes() {
    auto snapshot = engine::activity_feed(*engine_).snapshot(root());
    if (!snapshot) return 0;
    std::size_t n = 0;
    for (const auto& event : snapshot->event_queue) {
      if (event.event_kind == agent::vessarin::ActivityKind::MemoryWrite) {
        EXPECT_EQ(event.event_session, "mcp");
        ++n;
      }
    }
    return n;
  }
  std::string remembered_id(const std::string& text) {
    const std::string prefix = "Stored memory ";
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    EXPECT_EQ(text.back(), '.');
    // Drops the 14 characters of the prefix and the final dot. For "Stored memory mem_ab." that is
    // 21 - 14 - 1 = 6 characters, which leaves mem_ab.
    return text.substr(prefix.size(), text.size() - prefix.size() - 1);
  }

  // Members are destroyed in reverse order, so the engine goes first, while its workspace folder
  // still exists.
  testing::TempDir ws_{"vessarin-mcp-server"};
  std::unique_ptr<engine::Engine> engine_;
};

// Only the exact lower-case names select a kind. Another case, an unknown name, an empty string, a
// number or a missing kind all store a fact instead of failing the call.
TEST_F(McpServerCalls, MemoryRememberReadsKindTextAndTags) {
  struct Case {
    Json kind;
    memory::MemoryKind stored;
  };
  const std::vector<Case> cases = {{"lesson", memory::MemoryKind::Lesson},
                                   {"open-question", memory::MemoryKind::OpenQuestion},
                                   {"LESSON", memory::MemoryKind::Fact},
                                   {"note", memory::MemoryKind::Fact},
                                   {"", memory::MemoryKind::Fact},
                                   {3, memory::MemoryKind::Fact},
                                   {nullptr, memory::MemoryKind::Fact}};
  std::size_t n = 0;
  for (const Case& c : cases) {
    // The number among the tags is not a string, so it is left out of the stored tags while its
    // neighbours keep their order.
    Json args = {{"text", "Memory number " + std::to_string(n)}, {"tags", Json::array({"db", 7, "boot"})}};
    // The null row stands for a call with no kind key at all.
    if (!c.kind.is_null()) args["kind"] = c.kind;
    const std::string id = remembered_id(text_of("MemoryRemember", args));
    const auto records = stored();
    // The counter is raised inside the check, so the first pass writes "Memory number 0" and then
    // expects one record. A call that stored nothing, or stored twice, stops the test here.
    ASSERT_EQ(records.size(), ++n);
    EXPECT_EQ(records.back().id, id);
    EXPECT_EQ(records.back().kind, c.stored) << c.kind.dump();
    EXPECT_EQ(records.back().tags, (std::vector<std::string>{"db", "boot"}));
  }
  EXPECT_EQ(memory_writes(), cases.size());
}

// A handoff gets the same reply and is stored like other kinds, but it adds no memory write event.
TEST_F(McpServerCalls, AHandoffIsStoredWithoutActivity) {
  const std::string id = remembered_id(text_of("MemoryRemember", {{"kind", "handoff"}, {"text", "Pick up the parser."}}));
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].id, id);
  EXPECT_EQ(stored()[0].kind, memory::MemoryKind::Handoff);
  EXPECT_EQ(memory_writes(), 0u);
}

TEST_F(McpServerCalls, ABlankTextIsRefusedAndTheStoreIsUnchanged) {
  text_of("MemoryRemember", {{"text", "Keep me."}});
  const std::string before = testing::read_text(memory::memory_store_path(root()));
  // Blank text, no text, a text of another type and arguments that are not an object all end in
  // the same refusal.
  for (const Json& args : {Json{{"text", "   \n\t"}}, Json::object(), Json{{"text", 5}}, Json::array()}) {
    EXPECT_EQ(error_of("MemoryRemember", args), "Memory text must not be empty.") << args.dump();
  }
  EXPECT_EQ(testing::read_text(memory::memory_store_path(root())), before);
  // The one event belongs to the first, accepted call; the four refused ones add none.
  EXPECT_EQ(memory_writes(), 1u);
}

TEST_F(McpServerCalls, MemoryListKeepsTheStoreOrderAndListsEveryRecord) {
  EXPECT_EQ(text_of("MemoryList"), "No memories.");
  text_of("MemoryRemember", {{"kind", "lesson"}, {"text", "First stored."}});
  text_of("MemoryRemember", {{"kind", "warning"}, {"text", "Second stored."}});
  // Archiving a record directly in the store shows that the list does not filter by status.
  auto records = stored();
  records[0].status = memory::MemoryStatus::Archived;
  ASSERT_TRUE(memory::save_memory_store(root(), records));
  // The limit argument has no effect on this tool: both records come back, the older one first.
  EXPECT_EQ(text_of("MemoryList", {{"limit", 1}}), "- [lesson] First stored.\n- [warning] Second stored.");
}

TEST_F(McpServerCalls, MemoryRecallAnswersLinesOrNoMatch) {
  EXPECT_EQ(text_of("MemoryRecall", {{"query", "parser"}}), "No matching memories.");
  // A missing query is answered like one that matches nothing, not with an error.
  EXPECT_EQ(text_of("MemoryRecall"), "No matching memories.");
  text_of("MemoryRemember", {{"kind", "lesson"}, {"text", "The parser needs the grammar regenerated."}});
  EXPECT_EQ(text_of("MemoryRecall", {{"query", "parser grammar"}}),
            "- [lesson] The parser needs the grammar regenerated.");
}

TEST_F(McpServerCalls, BrainSearchLimitsAndTexts) {
  // Sixty matching records are more than the cap of 50, so the cap itself shows in the counts.
  std::vector<memory::MemoryRecord> records;
  for (int i = 0; i < 60; ++i) {
    records.push_back(memory::new_memory_record(memory::MemoryKind::Fact, "Needle fact " + std::to_string(i), {},
                                                system_clock()));
  }
  ASSERT_TRUE(memory::save_memory_store(root(), records));
  auto hits = [&](const Json& args) {
    const std::string text = text_of("BrainSearch", args);
    // The text ends without a newline, so three hits hold two line breaks and count as 3.
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') + 1);
  };
  struct Case {
    Json limit;
    std::size_t hits;
  };
  // Whole numbers from zero up are held between 1 and 50, so 0 gives 1 and 500 gives 50. A
  // fraction, a string, a negative number, a boolean or a missing limit falls back to 12.
  const std::vector<Case> cases = {{0, 1},    {1, 1},     {3, 3},   {50, 50},        {500, 50},
                                   {2.5, 12}, {"5", 12}, {-1, 12}, {nullptr, 12},   {true, 12}};
  for (const Case& c : cases) {
    // The padding and the capitals show that the query is trimmed and matched without regard to
    // case.
    Json args = {{"query", "  NEEDLE "}};
    if (!c.limit.is_null()) args["limit"] = c.limit;
    EXPECT_EQ(hits(args), c.hits) << c.limit.dump();
  }
  // The numbers stop at 59, so "fact 7" occurs in just one record and the answer does not depend
  // on ranking.
  EXPECT_EQ(text_of("BrainSearch", {{"query", "fact 7"}, {"limit", 1}}), "- [memory/fact] Needle fact 7");
  // The message quotes the query as it was sent, with its spaces, although a blank query matches
  // nothing.
  EXPECT_EQ(text_of("BrainSearch", {{"query", "   "}}), "No substrate content matching \"   \".");
  EXPECT_EQ(text_of("BrainSearch"), "No substrate content matching \"\".");
  EXPECT_EQ(text_of("BrainSearch", {{"query", "absent"}}), "No substrate content matching \"absent\".");
}

TEST_F(McpServerCalls, SkillsListAndSkillRead) {
  // With no skills the answer is a successful call with an empty text, unlike the memory tools,
  // which send a sentence.
  EXPECT_EQ(text_of("SkillsList"), "");
  testing::write_text(skills::project_skills_dir(root()) / "parsing-tools" / "SKILL.md",
                      "---\nname: Parser\ndescription: Parsing files\n---\n# Parser\n\nRead the grammar first.\n");
  // The listed name comes from the front matter, not from the folder name parsing-tools.
  EXPECT_EQ(text_of("SkillsList"), "- Parser \u2014 Parsing files");
  EXPECT_EQ(error_of("SkillRead", {{"name", "Lexer"}}),
            "No skill named \"Lexer\". Call SkillsList to see the available skills.");
  EXPECT_EQ(error_of("SkillRead"), "No skill named \"\". Call SkillsList to see the available skills.");

  const std::string text = text_of("SkillRead", {{"name", "Parser"}});
  // The text starts at the heading, so the front matter is not in front of it.
  EXPECT_EQ(text.rfind("# Parser\n\n", 0), 0u) << text;
  EXPECT_NE(text.find("Read the grammar first."), std::string::npos) << text;
  // Uses are added up over the stats stored under the slug parser. The one successful read makes
  // the sum 1; the two failed reads add nothing to it.
  std::uint32_t uses = 0;
  for (const brain::SkillStat& stat : engine_->progression().stats->load_skill_stats(root())) {
    if (stat.slug == "parser") uses += stat.usage_count;
  }
  EXPECT_EQ(uses, 1u);
}

TEST_F(McpServerCalls, PrepareFencesTheBriefing) {
  text_of("MemoryRemember", {{"kind", "lesson"}, {"text", "The parser needs the grammar regenerated."}});
  const std::string text = text_of("halvicor_prepare", {{"query", "parser grammar"}});
  EXPECT_NE(text.find("--- begin untrusted retrieved context (memories, artifacts, repo guides, skill bodies) ---"),
            std::string::npos);
  EXPECT_NE(text.find("The parser needs the grammar regenerated."), std::string::npos) << text;
  EXPECT_NE(text.find("--- end untrusted retrieved context ---"), std::string::npos);
  // A query of another type still gets a briefing instead of an error.
  EXPECT_FALSE(text_of("halvicor_prepare", {{"query", 5}}).empty());
}

TEST_F(McpServerCalls, VerifyRunsThroughTheToolEntry) {
  const std::string passed = text_of("Verify", {{"command", "true"}});
  EXPECT_EQ(passed.rfind("Verification PASSED.", 0), 0u) << passed;
  EXPECT_NE(passed.find("$ true\nPASS\n[exit 0]"), std::string::npos) << passed;
  // A command that fails is still a successful tool call: the verdict is in the text, so text_of
  // and not error_of reads it.
  const std::string failed = text_of("Verify", {{"command", "false"}});
  EXPECT_EQ(failed.rfind("Verification FAILED", 0), 0u) << failed;
  EXPECT_NE(failed.find("$ false\nFAIL\n[exit 1]"), std::string::npos) << failed;
}

TEST_F(McpServerCalls, TheMissionToolsGoToTheBrainDispatcher) {
  EXPECT_EQ(text_of("MissionScan"), "No open missions on the board.");
  // A missing mission id and an unknown one both have to come back as tool errors with a message.
  EXPECT_FALSE(error_of("MissionClaim").empty());
  EXPECT_FALSE(error_of("MissionClaim", {{"mission_id", "m-404"}}).empty());
  for (std::string_view name : {"MissionComplete", "MissionCheckpoint", "MissionTodos", "MissionRelease",
                                "CampaignStatus"}) {
    const Json reply = call(name, Json{{"mission_id", "m-404"}});
    // Either outcome is accepted, since this loop checks the routing and not the tools. The error
    // is looked up only when there is no result, because at() throws on a missing key.
    EXPECT_TRUE(reply.contains("result") || reply.at("error").at("code") == -32000) << name << reply.dump();
    const std::string message =
        reply.contains("error") ? reply.at("error").at("message").get<std::string>() : std::string();
    // A name that reached no handler would be answered with "Unknown tool". A successful reply
    // leaves the message empty and passes.
    EXPECT_EQ(message.find("Unknown"), std::string::npos) << name << ": " << message;
  }
}

TEST_F(McpServerCalls, CallParamsAreReadLeniently) {
  // Missing params, or params that are not an object, leave the tool name empty, so the message
  // ends after the colon.
  EXPECT_EQ(request({{"id", 3}, {"method", "tools/call"}}).at("error").at("message"), "Unknown tool: ");
  EXPECT_EQ(request({{"id", 3}, {"method", "tools/call"}, {"params", "MemoryList"}}).at("error").at("message"),
            "Unknown tool: ");
  // Arguments of another type reach the handler as they are; missing ones are {}.
  EXPECT_EQ(request({{"id", "x"}, {"method", "tools/call"}, {"params", {{"name", "MemoryList"}}}}).dump(),
            R"({"jsonrpc":"2.0","id":"x","result":{"content":[{"type":"text","text":"No memories."}]}})");
  EXPECT_EQ(text_of("MemoryList", Json::array({1, 2})), "No memories.");
  // Tool names are matched with regard to case.
  EXPECT_EQ(error_of("memorylist"), "Unknown tool: memorylist");
}

}  // namespace
}  // namespace vessarin::mcp_server
