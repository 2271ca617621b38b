// A frame of the activity dashboard over a cached summary (the four cards,
// the fourteen-day chart, twelve tools and twelve models): what each frame
// costs while it is open and no run has changed the log. Aim: under 0.5 ms.
// Reports p50 and p99 of single frames in milliseconds.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "memory_views/memory_draw.hpp"
#include "support/window_frames.hpp"

namespace {

namespace ui = vessarin::ui;
namespace telemetry = vessarin::brain::telemetry;

telemetry::UsageSummary bench_summary() {
  telemetry::UsageSummary s;
  for (int d = 0; d < 14; ++d) {
    telemetry::DailyUsage day;
    day.date = "2026-09-" + std::to_string(10 + d);
    day.runs = static_cast<std::uint64_t>(d * 3 % 11);
    s.days.push_back(day);
  }
  for (int i = 0; i < 20; ++i) {
    s.tools.push_back({"mcp__server__tool_" + std::to_string(i), static_cast<std::uint32_t>(100 - i),
                       static_cast<std::uint32_t>(250000 - i * 1000)});
    telemetry::ModelUsage m;
    m.model = "model-" + std::to_string(i);
    m.runs = 40 - static_cast<std::uint64_t>(i);
    m.tool_calls = 12000;
    m.duration_ms = 3'700'000;
    s.models.push_back(m);
  }
  s.runs = 321;
  s.tool_calls = 12345;
  s.duration_ms = 9'000'000;
  s.streak_days = 6;
  return s;
}

void BM_UsageDashboardFrame(benchmark::State& state) {
  vessarin::bench::WindowFrames b(ImVec2(1280, 1000));
  const telemetry::UsageSummary summary = bench_summary();
  bool closed = false;
  const auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(760, 980));
    ImGui::Begin("usage_dashboard_bench");
    closed = vessarin::memory_views::draw_shipping_activity_card(ctx, &summary) || closed;
    ImGui::End();
  };
  for (int i = 0; i < 3; ++i) b.frame(draw);
  std::vector<double> millis;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    b.frame(draw);
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(millis.begin(), millis.end());
  if (!millis.empty()) {
    state.counters["p50_ms"] = millis[millis.size() / 2];
    state.counters["p99_ms"] = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
  }
  if (closed) state.SkipWithError("the dashboard asked to close");
}
BENCHMARK(BM_UsageDashboardFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
