// The prompt drafts file with 200 drafts, each with two pictures as data
// URLs and a document: the atomic save and the strict load (aim: under 20 ms
// each).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/prompt_drafts.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace files = vessarin::files;

std::vector<files::PromptDraft> bench_drafts() {
  // A small picture's data URL, about 40 KB.
  const std::string image = "data:image/png;base64," + std::string(40'000, 'A');
  std::vector<files::PromptDraft> drafts(200);
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    drafts[i].id = i + 1;
    drafts[i].text = "Draft " + std::to_string(i) + ": look at the failing build and fix what it names.";
    drafts[i].images = {image, image};
    drafts[i].documents = {{"notes.md", "attached/notes.md", "external", std::to_string(i + 1) + "/notes.md"}};
  }
  return drafts;
}

stdfs::path bench_workspace() {
  const stdfs::path ws = stdfs::temp_directory_path() / "vessarin-drafts-bench";
  stdfs::create_directories(ws / ".vessarin");
  return ws;
}

void BM_SavePromptDrafts(benchmark::State& state) {
  const std::vector<files::PromptDraft> drafts = bench_drafts();
  const stdfs::path ws = bench_workspace();
  for (auto _ : state) benchmark::DoNotOptimize(files::save_prompt_drafts(ws, drafts).ok());
}
BENCHMARK(BM_SavePromptDrafts)->Unit(benchmark::kMillisecond);

void BM_LoadPromptDrafts(benchmark::State& state) {
  const stdfs::path ws = bench_workspace();
  (void)files::save_prompt_drafts(ws, bench_drafts());
  for (auto _ : state) {
    files::PromptDraftsLoad load = files::load_prompt_drafts(ws, vessarin::system_clock());
    benchmark::DoNotOptimize(load.drafts.size());
  }
}
BENCHMARK(BM_LoadPromptDrafts)->Unit(benchmark::kMillisecond);

}  // namespace
