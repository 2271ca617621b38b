// The tool catalogue is rebuilt at the start of every turn of every run; the
// aim is well under a millisecond for the whole list, brain tools included.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

#include "catalogue/catalogue.hpp"
#include "util/json.hpp"

namespace {

using namespace vessarin;
using namespace vessarin::catalogue;

// Brain definitions of a realistic size (the brain subsystem supplies the
// real ones; what matters here is their number and weight).
Json brain_like_definitions() {
  static const char* const kNames[] = {
      "VessarinPrepare", "CloneRepo", "Dispatch", "MemoryRecall", "MemoryList", "BrainSearch", "MemoryRemember",
      "NotesSet", "ProjectEvents", "WikiAppendLog", "SkillsList", "SkillRead", "SkillCreate", "SkillPromoteTeam",
      "MemoryReviewCandidates", "MemoryConsolidate", "MemoryScorecard", "MemoryArchive", "MemoryRestore",
      "MemoryPromoteGlobal", "MemoryPromoteTeam", "MemoryPublishTeam", "MemorySupersede", "MemoryMerge",
      "SkillDeprecate", "SkillPreview", "ExtCreate", "ExtInstall", "SkillInstall", "McpProbe", "McpAdd", "McpList",
      "McpEnable", "McpDisable", "McpRemove", "AutomationCreate", "AutomationList", "MissionScan", "MissionClaim",
      "MissionResume", "MissionCheckpoint", "MissionTodos", "MissionBlock", "MissionRelease", "MissionAbort",
      "MissionComplete", "PlanningModelCatalog", "CampaignDraft", "CampaignPlan", "CampaignStatus",
      "CampaignPromote", "CampaignReviewComplete", "CampaignAbort"};
  Json out = Json::array();
  for (const char* name : kNames) {
    Json props = Json::object();
    for (int i = 0; i < 4; ++i) {
      Json p = Json::object();
      p["type"] = "string";
      p["description"] = std::string(120, 'd');
      props["param" + std::to_string(i)] = std::move(p);
    }
    Json params = Json::object();
    params["type"] = "object";
    params["properties"] = std::move(props);
    out.push_back(tool_definition(name, std::string(400, 'x'), std::move(params)));
  }
  return out;
}

void run(benchmark::State& state, bool lazy, ToolCatalogueOptions options) {
  CatalogueInputs inputs;
  inputs.lazy_tools = lazy;
  inputs.brain_definitions = brain_like_definitions();
  std::size_t count = 0;
  for (auto _ : state) {
    Json catalogue = build_catalogue(options, inputs);
    count = catalogue.size();
    benchmark::DoNotOptimize(catalogue);
  }
  state.counters["definitions"] = static_cast<double>(count);
}

// Everything offered: 48 built-ins and 53 brain tools (the brain list is
// copied in, as the production build copies the brain source's answer).
void BM_FullCatalogue(benchmark::State& state) { run(state, false, {}); }
BENCHMARK(BM_FullCatalogue)->Unit(benchmark::kMicrosecond);

// Deferral in force with a mission claim: the filtering path.
void BM_DeferredCatalogueWithMission(benchmark::State& state) {
  ToolCatalogueOptions options;
  options.mission_active = true;
  run(state, true, options);
}
BENCHMARK(BM_DeferredCatalogueWithMission)->Unit(benchmark::kMicrosecond);

// Plan mode: every definition passes through the state-changing check.
void BM_PlanModeCatalogue(benchmark::State& state) {
  ToolCatalogueOptions options;
  options.plan_mode = true;
  run(state, false, options);
}
BENCHMARK(BM_PlanModeCatalogue)->Unit(benchmark::kMicrosecond);

// The production entry: environment switch, shell, registered brain source
// (none here), then the whole build.
void BM_BuiltinToolDefinitions(benchmark::State& state) {
  for (auto _ : state) {
    Json catalogue = builtin_tool_definitions({});
    benchmark::DoNotOptimize(catalogue);
  }
}
BENCHMARK(BM_BuiltinToolDefinitions)->Unit(benchmark::kMicrosecond);

}  // namespace
