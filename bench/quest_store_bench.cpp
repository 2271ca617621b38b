// The quest store's costs: encoding and decoding a large quest file (2000
// missions of 30 events each), a load of an unchanged file (the mission
// board and the window ask per frame; aim: a few microseconds, one metadata
// query), and one memory-use append to a 100,000-line log (the whole file
// is read and replaced atomically).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "brain/base/layout.hpp"
#include "brain/rpg/memory_use_log.hpp"
#include "brain/rpg/quest_store.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
using namespace vessarin::brain::rpg;

QuestStoreFile large_store() {
  QuestStoreFile store;
  for (int i = 0; i < 2000; ++i) {
    Quest q;
    q.id = "qst_" + std::to_string(i);
    q.name = "Mission number " + std::to_string(i) + " \u2014 tidy the cache";
    q.description = "Make the build cache survive a restart without a full rebuild.";
    q.skill_slugs = {"rust", "testing"};
    q.created_at = "2026-12-01T10:00:00.000Z";
    q.verification_plan = {{"command", "ctest -R cache"}};
    q.recalled_memories = {"mem_1", "mem_2", "mem_3"};
    q.claim = MissionClaim{"ses-1", "agt-1", "Builder", "2026-12-01T10:00:00.000Z", "2026-12-01T11:00:00.000Z"};
    for (int e = 0; e < 30; ++e) {
      q.event_log.push_back(
          MissionEvent{"2026-12-01T10:00:00.000Z", "checkpoint", "Step " + std::to_string(e) + " done", {"src/a.cpp"}});
    }
    q.todos = {{"write the test", TodoStatus::Done}, {"fix it", TodoStatus::InProgress}};
    store.quests.push_back(std::move(q));
  }
  return store;
}

stdfs::path fresh_folder(const char* tag) {
  std::string tmpl = (stdfs::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
  return ::mkdtemp(tmpl.data()) ? stdfs::path(tmpl) : stdfs::path();
}

void BM_EncodeLargeQuestFile(benchmark::State& state) {
  const QuestStoreFile store = large_store();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = encode_quest_store(store);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeLargeQuestFile)->Unit(benchmark::kMillisecond);

void BM_DecodeLargeQuestFile(benchmark::State& state) {
  const std::string text = encode_quest_store(large_store());
  for (auto _ : state) {
    QuestStoreFile store = decode_quest_store(text);
    benchmark::DoNotOptimize(store.quests.data());
  }
}
BENCHMARK(BM_DecodeLargeQuestFile)->Unit(benchmark::kMillisecond);

void BM_LoadSharedUnchanged(benchmark::State& state) {
  const stdfs::path root = fresh_folder("vessarin-quest-bench");
  const SystemClock clock;
  QuestStore store(real_quest_files(clock), clock, NoticeSink([](const std::string&) {}));
  QuestStoreFile small;
  small.quests.resize(20);
  for (std::size_t i = 0; i < small.quests.size(); ++i) small.quests[i].id = "qst_" + std::to_string(i);
  if (!store.save(root, small)) state.SkipWithError("save failed");
  for (auto _ : state) {
    auto snapshot = store.load_shared(root);
    benchmark::DoNotOptimize(snapshot.get());
  }
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_LoadSharedUnchanged)->Unit(benchmark::kMicrosecond);

void BM_AppendToALargeMemoryUseLog(benchmark::State& state) {
  const stdfs::path root = fresh_folder("vessarin-use-bench");
  if (!brain::ensure_brain_layout(root)) state.SkipWithError("layout failed");
  const stdfs::path log = brain::brain_dir(root) / kMemoryUseFile;
  brain::MemoryUse use;
  use.at = "2026-12-01T10:00:00.000Z";
  use.kind = brain::MemoryUseKind::Surfaced;
  use.memory_ids = {"mem_1", "mem_2"};
  use.source = "prompt-brief";
  const std::string line = encode_memory_use_event(use);
  std::string content;
  for (int i = 0; i < 100'000; ++i) content += line + "\n";
  for (auto _ : state) {
    state.PauseTiming();
    if (!fs::write_file_atomic(log, content)) state.SkipWithError("seed failed");
    state.ResumeTiming();
    if (!append_jsonl_line(log, line)) state.SkipWithError("append failed");
  }
  state.counters["log_bytes"] = static_cast<double>(content.size());
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_AppendToALargeMemoryUseLog)->Unit(benchmark::kMillisecond);

}  // namespace
