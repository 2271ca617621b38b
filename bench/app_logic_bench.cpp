// An idle logic pass of the window: no flag raised, nothing waiting, the
// stamps unchanged (aim: under 50 µs).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "main/app.hpp"

namespace {

void BM_IdleLogicPass(benchmark::State& state) {
  namespace stdfs = std::filesystem;
  const stdfs::path home = stdfs::temp_directory_path() / "vessarin-logic-bench";
  stdfs::create_directories(home / "proj");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  vessarin::ui::Context ctx;
  auto app = vessarin::app::App::create(ctx, vessarin::app::LaunchArgs{{(home / "proj").string()}});
  double t = 0;
  ctx.begin_frame(t, std::nullopt);
  app->logic(ctx);
  for (auto _ : state) {
    t += 0.016;
    ctx.begin_frame(t, std::nullopt);
    app->logic(ctx);
  }
  app.reset();
  std::error_code ec;
  stdfs::remove_all(home, ec);
}
BENCHMARK(BM_IdleLogicPass);

}  // namespace
