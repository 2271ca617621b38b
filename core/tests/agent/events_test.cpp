/*
 * Checks the event layer from three sides: the JSON form of an AgentEvent, the sinks that carry
 * events to a consumer, and the helpers that reshape events on their way. The JSON tests share
 * one_of_each() as their sample set, and writing and reading are checked against each other as
 * well as against fixed strings. The sink tests pass events through a plain handler or a channel
 * and look at what arrives, in which order and on how many threads at once. The last tests cover
 * the merging of a status title with its detail and the adapters that let a sub-run report to its
 * lead.
 */
#include "agent/events.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace vessarin::agent {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// Holds at least one value for each alternative of AgentEvent; a new alternative must be added
// here or EveryVariantHasADistinctName fails. AskUser and DeviceAuthorization appear twice, once
// with their optional field empty and once with it set, so the round trip covers both forms.
std::vector<AgentEvent> one_of_each() {
  // The total matches the sections: 1200 + 300 = 1500.
  ContextBreakdown breakdown{{{"System instructions", 1200, "prompt"}, {"Conversation", 300, "4 messages"}}, 1500};
  return {
      ev::Text{"hello"},
      ev::Reasoning{"thinking"},
      ev::ToolStart{"c1", "Read", "Read src/main.cpp"},
      ev::ToolDone{"c1", true, "contents"},
      ev::SubProgress{"c9", "Grep TODO"},
      ev::AskUser{"approve-c2", "Approve?", {"Deny", "Allow once"}, false, std::nullopt},
      ev::AskUser{"ask-1", "Pick", {"a", "b"}, true, 1u},
      ev::AskResolved{"approve-c2"},
      ev::Notice{"Compacted."},
      ev::Image{parse(R"({"data_url":"data:image/png;base64,AAA","width":2})")},
      ev::OpenWorkspace{parse(R"({"path":"/tmp/x"})")},
      ev::Dispatch{parse(R"({"title":"card"})")},
      ev::AppControl{parse(R"({"action":"open_panel","panel":"git"})")},
      ev::Hook{"PreToolUse", "ran", "lint: ok"},
      ev::ModelSelected{"gpt-5"},
      ev::Roster{parse(R"([{"id":"a1","name":"Reviewer"}])")},
      ev::Usage{TokenUsage{1, 2, 3, 4u, 5, 6}},
      ev::ContextBreakdown{breakdown},
      ev::Recalled{parse(R"([{"id":"m1","kind":"lesson"}])")},
      ev::Mission{"q1", "Fix build", "In progress"},
      ev::Todos{parse(R"([{"text":"step","status":"done"}])")},
      ev::Handoff{"a2", "Scout"},
      ev::History{{ChatMessage::user("u"), ChatMessage::assistant(std::string("a"))}},
      ev::End{"EndTurn"},
      ev::Error{"HTTP 429: slow down"},
      ev::DeviceAuthorization{"grok", "https://example.invalid/device", std::nullopt, "ABCD-EFGH", 600},
      ev::DeviceAuthorization{"grok", "https://example.invalid/device", std::string("https://example.invalid/d?c=1"),
                              "WXYZ", 900},
      ev::ProviderAuthStatus{"grok", true},
      ev::DeviceAuthorizationComplete{"grok", false, "denied"},
  };
}

