// A frame of the "Report & feedback" window with a filled form and an
// attached screenshot's thumbnail (the scroll area, the three cards, the
// status box and the buttons). Aim: under 0.5 ms. Reports p50 and p99 of
// single frames in milliseconds.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "feedback/feedback_window.hpp"
#include "support/window_frames.hpp"

namespace {

namespace ui = vessarin::ui;
namespace app = vessarin::app;

void BM_FeedbackFormFrame(benchmark::State& state) {
  vessarin::bench::WindowFrames b(ImVec2(1280, 1000));
  app::FeedbackState form;
  form.open = true;
  form.form = {"Crash on save", "The editor hangs when saving a large file.\nSecond line.", "Saving works",
               "1. Open a file\n2. Save", "me@example.com"};
  form.status = "Screenshot attached to this report.";
  form.attachment = std::filesystem::path("/tmp/vessarin-1.png");
  form.preview = ui::Texture(ui::TextureHandle{reinterpret_cast<ImTextureID>(1), 1920, 1080, "preview"});
  app::FeedbackServices services;
  services.support_address = "support@example.com";
  const auto draw = [&](ui::Context& ctx) { (void)app::feedback_window_frame(ctx, form, services); };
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
  if (!form.open) state.SkipWithError("the window closed");
}
BENCHMARK(BM_FeedbackFormFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
