// A frame of the settings window (the category list, the page column's
// scroll area with a page of text, the bottom row) and a frame of the What's
// new dialog over a 120 KB changelog whose notes are already prepared (the
// notes search over the whole text, the cache's check and the notes in view).
// Aim: under 0.5 ms each. Reports p50 and p99 of single frames in
// milliseconds.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "settings_window/settings_window.hpp"
#include "whats_new/whats_new.hpp"
#include "support/window_frames.hpp"

namespace {

namespace ui = vessarin::ui;
namespace app = vessarin::app;

std::string changelog_120k() {
  std::string out = "# Changelog\r\n\r\nEvery release of the workbench, newest first.\r\n\r\n## [0.2.10]\r\n\r\n";
  int n = 0;
  while (out.size() < 60 * 1024) {
    out += "- Entry " + std::to_string(++n) + ": the settings window keeps the category you chose while it is "
           "closed, and the notes of a release scroll inside their dialog.\r\n";
  }
  out += "\r\n### Fixed\r\n\r\n- A fix.\r\n\r\n";
  for (int release = 9; out.size() < 120 * 1024; release = release > 0 ? release - 1 : 9) {
    out += "## [0.2." + std::to_string(release) + "]\r\n\r\n- An older change described in one sentence.\r\n\r\n";
  }
  return out;
}

template <class Frame>
void timed(benchmark::State& state, Frame&& frame) {
  std::vector<double> millis;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    frame();
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(millis.begin(), millis.end());
  if (!millis.empty()) {
    state.counters["p50_ms"] = millis[millis.size() / 2];
    state.counters["p99_ms"] = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
  }
}

void BM_SettingsWindowFrame(benchmark::State& state) {
  vessarin::bench::WindowFrames b(ImVec2(1280, 800));
  bool open = true;
  app::SettingsCategory category = app::SettingsCategory::General;
  const auto draw = [&](ui::Context& ctx) {
    (void)app::draw_settings_window(ctx, open, category, [](ui::Context&, app::SettingsCategory) {
      for (int i = 0; i < 20; ++i) ImGui::TextUnformatted("A setting row with its label and a short help text.");
    });
  };
  for (int i = 0; i < 3; ++i) b.frame(draw);
  timed(state, [&] { b.frame(draw); });
  if (!open) state.SkipWithError("the window closed");
}
BENCHMARK(BM_SettingsWindowFrame)->Unit(benchmark::kMicrosecond);

void BM_WhatsNewFrameOver120KBChangelog(benchmark::State& state) {
  vessarin::bench::WindowFrames b(ImVec2(1280, 800));
  const std::string changelog = changelog_120k();
  const app::WhatsNewStore store = [](vessarin::settings::StartupSettings) {};  // nothing is stored
  vessarin::settings::Settings settings;
  settings.last_seen_version = "0.2.9";
  vessarin::markdown::MarkdownRenderCache cache{[](std::string_view) {}};
  bool show = true;
  const auto draw = [&](ui::Context& ctx) {
    (void)app::draw_whats_new(ctx, show, app::WhatsNewInputs{changelog, "0.2.10", settings, store, cache, "https://x/"});
  };
  for (int i = 0; i < 3; ++i) b.frame(draw);
  timed(state, [&] { b.frame(draw); });
  if (!show) state.SkipWithError("the dialog closed");
  if (cache.parse_count() != 1) state.SkipWithError("the notes were prepared more than once");
}
BENCHMARK(BM_WhatsNewFrameOver120KBChangelog)->Unit(benchmark::kMicrosecond);

}  // namespace
