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
#include "platform/process.hpp"
#include "util/env.hpp"
#include "util/time.hpp"

namespace {

namespace mcp = vessarin::agent::mcp_client;
namespace stdfs = std::filesystem;
using vessarin::Json;

stdfs::path tool_calls_checkout() {
  if (auto dir = vessarin::env::non_empty("VESSARIN_SOURCE_DIR")) return *dir;
  return stdfs::current_path();
}

void BM_DefinitionsOf500CachedTools(benchmark::State& state) {
  vessarin::tools::McpServerConfig server;
  server.name = "tracker";
  const std::string paragraph(600, 'x');
  for (int i = 0; i < 500; ++i) {
    const Json schema = {{"type", "object"},
                         {"properties", {{"id", {{"type", "string"}}}, {"limit", {{"type", "number"}}}}},
                         {"anyOf", {{{"required", {"id"}}}, true}}};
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

// server-everything over HTTP, for as long as the benchmark runs.
class EverythingHttp {
 public:
  EverythingHttp() {
    const stdfs::path npm = tool_calls_checkout() / ".deps/npm/node_modules";
    vessarin::platform::ChildProcess::Options options;
    options.argv = {"node", (tool_calls_checkout() / "core/tests/support/mcp/everything_http.mjs").string(),
                    npm.string()};
    options.pipe_stdin = false;
    options.on_stdout = [this](std::string_view bytes) {
      std::lock_guard lock(mu_);
      out_.append(bytes);
    };
    auto child = vessarin::platform::ChildProcess::spawn(std::move(options));
    if (!child) return;
    child_ = std::move(child).value();
    for (int i = 0; i < 3000 && port_ == 0 && child_->running(); ++i) {
      {
        std::lock_guard lock(mu_);
        if (const std::size_t newline = out_.find('\n'); newline != std::string::npos) {
          port_ = Json::parse(out_.substr(0, newline))["port"].get<int>();
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  int port() const { return port_; }

 private:
  std::mutex mu_;
  std::string out_;
  int port_ = 0;
  std::unique_ptr<vessarin::platform::ChildProcess> child_;
};

void BM_ParallelToolCalls(benchmark::State& state) {
  if (!stdfs::exists(tool_calls_checkout() / ".deps/npm/node_modules/@modelcontextprotocol/sdk")) {
    state.SkipWithError("the MCP SDK is missing: run scripts/deps from the checkout");
    return;
  }
  EverythingHttp fixture;
  if (fixture.port() == 0) {
    state.SkipWithError("the HTTP fixture did not start");
    return;
  }
  const stdfs::path root = stdfs::temp_directory_path() / ("vessarin-mcp-calls-bench-" + std::to_string(::getpid()));
  const stdfs::path workspace = root / "ws";
  stdfs::create_directories(workspace);
  const auto accepted = vessarin::workspace::AcceptedFiles::in_folder(root / "accepted");
  vessarin::tools::McpServerConfig entry;
  entry.name = "everything";
  entry.transport = vessarin::tools::McpTransport::Http;
  entry.url = "http://127.0.0.1:" + std::to_string(fixture.port()) + "/mcp";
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
  setup.accepted = accepted;
  mcp::McpConnections connections(std::move(setup));
  const int calls = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::jthread> callers;
    std::atomic<int> failed{0};
    for (int i = 0; i < calls; ++i) {
      callers.emplace_back([&] {
        if (!mcp::call_mcp_tool(connections, workspace, "mcp__everything__echo", Json{{"message", "hi"}}, nullptr)) {
          ++failed;
        }
      });
    }
    callers.clear();
    if (failed.load() != 0) {
      state.SkipWithError("a call failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * calls);
  stdfs::remove_all(root);
}
BENCHMARK(BM_ParallelToolCalls)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
