/*
 * Tests how the performance panel's figures are worked out and written: frame rates from a history
 * of intervals in seconds, snapshots taken from a recorder, and the plain-text report. The
 * snapshot tests set the recorder's clock by hand, so the refresh limit is checked without
 * waiting. refresh_perf_snapshot returns whether it took new data, which depends on the sampling
 * mode, the gate and the time since the last refresh. The badge and report tests fill in their
 * values directly and need no recorder.
 */
#include "perf_panel/perf_figures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "perf/perf_recorder.hpp"

namespace vessarin::perf_panel {
namespace {

// The window's history rule, as the UI pass applies it.
void push_interval(std::deque<float>& h, float seconds) {
  // NaN <= 0 is false, so the second test alone would let a NaN into the history; isfinite stops
  // it.
  if (!std::isfinite(seconds) || seconds <= 0) return;
  h.push_back(seconds);
  while (h.size() > 120) h.pop_front();
}

TEST(PerfFigures, HistoryKeepsTheLast120AndSkipsZeroAndNaN) {
  std::deque<float> h;
  for (int i = 0; i < 130; ++i) push_interval(h, 0.016f);
  push_interval(h, 0.0f);
  push_interval(h, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(h.size(), 120u);
}

// The history is in seconds and the figures in milliseconds: 0.016 s gives 1 / 0.016 = 62.5 frames
// per second and 16 ms.
TEST(PerfFigures, FrameRateOfASteadyHistory) {
  std::deque<float> h(120, 0.016f);
  const FrameRateStats s = frame_rate_stats(h);
  EXPECT_NEAR(s.fps, 62.5f, 0.01f);
  EXPECT_NEAR(s.frame_ms, 16.0f, 0.001f);
  EXPECT_NEAR(s.worst_ms, 16.0f, 0.001f);
  const HistoryPercentiles p = history_percentiles(h);
  EXPECT_NEAR(p.p95, 16.0f, 0.001f);
}

// An average over no intervals would be 0 / 0, so an empty history has to give plain zeros.
TEST(PerfFigures, EmptyHistoryGivesZeros) {
  const std::deque<float> h;
  const FrameRateStats s = frame_rate_stats(h);
  const HistoryPercentiles p = history_percentiles(h);
  EXPECT_EQ(s.fps, 0);
  EXPECT_EQ(s.frame_ms, 0);
  EXPECT_EQ(s.worst_ms, 0);
  EXPECT_EQ(p.p50, 0);
  EXPECT_EQ(p.p99, 0);
}

// The unit is chosen from the byte count before rounding: 1048575 is one byte short of a megabyte,
// so it stays in KB and rounds up to "1024 KB". The same happens one byte below a gigabyte. An
// absent value reads "n/a", unlike a real 0.
TEST(PerfFigures, MemorySizes) {
  const struct {
    std::optional<std::uint64_t> bytes;
    const char* text;
  } cases[] = {{std::nullopt, "n/a"},          {0, "0 KB"},          {1048575, "1024 KB"},
               {1048576, "1 MB"},              {1610612736, "1.5 GB"}, {1073741823, "1024 MB"}};
  for (const auto& c : cases) EXPECT_EQ(format_memory_size(c.bytes), c.text);
}

// The recorder gets the gate's address and a clock that captures this, so the object must stay
// where it was built. The atomic member already rules out copying and moving it.
struct TestRecorder {
  std::atomic<bool> gate{false};
  perf::Instant now{};
  perf::PerfRecorder recorder;
  explicit TestRecorder(perf::SamplingMode mode)
      : recorder(mode, &gate, [this] { return now; }) {}
};

// The first refresh has no earlier one to wait for. At 300 ms the new span is held back; at
// exactly 500 ms it comes through, so the limit itself counts as elapsed.
TEST(PerfFigures, RefreshIsThrottledTo500Ms) {
  TestRecorder t(perf::SamplingMode::Always);
  PerfSnapshot snap;
  t.recorder.record_sample("a.one", 1.0f);
  EXPECT_TRUE(refresh_perf_snapshot(snap, t.recorder));
  ASSERT_EQ(snap.span_rows.size(), 1u);
  t.recorder.record_sample("b.two", 2.0f);
  t.now += std::chrono::milliseconds(300);
  EXPECT_FALSE(refresh_perf_snapshot(snap, t.recorder));
  EXPECT_EQ(snap.span_rows.size(), 1u);
  t.now += std::chrono::milliseconds(200);
  EXPECT_TRUE(refresh_perf_snapshot(snap, t.recorder));
  EXPECT_EQ(snap.span_rows.size(), 2u);
  EXPECT_TRUE(snap.trace_enabled);
  EXPECT_FALSE(snap.session_only);
  EXPECT_FALSE(snap.debug_always);
}

TEST(PerfFigures, RefreshWithSamplingOffKeepsTheSnapshot) {
  TestRecorder t(perf::SamplingMode::Off);
  PerfSnapshot snap;
  EXPECT_FALSE(refresh_perf_snapshot(snap, t.recorder));
  EXPECT_FALSE(snap.trace_enabled);
  // A refused refresh leaves the time unset, so it does not start the 500 ms wait.
  EXPECT_FALSE(snap.refreshed_at.has_value());
  EXPECT_EQ(sampling_badge(snap), "sampling off");
}

TEST(PerfFigures, RowsSortHottestFirstAndKeepNameOrderAmongEquals) {
  TestRecorder t(perf::SamplingMode::Always);
  t.recorder.record_sample("c.span", 5.0f);
  t.recorder.record_sample("a.span", 5.0f);
  t.recorder.record_sample("b.span", 9.0f);
  t.recorder.record_count("zeta", 2);
  t.recorder.record_count("alpha", 2);
  t.recorder.record_count("mid", 7);
  // Samples named "app.ui" are also counted as frames: three in all, with 20 and 40 ms counted in
  // slow16 and 40 ms alone in slow33. The other spans leave these counts untouched.
  for (float ms : {10.0f, 20.0f, 40.0f}) t.recorder.record_sample("app.ui", ms);
  PerfSnapshot snap;
  ASSERT_TRUE(refresh_perf_snapshot(snap, t.recorder));
  ASSERT_EQ(snap.span_rows.size(), 4u);
  EXPECT_EQ(snap.span_rows[0].name, "app.ui");
  // The two spans at 5 ms tie and fall back to name order, although c.span was recorded first.
  EXPECT_EQ(snap.span_rows[1].name, "b.span");
  EXPECT_EQ(snap.span_rows[2].name, "a.span");
  EXPECT_EQ(snap.span_rows[3].name, "c.span");
  EXPECT_FLOAT_EQ(snap.span_rows[0].max, 40.0f);
  ASSERT_EQ(snap.counter_rows.size(), 3u);
  EXPECT_EQ(snap.counter_rows[0].name, "mid");
  EXPECT_EQ(snap.counter_rows[1].name, "alpha");
  EXPECT_EQ(snap.counter_rows[2].name, "zeta");
  EXPECT_EQ(snap.frames, 3u);
  EXPECT_EQ(snap.slow16, 2u);
  EXPECT_EQ(snap.slow33, 1u);
}

TEST(PerfFigures, PanelGateMarksTheSnapshotSessionOnly) {
  TestRecorder t(perf::SamplingMode::PanelGated);
  PerfSnapshot snap;
  EXPECT_FALSE(refresh_perf_snapshot(snap, t.recorder));
  t.gate = true;
  perf::set_perf_ui_active(true);
  EXPECT_TRUE(refresh_perf_snapshot(snap, t.recorder));
  // This switch lies outside the recorder, so it is put back before the checks and does not carry
  // over into other tests.
  perf::set_perf_ui_active(false);
  EXPECT_TRUE(snap.session_only);
  EXPECT_EQ(sampling_badge(snap), "sampling (panel)");
}

// The flags are raised one after another and stay up, which shows their precedence: debug_always
// over session_only over trace_enabled.
TEST(PerfFigures, BadgePerMode) {
  PerfSnapshot s;
  EXPECT_EQ(sampling_badge(s), "sampling off");
  s.trace_enabled = true;
  EXPECT_EQ(sampling_badge(s), "trace env");
  s.session_only = true;
  EXPECT_EQ(sampling_badge(s), "sampling (panel)");
  s.debug_always = true;
  EXPECT_EQ(sampling_badge(s), "debug always-on");
}

PerfFigures fixed_figures() {
  PerfFigures f;
  f.rate = {62.5f, 16.0f, 20.5f};
  // The middle value is exactly halfway between two tenths, and the report prints it as 18.2, not
  // 18.3.
  f.history = {16.0f, 18.25f, 20.5f};
  f.ui_build_ms = 1.234f;
  f.run_active = true;
  f.memory = 1610612736;
  f.causes = "app.cpp:12";
  f.focused = true;
  f.snapshot.trace_enabled = true;
  f.snapshot.session_only = true;
  f.snapshot.frames = 3;
  f.snapshot.slow16 = 2;
  f.snapshot.slow33 = 1;
  f.snapshot.counter_rows = {{"perf.panel", 4}, {"status.clock", 1}};
  f.snapshot.span_rows = {{"app.ui", 3, 10.0f, 40.0f, 40.0f}};
  return f;
}

// Compares the whole text, so the order of the lines, the number of decimals and the missing
// newline at the end are all fixed here.
TEST(PerfFigures, CompactReportOfAFixedSnapshot) {
  EXPECT_EQ(build_compact_report(fixed_figures()),
            "Vessarin performance\n"
            "build optimized\n"
            "active run yes\n"
            "FPS 62.5\n"
            "frame 16.00 ms (worst 20.5)\n"
            "p50/p95/p99 16.0/18.2/20.5 ms\n"
            "UI build 1.23 ms\n"
            "memory 1.5 GB\n"
            "repaint causes: [app.cpp:12]\n"
            "wake events: perf.panel=4, status.clock=1\n"
            "viewport focused=true minimized=false occluded=false\n"
            "trace enabled=true debug_always=false session_only=true frames=3 slow16=2 slow33=1\n"
            "hot spans:\n"
            "app.ui p50 10.0 p95 40.0 max 40.0 ms n=3");
}

// With no span rows the last line gives the reason: sampling is off, or it is on and nothing has
// arrived yet.
TEST(PerfFigures, CompactReportWithoutSpans) {
  PerfFigures f;
  f.causes = "none";
  const std::string off = build_compact_report(f);
  EXPECT_NE(off.find("wake events: none\n"), std::string::npos);
  EXPECT_NE(off.find("memory n/a\n"), std::string::npos);
  EXPECT_TRUE(off.ends_with("hot spans:\n(sampling off)"));
  f.snapshot.trace_enabled = true;
  EXPECT_TRUE(build_compact_report(f).ends_with("hot spans:\n(waiting for samples — keep the panel open a second)"));
}

}  // namespace
}  // namespace vessarin::perf_panel
