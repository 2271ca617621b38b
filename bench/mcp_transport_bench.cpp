// The MCP transports: 1,000 sequential "echo" calls to server-everything over
// stdio; an 8 MiB event stream read in 8 KiB pieces with the reply last (aim:
// under 100 ms); 50 HTTP tool calls at once, each its own session, against
// server-everything behind the SDK's streamable HTTP transport on loopback.
// The npm servers come from scripts/deps: run from the checkout, or name it
// in VESSARIN_SOURCE_DIR.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/mcp_client/mcp_http.hpp"
#include "agent/mcp_client/mcp_protocol.hpp"
#include "agent/mcp_client/mcp_reply.hpp"
#include "agent/mcp_client/mcp_stdio_client.hpp"
#include "platform/process.hpp"
#include "support/mcp_everything_http.hpp"
#include "util/env.hpp"

namespace {

namespace mcp = vessarin::agent::mcp_client;
namespace stdfs = std::filesystem;
using vessarin::Json;

// Two benchmarks drive a live npm server and one feeds a reply scanner from a stream built in
// memory. The live ones look for their package under npm_dir(); a missing package, a failed start
// or a failed call ends the run through SkipWithError and a return. Setup runs ahead of each state
// loop, so starting node or the HTTP fixture is not timed.
stdfs::path npm_dir() { return vessarin::bench::npm_modules_dir(); }

void BM_StdioEchoCalls(benchmark::State& state) {
  const stdfs::path main = npm_dir() / "@modelcontextprotocol/server-everything/dist/index.js";
  if (!stdfs::exists(main)) {
    state.SkipWithError("server-everything is missing: run scripts/deps from the checkout");
    return;
  }
  vessarin::tools::McpServerConfig entry;
  entry.name = "everything";
  entry.command = "node";
  entry.args = {main.string(), "stdio"};
  // The handshake has to come before any tools/call, and it runs once here so that the loop times
  // calls on an open session. The || stops at a failed spawn, so an empty result is not
  // dereferenced.
  auto client = mcp::McpStdioClient::spawn(entry, {});
  if (!client || !(*client)->initialize()) {
    state.SkipWithError("server-everything did not start");
    return;
  }
  const Json params = mcp::mcp_tool_call_params("echo", Json{{"message", "hi"}});
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      auto result = (*client)->request("tools/call", params, nullptr);
      if (!result) {
        state.SkipWithError(result.error().message.c_str());
        return;
      }
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_StdioEchoCalls)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EventStreamReplyLast(benchmark::State& state) {
  std::string stream;
  const std::string event =
      "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":"
      "{\"progressToken\":1,\"progress\":50,\"message\":\"working on the request, still working\"}}\n\n";
  const std::string reply = "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n\n";
  while (stream.size() + event.size() + reply.size() < mcp::kMcpMaxReplyBytes) stream += event;
  // The loop adds an event only while it and the reply still fit under kMcpMaxReplyBytes, so the
  // finished stream stays below that limit with the reply whole at its end.
  stream += reply;
  constexpr std::size_t kPiece = 8192;
  for (auto _ : state) {
    // Each pass needs a fresh scanner: pieces cut events at arbitrary bytes, so it carries state
    // from one feed to the next.
    mcp::McpReplyScanner scanner(1, true);
    std::optional<Json> found;
    for (std::size_t at = 0; at < stream.size() && !found; at += kPiece) {
      // substr shortens the last piece: a 20,000-byte stream would go in as 8192, 8192 and 3616
      // bytes.
      found = scanner.feed(std::string_view(stream).substr(at, kPiece));
    }
    if (!found) {
      state.SkipWithError("no reply found");
      return;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_EventStreamReplyLast)->Unit(benchmark::kMillisecond);

void BM_ParallelHttpCalls(benchmark::State& state) {
  if (!stdfs::exists(npm_dir() / "@modelcontextprotocol/sdk")) {
    state.SkipWithError("the MCP SDK is missing: run scripts/deps from the checkout");
    return;
  }
  vessarin::bench::EverythingHttp fixture;
  if (fixture.port() == 0) {
    state.SkipWithError("the HTTP fixture did not start");
    return;
  }
  vessarin::tools::McpServerConfig entry;
  entry.name = "everything";
  entry.transport = vessarin::tools::McpTransport::Http;
  entry.url = fixture.url();
  const int sessions = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::jthread> callers;
    std::atomic<int> failed{0};
    for (int i = 0; i < sessions; ++i) {
      callers.emplace_back([&] {
        if (!mcp::call_mcp_http_once(entry, "echo", Json{{"message", "hi"}}, {})) ++failed;
      });
    }
    // Destroying a jthread joins it, so this waits for all the calls. Without it, failed could be
    // read too early, and, being declared after callers, it would be destroyed before the threads
    // that count into it.
    callers.clear();
    if (failed.load() != 0) {
      state.SkipWithError("a call failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * sessions);
}
// The calls run on other threads, so the main thread's CPU time says little; wall time is measured
// instead.
BENCHMARK(BM_ParallelHttpCalls)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
