// Season folding's two costs. The UI-thread part of folding a 161-entry chat
// (aim: under 1 ms): the plan with its saved entries and summary, without
// the job's writes. And the job itself over a project whose memory store
// holds 5,000 records: the evicted log append, then the episode memory
// stored under the brain lock, without and with the consolidation pass the
// window's engine runs after it. The store is put back to its 5,000 records
// (and the log emptied) between iterations, outside the timing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/runs/season_fold.hpp"
#include "brain/consolidate/memory_graph.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "sessions/session_store.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

agent_panel::ChatChannel season_chat(const stdfs::path& folder) {
  agent_panel::ChatChannel chat;
  chat.record.session_id = "0123abcd-0000-4000-8000-0000000000cc";
  chat.project_folder = folder;
  for (int i = 0; i < 161; ++i) {
    sessions::TranscriptEntry e;
    e.role = i % 3 == 0 ? sessions::EntryRole::User : (i % 3 == 1 ? sessions::EntryRole::Assistant : sessions::EntryRole::Tool);
    e.text = "Entry " + std::to_string(i) + " with a line of text that a chat would carry.";
    chat.transcript.entries.push_back(std::move(e));
  }
  return chat;
}

void BM_SeasonFoldPlan161(benchmark::State& state) {
  const agent_panel::ChatChannel chat = season_chat("/tmp/vessarin-season-bench");
  for (auto _ : state) {
    auto plan = agent_panel::plan_fold(chat, agent_panel::kFoldKeepEntries);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_SeasonFoldPlan161)->Unit(benchmark::kMicrosecond);

std::vector<memory::MemoryRecord> season_store(int n) {
  std::vector<memory::MemoryRecord> out;
  out.reserve(static_cast<std::size_t>(n));
  const memory::MemoryKind kinds[] = {memory::MemoryKind::Lesson, memory::MemoryKind::Fact, memory::MemoryKind::Event,
                                      memory::MemoryKind::Warning};
  for (int i = 0; i < n; ++i) {
    memory::MemoryRecord r = memory::new_memory_record(
        kinds[i % 4], "Record " + std::to_string(i) + ": the build needs the cache warmed before the tests run in src/build.",
        {"build", "cache"}, system_clock());
    out.push_back(std::move(r));
  }
  return out;
}

// state.range(0): 1 runs the consolidation pass after the store, as the
// window's engine does.
void BM_SeasonFoldJob5000(benchmark::State& state) {
  std::string tmpl = (stdfs::temp_directory_path() / "vessarin-season-job-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const stdfs::path root = tmpl;
  const std::vector<memory::MemoryRecord> store = season_store(5'000);
  const std::optional<agent_panel::FoldPlan> plan = agent_panel::plan_fold(season_chat(root), agent_panel::kFoldKeepEntries);
  brain::MaintenanceServices maintenance;
  maintenance.graph = std::make_shared<brain::consolidate::FileMemoryGraph>(system_clock(), NoticeSink([](const std::string&) {}));
  memory::MemoryOpsEnv env;
  if (state.range(0) == 1) env.maintenance = &maintenance;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    stdfs::remove_all(sessions::sessions_dir(root), ec);
    if (auto saved = memory::save_memory_store(root, store); !saved) {
      state.SkipWithError(saved.error().message.c_str());
      break;
    }
    state.ResumeTiming();
    const agent_panel::FoldResult r = agent_panel::write_fold(*plan, true, env);
    if (!r.season || r.log_error) {
      state.SkipWithError("the fold stored no season");
      break;
    }
  }
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_SeasonFoldJob5000)->ArgName("consolidation")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
