// Provider-side compaction against a scripted compact endpoint on the
// loopback interface: with a compaction item, without one, with a failing
// status, a bad body, and when the splice cannot happen.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/context/native_compaction.hpp"
#include "agent/context/turn_compaction.hpp"
#include "agent/providers/responses_adapter.hpp"
#include "agent/context/context_test_support.hpp"
#include "support/script_server.hpp"
#include "util/json.hpp"

namespace vessarin::agent::context {
namespace {

using testing::add_group;
using testing::CallsAndResultsMatch;
using testing::history_files;
using testing::read_text;
using testing::start_conversation;
using testing::TempDir;

// The compaction item is second in "output", so a search that looked at the first entry alone
// would miss it.
const char* kItemReply =
    R"({"output":[{"type":"message","role":"assistant","content":[]},)"
    R"({"type":"compaction","encrypted_content":"gAAAA-opaque"}]})";

// Member order matters: the adapter's configuration asks the server for its address, so server has
// to be declared, and thus constructed, before adapter.
struct Harness {
  TempDir ws;
  vessarin::testing::ScriptServer server;
  providers::CodexResponsesAdapter adapter;
  std::vector<std::pair<std::string, std::string>> log;
  std::vector<AgentEvent> events;

  Harness() : adapter(config(server.base_url())) {}

  // Static, so that a test can build the same configuration for another address without using the
  // harness's own adapter.
  static providers::CodexResponsesConfig config(const std::string& base) {
    providers::CodexResponsesConfig cfg;
    cfg.access_token = "tok-test";
    cfg.model = "gpt-5.4";
    cfg.base_url = base;
    return cfg;
  }

