// Mission credit over a large brain: 4000 memories and a memory-use log of
// 100,000 lines. Each iteration completes one fresh mission that recalled
// ten memories, so it pays the memory store's save and the whole-file
// rewrites of both credit logs (which dominate).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "brain/base/layout.hpp"
#include "brain/rpg/memory_use_log.hpp"
#include "brain/rpg/mission_credit.hpp"
#include "brain/rpg/quest_store.hpp"
#include "memory/store.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
using namespace vessarin::brain;

// CreditBrain builds a brain on disk once, and the benchmark then adds one mission at a time and
// times only its credit. The ids made here link the parts: indexes 0 to 3999 give mem_100000 to
// mem_103999, and the stored memories, the log lines and the missions all draw on that range.
std::string bench_memory_id(int i) { return "mem_" + std::to_string(100000 + i); }

struct CreditBrain {
  stdfs::path root;
  std::unique_ptr<rpg::QuestStore> store;

  // If no folder can be made, the constructor leaves root empty and store null. The destructor
  // then removes nothing, and the benchmark takes the null store as its sign to skip.
  CreditBrain() {
    std::string tmpl = (stdfs::temp_directory_path() / "vessarin-credit-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    root = tmpl;
    const Clock& clock = system_clock();
    (void)ensure_brain_layout(root);
    std::vector<memory::MemoryRecord> records;
    for (int i = 0; i < 4000; ++i) {
      memory::MemoryRecord r;
      r.id = bench_memory_id(i);
      r.text = "Lesson " + std::to_string(i) + ": keep the cache warm across restarts of the export service.";
      r.created_at = timefmt::rfc3339_ms(clock.now_ms());
      r.updated_at = r.created_at;
      records.push_back(std::move(r));
    }
    (void)memory::save_memory_store(root, records, clock);
    std::string log;
    for (int i = 0; i < 100000; ++i) {
      MemoryUse use;
      use.at = timefmt::rfc3339_ms(clock.now_ms());
      use.kind = MemoryUseKind::Surfaced;
      // Both indexes wrap into the stored range: i = 4001 gives 1 and 28007 % 4000 = 7, so
      // mem_100001 and mem_100007. When i is a multiple of 2000 the two ids are the same.
      use.memory_ids = {bench_memory_id(i % 4000), bench_memory_id((i * 7) % 4000)};
      use.mission_id = "qst_old_" + std::to_string(i % 500);
      use.source = "prompt-brief";
      log += rpg::encode_memory_use_event(use) + "\n";
    }
    (void)fs::write_file_atomic(brain_dir(root) / rpg::kMemoryUseFile, log);
    store = std::make_unique<rpg::QuestStore>(rpg::real_quest_files(clock), clock,
                                              NoticeSink([](const std::string&) {}));
  }
  ~CreditBrain() {
    std::error_code ec;
    if (!root.empty()) stdfs::remove_all(root, ec);
  }
};

void BM_AssignMissionCredit4000Memories(benchmark::State& state) {
  CreditBrain brain;
  if (!brain.store) {
    state.SkipWithError("no temporary folder");
    return;
  }
  int n = 0;
  for (auto _ : state) {
    // The mission must be in the store before the timed call, which receives only its id. A new id
    // each time keeps an iteration from crediting an earlier mission again.
    state.PauseTiming();
    rpg::Quest q;
    q.id = "qst_bench_" + std::to_string(n);
    q.name = "Warm the export cache " + std::to_string(n);
    q.skill_slugs = {"cache", "export"};
    // Mission 3 links memories 30 to 39. The 20 fixed iterations use indexes 0 to 199, so no two
    // missions share a memory.
    for (int k = 0; k < 10; ++k) q.linked_memories.push_back(bench_memory_id((n * 10 + k) % 4000));
    (void)brain.store->upsert(brain.root, q);
    ++n;
    state.ResumeTiming();
    auto awards = rpg::assign_mission_credit(brain.root, q.id, rpg::MissionCreditServices{brain.store.get(), nullptr});
    benchmark::DoNotOptimize(awards);
  }
}
BENCHMARK(BM_AssignMissionCredit4000Memories)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
