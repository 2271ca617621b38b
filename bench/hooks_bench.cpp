// Hook start-up latency: spawn through the shell, payload on stdin, output
// pipes, and the verdict read, per call (aim: well under 20 ms). Also the
// whole PreToolUse stage with one matching hook, and the cost of a stage
// whose hooks do not match (what every tool call pays).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "hooks/hooks.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
using namespace vessarin::hooks;

// Scratch directory for one benchmark run. The destructor removes it, so the early returns after a
// failed hook clean up too; each benchmark declares it first, which makes it the last local
// destroyed.
struct Workspace {
  stdfs::path root;
  Workspace() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vessarin-hooks-bench-XXXXXX";
    root = mkdtemp(tmpl);
    stdfs::create_directories(root / "src");
  }
  ~Workspace() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
};

void BM_HookCommand_ExitZero(benchmark::State& state) {
  Workspace ws;
  // Built once before the loop, so the timing covers running the command and reading its verdict
  // but not making the payload.
  const std::string payload = hook_payload(HookEvent::PreToolUse, "Edit", Json{{"file_path", "src/a.rs"}}, ws.root);
  for (auto _ : state) {
    auto out = run_hook_command("exit 0", HookEvent::PreToolUse, "Edit", ws.root, payload);
    if (!out) {
      state.SkipWithError(out.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(hook_verdict(*out));
  }
}
// The work happens in a child process, so wall time is measured; this thread's CPU time would
// leave out the wait.
BENCHMARK(BM_HookCommand_ExitZero)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HookCommand_JsonDecision(benchmark::State& state) {
  Workspace ws;
  const std::string payload = hook_payload(HookEvent::PreToolUse, "Edit", Json{{"file_path", "src/a.rs"}}, ws.root);
  for (auto _ : state) {
    // cat drains the payload from stdin before the answer is printed, unlike the plain exit above,
    // which leaves it unread.
    auto out = run_hook_command(R"(cat >/dev/null; echo '{"decision":"ask","reason":"check"}')", HookEvent::PreToolUse,
                                "Edit", ws.root, payload);
    if (!out) {
      state.SkipWithError(out.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(hook_verdict(*out));
  }
}
BENCHMARK(BM_HookCommand_JsonDecision)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreToolUseStage_OneMatchingHook(benchmark::State& state) {
  Workspace ws;
  RunHooks run;
  run.workspace_root = ws.root;
  HookDef h;
  h.event = HookEvent::PreToolUse;
  h.matcher = "Edit";
  // Both filters fit the call below: the tool is Edit, and src/a.rs lies under src.
  h.paths = {"src"};
  h.command = "exit 0";
  run.hooks = {h};
  agent::RunContext ctx;
  ctx.workspace_root = ws.root;
  const Json args = {{"file_path", "src/a.rs"}};
  for (auto _ : state) {
    auto r = pre_tool_use_stage(run, "c", "Edit", args, "Edit src/a.rs", ctx, agent::EventSink(), {}, {});
    benchmark::DoNotOptimize(r.execute);
  }
}
BENCHMARK(BM_PreToolUseStage_OneMatchingHook)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreToolUseStage_NoMatchingHook(benchmark::State& state) {
  Workspace ws;
  RunHooks run;
  run.workspace_root = ws.root;
  HookDef h;
  h.event = HookEvent::PreToolUse;
  // The call below uses Edit, so this matcher rules the hook out and the stage's own checking is
  // what gets timed.
  h.matcher = "Bash";
  h.command = "exit 0";
  run.hooks = {h};
  agent::RunContext ctx;
  ctx.workspace_root = ws.root;
  const Json args = {{"file_path", "src/a.rs"}};
  for (auto _ : state) {
    auto r = pre_tool_use_stage(run, "c", "Edit", args, "Edit src/a.rs", ctx, agent::EventSink(), {}, {});
    benchmark::DoNotOptimize(r.execute);
  }
}
BENCHMARK(BM_PreToolUseStage_NoMatchingHook)->Unit(benchmark::kMicrosecond);

}  // namespace
