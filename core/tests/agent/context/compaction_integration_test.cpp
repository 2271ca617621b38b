// Compaction with a real workspace folder: the history files and what they
// keep, the per-turn upkeep with its notices, and a long scripted run whose
// every request (sent to a loopback server) keeps calls and results paired.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <random>
#include <regex>
#include <set>

#include "agent/context/compaction.hpp"
#include "agent/context/turn_compaction.hpp"
#include "agent/providers/chat_completions_adapter.hpp"
#include "agent/providers/http_stream.hpp"
#include "agent/context/context_test_support.hpp"
#include "support/script_server.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::agent::context {
namespace {

using testing::add_group;
using testing::CallsAndResultsMatch;
using testing::filler;
using testing::history_files;
using testing::read_text;
using testing::start_conversation;
using testing::TempDir;

// Runs one compaction over a conversation with each kind of message and compares the history file
// with a copy taken beforehand. The manual clock fixes the time part of the file name, while the
// digits after it are left open by the pattern.
TEST(CompactionHistory, FileHoldsTheMessagesBeforeTheyChange) {
  TempDir ws;
  ManualClock clock(1'765'000'000'123);
  Conversation c = start_conversation();
  c.push_back(ChatMessage::user("look at the lexer"));
  c.push_back(ChatMessage::assistant(std::nullopt, {ToolCall{"c1", "Read", R"({"file_path":"lex.rs"})", {}}}));
  c.push_back(ChatMessage::tool("c1", "fn lex() { UNIQUE-LEXER-BODY }" + filler(3000)));
  // An opaque message has no text to write out, so the file is expected to hold a placeholder
  // under its own heading. Its place between the other messages must still be kept, which the
  // index [3] shows.
  c.push_back(ChatMessage::opaque(nlohmann::ordered_json{{"type", "compaction"}}));
  for (int g = 0; g < 12; ++g) add_group(c, "h" + std::to_string(g), 1, 2000);
  c.push_back(ChatMessage::user("what now?"));
  // maybe_compact rewrites `c` in place, so the original contents have to be copied first;
  // afterwards they could not be compared with the file.
  const Conversation before = c;

  const std::size_t n = maybe_compact(c, 5000, 0, ws.path(), {nullptr, &clock});
  EXPECT_GT(n, 0u);
  const auto files = history_files(ws.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(compact-1765000000123-[0-9]+\.txt)"))) << name;

  const std::string text = read_text(files[0]);
  // Numbering starts at the first message added by this test: the opening messages from
  // start_conversation do not come before it in the file. An assistant message without text still
  // gets its heading and an empty line, followed by its calls.
  EXPECT_TRUE(text.starts_with(std::string(kHistoryHeader) + "## [0] system/user\nlook at the lexer\n\n"
                                   "## [1] assistant\n\ntool_call c1 Read {\"file_path\":\"lex.rs\"}\n\n"
                                   "## [2] tool[c1]\nfn lex() { UNIQUE-LEXER-BODY }"));
  EXPECT_NE(text.find("## [3] provider-compaction\n[opaque]\n\n"), std::string::npos);
  // Every message that left the conversation, or was changed, is in the file in full.
  for (std::size_t i = 2; i < before.size(); ++i) {
    const auto* t = before[i].as<ToolMessage>();
    if (t == nullptr) continue;
    // Compares whole messages by value, so a result that stayed in place but was shortened counts
    // as changed and must be in the file with its original text.
    const bool unchanged = std::find(c.begin(), c.end(), before[i]) != c.end();
    if (!unchanged) { EXPECT_NE(text.find(t->content), std::string::npos) << "message " << i; }
  }
  // The note points at the file.
  const auto* note = c.back().as<UserMessage>();
  // The note is a user message placed last, after "what now?", so it is looked up with back().
  ASSERT_NE(note, nullptr);
  EXPECT_NE(note->text.find("`.vessarin/cache/compaction-history/" + name + "`"), std::string::npos);
  EXPECT_TRUE(CallsAndResultsMatch(c));
}

// The clock stands still at 5, so all three files share the same time part and must differ in the
// rest of the name. The set would merge equal names, and the count of files on disk shows that
// none was overwritten.
TEST(CompactionHistory, NamesNeverRepeatAndUnderBudgetWritesNothing) {
  TempDir ws;
  ManualClock clock(5);
  Conversation small = start_conversation();
  EXPECT_EQ(maybe_compact(small, 128000, 32000, ws.path(), {nullptr, &clock}), 0u);
  EXPECT_TRUE(history_files(ws.path()).empty());

  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    Conversation c = start_conversation();
    for (int g = 0; g < 10; ++g) add_group(c, "x" + std::to_string(g), 1, 1000);
    auto path = write_compaction_history(ws.path(), c, clock);
    ASSERT_TRUE(path);
    names.insert(*path);
  }
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(history_files(ws.path()).size(), 3u);
}

// Failing to write the history does not stop the compaction: messages are still elided, and the
// note ends with the general advice on reading because there is no file to name.
TEST(CompactionHistory, AnUnwritableFolderGivesTheNoteWithoutAPath) {
  TempDir ws;
  // ".vessarin" is a file, so the history folder cannot be made.
  std::ofstream(ws.path() / ".vessarin") << "not a folder";
  Conversation c = start_conversation();
  for (int g = 0; g < 10; ++g) add_group(c, "u" + std::to_string(g), 1, 1000);
  EXPECT_GT(maybe_compact(c, 2000, 0, ws.path()), 0u);
  const auto* note = c.back().as<UserMessage>();
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->text.ends_with("use Read with offset and limit."));
}

