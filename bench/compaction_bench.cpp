// Local compaction of a long run: 5,000 messages holding about 20 MB, well
// over a 200k-token window. Covers the whole pass: history file (about 20 MB
// written to a temporary folder), clearing, the note, the shrink pass and
// dropping groups. Aim: under 200 ms per pass.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "agent/context/compaction.hpp"
#include "agent/context/context_breakdown.hpp"

namespace {

using namespace vessarin::agent;

Conversation long_run() {
  Conversation c = {ChatMessage::system(std::string(20000, 's')), ChatMessage::user("refactor the storage layer")};
  int g = 0;
  while (c.size() < 5000) {
    const std::string id = "call-" + std::to_string(g++);
    c.push_back(ChatMessage::assistant(std::string("reading ") + id,
                                       {ToolCall{id, "Read", R"({"file_path":"src/storage.rs"})", {}}}));
    c.push_back(ChatMessage::tool(id, std::string(8000, static_cast<char>('a' + g % 26))));
  }
  return c;
}

struct TempWorkspace {
  std::filesystem::path path;
  TempWorkspace() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vessarin-compaction-bench-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempWorkspace() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

void BM_MaybeCompact5000Messages20MB(benchmark::State& state) {
  const Conversation source = long_run();
  TempWorkspace ws;
  const context::CompactionServices services;
  for (auto _ : state) {
    state.PauseTiming();
    Conversation c = source;
    std::error_code ec;
    std::filesystem::remove_all(ws.path / ".vessarin", ec);
    state.ResumeTiming();
    benchmark::DoNotOptimize(context::maybe_compact(c, 200000, 40000, ws.path, services));
    state.PauseTiming();
    c = Conversation();
    state.ResumeTiming();
  }
  state.SetLabel(std::to_string(conversation_char_count(source) / 1'000'000) + " M chars");
}
BENCHMARK(BM_MaybeCompact5000Messages20MB)->Unit(benchmark::kMillisecond);

void BM_ContextBreakdown5000Messages(benchmark::State& state) {
  const Conversation source = long_run();
  for (auto _ : state) benchmark::DoNotOptimize(context::build_context_breakdown(source, 12000));
}
BENCHMARK(BM_ContextBreakdown5000Messages)->Unit(benchmark::kMillisecond);

}  // namespace
