// The brain tools through the dispatcher: a warm MemoryRecall over 4000
// memories (aim: under 20 ms) and BrainSearch over 4000 memories and 200
// artifact bodies; the maintenance report's text over 4000 memories.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "agent/vessarin/curation_tools.hpp"
#include "agent/vessarin/dispatcher.hpp"
#include "brain/base/progression_services.hpp"
#include "brain/index/recall_service.hpp"
#include "memory/store.hpp"
#include "recall/artifacts.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace {

using namespace vessarin;

// Times brain tool calls made through the dispatcher and, separately, the rendering of a review
// report. The fixture saves 4000 memories and 200 artifacts with their bodies in a temporary
// folder, then builds the recall service and points the tool services and the run context at it.
// Both tool benchmarks hold their own static fixture, so neither warms the index object of the
// other. The report benchmark needs no folder: it fills its records and candidates in memory.
struct ToolsBenchBrain {
  std::filesystem::path root;
  ManualClock clock{*timefmt::parse_rfc3339("2026-06-01T12:00:00Z")};
  std::unique_ptr<brain::index::RecallService> recall;
  // Holds plain pointers to `clock` and `recall` of this same object, so the fixture has to stay
  // where it was built and keep both alive.
  agent::vessarin::BrainToolServices services;
  agent::RunContext ctx;

  ToolsBenchBrain() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tools-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    const char* words[] = {"deploy", "release", "pipeline", "cache", "token", "schema", "index", "parser",
                           "window", "thread", "socket", "backup", "theme",  "audit", "queue", "shader"};
    std::vector<memory::MemoryRecord> records;
    for (int i = 0; i < 4000; ++i) {
      memory::MemoryRecord r;
      r.id = "mem_" + std::to_string(i);
      // Apart from the number, the text depends only on i % 16, so 250 memories share each word
      // combination. Record 5 takes words 5, 3 and 15: "Note 5: the schema step touches the cache
      // and the shader."
      r.text = std::string("Note ") + std::to_string(i) + ": the " + words[i % 16] + " step touches the " +
               words[(i * 7) % 16] + " and the " + words[(i * 3) % 16] + ".";
      // One month before the fixture's clock, and equal for all records, so dates give no memory
      // an edge over another.
      r.created_at = r.updated_at = r.valid_from = "2026-05-01T00:00:00.000Z";
      records.push_back(std::move(r));
    }
    (void)memory::save_memory_store(root, records, clock);
    std::vector<recall::Artifact> artifacts;
    std::filesystem::create_directories(recall::artifacts_dir(root));
    for (int i = 0; i < 200; ++i) {
      recall::Artifact a;
      a.id = "art_" + std::to_string(i);
      a.slug = "guide-" + std::to_string(i);
      a.title = std::string("Guide on ") + words[i % 16];
      a.created_at = a.updated_at = "2026-05-01T00:00:00.000Z";
      artifacts.push_back(a);
      std::string body = "# " + a.title + "\n";
      // Forty lines per body, numbered 0 to 39; the last one reads "Step 39 of the parser." in
      // every artifact, since 39 % 16 is 7.
      for (int line = 0; line < 40; ++line) body += "Step " + std::to_string(line) + " of the " + words[line % 16] + ".\n";
      (void)fs::write_file_atomic(recall::artifacts_dir(root) / (a.slug + ".md"), body);
    }
    (void)recall::save_artifacts(root, artifacts, clock);
    recall = std::make_unique<brain::index::RecallService>(
        brain::index::default_recall_sources(std::nullopt, std::nullopt, {}, &clock),
        brain::embed::RemoteEmbeddingDeps{});
    services.memory.clock = &clock;
    services.recall = recall.get();
    services.signals.clock = &clock;
    ctx.workspace_root = root;
    ctx.project_root = root;
  }
  // The error_code overload reports a failed delete through `ec` instead of throwing out of the
  // destructor.
  ~ToolsBenchBrain() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // Builds the call context anew from `ctx` each time, so that small cost is part of what the tool
  // benchmarks measure.
  tools::ToolOutput call(std::string_view name, const Json& args) {
    return agent::vessarin::dispatch_brain_tool(name, args, tools::call_context_without_run(ctx), services);
  }
};

void BM_MemoryRecallWarm(benchmark::State& state) {
  // The library may run this function several times while it settles on an iteration count; static
  // keeps the costly setup to one build.
  static ToolsBenchBrain brain;
  const Json args = {{"query", "deploy the release pipeline"}, {"maxItems", 5}};
  (void)brain.call("MemoryRecall", args);  // warms the index
  for (auto _ : state) benchmark::DoNotOptimize(brain.call("MemoryRecall", args));
}
BENCHMARK(BM_MemoryRecallWarm)->Unit(benchmark::kMillisecond);

void BM_BrainSearch(benchmark::State& state) {
  static ToolsBenchBrain brain;
  // The phrase stands in the last step line of all 200 bodies, so there are far more matching
  // artifacts than the limit of 50.
  const Json args = {{"query", "Step 39 of the"}, {"limit", 50}};
  for (auto _ : state) benchmark::DoNotOptimize(brain.call("BrainSearch", args));
}
BENCHMARK(BM_BrainSearch)->Unit(benchmark::kMillisecond);

// The report text alone (the review data are the maintenance service's):
// 4000 memories, 100 duplicate pairs, 200 archive candidates, 100 rows.
void BM_ReviewReport4000(benchmark::State& state) {
  std::vector<memory::MemoryRecord> records(4000);
  brain::ReviewCandidates review;
  // Counts all the records, not just those listed as candidates below.
  review.total = records.size();
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].id = "mem_" + std::to_string(i);
    records[i].text = "Lesson number " + std::to_string(i) + " about the release checklist and its steps.";
    records[i].summary = records[i].text;
  }
  // Pairs the first hundred with the last hundred, from (mem_0, mem_3999) to (mem_99, mem_3900),
  // so no memory is in two pairs.
  for (std::size_t i = 0; i < 100; ++i) review.duplicate_clusters.push_back({records[i].id, records[3999 - i].id});
  // Every seventh record from mem_1000 to mem_2393. Fifteen of them, mem_2001 to mem_2099, also
  // get a usefulness row below.
  for (std::size_t i = 0; i < 200; ++i) review.archive_candidates.push_back(records[1000 + i * 7].id);
  for (std::size_t i = 0; i < 100; ++i) {
    review.usefulness_rows.push_back({records[2000 + i].id, "never recalled", 0, 0, 0.1F, 0, 0, false, "unused"});
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(agent::vessarin::render_review_report(review, records, {}, {}));
  }
}
BENCHMARK(BM_ReviewReport4000)->Unit(benchmark::kMillisecond);

}  // namespace
