// Source control's git services at scale: the status snapshot of a generated
// repository of 100,000 files (10,000 of them changed, 50,000 more
// untracked), the porcelain parser over 100,000 entries and the diff-row
// parser over a 200,000-line diff. The repository is made under the
// temporary folder when first needed and removed at exit. The status is read
// on the benchmark's own thread, as the panel's worker reads it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "git/base/diff.hpp"
#include "git/base/history.hpp"
#include "git/base/status.hpp"
#include "platform/process.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

constexpr int kTracked = 100'000;
constexpr int kChanged = 10'000;
constexpr int kUntracked = 50'000;

class BigRepository {
 public:
  BigRepository() {
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    std::string tmpl = (stdfs::temp_directory_path() / "vessarin-bench-status-XXXXXX").string();
    root_ = stdfs::canonical(::mkdtemp(tmpl.data()));
    ok_ = git({"init", "-q"});
    for (int f = 0; f < kTracked; ++f) write(path_of("src", f), f, 0);
    ok_ = ok_ && git({"add", "-A"}) &&
          git({"-c", "user.name=b", "-c", "user.email=b@example.invalid", "commit", "-q", "-m", "tree"});
    // Every tenth file changed (one to three lines added), every third of
    // those staged.
    for (int f = 0; f < kTracked && f / 10 < kChanged; f += 10) write(path_of("src", f), f, 1 + f % 3);
    std::vector<std::string> stage = {"add", "--"};
    for (int f = 0; f < kTracked && f / 10 < kChanged; f += 30) stage.push_back(path_of("src", f).string());
    ok_ = ok_ && git(stage);
    // Untracked files beside tracked ones, so git lists each of them.
    for (int f = 0; f < kUntracked; ++f) {
      write(stdfs::path("src") / ("d" + std::to_string(f % 1000)) / ("new" + std::to_string(f) + ".txt"), f, 0);
    }
  }
  ~BigRepository() {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }
  const stdfs::path& root() const { return root_; }
  bool ok() const { return ok_; }

 private:
  static stdfs::path path_of(const char* top, int f) {
    return stdfs::path(top) / ("d" + std::to_string(f / 100)) / ("file" + std::to_string(f) + ".txt");
  }
  void write(const stdfs::path& relative, int f, int extra_lines) const {
    const stdfs::path file = root_ / relative;
    stdfs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "file " << f << "\nsecond line\nthird line\n";
    for (int i = 0; i < extra_lines; ++i) out << "added " << i << "\n";
  }
  bool git(std::vector<std::string> args) const {
    platform::ProcessSpec spec;
    spec.argv = {"git"};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.cwd = root_;
    auto r = platform::run_process(spec);
    return r && r->success();
  }

  stdfs::path root_;
  bool ok_ = false;
};

void BM_ReadGitStatus100kFiles(benchmark::State& state) {
  static const BigRepository repo;
  if (!repo.ok()) {
    state.SkipWithError("could not build the repository (is git installed?)");
    return;
  }
  std::size_t entries = 0;
  for (auto _ : state) {
    const git::GitStatusSnapshot snap = git::read_git_status(repo.root());
    entries = snap.staged.size() + snap.unstaged.size() + snap.untracked.size();
    benchmark::DoNotOptimize(snap);
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_ReadGitStatus100kFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

std::string porcelain_100k() {
  const std::string fields = "N... 100644 100644 100644 0123456789abcdef0123456789abcdef01234567 "
                             "0123456789abcdef0123456789abcdef01234567 ";
  std::string out = "# branch.oid 0123456789abcdef0123456789abcdef01234567";
  out += '\0';
  out += std::string("# branch.head main") + '\0' + "# branch.upstream origin/main" + '\0' + "# branch.ab +3 -1" + '\0';
  for (int i = 0; i < 100'000; ++i) {
    const std::string path = "src/module" + std::to_string(i / 100) + "/file " + std::to_string(i) + ".rs";
    switch (i % 10) {
      case 0: out += "2 R. " + fields + "R100 " + path + '\0' + path + ".old" + '\0'; break;
      case 1: case 2: case 3: out += "? " + path + '\0'; break;
      case 4: out += "1 MM " + fields + path + '\0'; break;
      default: out += "1 .M " + fields + path + '\0'; break;
    }
  }
  return out;
}

void BM_ParsePorcelain100kEntries(benchmark::State& state) {
  const std::string output = porcelain_100k();
  for (auto _ : state) {
    auto snap = std::make_unique<git::GitStatusSnapshot>();
    git::parse_porcelain_v2(output, *snap);
    benchmark::DoNotOptimize(snap);
    // Freeing the 110,000 entries is the snapshot's owner's cost, not the parse's.
    state.PauseTiming();
    snap.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output.size()));
}
BENCHMARK(BM_ParsePorcelain100kEntries)->Unit(benchmark::kMillisecond);

void BM_ParseDiffRows200kLines(benchmark::State& state) {
  std::string diff = "diff --git a/big.rs b/big.rs\nindex 1..2 100644\n--- a/big.rs\n+++ b/big.rs\n"
                     "@@ -1,180000 +1,180000 @@ fn main() {\n";
  for (int i = 0; i < 200'000; ++i) {
    const char marker = i % 10 == 3 ? '-' : i % 10 == 4 ? '+' : ' ';
    diff += marker;
    diff += "    let value_" + std::to_string(i) + " = compute(value_" + std::to_string(i - 1) + ");\n";
  }
  for (auto _ : state) {
    auto rows = git::parse_diff_rows(diff);
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * diff.size()));
}
BENCHMARK(BM_ParseDiffRows200kLines)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// 400 records as git log prints them for the history: a merge every tenth
// commit, a second parent that joins five commits later.
std::string bench_history_log() {
  std::string out;
  for (int i = 0; i < 400; ++i) {
    const std::string hash = "c" + std::to_string(i);
    std::string parents = "c" + std::to_string(i + 1);
    if (i % 10 == 0) parents += " s" + std::to_string(i);
    const std::string sep = "\x1f";
    out += hash + sep + parents + sep + (i == 0 ? "HEAD -> main, origin/main" : "") + sep + "Ann Author" + sep +
           "ann@example.invalid" + sep + "2024-03-05T15:04:00+02:00" + sep + "Commit number " + std::to_string(i) + sep +
           "A body line.\n\nCo-authored-by: Bob <bob@example.invalid>\n";
    out.push_back('\0');
  }
  return out;
}

// Aim: below 5 ms for parsing 400 records and laying out their lanes.
void BM_ParseAndLayOut400Commits(benchmark::State& state) {
  const std::string log = bench_history_log();
  for (auto _ : state) {
    std::vector<vessarin::git::LogCommit> commits;
    commits.reserve(400);
    std::size_t start = 0;
    while (start < log.size()) {
      const std::size_t end = log.find('\0', start);
      commits.push_back(vessarin::git::parse_log_record(std::string_view(log).substr(start, end - start), 1709643840));
      start = end + 1;
    }
    auto layout = vessarin::git::layout_history_lanes(commits);
    benchmark::DoNotOptimize(layout);
  }
}
BENCHMARK(BM_ParseAndLayOut400Commits)->Unit(benchmark::kMillisecond);

}  // namespace