// Compares whole strings, so key order and the treatment of empty optionals are part of the
// contract. An empty `recommended` or `reasoning_tokens` is written as null, while the empty
// complete link of DeviceAuthorization leaves its key out altogether. Text, ModelSelected and
// Error carry a bare string as `data`, and End wraps its reason in an object.
TEST(AgentEventJson, ExactShapes) {
  struct Case {
    AgentEvent event;
    const char* json;
  } cases[] = {
      {ev::Text{"hi"}, R"({"type":"Text","data":"hi"})"},
      {ev::ToolStart{"c1", "Read", "Read a"}, R"({"type":"ToolStart","data":{"id":"c1","name":"Read","summary":"Read a"}})"},
      {ev::ToolDone{"c1", false, "[error] x"}, R"({"type":"ToolDone","data":{"id":"c1","ok":false,"result":"[error] x"}})"},
      {ev::SubProgress{"c9", "Grep x"}, R"({"type":"SubProgress","data":{"id":"c9","label":"Grep x"}})"},
      {ev::AskUser{"q", "Go?", {"Deny", "Allow once"}, false, std::nullopt},
       R"({"type":"AskUser","data":{"id":"q","question":"Go?","options":["Deny","Allow once"],"multi":false,"recommended":null}})"},
      {ev::AskUser{"q", "Go?", {}, true, 0u},
       R"({"type":"AskUser","data":{"id":"q","question":"Go?","options":[],"multi":true,"recommended":0}})"},
      {ev::AskResolved{"q"}, R"({"type":"AskResolved","data":{"id":"q"}})"},
      {ev::Hook{"RunFinished", "skipped", "no hooks"},
       R"({"type":"Hook","data":{"event":"RunFinished","status":"skipped","detail":"no hooks"}})"},
      {ev::ModelSelected{"m"}, R"({"type":"ModelSelected","data":"m"})"},
      {ev::Usage{TokenUsage{1, 2, 3, std::nullopt, 0, 0}},
       R"({"type":"Usage","data":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3,"reasoning_tokens":null,"cache_read_tokens":0,"cache_creation_tokens":0}})"},
      {ev::ContextBreakdown{ContextBreakdown{{{"Tools", 10, "3 tools"}}, 10}},
       R"({"type":"ContextBreakdown","data":{"sections":[{"label":"Tools","tokens":10,"detail":"3 tools"}],"total_tokens":10}})"},
      {ev::Mission{"q1", "T", "Review"}, R"({"type":"Mission","data":{"id":"q1","title":"T","status":"Review"}})"},
      {ev::Handoff{"a", "B"}, R"({"type":"Handoff","data":{"agent_id":"a","agent_name":"B"}})"},
      {ev::History{{ChatMessage::system("s"), ChatMessage::tool("i", "r")}},
       R"({"type":"History","data":[{"System":"s"},{"Tool":{"tool_call_id":"i","content":"r"}}]})"},
      {ev::End{"cancelled"}, R"({"type":"End","data":{"stop_reason":"cancelled"}})"},
      {ev::Error{"boom"}, R"({"type":"Error","data":"boom"})"},
      {ev::DeviceAuthorization{"grok", "u", std::nullopt, "C", 60},
       R"({"type":"DeviceAuthorization","data":{"provider":"grok","verification_uri":"u","user_code":"C","expires_in":60}})"},
      {ev::ProviderAuthStatus{"grok", false}, R"({"type":"ProviderAuthStatus","data":{"provider":"grok","connected":false}})"},
  };
  // Printing the type name with a failure tells which row of the table broke, since the loop has a
  // single expectation.
  for (const auto& c : cases) {
    EXPECT_EQ(json::dump_compact(event_to_json(c.event)), c.json) << event_type_name(c.event);
  }
}

// Goes through real text rather than handing the Json value straight back, so anything lost in
// printing or parsing shows up in the final comparison.
TEST(AgentEventJson, EveryVariantRoundTrips) {
  for (const AgentEvent& event : one_of_each()) {
    const std::string text = json::dump_compact(event_to_json(event));
    auto back = event_from_json(Json::parse(text));
    // Must be fatal: the next line dereferences `back`, which holds no event after a failed read.
    ASSERT_TRUE(back.ok()) << text << ": " << back.error().message;
    EXPECT_EQ(*back, event) << text;
  }
}

// The set folds repeated names together, so the 29 samples must yield exactly as many names as the
// variant has alternatives. The count falls short if two alternatives share a name or if one has
// no sample.
TEST(AgentEventJson, EveryVariantHasADistinctName) {
  std::set<std::string> names;
  for (const AgentEvent& event : one_of_each()) names.insert(std::string(event_type_name(event)));
  EXPECT_EQ(names.size(), std::variant_size_v<AgentEvent>);
}

