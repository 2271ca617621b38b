// The parallel walk behind Grep and Glob beside ripgrep (all cores and -j1)
// and fd: Grep wall time for a literal, a class regex and a word-boundary
// pattern on a generated 20,000-file tree and on a copy of /usr/include, and
// Glob on a generated 100,000-file tree. Each benchmark times ours and the
// other programs in turn, per iteration, and its counters give the times and
// the ratios ours/rg, ours/rg_j1 and ours/fd (below 1: ours is faster).
//
// Grep is timed in count mode (every file is read, as the others do). The
// Grep tool stops its walk at 20,000 files; the /usr/include copy holds more,
// so there the same walk and search run without the cap ("whole tree"), as
// the other programs have none. Glob stops testing at 200 hits but walks on
// to learn whether it reaches its cap; "Glob" is the tool, "GlobWholeTree"
// walks and tests all 100,000 files as fd does.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "agent/run_context.hpp"
#include "files/file_walk.hpp"
#include "platform/process.hpp"
#include "search/grep_engine.hpp"
#include "search/search_tools.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

stdfs::path make_temp(const char* tag) {
  std::string tmpl = (stdfs::temp_directory_path() / (std::string("vessarin-walk-bench-") + tag + "-XXXXXX")).string();
  return stdfs::canonical(::mkdtemp(tmpl.data()));
}

// A generated tree, removed at exit with the temporary folder that holds it.
class Tree {
 public:
  Tree(stdfs::path folder, stdfs::path root) : folder_(std::move(folder)), root_(std::move(root)) {}
  explicit Tree(const stdfs::path& folder) : Tree(folder, folder) {}
  ~Tree() {
    std::error_code ec;
    stdfs::remove_all(folder_, ec);
  }
  const stdfs::path& root() const { return root_; }

 private:
  stdfs::path folder_;
  stdfs::path root_;
};

// 20,000 C-like files of about 8 KB in 100 folders of 10 subfolders.
const Tree& source_tree() {
  static const Tree tree = [] {
    const stdfs::path root = make_temp("src");
    std::mt19937 rng(3);
    const char* words[] = {"size_t", "int",  "return", "Widget_t", "struct", "const", "char", "*",
                           "(",      ")",    "{",      "}",        ";",      "len",   "my_size_t", "Value"};
    for (int f = 0; f < 20000; ++f) {
      const stdfs::path dir = root / ("d" + std::to_string(f / 200)) / ("s" + std::to_string(f % 10));
      stdfs::create_directories(dir);
      std::string text;
      while (text.size() < 8000) {
        const int n = 2 + static_cast<int>(rng() % 9);
        for (int w = 0; w < n; ++w) {
          text += words[rng() % (sizeof words / sizeof *words)];
          text += ' ';
        }
        if (rng() % 499 == 0) text += "walk_bench_needle";
        text += '\n';
      }
      std::ofstream(dir / ("file" + std::to_string(f) + ".c"), std::ios::binary) << text;
    }
    return Tree(root);
  }();
  return tree;
}

const Tree& include_tree() {
  static const Tree tree = [] {
    const stdfs::path root = make_temp("include");
    std::error_code ec;
    stdfs::copy("/usr/include", root / "include",
                 stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks, ec);
    return Tree(root, root / "include");
  }();
  return tree;
}

