/*
 * Drives the performance recorder with a clock moved by hand and checks the samples, counts, run
 * windows and report lines that come out. A typical test builds a Recorder, feeds it labelled
 * samples or counts, then either copies the stored data out or moves the clock five seconds on and
 * takes a report. Time stands still until a test moves it, so durations and due times can be
 * compared exactly. The recorder under test keeps a pointer to the fixture's gate and reads the
 * fixture's clock, so both live beside it. The last tests cover a reader that throws and recording
 * from eight threads.
 */
#include "perf/perf_recorder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>
#include <stdexcept>
#include <thread>

namespace vessarin::perf {
namespace {

using namespace std::chrono_literals;

// A monotonic clock the test moves by hand, counting its reads.
struct FakeClock {
  Instant t{std::chrono::seconds(1000)};
  int reads = 0;
  // The returned function holds a pointer to this clock, so the clock must stay at its address for
  // as long as a recorder may call it.
  PerfRecorder::Now fn() {
    return [this] {
      ++reads;
      return t;
    };
  }
};

// Member order matters: rec is built from the gate's address and the clock's function, so both are
// declared first, which also makes them outlive it on destruction. The default mode samples
// without regard to the gate; the gated tests pass their own mode.
struct Recorder {
  FakeClock clock;
  std::atomic<bool> gate{false};
  PerfRecorder rec;
  explicit Recorder(SamplingMode mode = SamplingMode::Always) : rec(mode, &gate, clock.fn()) {}
  // Copies the data inside the reader callback, so a test can inspect it later without holding on
  // to the recorder's own state. If the read is refused, the expectation fails and the caller gets
  // a default PerfData.
  PerfData data() const {
    PerfData copy;
    EXPECT_TRUE(rec.read([&](const PerfData& d) { copy = d; }));
    return copy;
  }
  // The step of 5 s is exactly one report period, so a report is due on a fresh recorder and again
  // on each further call. A missing report fails the test here and comes back as an empty list, so
  // callers check the size before they index.
  std::vector<std::string> report_now(FrameReportFacts facts = {}) {
    clock.t += 5s;
    auto lines = rec.take_periodic_report([&] { return facts; });
    EXPECT_TRUE(lines.has_value());
    return lines.value_or(std::vector<std::string>{});
  }
};

TEST(SamplingModeTest, EnvironmentValues) {
  struct Case {
    std::optional<std::string_view> value;
    SamplingMode mode;
  } cases[] = {
      {"OFF", SamplingMode::Off},     {"No", SamplingMode::Off},      {"False", SamplingMode::Off},
      {"0", SamplingMode::Off},       {"2", SamplingMode::Always},    {"yes", SamplingMode::Always},
      {"", SamplingMode::Always},     {" off", SamplingMode::Always}, {std::nullopt, SamplingMode::PanelGated},
  };
  // Letter case is ignored for the words that switch sampling off, but spaces are not trimmed: "
  // off" is not a match and samples. Any other set value, such as "2", samples too; only an unset
  // variable leaves the choice to the panel.
  for (const Case& c : cases) {
    EXPECT_EQ(sampling_mode_from(c.value), c.mode) << (c.value ? std::string(*c.value) : "(unset)");
  }
}

TEST(PerfScopeTest, OffReadsNoClockAndRecordsNothing) {
  Recorder r(SamplingMode::Off);
  // Taken after construction, so reads made while the recorder was being built don't count against
  // the operations below.
  const int reads_at_start = r.clock.reads;
  {
    PerfScope scope(r.rec, "app.ui");
  }
  r.rec.record_count("stream");
  r.rec.begin_run_window(1, "grok:m", std::nullopt);
  // One comparison covers the scope's start and end, the count and the run window: in this mode
  // none of them may touch the clock.
  EXPECT_EQ(r.clock.reads, reads_at_start);
  const PerfData d = r.data();
  EXPECT_TRUE(d.spans.empty());
  EXPECT_TRUE(d.counters.empty());
  EXPECT_FALSE(d.run_window);
  EXPECT_FALSE(r.rec.take_periodic_report({}));
}

// The decision to measure is made when a scope starts, not when it ends. Three scopes show it:
// gate closed throughout, gate opened midway, gate open from the start.
TEST(PerfScopeTest, MeasuresOnceAndOnlyWhenStartedWhileSampling) {
  Recorder r(SamplingMode::PanelGated);
  {
    PerfScope never_opened_panel(r.rec, "app.logic");
    r.clock.t += 3ms;
  }
  {
    PerfScope started_off(r.rec, "scm.drain");
    r.gate = true;  // the panel opens while the scope runs: it has no start
  }
  EXPECT_TRUE(r.data().spans.empty());
  {
    PerfScope scope(r.rec, "app.logic");
    r.clock.t += 3ms;
    // The first end() records the 3 ms. The second one and the destructor must add nothing, which
    // the single-element vector below proves.
    scope.end();
    scope.end();
  }
  const PerfData d = r.data();
  ASSERT_EQ(d.spans.count("app.logic"), 1u);
  EXPECT_EQ(d.spans.at("app.logic").to_vector(), std::vector<float>{3.0f});
  EXPECT_EQ(d.spans.count("scm.drain"), 0u);
}

// The same 2000 samples go to two rings of different size: 240 for the live data and 1800 for the
// run window. The window has to be open before the loop, or it would miss the samples.
TEST(PerfRecorderTest, RingsKeepTheNewestWithinTheirBounds) {
  Recorder r;
  r.rec.begin_run_window(1, "codex:gpt", std::string("fix"));
  for (int i = 1; i <= 2000; ++i) r.rec.record_sample("app.ui", static_cast<float>(i));
  const PerfData d = r.data();
  const auto frames = d.frame_samples.to_vector();
  ASSERT_EQ(frames.size(), 240u);
  EXPECT_EQ(frames.front(), 1761.0f);  // the 241st push dropped the oldest, and so on
  EXPECT_EQ(frames.back(), 2000.0f);
  EXPECT_EQ(d.spans.at("app.ui").size(), 240u);
  ASSERT_TRUE(d.run_window);
  EXPECT_EQ(d.run_window->frame_samples.size(), 1800u);
  // 2000 pushes into 1800 places drop the first 200, so the oldest value left is 201.
  EXPECT_EQ(d.run_window->frame_samples.to_vector().front(), 201.0f);
  EXPECT_EQ(d.run_window->spans.at("app.ui").size(), 1800u);
  EXPECT_EQ(d.run_window->route, "codex:gpt");
  EXPECT_EQ(d.run_window->task, "fix");
  // The clock hasn't moved since the window began, so the current fake time is also its start
  // time.
  EXPECT_EQ(d.run_window->started, r.clock.t);

  // The same rule on a bare ring: values 0 to 240 are 241 pushes, one more than fits, so only 0 is
  // lost.
  SampleRing ring(240);
  for (int i = 0; i < 241; ++i) ring.push(static_cast<float>(i));
  EXPECT_EQ(ring.size(), 240u);
  EXPECT_EQ(ring.to_vector().front(), 1.0f);
}

// The two counters overlap: a 40 ms frame raises both, while 33.3 ms is over the lower threshold
// only. A value equal to a threshold is not slow, as 16.6 and 33.3 show. The run window keeps its
// own pair, which must agree.
TEST(PerfRecorderTest, SlowFramesAreStrictlyAboveTheThresholds) {
  struct Case {
    float ms;
    std::uint32_t slow_16, slow_33;
  } cases[] = {{16.6f, 0, 0}, {16.61f, 1, 0}, {33.3f, 1, 0}, {40.0f, 1, 1}, {5.0f, 0, 0}};
  for (const Case& c : cases) {
    // A new recorder for each case, since the slow counts add up until a report resets them.
    Recorder r;
    r.rec.begin_run_window(1, "grok:m", std::nullopt);
    r.rec.record_sample("app.ui", c.ms);
    r.rec.record_sample("app.logic", 99.0f);  // only app.ui counts
    const PerfData d = r.data();
    EXPECT_EQ(d.slow_16, c.slow_16) << c.ms;
    EXPECT_EQ(d.slow_33, c.slow_33) << c.ms;
    EXPECT_EQ(d.run_window->slow_16, c.slow_16) << c.ms;
    EXPECT_EQ(d.run_window->slow_33, c.slow_33) << c.ms;
    EXPECT_EQ(d.frame_samples.size(), 1u);
  }
}

TEST(PerfRecorderTest, CountsRunWindowsAndSampleConversion) {
  Recorder r;
  r.rec.record_count("stream");
  r.rec.record_count("stream", 2);
  r.rec.record_count("scm_worker", 0);
  // 1 by default plus 2 gives 3. The exact map comparison also shows that adding 0 creates no
  // "scm_worker" entry. The keys are views, so the label text must stay alive while the map is in
  // use.
  EXPECT_EQ(r.data().counters, (std::map<std::string_view, std::uint64_t>{{"stream", 3}}));

  const std::uint64_t first = r.rec.new_run_key();
  const std::uint64_t second = r.rec.new_run_key();
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, second);
  // A key alone opens no window; there is nothing to take until begin_run_window is called with
  // it.
  EXPECT_FALSE(r.rec.take_run_window(first));
  r.rec.begin_run_window(first, "grok:a", std::nullopt);
  // Goes into the first run's window. The empty spans checked further down show that it was not
  // carried over into the second.
  r.rec.record_sample("prompt.build", 2.0f);
  r.rec.begin_run_window(second, "copilot:b", std::string("t"));  // the second run replaces the first's window
  EXPECT_FALSE(r.rec.take_run_window(first));  // the first run's end finds the second's window: not its own
  auto window = r.rec.take_run_window(second);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->run_key, second);
  EXPECT_EQ(window->route, "copilot:b");
  EXPECT_TRUE(window->spans.empty());
  // Taking a window also removes it, so the same key works once.
  EXPECT_FALSE(r.rec.take_run_window(second));

