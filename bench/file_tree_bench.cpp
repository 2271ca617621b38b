// The Explorer's tree: flattening 50,000 rows from cached listings (every
// folder of a generated tree open, the caps lifted), and a quiet frame over
// a tree of 20,000 cached rows, which reuses its rows (aim under 0.5 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "file_tree/file_tree.hpp"
#include "support/window_frames.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
namespace file_tree = vessarin::app::file_tree;

// `folders` folders of `files_each` empty files under the system's temporary
// folder, made once per size and kept for the run.
stdfs::path file_tree_bench_tree(int folders, int files_each) {
  const stdfs::path root = stdfs::temp_directory_path() /
                           ("vessarin-file-tree-bench-" + std::to_string(folders) + "-" + std::to_string(files_each));
  if (stdfs::exists(root / ".done")) return root;
  for (int d = 0; d < folders; ++d) {
    const stdfs::path dir = root / ("d" + std::to_string(d));
    stdfs::create_directories(dir);
    for (int f = 0; f < files_each; ++f) std::ofstream(dir / ("f" + std::to_string(f) + ".rs"));
  }
  std::ofstream(root / ".done") << "";
  return root;
}

// Every folder open and uncapped, the listings read once.
file_tree::FileTree open_everything(const stdfs::path& root, int folders) {
  file_tree::FileTree tree;
  tree.open_workspace(root);
  for (int d = 0; d < folders; ++d) tree.reveal_path(root / ("d" + std::to_string(d)) / "f0.rs");
  (void)tree.rows_for({}, "");
  return tree;
}

void BM_FlattenTree(benchmark::State& state) {
  const int folders = 100;
  const stdfs::path root = file_tree_bench_tree(folders, 499);  // 100 folder rows + 49,900 file rows
  file_tree::FileTree tree = open_everything(root, folders);
  const file_tree::StatusLetters letters{{"d3/f7.rs", U'M'}};
  // The listings are cached: a flattening walks them and builds the rows.
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        file_tree::flatten_tree(tree.dir_cache(), {root, &letters, "", &tree.expanded(), &tree.show_all_dirs(), {}}));
  }
  state.counters["rows"] = static_cast<double>(
      file_tree::flatten_tree(tree.dir_cache(), {root, &letters, "", &tree.expanded(), &tree.show_all_dirs(), {}}).size());
}
BENCHMARK(BM_FlattenTree)->Unit(benchmark::kMillisecond);

void BM_QuietFrame20000Rows(benchmark::State& state) {
  const int folders = 40;
  const stdfs::path root = file_tree_bench_tree(folders, 499);  // 40 + 19,960 rows
  file_tree::FileTree tree = open_everything(root, folders);
  bench::WindowFrames frames(ImVec2(320, 900));
  std::optional<std::string> notice;
  for (int i = 0; i < 3; ++i) frames.frame([&](ui::Context& ctx) { (void)tree.ui(ctx, nullptr, notice); });
  for (auto _ : state) {
    frames.frame([&](ui::Context& ctx) { benchmark::DoNotOptimize(tree.ui(ctx, nullptr, notice)); });
  }
  state.counters["rows"] = static_cast<double>(tree.stats().row_count);
  state.counters["rebuilt"] = static_cast<double>(tree.stats().rebuilt_count);
}
BENCHMARK(BM_QuietFrame20000Rows)->Unit(benchmark::kMicrosecond);

}  // namespace
