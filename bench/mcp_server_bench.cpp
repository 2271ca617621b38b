// The built-in MCP server's request handler: a "tools/list" request (the
// fixed list copied into each reply and written as compact JSON, as the
// transport sends it) and a MemoryRemember call against a store of 10,000
// memories (lock, load, append, save, consolidation) on the program's engine.
// Each reports p50 and p99 of single requests in microseconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/mcp_server_services.hpp"
#include "engine/program_engine.hpp"
#include "mcp_server/mcp_server.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

// Measures the MCP request handler called directly, with no socket in between. The listing
// benchmark needs only an empty registry, while the remember benchmark saves a large store in a
// fresh folder made here, builds an engine and takes its services from that engine. Both time each
// request on its own and hand the samples to the same percentile report. A folder that cannot be
// created ends the program.
stdfs::path mcp_bench_folder() {
  std::string tmpl = (stdfs::temp_directory_path() / "vessarin-mcp-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  return tmpl;
}

// Sorts the caller's samples in place. The early return keeps an empty list from being indexed.
void report_micros(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  // With 10 samples the index is 990 / 100 = 9, the slowest one, so for the remember benchmark p99
  // is simply the maximum.
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

std::unique_ptr<engine::Engine> bench_engine() {
  engine::EngineOptions options = engine::program_engine_options({});
  // Clears this option after the program's defaults are filled in, so the engine is created
  // without a grants record.
  options.sandbox_grants_record = std::nullopt;
  auto created = engine::Engine::create(std::move(options));
  if (!created) std::abort();
  return std::move(*created);
}

void BM_McpToolsList(benchmark::State& state) {
  tools::ToolRegistry registry;
  const mcp_server::McpServerServices services{registry, {}};
  // Parsed once ahead of the loop, so the samples cover handling the request and writing the reply
  // but not reading the request.
  const Json body = Json::parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  std::vector<double> micros;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::string out = mcp_server::handle_mcp_request(services, std::nullopt, body).dump();
    benchmark::DoNotOptimize(out);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  report_micros(state, micros);
}
BENCHMARK(BM_McpToolsList)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_McpMemoryRemember10k(benchmark::State& state) {
  const stdfs::path root = mcp_bench_folder();
  std::vector<memory::MemoryRecord> records;
  records.reserve(10'000);
  for (int i = 0; i < 10'000; ++i) {
    // Kinds cycle through the values 0 to 7, so record 10 gets kind 2, and the number keeps every
    // text distinct.
    records.push_back(memory::new_memory_record(
        static_cast<memory::MemoryKind>(i % 8), "Stored fact number " + std::to_string(i) + " about the build cache.",
        {"build"}, system_clock()));
  }
  if (!memory::save_memory_store(root, records)) state.SkipWithError("could not write the store");
  auto engine = bench_engine();
  // The services are taken from the engine, which stays alive in this function until after the
  // last request.
  const mcp_server::McpServerServices services = engine::mcp_server_services(*engine);
  std::vector<double> micros;
  int n = 0;
  for (auto _ : state) {
    // Built before the clock is read, so it is not part of the sample. Braced lists are evaluated
    // left to right: the id takes n before the text raises it, and the first call has id 0 and the
    // text ending in "call 0".
    const Json body = {{"id", n},
                       {"method", "tools/call"},
                       {"params", {{"name", "MemoryRemember"},
                                   {"arguments", {{"text", "Remembered in the bench, call " + std::to_string(n++)}}}}}};
    const auto t0 = std::chrono::steady_clock::now();
    const Json reply = mcp_server::handle_mcp_request(services, root, body);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    // Checked after the sample is taken. A reply without a result means the memory was not stored,
    // and its time would say nothing about a remember call.
    if (!reply.contains("result")) state.SkipWithError(reply.dump().c_str());
  }
  report_micros(state, micros);
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
// The count is fixed because the calls share one store, which is not reset between them; more
// iterations would measure a different store.
BENCHMARK(BM_McpMemoryRemember10k)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
