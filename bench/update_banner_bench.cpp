// The update flow's per-frame costs: the drain of an empty update channel
// (every logic pass) and one frame of the update banner's row offering an
// update (headless toolkit frames with the window's fonts, no renderer).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "update/update_banner.hpp"
#include "update/update_state.hpp"

namespace {

using namespace vessarin;
using namespace vessarin::app::updates;

void BM_DrainEmptyChannel(benchmark::State& state) {
  UpdateFlow flow;
  for (auto _ : state) {
    drain_update_results(flow);
    benchmark::DoNotOptimize(flow.state.status);
  }
}
BENCHMARK(BM_DrainEmptyChannel);

void BM_BannerRowFrame(benchmark::State& state) {
  static ui::StartFonts fonts = ui::build_start_fonts();
  ImGuiContext* imgui = ImGui::CreateContext(fonts.atlas.get());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1280, 120);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  ui::Context ctx;
  UpdateFlow flow;
  flow.state.status = UpdateStatus::Available;
  const BannerActions actions{[] {}};
  for (auto _ : state) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 120));
    ImGui::Begin("banner", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_update_banner_host(ctx, flow, actions);
    ImGui::End();
    ImGui::Render();
  }
  ImGui::DestroyContext(imgui);
}
BENCHMARK(BM_BannerRowFrame);

}  // namespace
