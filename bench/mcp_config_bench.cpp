// The MCP server list: loading and saving .vessarin/mcp.json of 200 servers
// with 50 cached tools each (their schemas small objects, as servers give
// them), and expanding the placeholders of an entry with 64 headers.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/mcp_client/mcp_config.hpp"
#include "agent/mcp_client/mcp_secrets.hpp"

namespace {

namespace mcp = vessarin::agent::mcp_client;
namespace stdfs = std::filesystem;

// Measures reading, writing and filling in the MCP server list. This builder makes 200 servers
// with 50 tools each, 10,000 tools in all, and the load and save benchmarks share it. Both work in
// a temporary workspace that already holds the saved list, so a load has a file to read and a save
// replaces an existing one. The placeholder benchmark needs no file: it expands strings against
// lookups that answer from memory.
std::vector<mcp::McpServerConfig> big_list() {
  std::vector<mcp::McpServerConfig> servers;
  for (int s = 0; s < 200; ++s) {
    mcp::McpServerConfig server{.name = "server-" + std::to_string(s), .command = "node"};
    server.args = {"dist/index.js", "--stdio", "--root", "/work/project"};
    server.env = {{"TOKEN", "${secret:server-" + std::to_string(s) + "}"}, {"HOME", "${env:HOME}"}};
    for (int t = 0; t < 50; ++t) {
      server.tools.push_back({"tool_" + std::to_string(t), "Does thing " + std::to_string(t) + " to the project files.",
                              R"({"type":"object","properties":{"path":{"type":"string","description":"A file"},)"
                              R"("limit":{"type":"integer","minimum":1}},"required":["path"]})"});
    }
    servers.push_back(std::move(server));
  }
  return servers;
}

// Ties the folder's life to one benchmark run: the list is saved on construction and the folder
// removed on destruction, also when the run ends in an error.
struct Workspace {
  stdfs::path root = stdfs::temp_directory_path() / ("vessarin-mcp-bench-" + std::to_string(::getpid()));
  // The result is dropped here because BM_LoadMcpConfig checks what it reads back and would report
  // a list that was not written.
  Workspace() { (void)mcp::McpConfig::save(root, big_list()); }
  ~Workspace() {
    std::error_code ec;
    // The error_code form reports failure without throwing, which matters in a destructor.
    stdfs::remove_all(root, ec);
  }
};

void BM_LoadMcpConfig(benchmark::State& state) {
  Workspace ws;
  for (auto _ : state) {
    auto loaded = mcp::McpConfig::load(ws.root);
    // The count guards against timing a load that succeeds with only part of the list.
    if (!loaded || loaded->servers.size() != 200) state.SkipWithError("the list did not load");
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_LoadMcpConfig)->Unit(benchmark::kMillisecond);

void BM_SaveMcpConfig(benchmark::State& state) {
  Workspace ws;
  const auto servers = big_list();
  for (auto _ : state) {
    if (!mcp::McpConfig::save(ws.root, servers)) state.SkipWithError("the list was not saved");
  }
}
BENCHMARK(BM_SaveMcpConfig)->Unit(benchmark::kMillisecond);

void BM_ExpandSixtyFourHeaders(benchmark::State& state) {
  std::vector<std::string> values;
  for (int h = 0; h < 64; ++h) {
    // Odd entries hold two placeholders inside other text, even ones a single placeholder between
    // spaces. Entry 1 is "Bearer ${secret:TOKEN_1} and ${env:HOME}", and the 64 entries hold 96
    // placeholders together.
    values.push_back(h % 2 ? "Bearer ${secret:TOKEN_" + std::to_string(h) + "} and ${env:HOME}"
                           : " ${secret:KEY_" + std::to_string(h) + "} ");
  }
  mcp::PlaceholderSources sources;
  sources.env = [](std::string_view) -> std::optional<std::string> { return std::string("/home/operator"); };
  sources.secret = [](std::string_view name) -> std::optional<std::string> { return "value-of-" + std::string(name); };
  for (auto _ : state) {
    std::size_t total = 0;
    // Summing the lengths gives every expanded string a use, so the work cannot be dropped.
    for (const std::string& v : values) total += mcp::expand_mcp_placeholders(v, sources).size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ExpandSixtyFourHeaders);

}  // namespace
