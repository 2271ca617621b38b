// Grep and Glob beside ripgrep (all cores and -j1) and fd.
//
// Grep rows: five patterns (a rare literal, a common literal, a class
// regex, a word boundary and a case-insensitive literal) on a copy of
// /usr/include and on a generated 20,000-file tree, in count mode (every
// file is read, as rg --count does). Each iteration runs, in turn, our
// search on every core, rg, our search on one thread and rg -j1; the
// counters are the medians of the iterations and the ratios of the medians
// (ours/rg and ours_1/rg_j1, below 1: ours is faster). On the generated
// tree "ours" is the Grep tool itself (its walk cap of 20,000 files covers
// the tree); the /usr/include copy holds more files than the cap, so there
// the tool's walk and search run without it, as rg has none.
//
// Driver rows: one Grep call through the real run loop, timed from the
// headless driver's ToolStart line to its ToolDone line, with the loopback
// script server standing in for the model; "ours_1" is the same driver
// pinned to one processor (its workers follow the processors it may use),
// beside rg -j1 pinned to the same processor.
// Here the /usr/include copy is searched with the tool's cap (20,000 of its
// files), rg over all of them.
//
// Glob rows: Glob on a generated 100,000-file tree beside fd.
//
// bench/grep_table.sh builds and runs the Grep and driver rows and prints
// them as one table.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>

#include "agent/model/run_context.hpp"
#include "files/file_walk.hpp"
#include "platform/process.hpp"
#include "search/grep_engine.hpp"
#include "search/search_tools.hpp"
#include "support/chat_stream.hpp"
#include "support/script_server.hpp"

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