  // Exact float comparison: the conversion keeps the fraction, so 16600 us becomes 16.6 and is not
  // cut to 16.
  EXPECT_EQ(to_sample_ms(16600us), 16.6f);
  EXPECT_EQ(to_sample_ms(2s + 500ms), 2500.0f);
}

// The result is always one of the values, never an average: p=0.5 over 1 to 10 gives 6, not 5.5. A
// p outside 0 to 1 acts like the nearer end, so 2.0 gives the largest and -1.0 the smallest. No
// values give 0.
TEST(PercentileTest, Table) {
  std::vector<float> ten{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  struct Case {
    std::vector<float> values;
    double p;
    float want;
  } cases[] = {
      {{}, 0.5, 0.0f}, {{5}, 0.0, 5.0f}, {{5}, 0.5, 5.0f}, {{5}, 0.99, 5.0f},
      {ten, 0.95, 10.0f}, {ten, 0.5, 6.0f}, {ten, 0.0, 1.0f}, {ten, 2.0, 10.0f}, {ten, -1.0, 1.0f},
  };
  for (Case& c : cases) EXPECT_EQ(percentile(c.values, c.p), c.want) << c.values.size() << " p=" << c.p;
}

// Ordinary less-than gives no valid sort order once NaN is present, so the values need a total
// order: -NaN, -inf, -0, +0, 3, inf, NaN. The middle of the seven is +0. The checks on the vector
// rely on percentile sorting its argument in place.
TEST(PercentileTest, NonFiniteValuesSortByTotalOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values{nan, 3.0f, -inf, inf, -0.0f, 0.0f, -nan};
  EXPECT_EQ(percentile(values, 0.5), 0.0f);
  EXPECT_TRUE(std::isnan(values.front()) && std::signbit(values.front()));
  EXPECT_EQ(values[1], -inf);
  EXPECT_TRUE(std::signbit(values[2]));  // -0 before +0
  EXPECT_EQ(values[5], inf);
  EXPECT_TRUE(std::isnan(values.back()));

  Recorder r;
  r.rec.record_sample("app.ui", nan);
  r.rec.record_sample("app.ui", inf);
  const auto lines = r.report_now();
  // Summary, hot line and fixed line. There is no wake line, because nothing was counted.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("p99=NaNms"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("app.ui=NaN/NaNms/2"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "[perf] hot p95/count app.ui=NaNms/2");
}

// Each cause loses surrounding spaces and quotes, then everything up to its last slash or
// backslash. Text after the line number stays, as in "context.cpp:44 stream". Several causes are
// joined with a comma.
TEST(FormatRepaintCausesTest, Table) {
  struct Case {
    std::vector<std::string> causes;
    std::string want;
  } cases[] = {
      {{}, "none"},
      {{"C:\\src\\app\\main.rs:120"}, "main.rs:120"},
      {{"panel.cpp:7"}, "panel.cpp:7"},
      {{"  \"/home/u/src/ui/context.cpp:44 stream\"  ", "'a/b.cpp:1'"}, "context.cpp:44 stream, b.cpp:1"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_repaint_causes(c.causes), c.want);
}

TEST(PeriodicReportTest, LinesResetsAndSchedule) {
  Recorder r;
  for (float v : {1.0f, 2.0f, 3.0f, 20.0f, 40.0f}) r.rec.record_sample("app.ui", v);
  r.rec.record_sample("scm.drain", 0.3f);
  r.rec.record_count("stream", 4);
  r.rec.record_count("agent_drain");
  // Not due before 5 s have passed since the recorder was made.
  r.clock.t += 4999ms;
  bool asked = false;
  EXPECT_FALSE(r.rec.take_periodic_report([&] {
    asked = true;
    return FrameReportFacts{};
  }));
  // The facts callback must not run for a report that isn't due, so an early call costs the caller
  // nothing beyond the check.
  EXPECT_FALSE(asked);
  // Brings the total to exactly 5 s; the limit itself already counts as due.
  r.clock.t += 1ms;
  FrameReportFacts facts{true, 812, 813, {"src\\ui\\panel.cpp:9"}};
  auto lines = r.rec.take_periodic_report([&] { return facts; });
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 4u);
  // Of the frames 1, 2, 3, 20 and 40, the middle one is 3 and both high percentiles land on 40. 20
  // and 40 are over the lower threshold, only 40 over the upper one.
  EXPECT_EQ((*lines)[0],
            "[perf] 5s frames=5 p50=3.0ms p95=40.0ms p99=40.0ms slow>16=2 slow>33=1 requested_repaint=true "
            "frame=812 pass=813 causes=[panel.cpp:9]");
  EXPECT_EQ((*lines)[1], "[perf] hot p95/max/count app.ui=40.0/40.0ms/5 scm.drain=0.3/0.3ms/1");
  EXPECT_EQ((*lines)[2], "[perf] hot p95/count app.ui=40.0ms/5 scm.drain=0.3ms/1");
  // Counters come in name order, not in the order they were first recorded.
  EXPECT_EQ((*lines)[3], "[perf] wake agent_drain=1 stream=4");

  // The counters and slow counts start again; the rings are kept.
  const PerfData d = r.data();
  EXPECT_TRUE(d.counters.empty());
  EXPECT_EQ(d.slow_16, 0u);
  EXPECT_EQ(d.slow_33, 0u);
  EXPECT_EQ(d.frame_samples.size(), 5u);
  // The next report is due one period after this one was taken, so 4 s later there is still none.
  EXPECT_EQ(d.next_report_at, r.clock.t + 5s);
  r.clock.t += 4s;
  EXPECT_FALSE(r.rec.take_periodic_report({}));
}

TEST(PeriodicReportTest, EmptyRecorderAndPanelGatedDiscard) {
  Recorder r;
  // With no samples the summary line is still written, with zeros, and the hot, fixed and wake
  // lines are left out.
  EXPECT_EQ(r.report_now(), std::vector<std::string>{
                                "[perf] 5s frames=0 p50=0.0ms p95=0.0ms p99=0.0ms slow>16=0 slow>33=0 "
                                "requested_repaint=false frame=0 pass=0 causes=[none]"});

  Recorder gated(SamplingMode::PanelGated);
  gated.clock.t += 10s;
  EXPECT_FALSE(gated.rec.take_periodic_report({}));  // panel never opened: no report computed
  gated.gate = true;
  // Recorded because the gate is now open, and slow enough to raise slow_16. The zero checked at
  // the end therefore comes from the reset.
  gated.rec.record_sample("app.ui", 50.0f);
  gated.rec.emit_periodic_report({});  // writes nothing in this mode, but resets
  EXPECT_EQ(gated.data().slow_16, 0u);
}

TEST(PeriodicReportTest, HotLineKeepsTwelveHighestWithTiesInNameOrder) {
  static const char* const kNames[] = {"n.a", "n.b", "n.c", "n.d", "n.e", "n.f", "n.g",
                                       "n.h", "n.i", "n.j", "n.k", "n.l", "n.m", "n.n"};
  Recorder r;
  // n.a and n.n are the slowest; the twelve others tie at 1.0 but two must go.
  for (const char* name : kNames) r.rec.record_sample(name, 1.0f);
  // n.n now holds 1, 9, 9 and n.a will hold 1, 5, 5, so each has a p95 equal to its high value and
  // a count of 3. With those two in front, ten places remain for twelve tied names, and n.l and
  // n.m drop out.
  r.rec.record_sample("n.n", 9.0f);
  r.rec.record_sample("n.n", 9.0f);
  r.rec.record_sample("n.a", 5.0f);
  r.rec.record_sample("n.a", 5.0f);
  const auto lines = r.report_now();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            "[perf] hot p95/max/count n.n=9.0/9.0ms/3 n.a=5.0/5.0ms/3 n.b=1.0/1.0ms/1 n.c=1.0/1.0ms/1 "
            "n.d=1.0/1.0ms/1 n.e=1.0/1.0ms/1 n.f=1.0/1.0ms/1 n.g=1.0/1.0ms/1 n.h=1.0/1.0ms/1 n.i=1.0/1.0ms/1 "
            "n.j=1.0/1.0ms/1 n.k=1.0/1.0ms/1");
}

