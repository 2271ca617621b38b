// Recall's view of the artifact store: the corpus hash answered from its
// stamp against a full read of the store and every body (200 artifacts,
// about 20 MB of bodies), and cutting a 1 MB body into passages.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recall/artifact_passages.hpp"
#include "recall/artifacts.hpp"
#include "recall/corpus_hash.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

stdfs::path fresh_recall_dir() {
  std::string tmpl = (stdfs::temp_directory_path() / "vessarin-bench-XXXXXX").string();
  return ::mkdtemp(tmpl.data()) ? stdfs::path(tmpl) : stdfs::path();
}

// A Markdown body of about `bytes`: sections of prose with a code block each.
std::string markdown_body(std::size_t bytes) {
  std::string body = "Opening paragraph of the artifact, a sentence or two of what it covers.\n\n";
  for (int i = 0; body.size() < bytes; ++i) {
    body += "## Section " + std::to_string(i) + "\n\n";
    for (int line = 0; line < 12; ++line) {
      body += "Prose line about the build, the release train and the checks that guard it, number " +
              std::to_string(line) + ".\n";
    }
    body += "\n```sh\ncmake --build build --target vessarin && ctest --test-dir build -j8 -L unit\n```\n\n";
  }
  return body;
}

// 200 artifacts with bodies of about 100 kB each (20 MB), saved once.
class StoreOf200 {
 public:
  StoreOf200() : root_(fresh_recall_dir()) {
    std::vector<recall::Artifact> list;
    const std::string body = markdown_body(100'000);
    stdfs::create_directories(recall::artifacts_dir(root_));
    for (int i = 0; i < 200; ++i) {
      recall::Artifact a;
      a.id = "art_" + std::to_string(i);
      a.slug = "artifact-" + std::to_string(i);
      a.title = "Artifact number " + std::to_string(i);
      a.kind = static_cast<recall::ArtifactKind>(i % 7);
      a.tags = {"build", "release"};
      a.updated_at = "2026-12-01T10:00:00.000Z";
      std::ofstream(*recall::artifact_path(root_, a.slug), std::ios::binary) << body;
      list.push_back(std::move(a));
    }
    (void)recall::save_artifacts(root_, list);
  }
  ~StoreOf200() {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }
  const stdfs::path& root() const { return root_; }

 private:
  stdfs::path root_;
};

void BM_ArtifactCorpusHashFromStamp(benchmark::State& state) {
  StoreOf200 store;
  for (auto _ : state) benchmark::DoNotOptimize(recall::artifact_corpus_hash(store.root()));
}
BENCHMARK(BM_ArtifactCorpusHashFromStamp)->Unit(benchmark::kMicrosecond);

// What every fingerprint would cost without the stamp: the store and every
// body read, the list hashed.
void BM_ArtifactFullRead200(benchmark::State& state) {
  StoreOf200 store;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto list = recall::load_artifacts(store.root());
    bytes = 0;
    for (const auto& a : list) bytes += recall::read_artifact_body(store.root(), a.slug).value_or("").size();
    benchmark::DoNotOptimize(recall::artifact_structural_hash(list));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ArtifactFullRead200)->Unit(benchmark::kMillisecond);

void BM_SplitArtifactPassages1MB(benchmark::State& state) {
  const std::string body = markdown_body(1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(recall::split_artifact_passages("Big artifact", body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_SplitArtifactPassages1MB)->Unit(benchmark::kMillisecond);

}  // namespace
