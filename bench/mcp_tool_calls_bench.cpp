// MCP tools as runs meet them: the provider definitions of 500 cached tools
// (every turn of a run with MCP servers builds them), and 50 tool calls at
// once through `call_mcp_tool` (each on its own worker, counted while it
// runs) against server-everything behind the SDK's streamable HTTP
// transport on loopback. The npm packages come from scripts/deps: run from
// the checkout, or name it in VESSARIN_SOURCE_DIR.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "agent/mcp_client/mcp_config.hpp"
#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/mcp_client/mcp_tool_calls.hpp"
#include "support/mcp_everything_http.hpp"
#include "util/time.hpp"

namespace {

namespace mcp = vessarin::agent::mcp_client;
namespace stdfs = std::filesystem;
using vessarin::Json;

// Measures two costs of MCP tools during a run. The first benchmark turns cached tool entries,
// built in memory, into provider definitions. The second starts a local HTTP server, saves and
// accepts a server list that points to it, and then lets many threads call its echo tool through
// one shared connections object. Its setup steps depend on each other, and a failed one skips the
// benchmark with a message.
void BM_DefinitionsOf500CachedTools(benchmark::State& state) {
  vessarin::tools::McpServerConfig server;
  server.name = "tracker";
  const std::string paragraph(600, 'x');
  for (int i = 0; i < 500; ++i) {
    // The anyOf mixes an object with a bare true, so the conversion also meets a boolean subschema
    // and not only plain objects.
    const Json schema = {{"type", "object"},
                         {"properties", {{"id", {{"type", "string"}}}, {"limit", {{"type", "number"}}}}},
                         {"anyOf", {{{"required", {"id"}}}, true}}};
    // Even entries are named like list_items_0 and odd ones like create_item_1, 250 of each. Every
    // description has more than 600 characters and a second paragraph.
    server.tools.push_back({(i % 2 == 0 ? "list_items_" : "create_item_") + std::to_string(i),
                            "Does thing " + std::to_string(i) + ". " + paragraph + "\n\nMore detail.",
                            schema.dump()});
  }
  for (auto _ : state) {
    std::size_t offered = 0;
    for (const vessarin::tools::CachedMcpTool& tool : server.tools) {
      auto definition = mcp::mcp_tool_definition(server, false, tool);
      offered += definition ? 1 : 0;
      benchmark::DoNotOptimize(definition);
    }
    benchmark::DoNotOptimize(offered);
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_DefinitionsOf500CachedTools)->Unit(benchmark::kMillisecond);

void BM_ParallelToolCalls(benchmark::State& state) {
  // Tested before the fixture is started, so a missing package is reported as such and not as a
  // server that failed to start.
  if (!stdfs::exists(vessarin::bench::npm_modules_dir() / "@modelcontextprotocol/sdk")) {
    state.SkipWithError("the MCP SDK is missing: run scripts/deps from the checkout");
    return;
  }
  vessarin::bench::EverythingHttp fixture;
  if (fixture.port() == 0) {
    state.SkipWithError("the HTTP fixture did not start");
    return;
  }
  const stdfs::path root = stdfs::temp_directory_path() / ("vessarin-mcp-calls-bench-" + std::to_string(::getpid()));
  const stdfs::path workspace = root / "ws";
  stdfs::create_directories(workspace);
  // Kept under the temporary root, so the acceptance made here is removed together with the
  // workspace.
  const auto accepted = vessarin::workspace::AcceptedFiles::in_folder(root / "accepted");
  vessarin::tools::McpServerConfig entry;
  entry.name = "everything";
  entry.transport = vessarin::tools::McpTransport::Http;
  entry.url = fixture.url();
  // The order matters: the review reads the list just saved, and the acceptance takes that review.
  // A failure at any step gives false.
  const bool ready = [&] {
    if (!mcp::McpConfig::save(workspace, {entry})) return false;
    auto review = mcp::review_mcp_config(workspace, accepted);
    return review && static_cast<bool>(mcp::accept_mcp_config(workspace, accepted, *review, vessarin::system_clock()));
  }();
  if (!ready) {
    state.SkipWithError("the server list could not be saved and accepted");
    stdfs::remove_all(root);
    return;
  }
  mcp::McpConnections::Setup setup;
  // Must be the same record the list was accepted in above, as the connections look there for the
  // acceptance.
  setup.accepted = accepted;
  // Declared outside the loop, so all iterations share it, and after the fixture, so it is
  // destroyed while the server still exists.
  mcp::McpConnections connections(std::move(setup));
  const int calls = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::jthread> callers;
    std::atomic<int> failed{0};
    for (int i = 0; i < calls; ++i) {
      callers.emplace_back([&] {
        // The middle part of the tool name is the entry's name set above; renaming the entry means
        // changing it here too.
        if (!mcp::call_mcp_tool(connections, workspace, "mcp__everything__echo", Json{{"message", "hi"}}, nullptr)) {
          ++failed;
        }
      });
    }
    // Destroying a jthread joins it, so every call has finished before the count is read. It also
    // has to happen here because failed is declared after callers and would be destroyed first,
    // while threads could still write to it.
    callers.clear();
    if (failed.load() != 0) {
      state.SkipWithError("a call failed");
      // Leaves only the loop, so the temporary folder is still removed below.
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * calls);
  stdfs::remove_all(root);
}
// The argument is the number of threads per iteration. The main thread mostly waits for them, so
// real time is measured instead of its CPU time.
BENCHMARK(BM_ParallelToolCalls)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
