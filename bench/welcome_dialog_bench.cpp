// The first-run welcome's frame with the Git block and every step open (aim:
// under 0.2 ms). The dialog draws from the values it is handed: a steady
// frame reads no file and no secret.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "welcome_dialog/welcome_dialog.hpp"

namespace {

namespace ui = vessarin::ui;
namespace welcome = vessarin::app::welcome_dialog;

void BM_WelcomeDialogFrame(benchmark::State& state) {
  ui::StartFonts fonts = ui::build_app_fonts();
  ImGuiContext* imgui = ImGui::CreateContext(fonts.atlas.get());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1280, 900);
  io.DeltaTime = 1.0f / 60.0f;
  ui::Context ctx;
  welcome::WelcomeView view;
  view.git = std::optional<std::string>();
  double t = 0;
  for (auto _ : state) {
    ImGui::NewFrame();
    ui::FrameFacts facts;
    facts.time = t;
    ctx.begin_frame(std::move(facts));
    benchmark::DoNotOptimize(welcome::draw_welcome(ctx, view));
    ImGui::Render();
    t += 1.0 / 60.0;
  }
  ImGui::DestroyContext(imgui);
}
BENCHMARK(BM_WelcomeDialogFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
