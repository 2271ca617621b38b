// The theme reload the logic pass runs on the UI thread after a change in the
// themes folder: load_theme_registry over a folder of 200 theme files (read,
// parse, sort) and the resolution of the active slug. Aim: below 50 ms.
// Reports p50 and p99 of single reloads in milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "themes/theme_registry.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

stdfs::path theme_bench_folder() {
  std::string tmpl = (stdfs::temp_directory_path() / "themes-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  return tmpl;
}

void BM_ReloadTwoHundredThemeFiles(benchmark::State& state) {
  const stdfs::path dir = theme_bench_folder();
  themes::ThemeRegistry registry{{}, dir};
  themes::seed_theme_folder(registry);
  for (int i = 0; i < 195; ++i) {
    themes::ThemeSpec t = themes::builtin_themes()[static_cast<std::size_t>(i % 5)];
    t.label = "Theme " + std::to_string((i * 7919) % 1000);
    if (!t.save(dir / ("user-" + std::to_string(i) + ".toml")).ok()) std::abort();
  }
  std::vector<double> millis;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto errors = themes::load_theme_registry(registry);
    auto active = themes::resolve_theme_by_slug(registry.themes, "user-150");
    benchmark::DoNotOptimize(errors);
    benchmark::DoNotOptimize(active);
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  if (registry.themes.size() != 200) state.SkipWithError("expected 200 themes");
  std::sort(millis.begin(), millis.end());
  if (!millis.empty()) {
    state.counters["p50_ms"] = millis[millis.size() / 2];
    state.counters["p99_ms"] = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
  }
  std::error_code ec;
  stdfs::remove_all(dir, ec);
}
BENCHMARK(BM_ReloadTwoHundredThemeFiles)->Unit(benchmark::kMillisecond);

}  // namespace