// 20,000 C-like files of about 8 KB in 100 folders of 10 subfolders; one
// line in 499 holds the rare literal, in one of three spellings.
const Tree& source_tree() {
  static const Tree tree = [] {
    const stdfs::path root = make_temp("src");
    std::mt19937 rng(3);
    const char* words[] = {"size_t", "int",    "return", "Widget_t", "struct",    "const",   "char",  "*",
                           "(",      ")",      "{",      "}",        ";",         "len",     "my_size_t", "Value",
                           "malloc", "xmalloc", "malloc_usable", "free", "uint32_t", "Buffer_t"};
    const char* rare[] = {"EXIT_FAILURE", "exit_failure", "Exit_Failure"};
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
        if (rng() % 499 == 0) text += rare[rng() % 3];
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

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs a program; its standard output, or nullopt when it failed.
std::optional<std::string> run_program(const stdfs::path& cwd, std::vector<std::string> argv) {
  platform::ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.cwd = cwd;
  auto r = platform::run_process(spec);
  if (!r || !r->exit_code || (*r->exit_code != 0 && *r->exit_code != 1)) return std::nullopt;
  return r->stdout_text;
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

// The sum of the counts in "path:count" rows.
std::uint64_t total_of_rows(const std::string& rows) {
  std::uint64_t total = 0;
  std::size_t start = 0;
  while (start < rows.size()) {
    const std::size_t nl = rows.find('\n', start);
    const std::string_view row = std::string_view(rows).substr(start, nl - start);
    const std::size_t colon = row.rfind(':');
    if (colon != std::string_view::npos) total += std::strtoull(std::string(row.substr(colon + 1)).c_str(), nullptr, 10);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return total;
}

// The tool's walk and search in count mode without the walk cap: the lines
// matched.
std::uint64_t grep_whole_tree(const stdfs::path& root, const search::GrepPattern& pattern, unsigned threads) {
  search::GrepRunOptions run;
  run.collect_rows = false;
  run.threads = threads;
  search::GrepStream stream(pattern, run, root.native());
  files::visit_search_files(
      root, root, static_cast<std::size_t>(-1),
      [&](std::string_view rel, std::string_view path) { return stream.add(path, rel); }, threads);
  std::uint64_t total = 0;
  for (const auto& h : stream.finish()) total += h.count;
  return total;
}

// Four contenders timed in turn each iteration; the medians and their ratios.
struct Contest {
  std::vector<double> ours, rg, ours_1, rg_j1;
  void report(benchmark::State& state) const {
    state.counters["ours_ms"] = median(ours);
    state.counters["rg_ms"] = median(rg);
    state.counters["ours_1_ms"] = median(ours_1);
    state.counters["rg_j1_ms"] = median(rg_j1);
    state.counters["ours/rg"] = median(ours) / median(rg);
    state.counters["ours_1/rg_j1"] = median(ours_1) / median(rg_j1);
  }
};

const char* const kPatterns[] = {"EXIT_FAILURE", "size_t", "[A-Z][a-z]+_t", "\\bmalloc\\b", "(?i)exit_failure"};

void grep_beside_rg(benchmark::State& state, const Tree& tree, bool tool) {
  const stdfs::path& root = tree.root();
  const std::string pattern = kPatterns[state.range(0)];
  auto compiled = search::GrepPattern::compile(pattern);
  agent::RunContext ctx;
  ctx.workspace_root = root;
  ctx.project_root = root;
  const Json args = {{"pattern", pattern}, {"output_mode", "count"}};
  const auto ours = [&](unsigned threads) -> std::uint64_t {
    if (!tool) return grep_whole_tree(root, *compiled, threads);
    return total_of_rows(search::run_grep(args, ctx, search::GrepRunOptions{false, 100, threads}).text);
  };
  // The first runs warm the page cache and say what each side found.
  const std::uint64_t ours_lines = ours(0);
  const auto rg_rows = run_program(root, rg_args(true, pattern));
  if (!rg_rows) {
    state.SkipWithError("ripgrep is not installed");
    return;
  }
  state.counters["ours_lines"] = static_cast<double>(ours_lines);
  state.counters["rg_lines"] = static_cast<double>(total_of_rows(*rg_rows));
  Contest c;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ours(0));
    c.ours.push_back(ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    run_program(root, rg_args(false, pattern));
    c.rg.push_back(ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ours(1));
    c.ours_1.push_back(ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    run_program(root, rg_args(true, pattern));
    c.rg_j1.push_back(ms_since(t0));
  }
  c.report(state);
}

void BM_GrepUsrInclude(benchmark::State& state) {
  grep_beside_rg(state, include_tree(), false);
  state.SetLabel(std::string(kPatterns[state.range(0)]) + " (/usr/include copy, whole tree)");
}
BENCHMARK(BM_GrepUsrInclude)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(11);

void BM_GrepTree20k(benchmark::State& state) {
  grep_beside_rg(state, source_tree(), true);
  state.SetLabel(std::string(kPatterns[state.range(0)]) + " (20,000 files, tool)");
}
BENCHMARK(BM_GrepTree20k)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(11);

// ---- the headless driver --------------------------------------------------

stdfs::path driver_program() {
  std::error_code ec;
  return stdfs::read_symlink("/proc/self/exe", ec).parent_path() / "vessarin-agent";
}

// The last processor this process may run on.
int one_processor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int last = 0;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &set)) last = c;
    }
  }
  return last;
}

// One driver run whose model calls Grep once and then ends the turn: the
// milliseconds from the call's ToolStart line to its ToolDone line, or a
// negative number when the run did not show both.
// `cpu` (when not empty) pins the driver to that one processor.
double driver_grep_ms(const stdfs::path& root, const stdfs::path& config, const std::string& base_url,
                      const std::string& cpu) {
  struct Seen {
    std::mutex mu;
    std::string pending;
    std::optional<std::chrono::steady_clock::time_point> start, done;
  };
  auto seen = std::make_shared<Seen>();
  platform::ChildProcess::Options options;
  if (!cpu.empty()) options.argv = {"taskset", "-c", cpu};
  for (const std::string& a : {driver_program().string(), std::string("run"), std::string("--workspace"), root.string(),
                               std::string("--provider"), std::string("custom"), std::string("--base-url"), base_url,
                               std::string("--model"), std::string("bench"), std::string("search")})
    options.argv.push_back(a);
  options.env.set["XDG_CONFIG_HOME"] = config.string();
  options.env.set["XDG_DATA_HOME"] = (config / "data").string();
  options.on_stdout = [seen](std::string_view bytes) {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(seen->mu);
    seen->pending.append(bytes);
    std::size_t nl;
    while ((nl = seen->pending.find('\n')) != std::string::npos) {
      const std::string_view line = std::string_view(seen->pending).substr(0, nl);
      if (!seen->start && line.find("\"type\":\"ToolStart\"") != std::string_view::npos) seen->start = now;
      if (!seen->done && line.find("\"type\":\"ToolDone\"") != std::string_view::npos) seen->done = now;
      seen->pending.erase(0, nl + 1);
    }
  };
  options.on_stderr = [](std::string_view) {};
  auto child = platform::ChildProcess::spawn(std::move(options));
  if (!child) return -1;
  (*child)->close_stdin();
  if (!(*child)->wait(std::chrono::minutes(2))) {
    (*child)->kill_tree();
    return -1;
  }
  const std::lock_guard lock(seen->mu);
  if (!seen->start || !seen->done) return -1;
  return std::chrono::duration<double, std::milli>(*seen->done - *seen->start).count();
}

