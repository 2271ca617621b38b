// Model-assisted maintenance without the model's own time: the clustering of
// the consolidation pass's first phase over 5000 candidates (every pair
// compared), and one sleep-time rewrite over a store of 4000 memories with an
// in-process model that answers at once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brain/base/embedding.hpp"
#include "brain/maintenance/consolidate_brain.hpp"
#include "brain/maintenance/sleep_rewrite.hpp"
#include "memory/store.hpp"
#include "util/time.hpp"

namespace {

using namespace vessarin;

// Times two maintenance steps on made-up memories whose texts are built from these sixteen words.
// One benchmark turns the texts into vectors up front and times only their clustering. The other
// saves them as a store in a temporary folder, then times rewrites of that store with a model
// object that returns a ready JSON reply. The reply names a record by its id, so the model and the
// store's size have to change together.
const char* const kTopics[] = {"deploy", "release", "pipeline", "cache", "token", "schema", "index", "parser",
                               "window", "thread", "socket", "backup", "theme", "audit", "queue", "shader"};

// The number keeps each text unique, while the three indices move at different speeds so that many
// texts share words. For 20 they are 4, 1 and 2, which gives "Memory 20: the token step reads the
// release of pipeline".
std::string bench_memory_text(int i) {
  return std::string("Memory ") + std::to_string(i) + ": the " + kTopics[i % 16] + " step reads the " +
         kTopics[(i / 16) % 16] + " of " + kTopics[(i / 7) % 16];
}

void BM_ConsolidationClusters5000(benchmark::State& state) {
  std::vector<std::vector<float>> embeddings;
  for (int i = 0; i < 5000; ++i) embeddings.push_back(brain::hashed_text_embedding(bench_memory_text(i)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(brain::maintenance::similarity_clusters(embeddings));
  }
}
BENCHMARK(BM_ConsolidationClusters5000)->Unit(benchmark::kMillisecond);

// Answers every request with one rewrite of the newest memory.
class InstantModel final : public brain::MaintenanceModel {
 public:
  bool configured() override { return true; }
  std::optional<std::string> ask(std::string_view, std::string_view) override {
    ++round_;
    // The id must be that of the last record BM_SleepRewrite4000 saves, so it follows from the
    // count of 4000. The round number makes each reply's text differ from the one before.
    return R"([{"op":"rewrite","id":"mem_3999","text":"The deploy step reads the cache, round )" +
           std::to_string(round_) + R"(."}])";
  }

 private:
  int round_ = 0;
};

void BM_SleepRewrite4000(benchmark::State& state) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("vessarin-bench-sleep-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / ".vessarin" / "brain");
  std::vector<memory::MemoryRecord> records;
  for (int i = 0; i < 4000; ++i) {
    memory::MemoryRecord r;
    r.id = "mem_" + std::to_string(i);
    r.text = bench_memory_text(i);
    r.summary = r.text;
    // Records are one second apart, which makes mem_3999 the newest, 3,999 seconds after mem_0.
    r.created_at = timefmt::rfc3339_ms(1'700'000'000'000 + static_cast<std::int64_t>(i) * 1000);
    r.updated_at = r.created_at;
    records.push_back(std::move(r));
  }
  if (!memory::save_memory_store(root, records)) {
    state.SkipWithError("cannot write the memory store");
    return;
  }
  brain::maintenance::MaintenanceContext ctx;
  ctx.model = std::make_shared<InstantModel>();
  // The store is not written afresh between iterations, so each rewrite starts from what the last
  // one left.
  for (auto _ : state) {
    benchmark::DoNotOptimize(brain::maintenance::sleep_rewrite_memories(ctx, root, std::nullopt));
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_SleepRewrite4000)->Unit(benchmark::kMillisecond);

}  // namespace