// The fixed line takes its labels in the order of a set list and leaves out those without samples.
// If none was sampled, the whole line is absent. "app.uix" checks that a label must match in full,
// not just begin like "app.ui".
TEST(PeriodicReportTest, FixedLineFollowsTheListOrder) {
  struct Sample {
    const char* name;
    float ms;
  };
  struct Case {
    const char* what;
    std::vector<Sample> samples;
    std::optional<std::string> want;  // the fixed line; nullopt: none
  };
  const std::vector<Case> cases = {
      {"list order, not cost or name",
       {{"terminal.drain", 9.0f}, {"app.logic", 0.5f}, {"memory.ui", 4.0f}, {"board.campaign_sidebar", 2.0f},
        {"app.ui", 7.0f}, {"app.ui", 3.0f}},
       "[perf] hot p95/count app.logic=0.5ms/1 app.ui=7.0ms/2 memory.ui=4.0ms/1 "
       "board.campaign_sidebar=2.0ms/1 terminal.drain=9.0ms/1"},
      {"unlisted labels only reach the hot line", {{"zz.unlisted", 3.0f}, {"graph.step", 1.0f}},
       "[perf] hot p95/count graph.step=1.0ms/1"},
      {"no listed label sampled", {{"zz.unlisted", 3.0f}, {"app.uix", 1.0f}}, std::nullopt},
      {"nothing sampled", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r;
    for (const Sample& s : c.samples) r.rec.record_sample(s.name, s.ms);
    const auto lines = r.report_now();
    std::vector<std::string> fixed;
    // The list size stands for "not found", so the ASSERT_LT below fails if no hot line turned up.
    std::size_t hot_at = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The two prefixes differ after "p95/", so neither line can be mistaken for the other. rfind
      // from position 0 tests only the start of the line.
      if (lines[i].rfind("[perf] hot p95/count ", 0) == 0) fixed.push_back(lines[i]);
      if (lines[i].rfind("[perf] hot p95/max/count ", 0) == 0) hot_at = i;
    }
    if (!c.want) {
      EXPECT_TRUE(fixed.empty());
      continue;
    }
    ASSERT_EQ(fixed.size(), 1u);
    EXPECT_EQ(fixed[0], *c.want);
    ASSERT_LT(hot_at + 1, lines.size());
    EXPECT_EQ(lines[hot_at + 1], *c.want);  // right after the hot line
    // Every sampled label, listed or not, is still in the hot line.
    for (const Sample& s : c.samples) EXPECT_NE(lines[hot_at].find(std::string(" ") + s.name + "="), std::string::npos);
  }
}

