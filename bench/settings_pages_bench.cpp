// One frame of the General page (without the Theme section, which has its
// own figures) and one of the Agents & Missions page, steady: no row
// changes, so no save runs (aim: each under 0.3 ms).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <functional>

#include "settings/settings.hpp"
#include "settings_pages/agents_missions_page.hpp"
#include "settings_pages/general_page.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"

namespace {

namespace ui = vessarin::ui;
namespace pages = vessarin::app::settings_pages;

void page_frames(benchmark::State& state, const std::function<void(ui::Context&)>& draw) {
  ui::StartFonts fonts = ui::build_app_fonts();
  ImGuiContext* imgui = ImGui::CreateContext(fonts.atlas.get());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1280, 900);
  io.DeltaTime = 1.0f / 60.0f;
  ui::Context ctx;
  double t = 0;
  for (auto _ : state) {
    ImGui::NewFrame();
    ui::FrameFacts facts;
    facts.time = t;
    ctx.begin_frame(std::move(facts));
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(560, 900));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    draw(ctx);
    ImGui::End();
    ImGui::Render();
    t += 1.0 / 60.0;
  }
  ImGui::DestroyContext(imgui);
}

void BM_GeneralPageFrame(benchmark::State& state) {
  vessarin::settings::Settings settings = vessarin::settings::Settings::defaults();
  int saves = 0;
  pages::GeneralPageParts parts;
  parts.settings = &settings;
  parts.save = [&saves] { ++saves; };
  page_frames(state, [&](ui::Context& ctx) { pages::draw_general_page(ctx, parts); });
  benchmark::DoNotOptimize(saves);
}
BENCHMARK(BM_GeneralPageFrame)->Unit(benchmark::kMicrosecond);

void BM_AgentsMissionsPageFrame(benchmark::State& state) {
  vessarin::settings::Settings settings = vessarin::settings::Settings::defaults();
  settings.worktree_isolation = true;
  settings.ask_timeout_secs = 120;
  int saves = 0;
  pages::AgentsMissionsParts parts;
  parts.settings = &settings;
  parts.save = [&saves] { ++saves; };
  parts.concurrency_ceiling = 8;
  page_frames(state, [&](ui::Context& ctx) { pages::draw_agents_missions_page(ctx, parts); });
  benchmark::DoNotOptimize(saves);
}
BENCHMARK(BM_AgentsMissionsPageFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