void driver_beside_rg(benchmark::State& state, const Tree& tree, const std::string& pattern) {
  const stdfs::path& root = tree.root();
  testing::ScriptServer server;
  const nlohmann::json call = {{"pattern", pattern}, {"output_mode", "count"}};
  testing::ScriptedResponse answer;
  answer.handler = [call](const testing::RecordedRequest& request) {
    // The request after the tool's result ends the turn.
    if (request.body.find("\"role\":\"tool\"") != std::string::npos) {
      return testing::sse_response(testing::cc_reply("done"));
    }
    return testing::sse_response(testing::cc_tool_call_reply("call_grep", "Grep", call));
  };
  server.add(answer);
  const stdfs::path config = make_temp("driver-config");
  const std::string base_url = server.base_url() + "/v1";
  const std::string one = std::to_string(one_processor());
  // rg -j1 runs on the same one processor as the pinned driver.
  std::vector<std::string> pinned_rg = rg_args(true, pattern);
  pinned_rg.insert(pinned_rg.begin(), {"taskset", "-c", one});
  if (driver_grep_ms(root, config, base_url, "") < 0 || !run_program(root, rg_args(true, pattern))) {
    state.SkipWithError("the driver run showed no Grep call, or ripgrep is not installed");
    return;
  }
  Contest c;
  for (auto _ : state) {
    c.ours.push_back(driver_grep_ms(root, config, base_url, ""));
    auto t0 = std::chrono::steady_clock::now();
    run_program(root, rg_args(false, pattern));
    c.rg.push_back(ms_since(t0));
    c.ours_1.push_back(driver_grep_ms(root, config, base_url, one));
    t0 = std::chrono::steady_clock::now();
    run_program(root, pinned_rg);
    c.rg_j1.push_back(ms_since(t0));
  }
  c.report(state);
  std::error_code ec;
  stdfs::remove_all(config, ec);
  stdfs::remove_all(root / ".vessarin", ec);
}

void BM_GrepDriverUsrInclude(benchmark::State& state) {
  driver_beside_rg(state, include_tree(), kPatterns[state.range(0)]);
  state.SetLabel(std::string(kPatterns[state.range(0)]) + " (driver run, /usr/include copy, tool cap)");
}
BENCHMARK(BM_GrepDriverUsrInclude)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(11);

void BM_GrepDriverTree20k(benchmark::State& state) {
  driver_beside_rg(state, source_tree(), kPatterns[state.range(0)]);
  state.SetLabel(std::string(kPatterns[state.range(0)]) + " (driver run, 20,000 files)");
}
BENCHMARK(BM_GrepDriverTree20k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(11);

// ---- Glob -----------------------------------------------------------------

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
  if (!run_program(root, fd_args("needle*.rs"))) {
    state.SkipWithError("fd-find is not installed (scripts/deps)");
    return;
  }
  std::vector<double> ours_ms, fd_ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ours();
    ours_ms.push_back(ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    run_program(root, fd_args("needle*.rs"));
    fd_ms.push_back(ms_since(t0));
  }
  state.counters["ours_ms"] = median(ours_ms);
  state.counters["fd_ms"] = median(fd_ms);
  state.counters["ours/fd"] = median(ours_ms) / median(fd_ms);
}

void BM_GlobTree100k(benchmark::State& state) { glob_beside_fd(state, false); }
BENCHMARK(BM_GlobTree100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(11);

void BM_GlobTree100kWholeTree(benchmark::State& state) { glob_beside_fd(state, true); }
BENCHMARK(BM_GlobTree100kWholeTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(11);

}  // namespace
