// What extension widgets cost each frame and when data arrives: filling the
// live placeholders and testing the visibility of 1,000 widgets, building the
// workbench snapshot with its 72 rows, and mapping a 1 MB MCP result.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "extension_widgets/workbench_snapshot.hpp"
#include "extensions/live_sources.hpp"
#include "extensions/view_data.hpp"
#include "util/json.hpp"

namespace {

namespace ext = vessarin::extensions;
namespace ew = vessarin::app::extension_widgets;
namespace rpg = vessarin::brain::rpg;
namespace git = vessarin::git;

// The 40 changes alternate between the two lists: even numbers are unstaged and odd ones staged,
// 20 in each.
git::GitStatusSnapshot busy_status() {
  git::GitStatusSnapshot status;
  status.branch = "feature/long-branch-name";
  for (int i = 0; i < 40; ++i) {
    git::GitFileChange change;
    change.path = change.git_path = "src/module_" + std::to_string(i) + "/file.cpp";
    (i % 2 ? status.staged : status.unstaged).push_back(change);
  }
  status.ahead = 3;
  return status;
}

std::vector<rpg::Quest> board() {
  std::vector<rpg::Quest> quests;
  for (int i = 0; i < 60; ++i) {
    rpg::Quest q;
    q.id = "m-" + std::to_string(i);
    q.name = "Mission number " + std::to_string(i);
    q.description = "First line of the description\nand more";
    // Every third mission is blocked, starting with the first, so the board has 20 blocked and 40
    // active ones.
    q.status = i % 3 == 0 ? rpg::QuestStatus::Blocked : rpg::QuestStatus::Active;
    quests.push_back(std::move(q));
  }
  return quests;
}

void BM_InterpolateAndVisibility1000Widgets(benchmark::State& state) {
  const auto status = busy_status();
  const auto quests = board();
  ew::WorkbenchInputs in;
  // The inputs hold pointers to the status and the missions, so both must stay alive until the
  // snapshot has been built.
  in.git_status = &status;
  in.missions = &quests;
  const ext::WorkbenchSnapshot facts = ew::build_workbench_snapshot(in);
  // Most widget texts hold no placeholder; one in four names a source.
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) {
    // This gives 250 texts with three placeholders each and 750 plain ones. The plain ones go
    // through the same call, so the cost of finding nothing to fill is part of the result.
    texts.push_back(i % 4 == 0 ? "Branch {git.branch}: {git.status}, {missions.summary}" : "A plain caption");
  }
  for (auto _ : state) {
    std::size_t shown = 0;
    for (const std::string& t : texts) {
      std::string filled = ext::interpolate_sources(facts, t);
      // The sum depends on the filled length and on the visibility test, so neither result goes
      // unused.
      shown += ext::is_visible(facts, "git.dirty", "ship.ready") ? filled.size() : 0;
    }
    benchmark::DoNotOptimize(shown);
  }
}
BENCHMARK(BM_InterpolateAndVisibility1000Widgets)->Unit(benchmark::kMicrosecond);

void BM_BuildSnapshot72Rows(benchmark::State& state) {
  const auto status = busy_status();
  const auto quests = board();
  ew::WorkbenchInputs in;
  in.git_status = &status;
  in.missions = &quests;
  // The snapshot is a temporary, so the time covers destroying it as well as building it.
  for (auto _ : state) benchmark::DoNotOptimize(ew::build_workbench_snapshot(in));
}
BENCHMARK(BM_BuildSnapshot72Rows)->Unit(benchmark::kMicrosecond);

void BM_MapOneMegabyteResult(benchmark::State& state) {
  vessarin::Json result = vessarin::Json::array();
  // 25 bodies of 40 KiB make 1,024,000 bytes, so nearly all of the result is body text and the
  // other fields add little.
  const std::string body(40 * 1024, 'b');
  for (int i = 0; i < 25; ++i) {
    // The owner is nested on purpose, down to owner, meta, b, c, so an item holds more than flat
    // strings.
    result.push_back({{"title", "Issue " + std::to_string(i)},
                      {"body", body},
                      {"owner", {{"login", "kim"}, {"meta", {{"a", 1}, {"b", {{"c", 2}}}}}}}});
  }
  // The map is default-constructed, so no field mapping is chosen here. Each pass also destroys
  // the mapped items within the measured time.
  for (auto _ : state) benchmark::DoNotOptimize(ext::map_mcp_result_items(result, ext::McpResultMap{}));
}
BENCHMARK(BM_MapOneMegabyteResult)->Unit(benchmark::kMicrosecond);

}  // namespace
