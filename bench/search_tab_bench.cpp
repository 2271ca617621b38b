// The side bar's Search view: one walk over a generated tree of text files
// (10,000 files of 5 KB; 100,000 with the larger argument), ten quick
// keystrokes (the jobs started and the walks that ran to the end), and a
// frame showing 500 result rows (aim under 1 ms).
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "search/workspace_search.hpp"
#include "search_tab/search_tab.hpp"
#include "support/window_frames.hpp"
#include "util/blocking_pool.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
namespace search_tab = vessarin::app::search_tab;

// A tree of `files` files under the system's temporary folder, made once per
// size and kept for the run.
stdfs::path search_bench_tree(int files, int bytes_each, int hits_each) {
  // The name holds the three parameters, so trees of different shapes never mix. Nothing here
  // deletes the folder, so a later run can reuse it; after changing the generated text, remove the
  // old folder or the old contents are still used.
  const stdfs::path root = stdfs::temp_directory_path() /
                           ("vessarin-search-bench-" + std::to_string(files) + "-" + std::to_string(bytes_each) +
                            "-" + std::to_string(hits_each));
  if (stdfs::exists(root / ".done")) return root;
  stdfs::create_directories(root);
  std::string body;
  // Hit lines come first, then filler up to at least bytes_each. With 2 hits and 100 bytes, the
  // hits take 44 and two 48-byte filler lines bring the body to 140.
  for (int h = 0; h < hits_each; ++h) body += "let bench_needle = " + std::to_string(h) + ";\n";
  while (static_cast<int>(body.size()) < bytes_each) body += "fn filler_line() { return 42; } // padding text\n";
  for (int i = 0; i < files; ++i) {
    const stdfs::path dir = root / ("d" + std::to_string(i % 100));
    stdfs::create_directories(dir);
    std::ofstream(dir / ("f" + std::to_string(i) + ".rs"), std::ios::binary) << body;
  }
  // The marker is written last, so a build that was interrupted has none and is done again.
  std::ofstream(root / ".done") << "";
  return root;
}

void BM_WorkspaceSearchWalk(benchmark::State& state) {
  const stdfs::path root = search_bench_tree(static_cast<int>(state.range(0)), 5000, 0);
  for (auto _ : state) benchmark::DoNotOptimize(search::search_workspace(root, "bench_needle"));
}
// The tree is built before the loop, outside the timing. It has no hits, so each walk has to go
// through the files without finding anything.
BENCHMARK(BM_WorkspaceSearchWalk)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TenQuickKeystrokes(benchmark::State& state) {
  const stdfs::path root = search_bench_tree(10'000, 5000, 0);
  const std::string word = "bench_need";
  // Declared before the pool, the mutex and the map are destroyed after it, so the callback's
  // captures still exist while the pool shuts down. The lock is needed because walks report from
  // pool threads.
  std::mutex mu;
  std::map<std::string, std::size_t> visits;
  BlockingPool pool(16);
  search_tab::SearchTabServices services;
  services.pool = &pool;
  services.visited = [&](const std::string& q) {
    std::lock_guard lock(mu);
    ++visits[q];
  };
  std::uint64_t started = 0;
  std::size_t completed = 0;
  for (auto _ : state) {
    ui::Context ctx;
    search_tab::SearchTab tab(ctx, services);
    visits.clear();
    // Submits "b", "be" and so on up to "bench_need" without waiting in between. The filler
    // contains no "b", so no prefix has hits that could end a walk early.
    for (std::size_t n = 1; n <= word.size(); ++n) {
      tab.query() = word.substr(0, n);
      tab.submit(root);
    }
    while (tab.searching()) tab.apply_results();
    started += tab.jobs_started();
    std::lock_guard lock(mu);
    for (const auto& [q, v] : visits) completed += v >= 10'000 ? 1 : 0;  // every file of the tree
  }
  // kAvgIterations divides the sum by the iteration count, so 30 jobs over 3 iterations are shown
  // as 10.
  state.counters["jobs_started"] = benchmark::Counter(static_cast<double>(started), benchmark::Counter::kAvgIterations);
  state.counters["walks_completed"] =
      benchmark::Counter(static_cast<double>(completed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TenQuickKeystrokes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SearchFrame500Rows(benchmark::State& state) {
  // 200 files of two hits: 600 rows, 500 shown.
  const stdfs::path root = search_bench_tree(200, 100, 2);
  // A tall, narrow window, 360 by 900, in the proportions of a side bar.
  bench::WindowFrames frames(ImVec2(360, 900));
  BlockingPool pool(2);
  ui::Context jobs_ctx;
  search_tab::SearchTab tab(jobs_ctx, search_tab::SearchTabServices{&pool, {}, {}});
  const std::optional<stdfs::path> workspace = root;
  frames.frame([&](ui::Context& ctx) { (void)tab.ui(ctx, workspace); });
  tab.query() = "bench_needle";
  tab.submit(root);
  while (tab.searching()) tab.apply_results();
  // These frames run after the results have arrived and before the timing, which keeps the cost of
  // first showing the rows out of the measurement.
  for (int i = 0; i < 3; ++i) frames.frame([&](ui::Context& ctx) { (void)tab.ui(ctx, workspace); });
  for (auto _ : state) {
    frames.frame([&](ui::Context& ctx) { benchmark::DoNotOptimize(tab.ui(ctx, workspace)); });
  }
  state.counters["hits"] = static_cast<double>(tab.results().size());
}
BENCHMARK(BM_SearchFrame500Rows)->Unit(benchmark::kMicrosecond);

}  // namespace