// 100,000 empty files: 100 folders of 10 subfolders of 100 files.
const Tree& wide_tree() {
  static const Tree tree = [] {
    const stdfs::path root = make_temp("wide");
    for (int a = 0; a < 100; ++a) {
      for (int b = 0; b < 10; ++b) {
        const stdfs::path dir = root / ("a" + std::to_string(a)) / ("b" + std::to_string(b));
        stdfs::create_directories(dir);
        for (int f = 0; f < 100; ++f) {
          const bool needle = (a * 1000 + b * 100 + f) % 997 == 0;
          std::ofstream(dir / ((needle ? "needle" : "file") + std::to_string(f) + (f % 2 ? ".rs" : ".txt")));
        }
      }
    }
    return Tree(root);
  }();
  return tree;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool run_quiet(const stdfs::path& cwd, std::vector<std::string> argv) {
  platform::ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.cwd = cwd;
  auto r = platform::run_process(spec);
  return r && r->exit_code && (*r->exit_code == 0 || *r->exit_code == 1);
}

std::vector<std::string> rg_args(bool one_thread, const std::string& pattern) {
  std::vector<std::string> argv = {"rg"};
  if (one_thread) argv.push_back("-j1");
  for (const char* a : {"--no-ignore", "--hidden", "--count", "--no-messages"}) argv.push_back(a);
  for (std::string_view skipped : files::kSkippedDirectories) {
    argv.push_back("-g");
    argv.push_back("!" + std::string(skipped) + "/");
  }
  argv.push_back("-e");
  argv.push_back(pattern);
  argv.push_back(".");
  return argv;
}

// The walk and search of the Grep tool in count mode, with a chosen cap.
std::size_t grep_count(const stdfs::path& root, const search::GrepPattern& pattern, std::size_t cap) {
  search::GrepRunOptions run;
  run.collect_rows = false;
  search::GrepStream stream(pattern, run);
  files::visit_search_files(root, root, cap, [&](std::string_view rel, std::string_view path) {
    return stream.add(path, rel);
  });
  return stream.finish().size();
}

void grep_beside_rg(benchmark::State& state, const Tree& tree, const std::string& pattern, bool whole_tree) {
  const stdfs::path& root = tree.root();
  auto compiled = search::GrepPattern::compile(pattern);
  agent::RunContext ctx;
  ctx.workspace_root = root;
  ctx.project_root = root;
  const Json args = {{"pattern", pattern}, {"output_mode", "count"}};
  const auto ours = [&] {
    if (whole_tree) {
      benchmark::DoNotOptimize(grep_count(root, *compiled, static_cast<std::size_t>(-1)));
    } else {
      benchmark::DoNotOptimize(search::grep_tool(args, ctx));
    }
  };
  ours();  // warms the page cache for all
  if (!run_quiet(root, rg_args(true, pattern))) {
    state.SkipWithError("ripgrep is not installed");
    return;
  }
  double ours_s = 0, rg_s = 0, rg1_s = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ours();
    ours_s += seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    run_quiet(root, rg_args(false, pattern));
    rg_s += seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    run_quiet(root, rg_args(true, pattern));
    rg1_s += seconds_since(t0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours_s / n * 1000;
  state.counters["rg_ms"] = rg_s / n * 1000;
  state.counters["rg_j1_ms"] = rg1_s / n * 1000;
  state.counters["ours/rg"] = ours_s / rg_s;
  state.counters["ours/rg_j1"] = ours_s / rg1_s;
}

const char* const kPatterns[] = {"size_t", "[A-Z][a-z]+_t", "\\bsize_t\\b"};

void BM_GrepTree20k(benchmark::State& state) {
  grep_beside_rg(state, source_tree(), kPatterns[state.range(0)], false);
  state.SetLabel(kPatterns[state.range(0)]);
}
BENCHMARK(BM_GrepTree20k)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_GrepUsrInclude(benchmark::State& state) {
  grep_beside_rg(state, include_tree(), kPatterns[state.range(0)], false);
  state.SetLabel(std::string(kPatterns[state.range(0)]) + " (tool, 20,000-file cap)");
}
BENCHMARK(BM_GrepUsrInclude)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_GrepUsrIncludeWholeTree(benchmark::State& state) {
  grep_beside_rg(state, include_tree(), kPatterns[state.range(0)], true);
  state.SetLabel(std::string(kPatterns[state.range(0)]) + " (whole tree)");
}
BENCHMARK(BM_GrepUsrIncludeWholeTree)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

std::vector<std::string> fd_args(const std::string& glob) {
  std::vector<std::string> argv = {"fdfind", "-u", "--type", "f", "-g", glob};
  for (std::string_view skipped : files::kSkippedDirectories) {
    argv.push_back("-E");
    argv.push_back(std::string(skipped));
  }
  argv.push_back(".");
  return argv;
}

void glob_beside_fd(benchmark::State& state, bool whole_tree) {
  const stdfs::path& root = wide_tree().root();
  agent::RunContext ctx;
  ctx.workspace_root = root;
  ctx.project_root = root;
  const Json args = {{"pattern", "**/needle*.rs"}};
  const files::GlobMatcher glob("**/needle*.rs");
  const auto ours = [&] {
    if (!whole_tree) {
      benchmark::DoNotOptimize(search::glob_tool(args, ctx));
      return;
    }
    std::size_t hits = 0;
    files::visit_search_files(root, root, static_cast<std::size_t>(-1), [&](std::string_view rel, std::string_view) {
      hits += glob.matches(rel);
      return true;
    });
    benchmark::DoNotOptimize(hits);
  };
  ours();
  if (!run_quiet(root, fd_args("needle*.rs"))) {
    state.SkipWithError("fd-find is not installed (scripts/deps)");
    return;
  }
  double ours_s = 0, fd_s = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ours();
    ours_s += seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    run_quiet(root, fd_args("needle*.rs"));
    fd_s += seconds_since(t0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours_s / n * 1000;
  state.counters["fd_ms"] = fd_s / n * 1000;
  state.counters["ours/fd"] = ours_s / fd_s;
}

void BM_GlobTree100k(benchmark::State& state) { glob_beside_fd(state, false); }
BENCHMARK(BM_GlobTree100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_GlobTree100kWholeTree(benchmark::State& state) { glob_beside_fd(state, true); }
BENCHMARK(BM_GlobTree100kWholeTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