// Each string breaks one thing: the envelope (unknown, non-string or absent type, an array instead
// of an object), a missing member such as `summary` in ToolStart, or a wrong type inside a
// payload. `recommended` accepts null and 0 elsewhere in these tests, but -1 is refused because it
// is an index.
TEST(AgentEventJson, RejectsUnknownTypesAndWrongMemberTypes) {
  for (const char* bad : {
           R"({"type":"Teleport","data":{}})",
           R"({"type":7,"data":"x"})",
           R"({"data":"x"})",
           R"(["Text","x"])",
           R"({"type":"Text","data":5})",
           R"({"type":"ToolStart","data":{"id":"a","name":"b"}})",
           R"({"type":"ToolDone","data":{"id":"a","ok":"yes","result":"r"}})",
           R"({"type":"AskUser","data":{"id":"a","question":"q","options":[1],"multi":false,"recommended":null}})",
           R"({"type":"AskUser","data":{"id":"a","question":"q","options":[],"multi":false,"recommended":-1}})",
           R"({"type":"End","data":"cancelled"})",
           R"({"type":"Usage","data":{"prompt_tokens":"1"}})",
           R"({"type":"History","data":[{"Robot":"x"}]})",
           R"({"type":"Roster","data":{"id":"a"}})",
           R"({"type":"ContextBreakdown","data":{"sections":[{"label":"x","tokens":1}],"total_tokens":1}})",
       }) {
    EXPECT_FALSE(event_from_json(parse(bad)).ok()) << bad;
  }
}

// An emitter need not guard its calls: a sink without a handler swallows the event, and an
// exception from a handler stays inside the sink.
TEST(EventSink, DefaultSinkDiscardsAndNeverFails) {
  EventSink sink;
  sink(ev::Text{"x"});
  EventSink throwing([](AgentEvent) { throw std::runtime_error("consumer broke"); });
  EXPECT_NO_THROW(throwing(ev::End{"stop"}));
}

// End is an ordinary event to the sink and closes nothing. Both the original and its copy write to
// the same channel, so the two events come out in the order they were sent.
TEST(EventSink, CopiesShareOneHandlerAndStayUsableAfterEnd) {
  auto channel = make_channel<AgentEvent>();
  EventSink sink = channel_sink(channel);
  EventSink copy = sink;
  sink(ev::End{"EndTurn"});
  copy(ev::Notice{"Sleep-time memory: stored 1 from this run."});  // a background job reports late
  ASSERT_EQ(channel->size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ev::End>(*channel->try_recv()));
  EXPECT_TRUE(std::holds_alternative<ev::Notice>(*channel->try_recv()));

  // Once the window has gone away (channel closed), events are dropped quietly.
  channel->mark_closed();
  // The two earlier events were already taken out, so a size of 0 afterwards can only mean that
  // this one was not queued.
  copy(ev::Notice{"late"});
  EXPECT_EQ(channel->size(), 0u);
}