providers::ChatCompletionsAdapter local_adapter(const std::string& base_url, const std::string& model) {
  providers::ChatCompletionsConfig cfg;
  cfg.name = "ollama";
  cfg.base_url = base_url;
  cfg.model = model;
  return providers::ChatCompletionsAdapter(cfg);
}

// The expected texts are built from out.elided, so the test pins the wording and leaves the number
// of elided messages free, apart from requiring at least one. The log line and the notice must
// report the same count.
TEST(TurnCompaction, LocalCompactionReportsTheNotice) {
  TempDir ws;
  auto adapter = local_adapter("http://127.0.0.1:9", "llama3");
  Conversation c = start_conversation();
  for (int g = 0; g < 20; ++g) add_group(c, "t" + std::to_string(g), 2, 1500);
  std::vector<AgentEvent> events;
  TurnCompactionInput in{c, adapter, 128000, false, 120000, ws.path(), nullptr, {},
                         EventSink([&](AgentEvent e) { events.push_back(std::move(e)); }), {}};
  const TurnCompaction out = compact_for_turn(in);
  ASSERT_GT(out.elided, 0u);
  EXPECT_FALSE(out.native);
  EXPECT_EQ(out.log_detail, "elided " + std::to_string(out.elided) +
                                " older messages near Vessarin's conservative ~128k-token fallback working budget "
                                "(model context capacity unknown)");
  EXPECT_EQ(out.notice, "Vessarin compacted context \u2014 elided " + std::to_string(out.elided) +
                            " older message(s) near Vessarin's conservative ~128k-token fallback working budget "
                            "(model context capacity unknown). This is local context management, not a provider "
                            "limit error. Facts already saved in the project brain remain available.");
  EXPECT_TRUE(events.empty());  // the caller announces a local compaction
  EXPECT_TRUE(CallsAndResultsMatch(c));
}

// The request bodies a server received, as conversations (chat-completions
// shape), so the pairing check can run on what actually went over the wire.
Conversation conversation_from_wire(const Json& body) {
  // Pairing depends on ids and order alone, so result and user texts are replaced by empty
  // strings. Any role other than assistant or tool, the system message included, becomes a user
  // message, which keeps its place in the sequence without affecting the calls.
  Conversation out;
  for (const Json& m : body.at("messages")) {
    const std::string role = m.at("role").get<std::string>();
    if (role == "assistant") {
      std::vector<ToolCall> calls;
      if (m.contains("tool_calls")) {
        for (const Json& tc : m.at("tool_calls")) {
          calls.push_back(ToolCall{tc.at("id").get<std::string>(), tc.at("function").at("name").get<std::string>(),
                                   tc.at("function").at("arguments").get<std::string>(), {}});
        }
      }
      out.push_back(ChatMessage::assistant(std::nullopt, std::move(calls)));
    } else if (role == "tool") {
      out.push_back(ChatMessage::tool(m.at("tool_call_id").get<std::string>(), ""));
    } else {
      out.push_back(ChatMessage::user(""));
    }
  }
  return out;
}

