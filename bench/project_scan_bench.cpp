// The project scan on a generated 20,000-file project (warm cache: the tree
// is walked once before timing; the aim is under 300 ms) and on a chain of
// 5,000 nested folders (paths past the system's limit); AGENTS.md generated
// from the 20,000-file project (the pool job's whole cost: create, scan, write).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "project_scan/project_guide.hpp"
#include "project_scan/project_scan.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

stdfs::path make_temp(const char* tag) {
  std::string tmpl = (stdfs::temp_directory_path() / (std::string("vessarin-scan-bench-") + tag + "-XXXXXX")).string();
  return stdfs::canonical(::mkdtemp(tmpl.data()));
}

void put(const stdfs::path& file, std::string_view text) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// 40 packages of 500 files each (sources, a manifest, a README, tests), a
// root README with commands, a Makefile and a compose file.
class WideProject {
 public:
  WideProject() : root_(make_temp("wide")) {
    put(root_ / "README.md", "# P\n\n```sh\nnpm ci\nnpm run dev\ncargo build\n```\n$ make test\n");
    put(root_ / "Makefile", "build:\n\ttrue\ntest:\n\ttrue\n");
    put(root_ / "docker-compose.yml", "services: {}\n");
    put(root_ / "Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
    for (int p = 0; p < 40; ++p) {
      const stdfs::path pkg = root_ / "crates" / ("p" + std::to_string(p));
      put(pkg / "Cargo.toml", "[package]\nname = \"p" + std::to_string(p) + "\"\n");
      put(pkg / "README.md", "$ cargo test\n");
      for (int f = 0; f < 498; ++f) {
        const char* ext = f % 3 == 0 ? ".rs" : f % 3 == 1 ? ".ts" : ".py";
        put(pkg / (f % 2 == 0 ? "src" : "tests") / ("f" + std::to_string(f) + ext), "");
      }
    }
  }
  ~WideProject() {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }
  const stdfs::path& root() const { return root_; }

 private:
  stdfs::path root_;
};

class DeepProject {
 public:
  explicit DeepProject(int depth) : root_(make_temp("deep")), depth_(depth) {
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth; ++i) {
      ::mkdirat(fd, "d", 0755);
      const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
    }
    ::close(::openat(fd, "leaf.rs", O_WRONLY | O_CREAT, 0644));
    ::close(fd);
  }
  ~DeepProject() {
    std::vector<int> fds{::open(root_.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int i = 0; i < depth_; ++i) fds.push_back(::openat(fds.back(), "d", O_RDONLY | O_DIRECTORY));
    ::unlinkat(fds.back(), "leaf.rs", 0);
    for (int i = depth_; i > 0; --i) {
      ::close(fds[i]);
      ::unlinkat(fds[i - 1], "d", AT_REMOVEDIR);
    }
    ::close(fds[0]);
    ::rmdir(root_.c_str());
  }
  const stdfs::path& root() const { return root_; }

 private:
  stdfs::path root_;
  int depth_;
};

void BM_ScanWideProject(benchmark::State& state) {
  const WideProject tree;
  benchmark::DoNotOptimize(project_scan::scan_project(tree.root().string()));
  std::size_t commands = 0;
  for (auto _ : state) {
    const auto scan = project_scan::scan_project(tree.root().string());
    commands = scan.commands.size();
    benchmark::DoNotOptimize(scan);
  }
  state.counters["commands"] = static_cast<double>(commands);
}
BENCHMARK(BM_ScanWideProject)->Unit(benchmark::kMillisecond);

void BM_ScanDeepChain(benchmark::State& state) {
  const DeepProject tree(5000);
  for (auto _ : state) {
    const auto scan = project_scan::scan_project(tree.root().string());
    benchmark::DoNotOptimize(scan);
  }
}
BENCHMARK(BM_ScanDeepChain)->Unit(benchmark::kMillisecond);

void BM_GenerateAgentsMdWideProject(benchmark::State& state) {
  const WideProject tree;
  benchmark::DoNotOptimize(project_scan::scan_project(tree.root().string()));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto outcome = project_scan::create_agents_md(tree.root());
    state.PauseTiming();
    if (outcome.kind != project_scan::GuideOutcome::Kind::Created) state.SkipWithError("the guide was not created");
    std::error_code ec;
    bytes = stdfs::file_size(outcome.path, ec);
    stdfs::remove(outcome.path, ec);
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GenerateAgentsMdWideProject)->Unit(benchmark::kMillisecond);

}  // namespace