// The handler has no lock of its own, so the sink must serialise the calls, even across copies.
TEST(EventSink, DeliversOneAtATimeFromManyThreads) {
  std::atomic<int> inside{0};
  std::atomic<int> overlap{0};
  std::atomic<int> delivered{0};
  EventSink sink([&](AgentEvent) {
    // fetch_add returns the value before the addition, so anything but 0 means another thread is
    // still inside the handler.
    if (inside.fetch_add(1) != 0) overlap.fetch_add(1);
    // Giving up the time slice while `inside` is raised makes an overlap far more likely to be
    // seen.
    std::this_thread::yield();
    inside.fetch_sub(1);
    delivered.fetch_add(1);
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Capturing by value gives each thread its own copy of the sink; 8 threads with 500 events
    // each make the 4000 expected below.
    threads.emplace_back([sink] {
      for (int i = 0; i < 500; ++i) sink(ev::Text{"x"});
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(delivered.load(), 4000);
  EXPECT_EQ(overlap.load(), 0);
}

// The nested call happens on the same thread while the outer one is still running, so a plain
// mutex held around the handler would deadlock here.
TEST(EventSink, HandlerMayEmitIntoItsOwnSink) {
  std::vector<std::string> seen;
  auto holder = std::make_shared<EventSink>();
  *holder = EventSink([&seen, weak = std::weak_ptr<EventSink>(holder)](AgentEvent e) {
    // Recorded before the nested emit, which puts End ahead of Notice. The Notice does not match
    // the test below, so the recursion stops after one step.
    seen.emplace_back(event_type_name(e));
    if (std::holds_alternative<ev::End>(e)) {
      // The handler lives inside the sink it refers to; a shared_ptr here would form a cycle and
      // neither would ever be freed.
      if (auto s = weak.lock()) (*s)(ev::Notice{"after end"});
    }
  });
  (*holder)(ev::End{"stop"});
  EXPECT_EQ(seen, (std::vector<std::string>{"End", "Notice"}));
}

// Both parts are trimmed, and the title is dropped when the detail already equals it or starts
// with it plus a space. "Reader" only shares the letters of "Read", and a tab is not the space
// looked for, so both keep the title in front.
TEST(CombineStatusLine, Cases) {
  struct Case {
    const char* title;
    const char* detail;
    const char* want;
  } cases[] = {
      {"Read", "Read src/a.rs", "Read src/a.rs"},
      {"Bash", "cargo test", "Bash cargo test"},
      {"Read", "", "Read"},
      {"", "Read x", "Read x"},
      {"Grep", "Grep", "Grep"},
      {"Read", "Reader", "Read Reader"},
      {"  Read ", "  Read a  ", "Read a"},
      {"Read", "Read\tx", "Read Read\tx"},
  };
  for (const auto& c : cases) EXPECT_EQ(combine_status_line(c.title, c.detail), c.want) << c.title << "|" << c.detail;
}

TEST(SubRunAdapters, ForwardProgressAndQuestionsOnlyAsTheirKindSays) {
  std::vector<AgentEvent> lead_events;
  EventSink lead([&](AgentEvent e) { lead_events.push_back(std::move(e)); });
  EventSink single = forward_status_and_passthrough("call_7", lead);
  EventSink swarm = forward_status_as_subprogress("call_8", lead);

  // Nine events go in; the first adapter lets three through and the second only one.
  const std::vector<AgentEvent> sub_run = {
      ev::Text{"t"},          ev::Reasoning{"r"},       ev::ToolStart{"s1", "Read", "Read a.txt"},
      ev::ToolDone{"s1", true, "x"}, ev::AskUser{"approve-s2", "Approve?", {"Deny", "Allow once"}, false, {}},
      ev::AskResolved{"approve-s2"}, ev::Usage{}, ev::History{}, ev::End{"stop"}};
  for (const auto& e : sub_run) single(e);
  ASSERT_EQ(lead_events.size(), 3u);
  // The id is the lead's call, not the sub-run's own "s1", and the label is the summary of the
  // ToolStart.
  EXPECT_EQ(std::get<ev::SubProgress>(lead_events[0]), (ev::SubProgress{"call_7", "Read a.txt"}));
  EXPECT_TRUE(std::holds_alternative<ev::AskUser>(lead_events[1]));
  EXPECT_TRUE(std::holds_alternative<ev::AskResolved>(lead_events[2]));

  // Both adapters write to the same lead sink, so the first one's events must go before the second
  // is counted.
  lead_events.clear();
  for (const auto& e : sub_run) swarm(e);
  ASSERT_EQ(lead_events.size(), 1u);
  EXPECT_EQ(std::get<ev::SubProgress>(lead_events[0]), (ev::SubProgress{"call_8", "Read a.txt"}));
}

}  // namespace
}  // namespace vessarin::agent
