// The status bar drawn with every item: the branch, the spinner, changed
// files, ahead and behind, two extension items, the clock, the readout, the
// editor's five items and the phone chip, across a 1400-point strip. Only
// draw_status_bar is timed (manual time). Aim: under 0.2 ms a frame, with no
// allocation beyond its labels.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>

#include "status_bar/status_bar.hpp"
#include "support/window_frames.hpp"

namespace {

namespace sb = vessarin::app::status_bar;
namespace ui = vessarin::ui;

sb::StatusBarContent every_item() {
  sb::StatusBarContent c;
  c.inputs.scm = sb::ScmRecord{"feature/status-bar", 12, 2, 3, true};
  sb::CaretRecord caret;
  caret.language = "C++";
  caret.lsp = vessarin::lsp::LspStatusSummary{"Completions, diagnostics, navigation, format", "clangd", true, true};
  caret.dirty = true;
  caret.line = 1234;
  caret.column = 56;
  caret.carets = 3;
  c.inputs.caret = caret;
  c.inputs.text_colour = ui::Color32::rgb(200, 200, 200);
  c.preparing = true;
  for (int i = 0; i < 2; ++i) {
    sb::ExtensionStatusItem item;
    item.extension_id = "ext" + std::to_string(i);
    item.text = "Deploys 3 · green";
    item.icon = "rocket";
    item.extension_name = "Deploy watch";
    c.items.push_back(item);
  }
  c.clock = "22:07";
  c.clock_hover = "Local time  \u00b7  2026-12-28 22:07:50";
  c.readout = sb::Readout{"60 fps  ui 12ms", sb::Tone::Text};
  c.phone = sb::phone_chip(2, vessarin::settings::PhoneTransport::Tailscale, "https://box.ts.net", std::nullopt);
  return c;
}

void BM_StatusBarEveryItem(benchmark::State& state) {
  vessarin::bench::WindowFrames frames(ImVec2(1400, 26));
  const sb::StatusBarContent content = every_item();
  for (auto _ : state) {
    double seconds = 0;
    frames.frame([&](ui::Context& ctx) {
      const auto start = std::chrono::steady_clock::now();
      const sb::StatusBarResult result = sb::draw_status_bar(ctx, content);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      benchmark::DoNotOptimize(result.right_items);
    });
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_StatusBarEveryItem)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
