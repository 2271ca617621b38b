// Recall's costs: the fingerprint asked on every recall (4000 memories, 200
// artifacts with about 20 MB of bodies), building an index of 10,000 entries,
// scoring one query over 10,000 entries (aim: under 20 ms), and the graph of
// 50,000 edges.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brain/index/build.hpp"
#include "brain/index/fingerprint.hpp"
#include "brain/index/graph.hpp"
#include "brain/index/ranking.hpp"
#include "brain/index/recall_service.hpp"
#include "memory/store.hpp"
#include "recall/artifacts.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
using namespace vessarin::brain::index;

// Builds a synthetic brain, in memory or on disk, and times four recall operations on it.
// BenchBrain makes the records and artifacts and wraps the default backend in a
// MemoryRecallBackend, which answers from its own fields or passes the call to the backend below
// it. The fingerprint benchmark runs against files on disk; the other three read their records
// from memory. Setup sits before the timing loop, and the brain's destructor removes its temporary
// folder.
const char* const kWords[] = {"build", "cache", "deploy", "signing", "release", "tests", "parser", "socket",
                              "render", "shader", "schema", "migration", "rollback", "worker", "queue", "index"};

// n must not be negative, since it is cast to an unsigned size for the reserve.
std::vector<memory::MemoryRecord> bench_records(int n) {
  std::vector<memory::MemoryRecord> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    memory::MemoryRecord r;
    r.id = "mem_" + std::to_string(i);
    // The three picks are the base-16 digits of i, so the word triples repeat after 4096 records
    // and the number at the end keeps the texts distinct. For i = 300 they are 300 % 16 = 12
    // (rollback), 18 % 16 = 2 (deploy) and 1 (cache).
    r.text = std::string("The ") + kWords[i % 16] + " step needs the " + kWords[(i / 16) % 16] + " " +
             kWords[(i / 256) % 16] + " settled first, record " + std::to_string(i);
    r.summary = r.text.substr(0, 40);
    // Tags cycle through the first seven words: i = 9 gets kWords[2], deploy.
    r.tags = {kWords[i % 7]};
    r.created_at = r.updated_at = r.valid_from = "2026-12-01T10:00:00.000Z";
    r.recall_count = static_cast<std::uint32_t>(i % 12);
    out.push_back(std::move(r));
  }
  return out;
}

// The bench's brain held in memory: its records, its artifacts with one body
// each (a passage of its first 2000 bytes), and the edges it is handed.
class MemoryRecallBackend final : public LayeredRecallBackend {
 public:
  // The wrapped backend is the fallback of the overrides below, so an on-disk brain is read
  // through it.
  explicit MemoryRecallBackend(std::shared_ptr<const RecallBackend> under) : LayeredRecallBackend(std::move(under)) {}

  std::vector<memory::MemoryRecord> memories(const stdfs::path& root) const override {
    // The list goes out by value, so a timed caller pays for copying it.
    return in_memory ? records : LayeredRecallBackend::memories(root);
  }
  std::vector<RecallArtifact> artifacts(const stdfs::path& workspace) const override {
    return in_memory ? artifact_rows : LayeredRecallBackend::artifacts(workspace);
  }
  std::optional<std::string> artifact_body(const stdfs::path& workspace, const RecallArtifact& a) const override {
    return in_memory ? std::optional<std::string>(body) : LayeredRecallBackend::artifact_body(workspace, a);
  }
  std::vector<RecallPassage> passages(const std::string& title, const std::string& text) const override {
    if (!in_memory) return LayeredRecallBackend::passages(title, text);
    // One passage whatever the length: substr clamps, so a short text comes back whole and an
    // empty one as an empty passage.
    return {RecallPassage{std::nullopt, text.substr(0, 2000)}};
  }
  std::vector<brain::Edge> edges(const stdfs::path& workspace) const override {
    // Depends on edge_list and not on in_memory, so a graph can be handed in over either kind of
    // brain.
    return edge_list ? *edge_list : LayeredRecallBackend::edges(workspace);
  }

  // Stays false for an on-disk brain; BenchBrain sets it for the others.
  bool in_memory = false;
  std::vector<memory::MemoryRecord> records;
  std::vector<RecallArtifact> artifact_rows;
  std::string body;
  // Borrowed: the list must outlive the calls that read it. Null sends edges() to the backend
  // below.
  const std::vector<brain::Edge>* edge_list = nullptr;
};

// mkdtemp fills in the six X characters in place, so it gets the string's own writable buffer.
// When it fails, the result is an empty path.
stdfs::path bench_dir() {
  std::string tmpl = (stdfs::temp_directory_path() / "vessarin-recall-bench-XXXXXX").string();
  return ::mkdtemp(tmpl.data()) ? stdfs::path(tmpl) : stdfs::path();
}

