// One frame of the activity bar and of an empty side bar view, each in its
// region's panel (aim: under 0.2 ms together).
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdlib>
#include <filesystem>

#include "main/app.hpp"
#include "main/shell_state.hpp"
#include "ui/regions.hpp"

namespace {

namespace stdfs = std::filesystem;

void BM_ActivityBarAndEmptySideBar(benchmark::State& state) {
  const stdfs::path home = stdfs::temp_directory_path() / "vessarin-sidebar-bench";
  stdfs::create_directories(home / "proj");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1920, 1080);
  io.DeltaTime = 1.0f / 60.0f;
  vessarin::ui::Context ctx;
  auto app = vessarin::app::App::create(ctx, vessarin::app::LaunchArgs{{(home / "proj").string()}});
  // Search is not registered in this build: its empty state.
  app->shell().sidebar_view = vessarin::app::SidebarView::Search;
  double t = 0;
  auto frame = [&] {
    ctx.run_frame_start_work();
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ImGui::NewFrame();
    vessarin::ui::FrameFacts facts;
    facts.time = t;
    facts.viewport.inner_rect = vessarin::ui::Rect{0, 0, 1920, 1080};
    facts.viewport.native_pixels_per_point = 1.0f;
    facts.viewport.focused = true;
    ctx.begin_frame(std::move(facts));
    vessarin::ui::begin_regions(ctx, vessarin::ui::Rect{0, 0, 1920, 1080});
    vessarin::ui::Panel::left("activity_bar").exact_size(vessarin::app::kActivityBarWidth).show(ctx, [&] {
      app->draw_activity_bar(ctx);
    });
    vessarin::ui::Panel::left("side_bar").exact_size(vessarin::app::kSideBarDefaultWidth).show(ctx, [&] {
      app->draw_sidebar(ctx, vessarin::app::ViewFrame{});
    });
    ImGui::Render();
    t += 1.0 / 60.0;
  };
  frame();
  for (auto _ : state) frame();
  app.reset();
  ImGui::DestroyContext();
  std::error_code ec;
  stdfs::remove_all(home, ec);
}
BENCHMARK(BM_ActivityBarAndEmptySideBar)->Unit(benchmark::kMicrosecond);

}  // namespace
