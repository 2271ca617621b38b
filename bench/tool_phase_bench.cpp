// Overhead of the tool phase for one reply carrying 100 tool calls, through
// fake handlers that return at once: argument checks, guards, gates, the
// blocking-pool hand-off with its stop watch, events and Tool messages.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <random>

#include "agent/model/run.hpp"
#include "tool_phase/tool_pass.hpp"
#include "tools/base/execute_tool.hpp"

namespace {

using namespace vessarin;

std::vector<agent::ToolCall> hundred_calls() {
  static const char* kNames[] = {"Read", "Grep", "Glob", "Edit", "Bash", "WebFetch", "Symbols", "Write"};
  std::vector<agent::ToolCall> calls;
  for (int i = 0; i < 100; ++i) {
    Json args = {{"file_path", "src/file" + std::to_string(i) + ".cpp"}, {"pattern", "x"}, {"command", "ls -la"}};
    calls.push_back({"call_" + std::to_string(i), kNames[i % 8], args.dump(), std::nullopt});
  }
  return calls;
}

void BM_ToolPhase100Calls(benchmark::State& bench) {
  const auto root = std::filesystem::temp_directory_path() / ("vessarin-tp-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(root);
  agent::RunContext ctx = agent::make_attended_run_context();
  ctx.workspace_root = root;
  ctx.project_root = root;
  ctx.command_approval = true;  // harmless commands pass the gate unasked
  const auto calls = hundred_calls();

  tool_phase::ToolPhaseServices services;
  services.calls.gates.allowlist = tool_phase::allowlist_store_at(root / "allow.json");
  services.calls.execute = [](std::string_view name, const Json&, const tools::ToolCallContext&) {
    return tools::ToolOutput::success(std::string(name) + " done");
  };
  std::size_t events = 0;
  agent::EventSink sink([&](agent::AgentEvent) { ++events; });

  for (auto _ : bench) {
    agent::Conversation conversation;
    const auto run = std::make_shared<agent::Run>();
    const tool_phase::ToolPassInput in{calls, std::nullopt, ctx, sink, conversation, nullptr, "main", "", false};
    benchmark::DoNotOptimize(tool_phase::run_tool_pass(in, *run, services));
    benchmark::DoNotOptimize(conversation.data());
  }
  bench.counters["events"] = static_cast<double>(events) / static_cast<double>(bench.iterations());
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_ToolPhase100Calls)->Unit(benchmark::kMillisecond);

}  // namespace
