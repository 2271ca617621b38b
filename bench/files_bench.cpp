// File tools: Edit's whitespace-tolerant tier on a large file, a hunk that
// matches nowhere in a very large file (plain and worst case, which the
// matching budget stops), and the search walker over a 20,000-file tree.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/edit_engine.hpp"
#include "files/file_walk.hpp"
#include "files/patch_envelope.hpp"
#include "util/time.hpp"

namespace {

using namespace vessarin;

// A source-like file of `lines` lines, each with trailing blanks.
std::string source_text(int lines) {
  std::string text;
  text.reserve(static_cast<std::size_t>(lines) * 40);
  for (int i = 0; i < lines; ++i) {
    text += "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i % 97) + ");  \n";
  }
  return text;
}

// The old text lacks the trailing blanks, so only the third tier finds it
// (near the end of the file, the worst place for the sliding window).
void BM_EditTrailingWhitespaceTier50k(benchmark::State& state) {
  const std::string text = source_text(50000);
  const std::string old_text = "    let value_49990 = compute(35);\n    let value_49991 = compute(36);\n";
  for (auto _ : state) {
    auto r = files::apply_text_edit(text, old_text, "    replaced();\n", false);
    if (!r || r->exact) state.SkipWithError("the whitespace-tolerant tier did not match");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_EditTrailingWhitespaceTier50k)->Unit(benchmark::kMillisecond);

std::vector<std::string> file_lines(int n, bool identical) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) lines.push_back(identical ? "same line" : "line " + std::to_string(i));
  return lines;
}

// A hunk whose first line is nowhere in the file: every candidate fails at once.
void BM_PatchHunkNoMatch200k(benchmark::State& state) {
  const auto lines = file_lines(200000, false);
  files::PatchHunk hunk{"", {"not in the file", "line 5"}, {"x"}};
  for (auto _ : state) {
    auto r = files::apply_hunks(lines, {hunk}, "big.txt", system_clock());
    if (r) state.SkipWithError("the hunk should not match");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PatchHunkNoMatch200k)->Unit(benchmark::kMillisecond);

// The worst case: every candidate agrees for 2000 lines before failing. The
// 5-second matching budget ends the search; the time measured is that stop.
void BM_PatchHunkNoMatch200kWorstCase(benchmark::State& state) {
  const auto lines = file_lines(200000, true);
  files::PatchHunk hunk;
  hunk.expected.assign(2000, "same line");
  hunk.expected.push_back("different");
  hunk.replacement = {"x"};
  for (auto _ : state) {
    auto r = files::apply_hunks(lines, {hunk}, "big.txt", system_clock());
    if (r) state.SkipWithError("the hunk should not match");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PatchHunkNoMatch200kWorstCase)->Unit(benchmark::kMillisecond)->Iterations(1);

class Tree {
 public:
  Tree() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vessarin-walk-bench-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    // 200 folders of 100 files, plus a dependency folder the walk prunes.
    for (int d = 0; d < 200; ++d) {
      const auto dir = root_ / ("pkg" + std::to_string(d / 20)) / ("mod" + std::to_string(d));
      std::filesystem::create_directories(dir);
      for (int f = 0; f < 100; ++f) std::ofstream(dir / ("f" + std::to_string(f) + ".rs")) << "x";
    }
    std::filesystem::create_directories(root_ / "node_modules/dep");
    for (int f = 0; f < 500; ++f) std::ofstream(root_ / "node_modules/dep" / ("m" + std::to_string(f) + ".js")) << "x";
  }
  ~Tree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

void BM_WalkSearchFiles20k(benchmark::State& state) {
  static Tree tree;
  const files::GlobMatcher glob("**/mod1*/f?.rs");
  for (auto _ : state) {
    auto walk = files::walk_search_files(tree.root(), tree.root(), 20000);
    std::size_t hits = 0;
    for (const auto& f : walk.files) hits += glob.matches(f.rel) ? 1 : 0;
    if (walk.files.size() != 20000 || walk.capped) state.SkipWithError("unexpected walk size");
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 20000);
}
BENCHMARK(BM_WalkSearchFiles20k)->Unit(benchmark::kMillisecond);

}  // namespace
