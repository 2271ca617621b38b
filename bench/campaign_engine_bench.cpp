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
#include "brain/layout.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
using namespace vessarin::brain;

constexpr int kCampaignMissions = 200;

struct CampaignBoard {
  stdfs::path root;
  std::shared_ptr<rpg::QuestStore> store;
  std::unique_ptr<missions::CampaignEngine> engine;

  CampaignBoard() {
    std::string tmpl = (stdfs::temp_directory_path() / "vessarin-campaign-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    root = tmpl;
    const Clock& clock = system_clock();
    const NoticeSink quiet([](const std::string&) {});
    (void)ensure_brain_layout(root);
    rpg::QuestStoreFile file;
    for (int i = 0; i < kCampaignMissions; ++i) {
      rpg::Quest q;
      q.id = "qst_" + std::to_string(10'000'000 + i) + "-0000-4000-8000-000000000000";
      q.name = "Step " + std::to_string(i);
      q.campaign_id = "qst_campaign";
      q.status = i < kCampaignMissions / 2 ? rpg::QuestStatus::Completed : rpg::QuestStatus::Active;
      if (i > 0) q.depends_on = {file.quests.back().id};
      q.verification_plan = {{"command", "cargo test"}};
      q.created_at = timefmt::rfc3339_ms(clock.now_ms());
      file.quests.push_back(std::move(q));
    }
    (void)fs::write_file_atomic(rpg::quest_file_path(root), rpg::encode_quest_store(file));
    const campaign::Campaign c{.id = "qst_campaign", .title = "Bench", .status = campaign::CampaignState::Running,
                               .auto_run = true};
    (void)campaign::save_campaigns(root, {c}, clock, quiet);
    store = std::make_shared<rpg::QuestStore>(rpg::real_quest_files(clock), clock, quiet);
    auto engine_services = missions::MissionEngineServices{store, {}, nullptr, nullptr};
    engine = std::make_unique<missions::CampaignEngine>(std::make_shared<missions::MissionEngine>(engine_services));
  }
  ~CampaignBoard() {
    std::error_code ec;
    if (!root.empty()) stdfs::remove_all(root, ec);
  }
};

void BM_NextRunnableMission200(benchmark::State& state) {
  CampaignBoard board;
  if (!board.engine) {
    state.SkipWithError("no temporary folder");
    return;
  }
  for (auto _ : state) {
    const missions::NextMission next = board.engine->next_runnable_mission(board.root, "qst_campaign");
    benchmark::DoNotOptimize(next.mission_id.data());
  }
}
BENCHMARK(BM_NextRunnableMission200)->Unit(benchmark::kMicrosecond);

void BM_AdvanceCampaign200(benchmark::State& state) {
  CampaignBoard board;
  if (!board.engine) {
    state.SkipWithError("no temporary folder");
    return;
  }
  for (auto _ : state) {
    const missions::AdvanceOutcome step = board.engine->advance_campaign(board.root, "qst_campaign");
    benchmark::DoNotOptimize(step.text.data());
  }
}
BENCHMARK(BM_AdvanceCampaign200)->Unit(benchmark::kMicrosecond);

}  // namespace
