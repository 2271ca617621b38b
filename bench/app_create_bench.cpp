// Building the application state: the time App::create takes on a fresh
// per-user folder (the time to the App), and the longest splash frame the UI
// thread draws while the boot worker builds it (aim: under 20 ms, so the
// splash keeps moving). Frames are drawn headless (no GPU upload).
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "main/app.hpp"
#include "main/app_shell.hpp"
#include "ui/fonts.hpp"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A fresh HOME with its XDG folders, removed at the end.
struct BenchHome {
  stdfs::path root;
  BenchHome() {
    root = stdfs::temp_directory_path() / ("vessarin-app-create-bench-" + std::to_string(::getpid()));
    stdfs::remove_all(root);
    stdfs::create_directories(root);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("VESSARIN_PHONE_PORT", "0", 1);  // no wait for a busy 7730
    ::unsetenv("VESSARIN_SHOT");
    ::unsetenv("VESSARIN_BOOT_DELAY_MS");
  }
  ~BenchHome() {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
};

void BM_AppCreate(benchmark::State& state) {
  BenchHome home;
  for (auto _ : state) {
    vessarin::ui::Context ctx;
    auto app = vessarin::app::App::create(ctx, vessarin::app::LaunchArgs{{home.root.string()}});
    benchmark::DoNotOptimize(app.get());
  }
}
BENCHMARK(BM_AppCreate)->Unit(benchmark::kMillisecond)->Iterations(5);

// Screenshot mode with the demo brain: App::create builds the demo project
// through the engine's services and opens it, so this is the time until the
// App's first frame can be drawn. The demo folder lies in the bench's own
// temporary folder (TMPDIR).
void BM_AppCreateWithBrainDemo(benchmark::State& state) {
  BenchHome home;
  const stdfs::path tmp = home.root / "tmp";
  stdfs::create_directories(tmp);
  const std::string old_tmp = ::getenv("TMPDIR") ? ::getenv("TMPDIR") : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  ::setenv("VESSARIN_SHOT", (home.root / "never-taken.png").c_str(), 1);
  ::setenv("VESSARIN_BRAIN_DEMO", "1", 1);
  for (auto _ : state) {
    vessarin::ui::Context ctx;
    auto app = vessarin::app::App::create(ctx, vessarin::app::LaunchArgs{{home.root.string()}});
    benchmark::DoNotOptimize(app.get());
  }
  ::unsetenv("VESSARIN_SHOT");
  ::unsetenv("VESSARIN_BRAIN_DEMO");
  if (old_tmp.empty()) {
    ::unsetenv("TMPDIR");
  } else {
    ::setenv("TMPDIR", old_tmp.c_str(), 1);
  }
}
BENCHMARK(BM_AppCreateWithBrainDemo)->Unit(benchmark::kMillisecond)->Iterations(5);

// The application's font atlas (built on the boot worker); its size is what
// the UI thread uploads in the frame that swaps it in.
void BM_BuildAppFonts(benchmark::State& state) {
  int w = 0, h = 0;
  for (auto _ : state) {
    vessarin::ui::StartFonts fonts = vessarin::ui::build_app_fonts();
    w = fonts.atlas->TexWidth;
    h = fonts.atlas->TexHeight;
    benchmark::DoNotOptimize(fonts.atlas.get());
  }
  state.counters["atlas_w"] = w;
  state.counters["atlas_h"] = h;
}
BENCHMARK(BM_BuildAppFonts)->Unit(benchmark::kMillisecond)->Iterations(5);

// Splash frames while the worker builds; the manual time is the longest one.
void BM_LongestSplashFrameWhileBuilding(benchmark::State& state) {
  BenchHome home;
  for (auto _ : state) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1200, 800);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    vessarin::ui::Context ctx;
    vessarin::app::AppShell shell(
        [](vessarin::ui::Context c) { return vessarin::app::App::create(c, vessarin::app::LaunchArgs{}); });
    double t = 0;
    Clock::duration longest{};
    int frames = 0;
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (shell.state() != vessarin::app::AppShell::State::Ready && Clock::now() < until) {
      const auto start = Clock::now();
      ctx.run_frame_start_work();
      ctx.begin_frame(t, std::nullopt);
      io.DeltaTime = 1.0f / 60.0f;
      ImGui::NewFrame();
      shell.logic(ctx);
      shell.ui(ctx);
      ImGui::Render();
      longest = std::max(longest, Clock::now() - start);
      ++frames;
      t += 1.0 / 60.0;
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    state.SetIterationTime(std::chrono::duration<double>(longest).count());
    state.counters["frames"] = frames;
    shell.on_exit(nullptr);
    ImGui::DestroyContext();
  }
}
BENCHMARK(BM_LongestSplashFrameWhileBuilding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
