// Opening workspaces on the UI thread: a fresh open of a new folder (the
// local-state preparation, the lock, the brain layout and roster; aim under
// 50 ms), a switch back to a warm project (aim under 1 ms, no file I/O for
// the project), and the project listing asked for every frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "main/app.hpp"
#include "main/projects/project_host.hpp"

namespace {

namespace stdfs = std::filesystem;

struct BenchHome {
  stdfs::path root;
  BenchHome() {
    root = stdfs::temp_directory_path() / ("vessarin-ws-open-bench-" + std::to_string(::getpid()));
    stdfs::remove_all(root);
    stdfs::create_directories(root / "cwd");
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::unsetenv("VESSARIN_SHOT");
  }
  ~BenchHome() {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
};

void BM_FreshOpen(benchmark::State& state) {
  BenchHome home;
  vessarin::ui::Context ctx;
  auto app = vessarin::app::App::create(ctx, vessarin::app::LaunchArgs{{(home.root / "cwd").string()}});
  int n = 0;
  for (auto _ : state) {
    app->projects().open_workspace(home.root / ("p" + std::to_string(n++)));
  }
}
BENCHMARK(BM_FreshOpen)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_WarmSwitch(benchmark::State& state) {
  BenchHome home;
  vessarin::ui::Context ctx;
  auto app = vessarin::app::App::create(ctx, vessarin::app::LaunchArgs{{(home.root / "cwd").string()}});
  const stdfs::path a = home.root / "a", b = home.root / "b";
  app->projects().open_workspace(a);
  app->projects().open_workspace(b);
  bool to_a = true;
  for (auto _ : state) {
    // Each switch still saves the settings (recents, last workspace), as
    // every open does; the project itself is swapped in memory.
    app->projects().open_workspace(to_a ? a : b);
    to_a = !to_a;
  }
}
BENCHMARK(BM_WarmSwitch)->Unit(benchmark::kMicrosecond);

void BM_CachedListing(benchmark::State& state) {
  BenchHome home;
  vessarin::ui::Context ctx;
  auto app = vessarin::app::App::create(ctx, vessarin::app::LaunchArgs{{(home.root / "cwd").string()}});
  for (int i = 0; i < 5; ++i) app->projects().open_workspace(home.root / ("r" + std::to_string(i)));
  double now = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(app->projects().cached_listing(now, false).size());
    now += 1.0 / 60.0;
  }
}
BENCHMARK(BM_CachedListing)->Unit(benchmark::kNanosecond);

}  // namespace
