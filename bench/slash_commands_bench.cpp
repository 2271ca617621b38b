// The command popup's work for one keystroke: 500 catalogue rows (the
// built-in commands and a project's skills) filtered and scored for the typed
// query and the best eight kept. Aim: under 0.2 ms a keystroke.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "composer_tools/slash_commands.hpp"

namespace {

using vessarin::agent_panel::SlashCatalogEntry;

std::vector<SlashCatalogEntry> catalogue_of_500() {
  std::vector<SlashCatalogEntry> rows = vessarin::agent_panel::builtin_slash_catalog(std::nullopt);
  const char* words[] = {"release", "review", "refactor", "test", "deploy", "triage", "docs", "bench"};
  for (int i = 0; rows.size() < 500; ++i) {
    SlashCatalogEntry e;
    e.name = std::string(words[i % 8]) + "-notes-" + std::to_string(i);
    e.description = "A project skill that helps with " + std::string(words[(i + 3) % 8]) + " work, number " +
                    std::to_string(i) + ".";
    e.kind = std::string(vessarin::agent_panel::kSlashKindSkill);
    e.skill_name = e.name;
    e.skill_path = "skills/" + e.name + "/SKILL.md";
    rows.push_back(std::move(e));
  }
  return rows;
}

void BM_RankSlashCatalogueOf500(benchmark::State& state, const char* query) {
  const std::vector<SlashCatalogEntry> rows = catalogue_of_500();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vessarin::agent_panel::rank_slash_entries(rows, query));
  }
}
BENCHMARK_CAPTURE(BM_RankSlashCatalogueOf500, empty_query, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RankSlashCatalogueOf500, prefix, "re")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RankSlashCatalogueOf500, contained, "notes-4")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RankSlashCatalogueOf500, no_match, "zzz")->Unit(benchmark::kMicrosecond);

}  // namespace
