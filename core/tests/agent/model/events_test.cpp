/*
 * Checks the JSON form of agent events and the sinks that carry events from a run to its consumer.
 * The JSON part fixes exact text, sends a sample of each variant through text and back, and lists
 * inputs the strict reader must refuse; records from run slots go through separate, lenient
 * readers. The sink part covers swallowed exceptions, shared copies, one-at-a-time delivery and
 * emission from inside a handler. The last tests cover how a status line is put together and which
 * events of a sub-run reach the lead's sink.
 */
#include "agent/model/event_samples.hpp"
#include "agent/model/events.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace vessarin::agent {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// The extra forms are appended here and not in the shared list, because that list must hold one
// sample per variant in index order.
std::vector<AgentEvent> one_of_each() {
  std::vector<AgentEvent> out = test::one_of_each_event();
  // Second forms of a few variants: empty optionals and other choices.
  out.push_back(ev::AskUser{"approve-c2", "Approve?", {"Deny", "Allow once"}, false, std::nullopt});
  out.push_back(ev::DeviceAuthorization{"grok", "https://example.invalid/device",
                                        std::string("https://example.invalid/d?c=1"), "WXYZ", 900});
  out.push_back(ev::RunStart{"", test::sample_roster_entry(), false});
  // Adds action kinds beyond the OpenProject of the shared list, including two that carry no
  // payload and are written as a bare name.
  for (AppAction action : std::vector<AppAction>{
           app_action::OpenPanel{"git"}, app_action::SetSetting{"theme", "dark"},
           app_action::ShowCoachMark{"Hi", "Body", std::nullopt, std::string("click"), std::nullopt},
           app_action::StartGuide{"Tour", {{"One", "First", std::string("composer"), std::nullopt, std::nullopt}}},
           app_action::StartTour{"basics"}, app_action::DismissGuide{}, app_action::Quit{}}) {
    // The loop variable is a copy made for each pass, so moving out of it leaves the source list
    // untouched.
    out.push_back(ev::AppControl{std::move(action)});
  }
  return out;
}

TEST(AgentEventJson, ExactShapes) {
  // Each text fixes key order as well as values, and empty optionals appear as null instead of
  // being left out; a recommended index of 0 stays distinct from null. NaN and infinity also
  // become null, as JSON has no such numbers, so they are tested only in this direction. The float
  // 0.3f must print as 0.3 and not as its widened double value, 0.30000001192092896. An action
  // without payload is a plain string, and one with a payload is an object with one key.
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
       R"({"type":"DeviceAuthorization","data":{"provider":"grok","verification_uri":"u","verification_uri_complete":null,"user_code":"C","expires_in":60}})"},
      {ev::History{{ChatMessage::assistant(std::nullopt, {ToolCall{"c", "Read", "{}", std::nullopt}})}},
       R"({"type":"History","data":[{"Assistant":{"content":null,"tool_calls":[{"id":"c","name":"Read","arguments":"{}","caller":null}]}}]})"},
      {ev::RunStart{"", RosterEntry{"a", "A", "scout", "#fff", 1, 0.5f, "", "", "", ""}, false},
       R"({"type":"RunStart","data":{"prompt":"","agent":{"id":"a","displayName":"A","class":"scout","color":"#fff","level":1,"bar":0.5,"avatarUrl":"","idleAvatarUrl":"","executeAvatarUrl":"","errorAvatarUrl":""}}})"},
      {ev::Progression{"a", 2, false, std::numeric_limits<float>::quiet_NaN(), 0.3f, 1, std::nullopt, {}},
       R"({"type":"Progression","data":{"agent":"a","level":2,"leveled_up":false,"bar":null,"bar_before":0.3,"runs":1,"mission":null,"learned":[]}})"},
      {ev::AppControl{app_action::Quit{}}, R"({"type":"AppControl","data":{"action":"Quit"}})"},
      {ev::AppControl{app_action::DismissGuide{}}, R"({"type":"AppControl","data":{"action":"DismissGuide"}})"},
      {ev::AppControl{app_action::OpenPanel{"git"}}, R"({"type":"AppControl","data":{"action":{"OpenPanel":"git"}}})"},
      {ev::BgJobs{{{1, "x", 0, 0, false, -1, std::nullopt, false}}},
       R"({"type":"BgJobs","data":[{"id":1,"command":"x","elapsed_secs":0,"started_unix_ms":0,"running":false,"exit":-1,"readiness":null,"awaits_active_session":false}]})"},
      {ev::MemoryStrength{std::numeric_limits<float>::infinity()}, R"({"type":"MemoryStrength","data":{"strength":null}})"},
      {ev::Mode{"Plan"}, R"({"type":"Mode","data":"Plan"})"},
      {ev::ProviderAuthStatus{"grok", false}, R"({"type":"ProviderAuthStatus","data":{"provider":"grok","connected":false}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::dump_compact(event_to_json(c.event)), c.json) << event_type_name(c.event);
  }
}

