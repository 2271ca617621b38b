// Run performance records: filling one from the profiler's run window (the
// spans, the hottest scopes, the verdict, the outcome), its exact line, and
// the reader's rules for lines that do not hold a whole record.
#include "brain/telemetry/run_perf_fill.hpp"
#include "brain/telemetry/run_perf_record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vessarin::brain::telemetry {
namespace {

// A window whose scopes each hold `samples` copies of one timing; the frame
// times are those of "app.ui" when it is among them.
struct PerfWindowFixture {
  perf::RunWindow window;
  std::vector<std::string> names;  // the span map keeps views of these

  PerfWindowFixture(std::vector<std::pair<std::string, float>> scopes, int samples = 4) {
    // The reserve must cover every scope. Without it a later push_back could move the strings, and
    // the views already used as map keys would dangle.
    names.reserve(scopes.size());
    for (auto& [name, ms] : scopes) {
      names.push_back(name);
      // A name given twice finds the ring made the first time and adds its samples there.
      perf::SampleRing& ring = window.spans.try_emplace(names.back(), perf::kRunWindowSamples).first->second;
      for (int i = 0; i < samples; ++i) ring.push(ms);
      if (name == "app.ui") {
        for (int i = 0; i < samples; ++i) window.frame_samples.push(ms);
      }
    }
  }