TEST(PeriodicReportTest, FixedLineReadsLabelsTheHotLineDrops) {
  Recorder r;
  // Twelve costlier unlisted labels push app.ui out of the hot line, not out of the fixed one.
  static const char* const kNames[] = {"h.a", "h.b", "h.c", "h.d", "h.e", "h.f",
                                       "h.g", "h.h", "h.i", "h.j", "h.k", "h.l"};
  for (const char* name : kNames) r.rec.record_sample(name, 10.0f);
  r.rec.record_sample("app.ui", 1.0f);
  const auto lines = r.report_now();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].find("app.ui"), std::string::npos);
  EXPECT_EQ(lines[2], "[perf] hot p95/count app.ui=1.0ms/1");
  // Pins the length and both ends of the list, so a label added, removed or moved at an end has to
  // be reflected here.
  EXPECT_EQ(kFixedReportLabels.size(), 50u);
  EXPECT_EQ(kFixedReportLabels.front(), "app.logic");
  EXPECT_EQ(kFixedReportLabels.back(), "terminal.drain");
}

// An exception thrown by a reader reaches the caller and also leaves the recorder failed for good.
// From then on recording is ignored, and reads, windows and reports come back empty instead of
// throwing.
TEST(PerfRecorderTest, AFailedHolderMakesEveryOperationANoOp) {
  Recorder r;
  r.rec.record_sample("app.ui", 1.0f);
  EXPECT_THROW(r.rec.read([](const PerfData&) { throw std::runtime_error("reader failed"); }), std::runtime_error);
  r.rec.record_sample("app.ui", 2.0f);
  r.rec.record_count("stream");
  r.rec.begin_run_window(1, "grok:m", std::nullopt);
  EXPECT_FALSE(r.rec.take_run_window(1));
  bool called = false;
  // The refused read returns false without calling the reader.
  EXPECT_FALSE(r.rec.read([&](const PerfData&) { called = true; }));
  EXPECT_FALSE(called);
  r.clock.t += 10s;
  EXPECT_FALSE(r.rec.take_periodic_report({}));
}