TEST(AgentEventJson, EveryVariantRoundTrips) {
  for (const AgentEvent& event : one_of_each()) {
    const std::string text = json::dump_compact(event_to_json(event));
    auto back = event_from_json(Json::parse(text));
    // Stops before the dereference below, and prints the text together with the reader's message
    // so that the failing variant can be told apart.
    ASSERT_TRUE(back.ok()) << text << ": " << back.error().message;
    EXPECT_EQ(*back, event) << text;
  }
}

TEST(AgentEventJson, EveryVariantHasADistinctNameInWireOrder) {
  const std::vector<AgentEvent> samples = test::one_of_each_event();
  // Must grow together with AgentEvent and the shared sample list.
  ASSERT_EQ(samples.size(), 50u);
  std::set<std::string> names;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Ties the order of the samples to the order of the variant's alternatives, so moving an
    // alternative without its sample fails here.
    EXPECT_EQ(samples[i].index(), i) << event_type_name(samples[i]);
    names.insert(std::string(event_type_name(samples[i])));
  }
  // The set drops duplicates, so its size reaches the number of alternatives only if no two
  // variants share a name.
  EXPECT_EQ(names.size(), std::variant_size_v<AgentEvent>);
  EXPECT_EQ(event_type_name(samples.front()), "RunStart");
  EXPECT_EQ(event_type_name(samples.back()), "Error");
}

TEST(AgentEventJson, RecordsFromRunSlots) {
  // These readers fall back to defaults where event_from_json would fail: the numeric caption 7
  // turns into an empty string.
  EXPECT_EQ(image_event_from_record(Json::parse(R"({"data_url":"data:x,AA","caption":7})")),
            (ev::Image{"data:x,AA", ""}));
  // The record spells the key "name", while the event form writes "displayName". Members that are
  // absent here are accepted.
  const RosterEntry r = roster_entry_from_record(Json::parse(R"({"id":"a","name":"Ann","class":"scout","level":2})"));
  EXPECT_EQ(r.display_name, "Ann");
  EXPECT_EQ(r.level, 2u);
  // Input that isn't an object yields a default entry, not an error.
  EXPECT_EQ(roster_entry_from_record(Json("not a record")), RosterEntry{});
}

TEST(AgentEventJson, RejectsUnknownTypesAndWrongMemberTypes) {
  // Besides unknown names and wrong types, the list holds edge values: a recommended index of -1,
  // a token count of 2^32, and an exit code of 2147483648, one above the largest signed 32-bit
  // number. {"Quit":{}} fails because an action without payload must be a bare string, and the
  // alias ["a"] fails because an alias is a pair.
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
           R"({"type":"Usage","data":{"prompt_tokens":4294967296,"completion_tokens":0,"total_tokens":0,"reasoning_tokens":null,"cache_read_tokens":0,"cache_creation_tokens":0}})",
           R"({"type":"AppControl","data":{"action":"Teleport"}})",
           R"({"type":"AppControl","data":{"action":{"Quit":{}}}})",
           R"({"type":"Recalled","data":[{"id":"m","kind":"k","origin":"project","text":"t","flags":[],"via":[],"aliases":[["a"]]}]})",
           R"({"type":"BgJobs","data":[{"id":1,"command":"x","elapsed_secs":0,"started_unix_ms":0,"running":false,"exit":2147483648,"readiness":null,"awaits_active_session":false}]})",
           R"({"type":"RunStart","data":{"prompt":"p"}})",
       }) {
    EXPECT_FALSE(event_from_json(parse(bad)).ok()) << bad;
  }
}

TEST(EventSink, DefaultSinkDiscardsAndNeverFails) {
  EventSink sink;
  sink(ev::Text{"x"});
  // The sink has to swallow what its handler throws, so that a broken consumer can't unwind into
  // the code that emits the event.
  EventSink throwing([](AgentEvent) { throw std::runtime_error("consumer broke"); });
  EXPECT_NO_THROW(throwing(ev::End{"stop"}));
}

