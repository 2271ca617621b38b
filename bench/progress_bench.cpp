// Progression and the brain graph over brain files as a long-lived project
// has them: the facts over 10,000 change records and a 50,000-entry quest
// log (the progress view, the phone and the achievement evaluation read
// them), and the graph over 4000 memories and 20,000 edges (the brain views
// rebuild it after each brain change).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/roster/roster_services.hpp"
#include "brain/base/edge_store.hpp"
#include "brain/base/layout.hpp"
#include "brain/missions/change_records.hpp"
#include "brain/progress/brain_graph.hpp"
#include "brain/progress/progression.hpp"
#include "brain/rpg/quest_store.hpp"
#include "memory/store.hpp"
#include "support/lcg.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;


stdfs::path progress_fresh_dir() {
  std::string tmpl = (stdfs::temp_directory_path() / "vessarin-bench-XXXXXX").string();
  return ::mkdtemp(tmpl.data()) ? stdfs::path(tmpl) : stdfs::path();
}

std::string progress_day(std::uint32_t n) { return timefmt::rfc3339_ms(1'700'000'000'000 + std::int64_t{n} * 86'400'000); }

void BM_ProgressionFacts10000Changes50000Log(benchmark::State& state) {
  const stdfs::path root = progress_fresh_dir();
  bench::Lcg rng;
  std::string changes;
  for (int i = 0; i < 10'000; ++i) {
    brain::missions::ChangeRecord record;
    record.id = "qst_" + std::to_string(i);
    record.type = static_cast<brain::missions::ChangeType>(rng.next(6));
    record.summary = "change " + std::to_string(i);
    record.outcome = "completed";
    record.at = progress_day(rng.next(400));
    changes += brain::missions::encode_change_record(record) + "\n";
  }
  (void)brain::ensure_brain_layout(root);
  (void)brain::write_file_atomically(brain::brain_dir(root) / "changes.jsonl", changes);
  const Clock& clock = system_clock();
  brain::rpg::QuestStore quests(brain::rpg::real_quest_files(clock), clock, NoticeSink([](const std::string&) {}));
  brain::rpg::QuestStoreFile file;
  const char* kinds[] = {"quest-completed", "level-up", "skill-used", "mission-started"};
  for (int i = 0; i < 50'000; ++i) file.log.push_back({progress_day(rng.next(400)), kinds[rng.next(4)], "entry"});
  if (auto st = quests.save(root, file); !st) state.SkipWithError(st.error().message.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(brain::progress::progression_facts(root, quests));
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_ProgressionFacts10000Changes50000Log)->Unit(benchmark::kMillisecond);

void BM_BuildBrainGraph4000x20000(benchmark::State& state) {
  const stdfs::path root = progress_fresh_dir();
  bench::Lcg rng;
  std::vector<memory::MemoryRecord> records;
  for (int i = 0; i < 4000; ++i) {
    memory::MemoryRecord r;
    r.id = "mem_" + std::to_string(i);
    r.summary = "memory summary number " + std::to_string(i) + " about the build and its caches";
    r.text = r.summary + " with a longer text";
    r.created_at = r.updated_at = progress_day(rng.next(400));
    r.recall_count = rng.next(6);
    records.push_back(std::move(r));
  }
  if (auto st = memory::save_memory_store(root, records); !st) state.SkipWithError(st.error().message.c_str());
  std::vector<brain::Edge> edges;
  for (int i = 0; i < 20'000; ++i) {
    edges.push_back({records[rng.next(4000)].id, records[rng.next(4000)].id,
                     static_cast<brain::EdgeRelation>(rng.next(9)), 1.0f, progress_day(rng.next(400))});
  }
  const Clock& clock = system_clock();
  if (auto st = brain::save_edges(root, edges, clock, NoticeSink([](const std::string&) {})); !st) {
    state.SkipWithError(st.error().message.c_str());
  }
  brain::rpg::QuestStore quests(brain::rpg::real_quest_files(clock), clock, NoticeSink([](const std::string&) {}));
  const agent::roster::RosterServices roster;
  std::size_t links = 0;
  for (auto _ : state) {
    auto graph = brain::progress::build_brain_graph(root, quests, roster);
    links = graph.links.size();
    benchmark::DoNotOptimize(graph);
  }
  state.counters["links"] = static_cast<double>(links);
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_BuildBrainGraph4000x20000)->Unit(benchmark::kMillisecond);

}  // namespace
