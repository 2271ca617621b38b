// The campaign cards' live campaign ids: five asks a frame with 50 running
// missions, answered from the panel's cache (aim: under 20 µs for the five).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "campaign_scheduler/live_campaigns.hpp"
#include "brain/rpg/quest_store.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

void BM_LiveCampaignIdsFiveAsksCached(benchmark::State& state) {
  const stdfs::path root = stdfs::temp_directory_path() / "vessarin-live-campaigns-bench";
  stdfs::create_directories(brain::rpg::quest_file_path(root).parent_path());
  std::ofstream(brain::rpg::quest_file_path(root)) << "[]";
  std::vector<brain::rpg::Quest> quests;
  std::vector<std::string> running;
  for (int i = 0; i < 50; ++i) {
    brain::rpg::Quest q;
    q.id = "qst_m" + std::to_string(i);
    q.campaign_id = "qst_c" + std::to_string(i % 5);
    running.push_back(q.id);
    quests.push_back(std::move(q));
  }
  const agent_panel::QuestLoader load = [&quests](const stdfs::path&) { return quests; };
  agent_panel::LiveCampaignCache cache;
  // The machine's clock: a frame's five asks fall within one second.
  const Clock& clock = system_clock();
  // The job runs at once here: the bench times the frame's side.
  const agent_panel::LiveCampaignPoster post = [](std::function<void()> job) { job(); };
  for (auto _ : state) {
    for (int ask = 0; ask < 5; ++ask) {
      benchmark::DoNotOptimize(agent_panel::live_campaign_ids(cache, running, root, clock, load, post));
    }
  }
  stdfs::remove_all(root);
}
BENCHMARK(BM_LiveCampaignIdsFiveAsksCached)->Unit(benchmark::kMicrosecond);

}  // namespace