  // The end lies two seconds after the window's own start, so duration_ms is 2000 whatever the
  // real clock says.
  RunPerfRecord record(std::string_view stop = "done") const {
    auto r = build_run_perf_record(window, stop, 1'700'000'000'000, window.started + std::chrono::seconds(2));
    // An ASSERT cannot stand in a function that returns a value. The blank record lets the test go
    // on and fail on its comparisons instead of reading an empty optional.
    EXPECT_TRUE(r.has_value());
    return r.value_or(RunPerfRecord{});
  }
};

// The samples of a scope are all equal, so its p95 is the timing itself. The verdict steps up only
// above 16.6 and above 33.3, and an umbrella scope is chosen only when no leaf is there: app.ui at
// 40 loses to agent.drain at 5, and the verdict follows the 5.
TEST(RunPerfFill, TheHottestLeafScopeGivesTheVerdict) {
  struct Case {
    const char* why;
    std::vector<std::pair<std::string, float>> scopes;
    std::optional<std::string> hottest;
    float hottest_p95;
    const char* verdict;
  };
  // In the case of equal leaves, later means later by name: b.leaf goes into the window before
  // a.leaf and still wins.
  const Case cases[] = {
      {"exactly 33.3 is watch", {{"agent.drain", 33.3F}}, "agent.drain", 33.3F, "watch"},
      {"33.4 is hot", {{"agent.drain", 33.4F}}, "agent.drain", 33.4F, "hot"},
      {"exactly 16.6 is nominal", {{"agent.drain", 16.6F}}, "agent.drain", 16.6F, "nominal"},
      {"16.7 is watch", {{"agent.drain", 16.7F}}, "agent.drain", 16.7F, "watch"},
      {"the umbrella scope is passed over", {{"app.ui", 40}, {"agent.drain", 5}}, "agent.drain", 5, "nominal"},
      {"a leaf below the frame", {{"app.ui", 40}, {"memory.center", 20}}, "memory.center", 20, "watch"},
      {"only umbrella scopes: the highest of them", {{"app.ui", 40}}, "app.ui", 40, "hot"},
      {"only umbrella scopes, several", {{"prompt.brief", 12}, {"app.logic", 3}}, "prompt.brief", 12, "nominal"},
      {"equal leaves: the later one", {{"b.leaf", 7}, {"a.leaf", 7}}, "b.leaf", 7, "nominal"},
  };
  for (const Case& c : cases) {
    // The fixture dies at the end of this statement, so the record must not keep views into its
    // window or names.
    const RunPerfRecord r = PerfWindowFixture(c.scopes).record();
    EXPECT_EQ(r.hottest, c.hottest) << c.why;
    EXPECT_EQ(r.hottest_p95_ms, c.hottest_p95) << c.why;
    EXPECT_EQ(r.verdict, c.verdict) << c.why;
  }
}

// Any prompt leaf goes before every umbrella scope, however slow: prompt.usage at 3 is chosen over
// prompt.build at 50. With umbrella scopes alone the slower one is expected, prompt.build at 11
// over prompt.brief at 9, although it comes second both by name and in the list. Scopes outside
// the prompt group do not count here, so agent.drain at 30 leaves the name absent and the p95
// zero.
TEST(RunPerfFill, ThePromptScopeIsItsHottestLeafElseTheFirstOfThem) {
  struct Case {
    const char* why;
    std::vector<std::pair<std::string, float>> scopes;
    std::optional<std::string> prompt;
    float p95;
  };
  const Case cases[] = {
      {"prompt.brief alone although it is an umbrella scope", {{"prompt.brief", 9}, {"agent.drain", 30}},
       "prompt.brief", 9},
      {"the first of several umbrella scopes", {{"prompt.brief", 9}, {"prompt.build", 11}}, "prompt.build", 11},
      {"a leaf before the umbrella scopes", {{"prompt.build", 50}, {"prompt.guides", 2}, {"prompt.usage", 3}},
       "prompt.usage", 3},
      {"no prompt scope", {{"agent.drain", 30}}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const RunPerfRecord r = PerfWindowFixture(c.scopes).record();
    EXPECT_EQ(r.prompt_hottest, c.prompt) << c.why;
    EXPECT_EQ(r.prompt_hottest_p95_ms, c.p95) << c.why;
  }
}

// The cut to eight spans must come after the choice of the hottest scopes. agent.drain at 20 is
// ninth and missing from the spans, yet it is the hottest leaf and gives "watch"; a choice among
// the eight kept spans would give app.ui at 90 and "hot".
TEST(RunPerfFill, TwelveScopesKeepTheEightSlowestButChooseFromAll) {
  // Eight umbrella scopes are the slowest; the hottest leaf is below them.
  std::vector<std::pair<std::string, float>> scopes = {
      {"app.ui", 90},        {"app.logic", 80},    {"agent.ui", 70},           {"board.blueprint", 60},
      {"prompt.build", 50},  {"prompt.system", 45}, {"prompt.brief", 44},      {"prompt.brief.compose", 43},
      {"agent.drain", 20},   {"prompt.guides", 4},  {"scm.drain", 1},          {"editor.ui", 0.5F},
  };
  const RunPerfRecord r = PerfWindowFixture(scopes).record();
  // This has to stop the test when it fails, since front() and back() on an empty list are
  // undefined.
  ASSERT_EQ(r.spans.size(), 8u);
  EXPECT_EQ(r.spans.front().name, "app.ui");
  EXPECT_EQ(r.spans.back().name, "prompt.brief.compose");
  EXPECT_EQ(r.hottest, "agent.drain");
  EXPECT_EQ(r.verdict, "watch");
  EXPECT_EQ(r.prompt_hottest, "prompt.guides");
  EXPECT_EQ(r.spans[0], (RunSpan{"app.ui", 4, 90, 90, 90}));
}

TEST(RunPerfFill, FramesRouteTaskDurationAndEmptyWindows) {
  // There is no "app.ui" scope, so the frame ring starts empty and holds just the five times
  // pushed below.
  PerfWindowFixture f({{"agent.drain", 1}});
  for (float ms : {10.0F, 20.0F, 30.0F, 40.0F, 50.0F}) {
    f.window.frame_samples.push(ms);
  }
  // The counts are set by hand to agree with the pushed times: 20, 30, 40 and 50 are over 16 ms,
  // and 40 and 50 are over 33 ms.
  f.window.slow_16 = 4;
  f.window.slow_33 = 2;
  f.window.route = "grok:grok-4";
  f.window.task = "fix the build";
  // The blanks and capitals must survive in stop_reason, while the outcome is found without regard
  // to them.
  const RunPerfRecord r = f.record(" End_Turn ");
  EXPECT_EQ(r.ts_unix_ms, 1'700'000'000'000u);
  EXPECT_EQ(r.duration_ms, 2000u);
  EXPECT_EQ(r.stop_reason, " End_Turn ");
  EXPECT_EQ(r.outcome, "success");
  EXPECT_EQ(r.route, "grok:grok-4");
  EXPECT_EQ(r.task, "fix the build");
  EXPECT_EQ(r.build, build_profile());
  EXPECT_EQ(r.frame_count, 5u);
  // The index rule noted below also gives the other two: round(0.50 × 4) = 2 is the third time,
  // 30, and round(0.99 × 4) = 4 is the last, 50.
  EXPECT_EQ(r.p50_ms, 30);
  EXPECT_EQ(r.p95_ms, 50);  // index round(0.95 × 4) = 4
  EXPECT_EQ(r.p99_ms, 50);
  EXPECT_EQ(r.slow_16, 4u);
  EXPECT_EQ(r.slow_33, 2u);

  // A route alone makes no record when the window has no samples. The fixture's record() would not
  // do here, because it expects a value.
  perf::RunWindow empty;
  empty.route = "grok:grok-4";
  EXPECT_FALSE(build_run_perf_record(empty, "done", 1, empty.started));
  // A clock before 1970 and a window that seems to start later give zeros.
  PerfWindowFixture g({{"agent.drain", 1}});
  // Both fields are unsigned, so -5 ms and minus one second have to be clamped; a plain conversion
  // would turn them into huge numbers.
  const auto early = build_run_perf_record(g.window, "done", -5, g.window.started - std::chrono::seconds(1));
  ASSERT_TRUE(early);
  EXPECT_EQ(early->ts_unix_ms, 0u);
  EXPECT_EQ(early->duration_ms, 0u);
  EXPECT_EQ(early->route, std::nullopt);
}

TEST(RunPerfFill, OutcomesAndTheRunsThatLeaveNoRecord) {
  // Reasons are matched without regard to case, outer blanks and the underscore, so " END_TURN\t"
  // and "EndTurn" are the same. A reason that is not recognised, the empty one included, is a
  // failure.
  const std::pair<const char*, const char*> cases[] = {
      {"done", "success"},           {" END_TURN\t", "success"},   {"EndTurn", "success"},
      {"Completed", "success"},      {"stop", "cancelled"},        {"Canceled", "cancelled"},
      {"cancelled", "cancelled"},    {"STOP-REQUESTED", "cancelled"}, {"error", "failure"},
      {"", "failure"},               {"   ", "failure"},           {"max-turns", "failure"},
  };
  for (const auto& [reason, outcome] : cases) EXPECT_EQ(run_outcome(reason), outcome) << reason;
  EXPECT_FALSE(run_end_leaves_perf_record("parked-on-bg"));
  EXPECT_FALSE(run_end_leaves_perf_record("handed-off"));
  EXPECT_FALSE(run_end_leaves_perf_record("idle"));
  EXPECT_TRUE(run_end_leaves_perf_record("done"));
  // Umbrella scopes are known by their whole name, not by prefix: a scope nested below one of them
  // is still a leaf.
  EXPECT_TRUE(is_umbrella_scope("prompt.brief.recall"));
  EXPECT_FALSE(is_umbrella_scope("prompt.brief.recall.rank"));
}

TEST(RunPerfLine, AbsentFieldsAreLeftOutAndHottestIsNull) {
  RunPerfRecord r;
  r.ts_unix_ms = 1'700'000'000'123;
  r.duration_ms = 125000;
  r.stop_reason = "done";
  r.outcome = "success";
  r.build = "release";
  r.frame_count = 240;
  r.p50_ms = 8.25F;
  r.p95_ms = 18.2F;
  r.p99_ms = 41.4F;
  r.verdict = "nominal";
  const std::string line = run_perf_record_line(r);
  // The text is compared whole, so the key order is part of the format. Floats are written in
  // their shortest single-precision form: 18.2F gives 18.2, not the longer digits it would have as
  // a double.
  EXPECT_EQ(line,
            R"({"ts_unix_ms":1700000000123,"duration_ms":125000,"stop_reason":"done","outcome":"success",)"
            R"("build":"release","frame_count":240,"p50_ms":8.25,"p95_ms":18.2,"p99_ms":41.4,"slow_16":0,)"
            R"("slow_33":0,"hottest":null,"hottest_p95_ms":0.0,"prompt_hottest_p95_ms":0.0,"spans":[],)"
            R"("verdict":"nominal"})");
  // The comparison of floats is exact, so the short forms must read back to the very same values.
  EXPECT_EQ(parse_run_perf_record(line), r);

  // The optional fields are filled now, so the round trips below cover keys that the line above
  // left out.
  r.route = "codex:gpt-5.5";
  r.task = "t";
  r.hottest = "agent.transcript";
  r.hottest_p95_ms = 41.4F;
  r.prompt_hottest = "prompt.guides";
  r.prompt_hottest_p95_ms = 3.5F;
  r.spans = {{"agent.transcript", 1800, 12.5F, 41.4F, 90.125F}};
  EXPECT_EQ(parse_run_perf_record(run_perf_record_line(r)), r);
  EXPECT_EQ(parse_run_perf_record(run_perf_record_pretty(r)), r);
  EXPECT_NE(run_perf_record_pretty(r).find("\n  \"duration_ms\": 125000,\n"), std::string::npos);
}

TEST(RunPerfLine, LinesThatDoNotHoldAWholeRecordAreSkipped) {
  // The base has no closing brace, so that a case can add keys before it closes the object.
  const std::string base =
      R"({"ts_unix_ms":1,"duration_ms":2,"stop_reason":"done","build":"release","frame_count":3,"p50_ms":1,)"
      R"("p95_ms":2,"p99_ms":3,"slow_16":0,"slow_33":0,"hottest":"a.b","hottest_p95_ms":4,)"
      R"("spans":[{"name":"a.b","count":3,"p50_ms":1,"p95_ms":4,"max_ms":5}],"verdict":"nominal")";
  struct Case {
    const char* why;
    std::string line;
    bool reads;
  };
  // Each replace gives the length of the text it finds, 11 for "slow_16":0 with its quotes; change
  // both together. The leading quote keeps "p95_ms" from matching inside "hottest_p95_ms", and
  // find takes the frame's "p50_ms" because it comes before the span's. 4294967296 is one more
  // than 32 bits hold, and 1e39 is above the largest float, about 3.4e38.
  const Case cases[] = {
      {"without prompt_hottest_p95_ms", base + "}", true},
      {"unknown keys and null options", base + R"(,"route":null,"task":null,"extra":[1]})", true},
      {"without verdict", base.substr(0, base.find(R"(,"verdict")")) + "}", false},
      {"a key twice", base + R"(,"build":"debug"})", false},
      {"anything after the object", base + "} {}", false},
      {"a 33-bit slow count", std::string(base).replace(base.find(R"("slow_16":0)"), 11, R"("slow_16":4294967296)") +
                                  "}", false},
      {"a span without max_ms", std::string(base).replace(base.find(R"(,"max_ms":5)"), 11, "") + "}", false},
      {"a text where a number goes", std::string(base).replace(base.find(R"("p95_ms":2)"), 10, R"("p95_ms":"2")") +
                                         "}", false},
      {"a negative duration", std::string(base).replace(base.find(R"("duration_ms":2)"), 15, R"("duration_ms":-2)") +
                                  "}", false},
      {"a float past single precision", std::string(base).replace(base.find(R"("p50_ms":1)"), 10, R"("p50_ms":1e39)") +
                                            "}", false},
      {"an array", "[1,2,3]", false},
  };
  std::vector<std::string> lines;
  std::size_t readable = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(parse_run_perf_record(c.line).has_value(), c.reads) << c.why;
    lines.push_back(c.line);
    if (c.reads) ++readable;
  }
  const auto first = parse_run_perf_record(cases[0].line);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->prompt_hottest_p95_ms, 0.0F);
  EXPECT_EQ(first->hottest, "a.b");
  // Of the eleven lines the reader keeps two, those that also parse on their own.
  EXPECT_EQ(read_run_perf_records(lines).size(), readable);
}

TEST(RunPerfLine, BlankAndCrlfLinesAreNotThere) {
  // The call takes this view by reference and moves it past each line it returns, which is what
  // ends the loop. Lines come back trimmed, and the last one needs no line feed.
  std::string_view text = "first\r\n   \r\n\r\n  second  \n\t\nthird";
  std::vector<std::string> seen;
  while (const auto line = next_nonblank_line(text)) seen.emplace_back(*line);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "third"}));
  std::string_view blank = " \r\n\n";
  // Text with nothing but blanks gives no value at all, not an empty line.
  EXPECT_FALSE(next_nonblank_line(blank));
  EXPECT_EQ(perf_dir("/w"), std::filesystem::path("/w/.vessarin/perf"));
}

}  // namespace
}  // namespace vessarin::brain::telemetry
