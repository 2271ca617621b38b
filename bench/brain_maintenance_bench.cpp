// Brain maintenance without a model: the review report over 2000 review
// candidates, the near-duplicate index over 10,000 embeddings, and the
// scorecard over 4000 memories with a 100,000-event use log.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brain/base/embedding.hpp"
#include "brain/consolidate/review_report.hpp"
#include "brain/consolidate/scorecard.hpp"
#include "memory/store.hpp"
#include "util/time.hpp"

namespace {

using namespace vessarin;

// Times three model-free maintenance passes on generated data: the review report, the
// near-duplicate search and the scorecard. The memories in all three come from one generator that
// uses only arithmetic on the loop index, so every run sees the same input. Each benchmark
// prepares its data before the timed loop. The report reads its memories back from a store saved
// in a temporary folder, while the other two get theirs passed in directly.
const char* const kWords[] = {"deploy", "release", "pipeline", "cache", "token", "schema", "index", "parser",
                              "window", "thread", "socket", "backup", "theme", "audit", "queue", "shader"};

// Makes the same records for the same `count` and `now_ms`; ids run from mem_0 upwards without
// gaps, which the scorecard's events rely on.
std::vector<memory::MemoryRecord> maintenance_bench_records(int count, std::int64_t now_ms) {
  std::vector<memory::MemoryRecord> records;
  for (int i = 0; i < count; ++i) {
    memory::MemoryRecord r;
    r.id = "mem_" + std::to_string(i);
    // The three divisors move through the words at different speeds. Record 35 takes words 3, 2
    // and 5: "Note 35: the cache step touches the pipeline of schema".
    r.text = std::string("Note ") + std::to_string(i) + ": the " + kWords[i % 16] + " step touches the " +
             kWords[(i / 16) % 16] + " of " + kWords[(i / 7) % 16];
    r.summary = r.text;
    r.tags = {kWords[i % 16]};
    // Ages run from 0 to 299 days and then repeat. The cast comes before the multiplication
    // because 299 days in milliseconds is about 25.8 billion, too large for a 32-bit int.
    r.created_at = timefmt::rfc3339_ms(now_ms - static_cast<std::int64_t>(i % 300) * 86'400'000);
    r.updated_at = r.created_at;
    r.recall_count = static_cast<std::uint32_t>(i % 5);
    r.outcome_count = static_cast<std::uint32_t>(i % 4);
    records.push_back(std::move(r));
  }
  return records;
}

std::filesystem::path maintenance_bench_root() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "maintenance-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the writable string buffer.
  return ::mkdtemp(tmpl.data());
}

void BM_ReviewReport2000(benchmark::State& state) {
  const ManualClock clock(1'800'000'000'000);
  const std::filesystem::path root = maintenance_bench_root();
  if (!memory::save_memory_store(root, maintenance_bench_records(2000, clock.now_ms()), clock)) {
    state.SkipWithError("store not saved");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(brain::consolidate::build_memory_review_report(
        root, brain::consolidate::ReviewInputs{.clock = clock, .sync_skills = {}}));
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ReviewReport2000)->Unit(benchmark::kMillisecond);

void BM_NearDuplicates10000(benchmark::State& state) {
  std::vector<std::vector<float>> embeddings;
  for (const memory::MemoryRecord& r : maintenance_bench_records(10000, 1'800'000'000'000)) {
    embeddings.push_back(brain::hashed_text_embedding(r.text));
  }
  for (auto _ : state) benchmark::DoNotOptimize(brain::consolidate::near_duplicate_candidates(embeddings));
}
BENCHMARK(BM_NearDuplicates10000)->Unit(benchmark::kMillisecond);

void BM_Scorecard4000(benchmark::State& state) {
  const ManualClock clock(1'800'000'000'000);
  const std::filesystem::path root = maintenance_bench_root();
  const std::vector<memory::MemoryRecord> records = maintenance_bench_records(4000, clock.now_ms());
  std::vector<brain::MemoryUse> events;
  for (int i = 0; i < 100000; ++i) {
    brain::MemoryUse use;
    // Each memory gets 25 events, all of one kind, because 4 divides 4000: mem_5 is used by events
    // 5, 4005, 8005 and so on, each of kind 1.
    use.kind = static_cast<brain::MemoryUseKind>(i % 4);
    use.memory_ids = {"mem_" + std::to_string(i % 4000)};
    events.push_back(std::move(use));
  }
  // The lambda refers to `events` and returns a copy, so each call made while scoring adds a copy
  // of 100,000 events to the measured time.
  const brain::consolidate::ScorecardInputs inputs{
      .clock = clock, .read_use_events = [&events](const std::filesystem::path&) { return events; }};
  for (auto _ : state) benchmark::DoNotOptimize(brain::consolidate::memory_scorecard(root, records, inputs));
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_Scorecard4000)->Unit(benchmark::kMillisecond);

}  // namespace
