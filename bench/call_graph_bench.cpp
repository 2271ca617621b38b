// Callers over a tree of 80 generated Rust files of about 100 KB each: the
// whole tool call (walk, read, parse every file, run the call query over
// every tree, format). The symbol asked for is called once at the end of each
// file, so the row limit never cuts the query short.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "intel/call_graph.hpp"

namespace {

namespace stdfs = std::filesystem;
using vessarin::intel::CallDirection;

// One file: functions that call each other, a shared `run`, methods, paths
// and macros, until the text reaches `bytes`.
std::string generated_file(int index, std::size_t bytes) {
  std::string out = "// generated file " + std::to_string(index) + "\n";
  for (int f = 0; out.size() < bytes; ++f) {
    out += "pub fn item_" + std::to_string(index) + "_" + std::to_string(f) + "(x: u64) -> u64 {\n";
    out += "    let y = helper_" + std::to_string(f % 7) + "(x);\n";
    out += "    let z = state.update(y).unwrap_or(0);\n";
    out += "    println!(\"{} {}\", y, z);\n";
    if (f % 5 == 0) out += "    crate::engine::run(z);\n";
    out += "    let c = |v: u64| v.saturating_add(" + std::to_string(f) + ");\n";
    out += "    c(y) + z\n}\n\n";
  }
  out += "fn tail_" + std::to_string(index) + "() { rare_target(); }\n";
  return out;
}

class Workspace {
 public:
  Workspace() {
    std::string pattern = (stdfs::temp_directory_path() / "vessarin-callgraph-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    for (int i = 0; i < 80; ++i) {
      stdfs::path dir = root_ / ("mod_" + std::to_string(i / 10));
      stdfs::create_directories(dir);
      std::ofstream(dir / ("file_" + std::to_string(i) + ".rs")) << generated_file(i, 100 * 1024);
    }
  }
  ~Workspace() {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }
  const stdfs::path& root() const { return root_; }

 private:
  stdfs::path root_;
};

void BM_CallersOver80Files(benchmark::State& state) {
  Workspace ws;
  const vessarin::Json args{{"symbol", "rare_target"}, {"max", 80}};
  for (auto _ : state) {
    auto out = vessarin::intel::call_graph_tool(args, ws.root(), CallDirection::Callers);
    benchmark::DoNotOptimize(out.text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 80 * 100 * 1024);
}
BENCHMARK(BM_CallersOver80Files)->Unit(benchmark::kMillisecond);

void BM_CalleesOver80Files(benchmark::State& state) {
  Workspace ws;
  const vessarin::Json args{{"symbol", "item_79_3"}};
  for (auto _ : state) {
    auto out = vessarin::intel::call_graph_tool(args, ws.root(), CallDirection::Callees);
    benchmark::DoNotOptimize(out.text.data());
  }
}
BENCHMARK(BM_CalleesOver80Files)->Unit(benchmark::kMillisecond);

}  // namespace