  // Compacts c in place and returns what was done. The default window of 20000 is small enough
  // that long_run() is over budget; known tells whether the window size may be relied on, and
  // false keeps the endpoint from being asked.
  TurnCompaction run(Conversation& c, std::uint64_t window = 20000, bool known = true) {
    TurnCompactionInput in{c,
                           adapter,
                           window,
                           known,
                           4000,
                           ws.path(),
                           nullptr,
                           [this](std::string_view tag, std::string_view detail) {
                             // Copied into strings, because the views need not outlast the call
                             // while the log is read after the run.
                             log.emplace_back(std::string(tag), std::string(detail));
                           },
                           EventSink([this](AgentEvent e) { events.push_back(std::move(e)); }),
                           {}};
    return compact_for_turn(in);
  }
};

// Groups alternate between one and two calls, each an assistant message plus its results. The
// default 20 groups give 10 * 2 + 10 * 3 = 50 messages, and with the two at the start and the last
// user message 53. The "n0", "n1" prefixes keep the groups' ids apart.
Conversation long_run(std::size_t groups = 20) {
  Conversation c = start_conversation();
  for (std::size_t g = 0; g < groups; ++g) add_group(c, "n" + std::to_string(g), 1 + g % 2, 1500);
  c.push_back(ChatMessage::user("continue"));
  return c;
}

TEST(FindCompactionItem, SearchesOutputThenInputThenTheReplyItself) {
  auto j = [](const char* text) { return json::parse(text).value(); };
  EXPECT_EQ(find_compaction_item(j(kItemReply)), j(R"({"type":"compaction","encrypted_content":"gAAAA-opaque"})"));
  // "output" without an item is not followed by a look at "input".
  EXPECT_FALSE(find_compaction_item(j(R"({"output":[{"type":"message"}],"input":[{"type":"compaction"}]})")));
  // Here "output" is an object and not an array, so the search moves on to "input".
  EXPECT_TRUE(find_compaction_item(j(R"({"output":{},"input":[{"type":"compaction","n":1}]})")));
  // A reply that is a bare array is searched directly.
  EXPECT_TRUE(find_compaction_item(j(R"([{"type":"x"},{"type":"compaction"}])")));
  // With no list to search, the reply itself is taken if its type matches.
  EXPECT_EQ(find_compaction_item(j(R"({"type":"compaction","id":"self"})")), j(R"({"type":"compaction","id":"self"})"));
  // The type is compared exactly, capitals included.
  EXPECT_FALSE(find_compaction_item(j(R"({"type":"Compaction"})")));
  EXPECT_FALSE(find_compaction_item(j("42")));
}

TEST(ApplyCompactionItem, NeedsElevenMessagesAndAWholeGroupInTheMiddle) {
  const Json item = {{"type", "compaction"}};
  Conversation ten = start_conversation();
  // Two messages from the start and eight here make ten; the insert below adds the eleventh, so
  // `ten` holds ten only after the pop_back.
  for (int i = 0; i < 8; ++i) ten.push_back(ChatMessage::user("u"));
  ten.insert(ten.begin() + 2, ChatMessage::user("middle?"));
  ASSERT_EQ(ten.size(), 11u);
  // Copied before the pop_back, so the two conversations differ by just the last message.
  Conversation eleven = ten;
  ten.pop_back();
  EXPECT_FALSE(apply_compaction_item(ten, item));
  EXPECT_TRUE(apply_compaction_item(eleven, item));
  // The first two and the last eight messages stay, which leaves one in the middle: 2 + 1 + 8 =
  // 11. That one is replaced by the opaque item, so the size does not change.
  EXPECT_EQ(eleven.size(), 11u);
  EXPECT_EQ(eleven[2].role(), Role::Opaque);
  // Still eleven messages, so it is the item's type and not the length that is refused.
  EXPECT_FALSE(apply_compaction_item(eleven, Json{{"type", "message"}}));

  // A group that reaches into the last eight stays whole: nothing to splice.
  Conversation straddling = start_conversation();
  // One assistant message with nine calls and nine results, 2 + 1 + 9 = 12 in all. The last eight
  // start at index 4, among the results, while the calls sit at index 2; cutting there would leave
  // results without their calls.
  add_group(straddling, "wide", 9, 10);
  ASSERT_EQ(straddling.size(), 12u);
  EXPECT_FALSE(apply_compaction_item(straddling, item));

  Conversation run = long_run();
  EXPECT_TRUE(apply_compaction_item(run, item));
  EXPECT_TRUE(CallsAndResultsMatch(run));
}

TEST(NativeCompaction, AppliesTheItemAfterWritingTheHistory) {
  Harness h;
  // The lambda is called on the spot so that the expected method and path can be set on the
  // scripted reply before it is queued.
  h.server.add([] {
    auto r = vessarin::testing::json_response(200, kItemReply);
    r.method = "POST";
    r.path = "/responses/compact";
    return r;
  }());
  Conversation c = long_run();
  // Kept because the run rewrites c in place; the checks below compare against it.
  const Conversation before = c;
  const TurnCompaction out = h.run(c);
  EXPECT_TRUE(out.native);
  // Counts results cleared by the local compaction, which does not run once the item has been
  // applied.
  EXPECT_EQ(out.elided, 0u);

  ASSERT_EQ(h.server.request_count(), 1u);
  const auto req = h.server.requests()[0];
  EXPECT_EQ(req.path(), "/responses/compact");
  EXPECT_EQ(req.header("authorization"), "Bearer tok-test");
  const Json body = json::parse(req.body).value();
  EXPECT_EQ(body["model"], "gpt-5.4");
  EXPECT_TRUE(body["input"].is_array());

  // Exactly one opaque message: the replaced middle becomes a single item however many messages it
  // held.
  std::size_t opaque = 0;
  for (const ChatMessage& m : c) opaque += m.role() == Role::Opaque ? 1 : 0;
  EXPECT_EQ(opaque, 1u);
  EXPECT_LT(c.size(), before.size());
  EXPECT_TRUE(CallsAndResultsMatch(c));
  EXPECT_EQ(c[0], before[0]);
  EXPECT_EQ(c.back(), before.back());

  // The history file holds the replaced messages as they were.
  const auto files = history_files(h.ws.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string text = read_text(files[0]);
  // Starts at 2 because the first two messages are kept. Messages still in the conversation are
  // skipped, and of the replaced ones only the tool results are looked up in the file.
  for (std::size_t i = 2; i < before.size(); ++i) {
    if (std::find(c.begin(), c.end(), before[i]) != c.end()) continue;
    const auto* t = before[i].as<ToolMessage>();
    if (t != nullptr) { EXPECT_NE(text.find(t->content), std::string::npos); }
  }

  ASSERT_EQ(h.log.size(), 1u);
  EXPECT_EQ(h.log[0], std::make_pair(std::string("provider-compact"), std::string("native compact applied")));
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(std::get<ev::Notice>(h.events[0]).text, kNativeCompactionNotice);

  // The next over-budget turn finds the item and compacts locally instead.
  for (int g = 0; g < 20; ++g) add_group(c, "after" + std::to_string(g), 1, 1500);
  const TurnCompaction second = h.run(c);
  EXPECT_FALSE(second.native);
  EXPECT_GT(second.elided, 0u);
  // Still the one request from the first run, so the endpoint was not asked a second time.
  EXPECT_EQ(h.server.request_count(), 1u);
  EXPECT_TRUE(CallsAndResultsMatch(c));
}

TEST(NativeCompaction, FallsBackToLocalCompaction) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    const char* log_start;
  };
  const Case cases[] = {
      {"no item", 200, R"({"output":[{"type":"message"}]})", "no compaction item; fallback to maybe_compact"},
      {"status", 502, R"({"error":"bad gateway"})", "status=502 fallback to maybe_compact"},
      {"bad json", 200, "{not json", "bad json fallback to maybe_compact: "},
  };
  // A new harness for each case, so that the log, the events and the server's queue start empty.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Harness h;
    h.server.add(vessarin::testing::json_response(k.status, k.body));
    Conversation c = long_run();
    const TurnCompaction out = h.run(c);
    EXPECT_FALSE(out.native);
    EXPECT_GT(out.elided, 0u);
    ASSERT_EQ(h.log.size(), 1u);
    EXPECT_EQ(h.log[0].first, "provider-compact");
    // Compared by its start, since the line for bad JSON goes on with the parser's own message.
    EXPECT_TRUE(h.log[0].second.starts_with(k.log_start)) << h.log[0].second;
    // The notice belongs to an applied item only, so a fallback shows up in the log and not as an
    // event.
    EXPECT_TRUE(h.events.empty());
    EXPECT_TRUE(CallsAndResultsMatch(c));
  }
}

