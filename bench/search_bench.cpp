// Search tool speed: Grep over a 20,000-file (~200 MB) tree side by side with
// single-threaded ripgrep on the same tree, CodeSearch over 4,000 files, the
// repo index cold and warm, and RepoMap over 400 files. The trees are
// generated under the temporary folder when first needed and removed at exit.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "agent/model/run_context.hpp"
#include "platform/process.hpp"
#include "search/code_search.hpp"
#include "search/repo_index.hpp"
#include "search/search_tools.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

// Owns a generated tree on disk: the constructor writes it, the destructor deletes it, and run()
// starts a program inside it. The instances below are function-local statics because the library
// may enter a benchmark function several times while settling on an iteration count, and a plain
// local would be rebuilt each time.
class Tree {
 public:
  Tree(const char* tag, int files, std::size_t bytes_per_file, bool with_git) {
    // mkdtemp overwrites the six X's in place, so the template must be a writable string that ends
    // in them.
    std::string tmpl = (stdfs::temp_directory_path() / (std::string("vessarin-bench-") + tag + "-XXXXXX")).string();
    root_ = stdfs::canonical(::mkdtemp(tmpl.data()));
    // The fixed seed and the plain modulo draws give the same file contents on each run, so
    // timings from different runs compare like with like.
    std::mt19937 rng(7);
    const char* words[] = {"fn",    "let",    "return", "cache", "index", "widget", "self",  "match",
                           "value", "struct", "impl",   "pub",   "load",  "parse",  "error", "config",
                           "{",     "}",      "(",      ");",    "=",     "->",     "&mut",  "Option<T>"};
    const char* exts[] = {".rs", ".py", ".ts", ".go", ".cpp", ".md"};
    for (int f = 0; f < files; ++f) {
      // Twenty files share a leaf folder. File 4321 becomes d21/s1/file4321.py: 4321 / 200 is 21,
      // 4321 % 10 is 1 and 4321 % 6 picks the second extension.
      const stdfs::path dir = root_ / ("d" + std::to_string(f / 200)) / ("s" + std::to_string(f % 10));
      stdfs::create_directories(dir);
      std::string text;
      text.reserve(bytes_per_file + 128);
      int line = 0;
      while (text.size() < bytes_per_file) {
        // Gives the symbol searches a definition every 25 lines; file 3 gets "pub fn item_3_0 {",
        // then "pub fn item_3_25 {". The braces are not balanced.
        if (line % 25 == 0) text += (f % 2 ? "pub fn item_" : "struct Item") + std::to_string(f) + "_" + std::to_string(line) + " {\n";
        const int n = 3 + static_cast<int>(rng() % 9);
        text += "    ";
        for (int w = 0; w < n; ++w) {
          text += words[rng() % (sizeof words / sizeof *words)];
          text += ' ';
        }
        // About one line in 997 carries the text the Grep patterns look for, so hits are rare and
        // scanning dominates. The word-class pattern also needs the word just before it to be
        // "impl", one of 24, so it matches far fewer lines than the other two. Changing this text
        // means changing those patterns.
        if (rng() % 997 == 0) text += "foo_42bar main_entry";
        text += '\n';
        ++line;
      }
      // The stream is a temporary, closed at the end of this statement, so the contents are
      // written out before git add reads them.
      std::ofstream(dir / ("file" + std::to_string(f) + exts[f % 6]), std::ios::binary) << text;
    }
    if (with_git) {
      run({"git", "init", "-q"});
      run({"git", "add", "-A"});
      // The identity is passed on the command line, so the commit does not depend on the user's
      // git configuration.
      run({"git", "-c", "user.name=b", "-c", "user.email=b@example.invalid", "commit", "-q", "-m", "tree"});
    }
  }
  ~Tree() {
    // The error_code overload keeps a failed delete from throwing out of the destructor.
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }
  const stdfs::path& root() const { return root_; }
  platform::ProcessResult run(std::vector<std::string> argv) const {
    platform::ProcessSpec spec;
    spec.argv = std::move(argv);
    spec.cwd = root_;
    spec.env.set["GIT_CONFIG_NOSYSTEM"] = "1";
    auto r = platform::run_process(spec);
    return r ? *r : platform::ProcessResult{};
  }

 private:
  stdfs::path root_;
};

const Tree& big_tree() {
  static Tree tree("grep", 20000, 10000, false);
  return tree;
}

