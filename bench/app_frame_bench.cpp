// The main window's UI pass with empty regions at 1920 x 1080 (aim: under
// 1 ms), one frame of the activity bar with an empty side bar view (aim:
// under 0.2 ms), and writing a 4K window picture as PNG (the on-demand
// capture).
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "main/app.hpp"
#include "ui/image.hpp"
#include "ui/regions.hpp"

namespace {

namespace stdfs = std::filesystem;

stdfs::path bench_home(const char* name) {
  const stdfs::path home = stdfs::temp_directory_path() / name;
  stdfs::create_directories(home / "proj");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  return home;
}

// Frames of `draw` over an App with a project open, 1920 x 1080.
void run_app_frames(benchmark::State& state, const char* home_name,
                    const std::function<void(vessarin::app::App&, vessarin::ui::Context&)>& draw) {
  const stdfs::path home = bench_home(home_name);
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1920, 1080);
  io.DeltaTime = 1.0f / 60.0f;
  vessarin::ui::Context ctx;
  auto app = vessarin::app::App::create(ctx, vessarin::app::LaunchArgs{{(home / "proj").string()}});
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
    draw(*app, ctx);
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

void BM_UiPassEmptyRegions1080p(benchmark::State& state) {
  run_app_frames(state, "vessarin-frame-bench", [](vessarin::app::App& app, vessarin::ui::Context& ctx) { app.ui(ctx); });
}
BENCHMARK(BM_UiPassEmptyRegions1080p)->Unit(benchmark::kMicrosecond);

// The activity bar and an empty side bar view (Search is not registered in
// this build), each in its region's panel (aim: under 0.2 ms together).
void BM_ActivityBarAndEmptySideBar(benchmark::State& state) {
  namespace app = vessarin::app;
  namespace ui = vessarin::ui;
  run_app_frames(state, "vessarin-sidebar-bench", [](app::App& a, ui::Context& ctx) {
    a.shell().sidebar_view = app::SidebarView::Search;
    ui::begin_regions(ctx, ui::Rect{0, 0, 1920, 1080});
    ui::Panel::left("activity_bar").exact_size(app::kActivityBarWidth).show(ctx, [&] { a.draw_activity_bar(ctx); });
    ui::Panel::left("side_bar").exact_size(app::kSideBarDefaultWidth).show(ctx, [&] {
      a.draw_sidebar(ctx, app::ViewFrame{});
    });
  });
}
BENCHMARK(BM_ActivityBarAndEmptySideBar)->Unit(benchmark::kMicrosecond);

void BM_CapturePng4k(benchmark::State& state) {
  vessarin::ui::RgbaImage img;
  img.width = 3840;
  img.height = 2160;
  img.pixels.resize(static_cast<std::size_t>(img.width) * img.height * 4);
  // A window-like picture: flat regions with a few lines.
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
    const std::size_t px = i / 4;
    const bool line = (px % 3840) % 400 == 0;
    img.pixels[i] = line ? 60 : 7;
    img.pixels[i + 1] = line ? 60 : 19;
    img.pixels[i + 2] = line ? 60 : 29;
    img.pixels[i + 3] = 255;
  }
  const stdfs::path file = stdfs::temp_directory_path() / "vessarin-capture-bench.png";
  for (auto _ : state) benchmark::DoNotOptimize(vessarin::ui::write_image_file(file, img).ok());
  std::error_code ec;
  stdfs::remove(file, ec);
}
BENCHMARK(BM_CapturePng4k)->Unit(benchmark::kMillisecond);

}  // namespace