TEST(EventSink, CopiesShareOneHandlerAndStayUsableAfterEnd) {
  auto channel = make_channel<AgentEvent>();
  EventSink sink = channel_sink(channel);
  // The copy feeds the same channel as the original, and End doesn't shut it: an event sent
  // afterwards through either one still arrives, in the order sent.
  EventSink copy = sink;
  sink(ev::End{"EndTurn"});
  copy(ev::Notice{"Sleep-time memory: stored 1 from this run."});  // a background job reports late
  // Both events must be queued before the lines below, which dereference the result of try_recv
  // without testing it.
  ASSERT_EQ(channel->size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ev::End>(*channel->try_recv()));
  EXPECT_TRUE(std::holds_alternative<ev::Notice>(*channel->try_recv()));

  // Once the window has gone away (channel closed), events are dropped quietly.
  channel->mark_closed();
  copy(ev::Notice{"late"});
  // The two receives above emptied the queue, so a size of 0 shows that the late notice was not
  // added.
  EXPECT_EQ(channel->size(), 0u);
}

TEST(EventSink, DeliversOneAtATimeFromManyThreads) {
  std::atomic<int> inside{0};
  std::atomic<int> overlap{0};
  std::atomic<int> delivered{0};
  // The handler counts how many threads are inside it at once. fetch_add returns the earlier
  // value, so anything but 0 means that another call was still running, and the yield gives other
  // threads a chance to get in.
  EventSink sink([&](AgentEvent) {
    if (inside.fetch_add(1) != 0) overlap.fetch_add(1);
    std::this_thread::yield();
    inside.fetch_sub(1);
    delivered.fetch_add(1);
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Capturing by value gives each thread its own copy of the sink, so the one-at-a-time rule is
    // tested across copies. The lambda isn't mutable, so the copy is const and the call operator
    // has to be const too.
    threads.emplace_back([sink] {
      for (int i = 0; i < 500; ++i) sink(ev::Text{"x"});
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads times 500 events is 4000, so none may be lost. Joining first ensures that all
  // deliveries are finished before the counters are read.
  EXPECT_EQ(delivered.load(), 4000);
  EXPECT_EQ(overlap.load(), 0);
}

TEST(EventSink, HandlerMayEmitIntoItsOwnSink) {
  std::vector<std::string> seen;
  // The handler needs the sink it is stored in, so it reaches it through a weak pointer. A strong
  // one would form a cycle in which the sink keeps itself alive and is never freed.
  auto holder = std::make_shared<EventSink>();
  *holder = EventSink([&seen, weak = std::weak_ptr<EventSink>(holder)](AgentEvent e) {
    seen.emplace_back(event_type_name(e));
    // Only End triggers the nested event; emitting on each event would make the Notice emit
    // another one without end.
    if (std::holds_alternative<ev::End>(e)) {
      if (auto s = weak.lock()) (*s)(ev::Notice{"after end"});
    }
  });
  (*holder)(ev::End{"stop"});
  // The nested call comes from the thread already inside the handler, so delivering one at a time
  // must not block that thread on itself. Both events have arrived by the time the outer call
  // returns.
  EXPECT_EQ(seen, (std::vector<std::string>{"End", "Notice"}));
}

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
  // Both adapters turn a ToolStart into a SubProgress that carries the id of the lead's call and
  // the summary as label. Only this one also lets AskUser and AskResolved through unchanged. Text,
  // reasoning, tool results, usage, history and End are dropped, so the lead's consumer doesn't
  // see the sub-run's End.
  EventSink single = forward_status_and_passthrough("call_7", lead);
  EventSink swarm = forward_status_as_subprogress("call_8", lead);

  const std::vector<AgentEvent> sub_run = {
      ev::Text{"t"},          ev::Reasoning{"r"},       ev::ToolStart{"s1", "Read", "Read a.txt"},
      ev::ToolDone{"s1", true, "x"}, ev::AskUser{"approve-s2", "Approve?", {"Deny", "Allow once"}, false, {}},
      ev::AskResolved{"approve-s2"}, ev::Usage{}, ev::History{}, ev::End{"stop"}};
  for (const auto& e : sub_run) single(e);
  // Nine events go in and three come out. The size is asserted before the elements are indexed.
  ASSERT_EQ(lead_events.size(), 3u);
  EXPECT_EQ(std::get<ev::SubProgress>(lead_events[0]), (ev::SubProgress{"call_7", "Read a.txt"}));
  EXPECT_TRUE(std::holds_alternative<ev::AskUser>(lead_events[1]));
  EXPECT_TRUE(std::holds_alternative<ev::AskResolved>(lead_events[2]));

  // Both adapters write into the same vector, so it is emptied before the second run.
  lead_events.clear();
  for (const auto& e : sub_run) swarm(e);
  ASSERT_EQ(lead_events.size(), 1u);
  EXPECT_EQ(std::get<ev::SubProgress>(lead_events[0]), (ev::SubProgress{"call_8", "Read a.txt"}));
}

}  // namespace
}  // namespace vessarin::agent
