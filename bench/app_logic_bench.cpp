// An idle logic pass of the window: no flag raised, nothing waiting, the
// stamps unchanged (aim: under 50 µs). The agents' editor snapshot step
// with 20 open tabs, a warm symbol cache and 200 diagnostics (aim: under
// 0.3 ms a frame), and, apart, one symbol reading of a 100,000-line file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/intel/snapshot_refresh.hpp"
#include "main/app.hpp"
#include "util/time.hpp"

namespace {

namespace intel = vessarin::editor::intel;

// An in-memory editor: the benchmark fills tabs and problems directly, and the refresher reads
// them back through the EditorSource overrides. The indexed overrides do no range check, so
// callers must stay below tab_count().
class BenchEditor final : public intel::EditorSource {
 public:
  struct Tab {
    std::filesystem::path path;
    std::uint64_t version = 1;
    vessarin::editor::Rope text;
  };
  std::vector<Tab> tabs;
  std::vector<vessarin::lsp::LspDiagnostic> problems;
  std::size_t tab_count() const override { return tabs.size(); }
  const std::filesystem::path& tab_path(std::size_t i) const override { return tabs[i].path; }
  std::uint64_t tab_version(std::size_t i) const override { return tabs[i].version; }
  vessarin::editor::Rope tab_text(std::size_t i) const override { return tabs[i].text; }
  std::size_t diagnostic_count() const override { return problems.size(); }
  std::vector<vessarin::lsp::LspDiagnostic> diagnostics(std::size_t max) const override {
    // The smaller of max and the stored count keeps the end iterator inside the vector: with 200
    // problems, max 50 gives the first 50 in stored order and max 500 gives all 200.
    return {problems.begin(), problems.begin() + static_cast<std::ptrdiff_t>(std::min(max, problems.size()))};
  }
  std::optional<vessarin::editor_bridge::NavigationEntry> navigation() const override { return std::nullopt; }
};

// The job runs on the calling thread and is over when start returns, so any extraction the
// refresher starts here ends within the same refresh call and counts towards its time.
class InlineJobs final : public intel::ExtractionRunner {
 public:
  void start(std::function<void()> job) override { job(); }
};

// The index in each name keeps the functions distinct. Each takes three lines, so cpp_lines(10) is
// 30 lines with helper_0 to helper_9; zero functions give an empty string.
std::string cpp_lines(std::size_t functions) {
  std::string text;
  for (std::size_t i = 0; i < functions; ++i) {
    text += "int helper_" + std::to_string(i) + "(int a) {\n  return a + " + std::to_string(i) + ";\n}\n";
  }
  return text;
}

void BM_EditorSnapshotRefresh(benchmark::State& state) {
  auto shared = std::make_shared<vessarin::editor_bridge::SharedEditorSnapshot>();
  intel::EditorSnapshotRefresher refresher(shared, std::make_shared<intel::TreeSymbolExtractor>(),
                                           std::make_shared<InlineJobs>(), vessarin::system_clock());
  BenchEditor editor;
  // 20 files of 10 functions each: the walk reads all 20 tabs and copies 200
  // symbols.
  for (int i = 0; i < 20; ++i) {
    // All tabs hold equal text under different paths. Their version stays at 1 for the whole run,
    // so no later refresh sees an edited tab.
    editor.tabs.push_back({"/ws/src/file" + std::to_string(i) + ".cpp", 1, vessarin::editor::Rope::from_utf8(cpp_lines(10))});
  }
  for (std::uint32_t i = 0; i < 200; ++i) {
    vessarin::lsp::LspDiagnostic d;
    // The remainder deals the 200 diagnostics out evenly, ten to a file: file0.cpp gets numbers 0,
    // 20, 40 and so on up to 180.
    d.uri = "file:///ws/src/file" + std::to_string(i % 20) + ".cpp";
    d.message = "use of undeclared identifier 'value_" + std::to_string(i) + "'";
    d.source = "clangd";
    d.range = {i, 4, i, 12};
    editor.problems.push_back(std::move(d));
  }
  const std::optional<std::filesystem::path> root = std::filesystem::path("/ws");
  refresher.refresh(root, &editor);  // the cache warms
  for (auto _ : state) refresher.refresh(root, &editor);
}
BENCHMARK(BM_EditorSnapshotRefresh)->Unit(benchmark::kMicrosecond);

void BM_SymbolReadingOf100kLines(benchmark::State& state) {
  // 33,334 three-line functions: 100,002 lines.
  const std::string text = cpp_lines(33'334);
  const intel::TreeSymbolExtractor extractor;
  // The extractor is called directly, with no refresher between it and the loop.
  for (auto _ : state) {
    auto found = extractor.extract("cpp", "src/big.cpp", text);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_SymbolReadingOf100kLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IdleLogicPass(benchmark::State& state) {
  namespace stdfs = std::filesystem;
  // The environment must point into this folder before App::create runs, so that an App looking up
  // its folders there finds the throwaway tree and not the user's own.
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
  // One pass runs untimed, so first-pass work stays out of the idle figure.
  app->logic(ctx);
  for (auto _ : state) {
    // Time is simulated: each pass moves it on by 16 ms, however short the pass really was.
    t += 0.016;
    ctx.begin_frame(t, std::nullopt);
    app->logic(ctx);
  }
  // The App is destroyed while its home folder still exists and before ctx, which was declared
  // first and so outlives it.
  app.reset();
  std::error_code ec;
  stdfs::remove_all(home, ec);
}
BENCHMARK(BM_IdleLogicPass);

}  // namespace