TEST(PerfRecorderTest, EightThreadsRecordWhileTheReportRuns) {
  Recorder r;
  r.rec.begin_run_window(1, "grok:m", std::nullopt);
  static const char* const kNames[] = {"t.0", "t.1", "t.2", "t.3", "t.4", "t.5", "t.6", "t.7"};
  constexpr int kPerThread = 20000;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        r.rec.record_sample(kNames[t], static_cast<float>(i));
        r.rec.record_sample("app.ui", 1.0f);
        r.rec.record_count("stream");
      }
      done.fetch_add(1);
    });
  }
  // The report runs on this thread while the workers record; each report
  // hands out the counts gathered since the last one.
  std::uint64_t streamed = 0;
  int reports = 0;
  auto take = [&] {
    r.clock.t += 5s;  // only this thread moves the clock
    auto lines = r.rec.take_periodic_report({});
    ASSERT_TRUE(lines);
    ++reports;
    for (const std::string& line : *lines) {
      // The prefix is 19 characters long, so the number starts there. "stream" is the only
      // counter, which puts it first on the wake line; a report with no new counts has no such
      // line and adds nothing.
      if (line.rfind("[perf] wake stream=", 0) == 0) streamed += std::stoull(line.substr(19));
    }
  };
  while (done.load() < 8) take();
  for (std::thread& t : threads) t.join();
  // Collects what was counted after the loop's last report. It must follow the joins, when no
  // thread can add more.
  take();
  EXPECT_GE(reports, 1);
  EXPECT_EQ(streamed, 8u * kPerThread);  // no count lost
  const PerfData d = r.data();
  for (const char* name : kNames) {
    const auto samples = d.spans.at(name).to_vector();
    ASSERT_EQ(samples.size(), 240u);
    // Each thread has a label of its own, so its samples arrive in its loop order and the last is
    // 19999. The shared "app.ui" label could not show that.
    EXPECT_EQ(samples.back(), static_cast<float>(kPerThread - 1));  // each thread's newest kept, in order
  }
  EXPECT_EQ(d.frame_samples.size(), 240u);
  EXPECT_EQ(d.run_window->frame_samples.size(), 1800u);
  EXPECT_EQ(d.run_window->spans.at("t.3").size(), 1800u);
}

}  // namespace
}  // namespace vessarin::perf
