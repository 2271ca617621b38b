// The UI-thread part of folding a 161-entry chat (aim: under 1 ms): the
// plan with its saved entries and summary, without the job's writes.
#include <benchmark/benchmark.h>

#include <string>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/season_fold.hpp"

namespace {

using namespace vessarin;

void BM_SeasonFoldPlan161(benchmark::State& state) {
  agent_panel::ChatChannel chat;
  chat.session_id = "0123abcd-0000-4000-8000-0000000000cc";
  chat.project_folder = "/tmp/vessarin-season-bench";
  for (int i = 0; i < 161; ++i) {
    sessions::TranscriptEntry e;
    e.role = i % 3 == 0 ? sessions::EntryRole::User : (i % 3 == 1 ? sessions::EntryRole::Assistant : sessions::EntryRole::Tool);
    e.text = "Entry " + std::to_string(i) + " with a line of text that a chat would carry.";
    chat.transcript.push_back(std::move(e));
  }
  for (auto _ : state) {
    auto plan = agent_panel::plan_fold(chat, agent_panel::kFoldKeepEntries);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_SeasonFoldPlan161)->Unit(benchmark::kMicrosecond);

}  // namespace
