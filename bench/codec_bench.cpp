// The codec drawn with everything moving: a live link with bursts and static,
// the agent's picture with its glitch, three working delegate tiles and the
// chip, both lamps lit, the brain ring with its badge, the full size at 600
// points; then the collapsed strip. Only codec_ui is timed (manual time), not
// the toolkit's frame around it. Aim: under 0.3 ms a frame.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "codec/codec_link.hpp"
#include "codec/codec_ui.hpp"
#include "support/window_frames.hpp"

namespace {

namespace cd = vessarin::codec;
namespace ui = vessarin::ui;

cd::CodecView busy_view() {
  cd::CodecView v;
  v.link = cd::CodecLink::Live;
  v.has_agent = true;
  v.agent_name = cd::codec_agent_label(std::string("Ada Lovelace-Byron"));
  v.agent_avatar = cd::CodecImage{reinterpret_cast<ImTextureID>(std::uintptr_t{1}), 256, 384};
  for (int i = 0; i < 5; ++i) {
    v.delegates.push_back({"delegate " + std::to_string(i), std::string("working on part ") + std::to_string(i),
                           std::nullopt, ui::Color32::rgb(90, 209, 230), cd::DelegateState::Working});
  }
  v.tool_lamp = 0.8f;
  v.memory_lamp = 0.4f;
  v.cleanup_recommended = true;
  v.recalled_count = 42;
  v.has_prompts = true;
  v.brain_progress = 0.63f;
  v.agent_level = 12;
  v.xp_progress = 0.4f;
  v.mastery = 0.7f;
  v.frequency = "151.37";
  return v;
}

void time_codec(benchmark::State& state, const cd::CodecView& view) {
  vessarin::bench::WindowFrames frames(ImVec2(600, 400));
  for (auto _ : state) {
    double seconds = 0;
    frames.frame([&](ui::Context& ctx) {
      const auto start = std::chrono::steady_clock::now();
      const cd::CodecLayout layout = cd::codec_ui(ctx, ui::Rect{0, 0, 600, 400}, view);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      benchmark::DoNotOptimize(layout.specks);
    });
    state.SetIterationTime(seconds);
  }
}

void BM_CodecUiEverythingAnimating(benchmark::State& state) { time_codec(state, busy_view()); }
BENCHMARK(BM_CodecUiEverythingAnimating)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CodecUiCollapsedStrip(benchmark::State& state) {
  cd::CodecView v = busy_view();
  v.collapsed = true;
  time_codec(state, v);
}
BENCHMARK(BM_CodecUiCollapsedStrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