// Accepts and discards the response body. Returning true lets the transfer run on to its end,
// which the test requires as HttpStreamEnd::Complete.
class NullHandler final : public providers::HttpStreamHandler {
 public:
  bool on_data(std::string_view) override { return true; }
};

// Plays sixty turns, each adding calls with results, compacting, and then sending the conversation
// to the loopback server. Checks made afterwards cover both sides: what the server received must
// be paired, and each result produced must survive in the conversation or in a history file.
TEST(LongScriptedRun, CompactsAndContinuesWithPairedRequestsAndKeepsWhatItElided) {
  TempDir ws;
  vessarin::testing::ScriptServer server;
  server.add(vessarin::testing::json_response(200, R"({"ok":true})"));
  auto adapter = local_adapter(server.base_url() + "/v1", "llama3");
  // A fixed seed makes the run repeatable with the same standard library; the distributions may
  // map the generator's numbers differently in another one.
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> calls(1, 4);
  std::uniform_int_distribution<std::size_t> sizes(100, 6000);

  Conversation c = start_conversation("refactor the storage layer");
  std::vector<std::string> produced;
  std::size_t compactions = 0;
  const int turns = 60;
  for (int turn = 0; turn < turns; ++turn) {
    // The model's reply and the tool phase of the previous turn.
    const std::string tag = "turn" + std::to_string(turn) + "-";
    add_group(c, tag, calls(rng), sizes(rng));
    // Results are recorded before this turn's compaction, while their text is still complete. The
    // tag limits the scan to the newest group, so older results, possibly shortened by now, are
    // not recorded again.
    for (const ChatMessage& m : c) {
      if (const auto* t = m.as<ToolMessage>(); t && t->tool_call_id.starts_with(tag)) produced.push_back(t->content);
    }
    // Adds a user message after the tool results on turns 4, 13, 22 and so on up to 58, so
    // compaction also meets user messages between groups.
    if (turn % 9 == 4) c.push_back(ChatMessage::user("[operator steering, mid-run] keep the API stable"));

    TurnCompactionInput in{c, adapter, 30000, false, 8000, ws.path(), nullptr, {}, EventSink(), {}};
    const TurnCompaction report = compact_for_turn(in);
    if (report.elided > 0) ++compactions;

    providers::HttpStreamRequest http;
    http.url = adapter.endpoint_url();
    http.headers = providers::header_list(adapter.apply_headers(RequestHeaders{}));
    // The body is built after compact_for_turn has changed `c`, so the server sees the compacted
    // conversation and not the one before it.
    http.body = json::dump_compact(adapter.build_body(c, ImageAttachments{}, Json::array(), {}));
    NullHandler ignore;
    ASSERT_EQ(providers::perform_http_stream(http, ignore).end, providers::HttpStreamEnd::Complete);
  }
  // Guards the checks below: with few or no compactions, the pairing and history checks would say
  // little about elision.
  EXPECT_GE(compactions, 3u);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), static_cast<std::size_t>(turns));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    auto body = json::parse(requests[i].body);
    ASSERT_TRUE(body) << body.error().message;
    ASSERT_TRUE(CallsAndResultsMatch(conversation_from_wire(*body))) << "request " << i;
  }

  // Every result the run produced is still in the conversation or, in full,
  // in one of the history files.
  std::string history;
  for (const auto& f : history_files(ws.path())) history += read_text(f);
  // Each turn that elided something must leave at least one file of its own, so names that
  // collided across turns would show here as too few files.
  EXPECT_GE(history_files(ws.path()).size(), compactions);
  std::size_t in_context = 0;
  for (const std::string& result : produced) {
    // Requires the full original text. A result that was shortened in place does not count as kept
    // and must be found in the history instead.
    const bool kept = std::any_of(c.begin(), c.end(), [&](const ChatMessage& m) {
      const auto* t = m.as<ToolMessage>();
      return t != nullptr && t->content == result;
    });
    if (kept) {
      ++in_context;
      continue;
    }
    EXPECT_NE(history.find(result), std::string::npos) << result.substr(0, 40);
  }
  // At least one result must have left the conversation; otherwise the search through the history
  // files would never have been exercised.
  EXPECT_LT(in_context, produced.size());
}

}  // namespace
}  // namespace vessarin::agent::context