agent::RunContext ctx_for(const stdfs::path& root) {
  agent::RunContext ctx;
  ctx.workspace_root = root;
  ctx.project_root = root;
  return ctx;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Grep (count mode: every file is read) and `rg -j1 --count` on the same
// tree, each timed per iteration; the counters give both and their ratio.
void run_grep_vs_rg(benchmark::State& state, const std::string& pattern, unsigned threads) {
  const Tree& tree = big_tree();
  const auto ctx = ctx_for(tree.root());
  const Json args = {{"pattern", pattern}, {"output_mode", "count"}};
  search::GrepRunOptions options;
  options.threads = threads;
  // Warm the page cache for both.
  benchmark::DoNotOptimize(search::run_grep(args, ctx, options));
  // --no-ignore and --hidden stop ripgrep from skipping files, -e keeps the pattern from being
  // read as an option, and the explicit "." makes it search the folder rather than standard input.
  const std::vector<std::string> rg = {"rg", "-j1", "--no-ignore", "--hidden", "--count", "-e", pattern, "."};
  if (!tree.run(rg).exit_code) {
    state.SkipWithError("ripgrep is not installed");
    return;
  }
  double grep_s = 0, rg_s = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto out = search::run_grep(args, ctx, options);
    benchmark::DoNotOptimize(out);
    grep_s += seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    // This span includes starting the rg process and collecting its result, while Grep runs inside
    // this process.
    auto r = tree.run(rg);
    benchmark::DoNotOptimize(r);
    rg_s += seconds_since(t0);
  }
  const double n = static_cast<double>(state.iterations());
  // Seconds summed over the iterations become a mean in milliseconds: 1.5 s over 5 iterations
  // gives 300. A grep_over_rg above 1 means Grep was the slower one.
  state.counters["grep_ms"] = grep_s / n * 1000;
  state.counters["rg_j1_ms"] = rg_s / n * 1000;
  state.counters["grep_over_rg"] = grep_s / rg_s;
}

void BM_GrepLiteralVsRg(benchmark::State& state) {
  run_grep_vs_rg(state, "main_entry", static_cast<unsigned>(state.range(0)));
}
// The argument is Grep's thread count; ripgrep stays at one thread. Wall-clock time is used
// because CPU time of the main thread would miss the rg process. The reported time covers both
// tools, so read the counters for either one.
BENCHMARK(BM_GrepLiteralVsRg)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_GrepRegexVsRg(benchmark::State& state) {
  run_grep_vs_rg(state, "foo_[0-9]+bar", static_cast<unsigned>(state.range(0)));
}
BENCHMARK(BM_GrepRegexVsRg)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_GrepWordClassVsRg(benchmark::State& state) {
  run_grep_vs_rg(state, "\\bimpl\\s+\\w+_\\d", static_cast<unsigned>(state.range(0)));
}
BENCHMARK(BM_GrepWordClassVsRg)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CodeSearch4000Files(benchmark::State& state) {
  static Tree tree("codesearch", 4000, 2000, false);
  const auto ctx = ctx_for(tree.root());
  for (auto _ : state) {
    auto out = search::code_search({{"query", "parse the widget config cache"}}, ctx, system_clock());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CodeSearch4000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

const Tree& index_tree() {
  static Tree tree("repoindex", 2000, 4000, true);
  return tree;
}

void BM_RepoIndexCold(benchmark::State& state) {
  const Tree& tree = index_tree();
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    // Without this delete, only the first iteration would be cold, as later ones could load what
    // it saved. It runs with the timer paused.
    stdfs::remove_all(tree.root() / ".vessarin", ec);
    state.ResumeTiming();
    auto idx = search::load_repo_index(tree.root(), tree.root());
    benchmark::DoNotOptimize(idx);
  }
}
BENCHMARK(BM_RepoIndexCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RepoIndexWarm(benchmark::State& state) {
  const Tree& tree = index_tree();
  search::RepoIndexSource source{};
  // This untimed load leaves a saved index behind, so the benchmark does not depend on the cold
  // one having run first. Each load overwrites source, and the check after the loop sees the last
  // one.
  search::load_repo_index(tree.root(), tree.root(), &source);
  for (auto _ : state) {
    auto idx = search::load_repo_index(tree.root(), tree.root(), &source);
    benchmark::DoNotOptimize(idx);
  }
  if (source != search::RepoIndexSource::Reused) state.SkipWithError("the cache was not reused");
}
BENCHMARK(BM_RepoIndexWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RepoMap400Files(benchmark::State& state) {
  static Tree tree("repomap", 400, 6000, true);
  const auto ctx = ctx_for(tree.root());
  for (auto _ : state) {
    // max_files equals the number of generated files, so the limit does not shorten the map.
    auto out = search::repo_map_tool({{"max_files", 400}}, ctx);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RepoMap400Files)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
