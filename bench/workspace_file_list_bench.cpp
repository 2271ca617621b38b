// The composer's @-mention ranking over a full file list of 2,500 paths, once
// per key the operator types (aim: under 1 ms), and the workspace file list
// on a 100,000-file tree, which stops at 2,500 paths.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "workspace/workspace_file_list.hpp"

namespace {

namespace ws = vessarin::workspace;
namespace fs = std::filesystem;

std::vector<std::string> sample_paths() {
  std::vector<std::string> paths;
  for (std::size_t i = 0; paths.size() < ws::kWorkspaceFileLimit; ++i) {
    paths.push_back("src/module_" + std::to_string(i % 50) + "/part_" + std::to_string(i) + "/file_" +
                    std::to_string(i) + (i % 3 == 0 ? ".rs" : ".ts"));
  }
  return paths;
}

void BM_RankMentionMatches(benchmark::State& state) {
  const std::vector<std::string> paths = sample_paths();
  const std::vector<std::string> queries = {"", "s", "src/mo", "file_12", "mdl7", "zzz"};
  std::size_t q = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ws::rank_path_matches(paths, queries[q++ % queries.size()]));
  }
}
BENCHMARK(BM_RankMentionMatches)->Unit(benchmark::kMicrosecond);

// 100,000 empty files in 400 folders of 250, made once per run.
const fs::path& big_tree() {
  static const fs::path root = [] {
    const fs::path r = fs::temp_directory_path() / ("vessarin-bench-files-" + std::to_string(::getpid()));
    for (int d = 0; d < 400; ++d) {
      const fs::path dir = r / ("dir" + std::to_string(d));
      fs::create_directories(dir);
      for (int f = 0; f < 250; ++f) std::ofstream(dir / ("f" + std::to_string(f) + ".txt"));
    }
    return r;
  }();
  return root;
}

void BM_ListWorkspaceFiles100k(benchmark::State& state) {
  const fs::path& root = big_tree();
  for (auto _ : state) {
    const std::vector<std::string> listed = ws::list_workspace_files(root);
    if (listed.size() != ws::kWorkspaceFileLimit) state.SkipWithError("the walk did not stop at the limit");
    benchmark::DoNotOptimize(listed.data());
  }
}
BENCHMARK(BM_ListWorkspaceFiles100k)->Unit(benchmark::kMillisecond);

struct RemoveBigTree {
  ~RemoveBigTree() {
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("vessarin-bench-files-" + std::to_string(::getpid())), ec);
  }
} remove_big_tree;

}  // namespace