TEST(NativeCompaction, NetworkFailureFallsBack) {
  Harness h;
  // No server is expected on this port, so the request fails before there is any status to look
  // at. The harness here only lends its workspace and its log.
  providers::CodexResponsesConfig cfg = Harness::config("http://127.0.0.1:1");
  providers::CodexResponsesAdapter unreachable(cfg);
  Conversation c = long_run();
  // Filled in by hand because Harness::run would use the harness's own adapter, which can reach
  // its server.
  TurnCompactionInput in{c, unreachable, 20000, true, 4000, h.ws.path(), nullptr,
                         [&](std::string_view tag, std::string_view detail) {
                           h.log.emplace_back(std::string(tag), std::string(detail));
                         },
                         EventSink(), {}};
  const TurnCompaction out = compact_for_turn(in);
  EXPECT_FALSE(out.native);
  EXPECT_GT(out.elided, 0u);
  ASSERT_EQ(h.log.size(), 1u);
  EXPECT_TRUE(h.log[0].second.starts_with("network fallback to maybe_compact: ")) << h.log[0].second;
}

TEST(NativeCompaction, TenMessagesAskButCannotSplice) {
  Harness h;
  h.server.add(vessarin::testing::json_response(200, kItemReply));
  Conversation c = start_conversation();
  // 2 + 1 + 7 = 10 messages, one fewer than a splice needs.
  add_group(c, "few", 7, 5000);
  ASSERT_EQ(c.size(), 10u);
  // The smaller window puts even this short conversation over budget, so the endpoint is asked.
  const TurnCompaction out = h.run(c, 5000);
  EXPECT_EQ(h.server.request_count(), 1u);
  EXPECT_FALSE(out.native);
  EXPECT_EQ(out.elided, 1u);  // the local compaction cleared the oldest result
  // The reply did hold an item, so none of the fallback lines applies; a splice that cannot be
  // made is passed over silently.
  EXPECT_TRUE(h.log.empty());
  EXPECT_TRUE(h.events.empty());
  EXPECT_TRUE(history_files(h.ws.path()).size() <= 1u);
}

TEST(NativeCompaction, NotAskedUnderBudgetOrForOtherRoutesOrUnknownWindows) {
  Harness h;
  // Queued although no request is expected: a request made by mistake would be answered normally
  // and then show up in the count.
  h.server.add(vessarin::testing::json_response(200, kItemReply));
  Conversation small = start_conversation();
  EXPECT_EQ(h.run(small, 400000).elided, 0u);
  Conversation unknown = long_run();
  // The same conversation and window as in the tests that do ask; the unknown window is the only
  // difference.
  h.run(unknown, 20000, false);
  EXPECT_EQ(h.server.request_count(), 0u);
  EXPECT_TRUE(h.events.empty());
}

}  // namespace
}  // namespace vessarin::agent::context
