// The campaign engine over a 200-mission campaign: the next runnable mission
// (the system prompt's open-campaign lines and the start conflict pay it on
// every build) and one advance step with its state write (the conductor's
// pass and every campaign mission's completion pay it). The missions form a
// dependency chain whose first half is completed, so the search walks half
// the campaign before it finds the ready mission.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "support/bench_board.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
using namespace vessarin::brain;

constexpr int kCampaignMissions = 200;

// One running campaign of missions in a chain, the first half completed.
struct CampaignBoard : vessarin::bench::BenchBoard {
  std::unique_ptr<missions::CampaignEngine> campaigns;

  CampaignBoard()
      : BenchBoard(
            "vessarin-campaign-bench", kCampaignMissions,
            [](int i, rpg::Quest& q, const rpg::QuestStoreFile& file) {
              q.name = "Step " + std::to_string(i);
              q.campaign_id = "qst_campaign";
              q.status = i < kCampaignMissions / 2 ? rpg::QuestStatus::Completed : rpg::QuestStatus::Active;
              if (i > 0) q.depends_on = {file.quests.back().id};
              q.verification_plan = {{"command", "cargo test"}};
            },
            [](const stdfs::path& root) {
              const campaign::Campaign c{.id = "qst_campaign", .title = "Bench",
                                         .status = campaign::CampaignState::Running, .auto_run = true};
              (void)campaign::save_campaigns(root, {c}, system_clock(), NoticeSink([](const std::string&) {}));
            }) {
    if (engine) campaigns = std::make_unique<missions::CampaignEngine>(engine);
  }
};

void BM_NextRunnableMission200(benchmark::State& state) {
  CampaignBoard board;
  if (!board.campaigns) {
    state.SkipWithError("no temporary folder");
    return;
  }
  for (auto _ : state) {
    const missions::NextMission next = board.campaigns->next_runnable_mission(board.root, "qst_campaign");
    benchmark::DoNotOptimize(next.mission_id.data());
  }
}
BENCHMARK(BM_NextRunnableMission200)->Unit(benchmark::kMicrosecond);

void BM_AdvanceCampaign200(benchmark::State& state) {
  CampaignBoard board;
  if (!board.campaigns) {
    state.SkipWithError("no temporary folder");
    return;
  }
  for (auto _ : state) {
    const missions::AdvanceOutcome step = board.campaigns->advance_campaign(board.root, "qst_campaign");
    benchmark::DoNotOptimize(step.text.data());
  }
}
BENCHMARK(BM_AdvanceCampaign200)->Unit(benchmark::kMicrosecond);

}  // namespace