// backend and sources.backend share one object. The typed pointer lets a benchmark change its
// fields after sources is built, as the graph benchmark does with edge_list.
struct BenchBrain {
  stdfs::path root = bench_dir();
  std::vector<memory::MemoryRecord> records;
  std::vector<RecallArtifact> artifacts;
  std::string body;
  RecallSources sources;
  std::shared_ptr<MemoryRecallBackend> backend;

  BenchBrain(int memories, int artifact_count, std::size_t body_bytes, bool on_disk) {
    records = bench_records(memories);
    if (on_disk) (void)memory::save_memory_store(root, records);
    for (int i = 0; i < artifact_count; ++i) {
      artifacts.push_back(RecallArtifact{"art_" + std::to_string(i), "guide-" + std::to_string(i),
                                         "Guide " + std::to_string(i), "guide", "2026-12-01T10:00:00.000Z", 0});
    }
    while (body.size() < body_bytes) body += "Deploy the worker queue after the schema migration settles. ";
    sources = default_recall_sources(std::nullopt, std::nullopt, {}, nullptr);
    // The default backend has to be wrapped before the next line replaces it, or the fallback
    // would be lost.
    backend = std::make_shared<MemoryRecallBackend>(sources.backend);
    sources.backend = backend;
    if (on_disk) {
      // The artifact store's own files: artifacts.json and one body each.
      std::vector<recall::Artifact> stored;
      // Rows and files are tied by the slug: the body of guide-5 is written to guide-5.md in the
      // artifacts folder.
      for (const auto& a : artifacts) {
        recall::Artifact s;
        s.id = a.id;
        s.slug = a.slug;
        s.title = a.title;
        s.created_at = s.updated_at = a.updated_at;
        stored.push_back(s);
        (void)fs::write_file_atomic(recall::artifacts_dir(root) / (a.slug + ".md"), body);
      }
      (void)recall::save_artifacts(root, stored);
      // in_memory is still false here, so reads go down to the files just written.
      return;
    }
    backend->in_memory = true;
    backend->records = records;
    backend->artifact_rows = artifacts;
    backend->body = body;
  }
  ~BenchBrain() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
};

void BM_RecallFingerprint4000Memories200Artifacts(benchmark::State& state) {
  BenchBrain brain(4000, 200, 100'000, true);
  for (auto _ : state) benchmark::DoNotOptimize(recall_fingerprint(brain.root, brain.sources));
}
BENCHMARK(BM_RecallFingerprint4000Memories200Artifacts)->Unit(benchmark::kMillisecond);

// With no artifacts asked for, the entries come from the 10,000 memories alone.
void BM_BuildRecallIndex10k(benchmark::State& state) {
  BenchBrain brain(10'000, 0, 0, false);
  build_recall_index(brain.root, false, brain.sources);  // warms embeddings.json
  for (auto _ : state) benchmark::DoNotOptimize(build_recall_index(brain.root, false, brain.sources));
}
BENCHMARK(BM_BuildRecallIndex10k)->Unit(benchmark::kMillisecond);

void BM_ScoreRecallQuery10k(benchmark::State& state) {
  BenchBrain brain(10'000, 0, 0, false);
  RecallIndex index = build_recall_index(brain.root, false, brain.sources);
  index.workspace_root.reset();  // the default graph: scoring alone
  // Scoring and ranking are timed together; scores must live until the ranking has read it.
  for (auto _ : state) {
    auto scores = score_recall_query(index, "deploy the signing release after migration", RecallRuntime{});
    benchmark::DoNotOptimize(rank_recall_hits(index, *scores, "deploy", false, 8));
  }
}
BENCHMARK(BM_ScoreRecallQuery10k)->Unit(benchmark::kMillisecond);

void BM_GraphContext50kEdges(benchmark::State& state) {
  BenchBrain brain(10'000, 0, 0, false);
  RecallIndex index = build_recall_index(brain.root, false, brain.sources);
  std::vector<brain::Edge> edges;
  for (int i = 0; i < 50'000; ++i) {
    // 7 and 10,000 share no factor, so the targets cover all 10,000 ids, and no edge points back
    // at its own source. Pairs recur after 10,000 edges with the relation moved on by one: i = 1
    // joins mem_1 to mem_20 with relation 1, i = 10,001 the same two with relation 2.
    edges.push_back(brain::Edge{"mem_" + std::to_string(i % 10'000), "mem_" + std::to_string((i * 7 + 13) % 10'000),
                                static_cast<brain::EdgeRelation>(i % 9), 0.5F, "2026-11-01T00:00:00.000Z"});
  }
  // Set after the index is built, so the edges reach the timed call alone.
  brain.backend->edge_list = &edges;
  for (auto _ : state) benchmark::DoNotOptimize(build_graph_context(index.entries, brain.root, brain.sources));
}
BENCHMARK(BM_GraphContext50kEdges)->Unit(benchmark::kMillisecond);

}  // namespace
