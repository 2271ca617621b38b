// The board model: the blueprint layout of 5,000 missions in 50 campaigns
// and of a 2,000-mission chain in one lane (aim: under 20 ms each), and the
// per-frame change check with nothing changed (aim: under 10 us).
#include <benchmark/benchmark.h>

#include <string>

#include "board/board_tab.hpp"
#include "support/bench_board.hpp"

namespace {

using namespace vessarin;

std::string board_bench_stamp(int i) {
  std::string day = std::to_string(10 + i % 18);
  return "2026-01-" + day + "T00:00:" + std::to_string(10 + i % 50) + "Z";
}

board::Quest board_bench_mission(int i) {
  board::Quest q;
  q.id = "qst_" + std::to_string(1'000'000 + i);
  q.name = "Mission " + std::to_string(i);
  q.created_at = board_bench_stamp(i);
  return q;
}

void BM_LayoutFiveThousandInFiftyCampaigns(benchmark::State& state) {
  board::BoardTab tab;
  for (int c = 0; c < 50; ++c) {
    board::Campaign campaign;
    campaign.id = "qst_c" + std::to_string(c);
    campaign.title = campaign.id;
    campaign.status = board::CampaignState::Running;
    campaign.created_at = board_bench_stamp(c);
    tab.campaigns.push_back(campaign);
    tab.collapsed_campaigns[campaign.id] = false;
    for (int i = 0; i < 100; ++i) {
      board::Quest q = board_bench_mission(c * 100 + i);
      q.campaign_id = campaign.id;
      // Ten short chains of ten per campaign.
      if (i % 10 != 0) q.depends_on = {"qst_" + std::to_string(1'000'000 + c * 100 + i - 1)};
      tab.missions.push_back(std::move(q));
    }
  }
  for (auto _ : state) {
    tab.layout_blueprint();
    benchmark::DoNotOptimize(tab.card_positions.size());
  }
}
BENCHMARK(BM_LayoutFiveThousandInFiftyCampaigns)->Unit(benchmark::kMillisecond);

void BM_LayoutTwoThousandChainInOneLane(benchmark::State& state) {
  board::BoardTab tab;
  // Stored last first, so each pass of the level computation moves the
  // chain by one step only: the worst order.
  for (int i = 1999; i >= 0; --i) {
    board::Quest q = board_bench_mission(i);
    if (i > 0) q.depends_on = {"qst_" + std::to_string(1'000'000 + i - 1)};
    tab.missions.push_back(std::move(q));
  }
  for (auto _ : state) {
    tab.layout_blueprint();
    benchmark::DoNotOptimize(tab.card_positions.size());
  }
}
BENCHMARK(BM_LayoutTwoThousandChainInOneLane)->Unit(benchmark::kMillisecond);

void BM_ChangeCheckWithNothingChanged(benchmark::State& state) {
  vessarin::bench::BenchBoard files("vessarin-board-bench", 200,
                                    [](int i, brain::rpg::Quest& q, const brain::rpg::QuestStoreFile&) {
                                      q.name = "Card " + std::to_string(i);
                                    });
  if (!files.engine) {
    state.SkipWithError("no temporary folder");
    return;
  }
  board::BoardServices services;
  services.engine = files.engine;
  board::BoardTab tab;
  tab.reload_now(services, files.root);
  for (auto _ : state) benchmark::DoNotOptimize(tab.refresh_if_changed(services, files.root));
}
BENCHMARK(BM_ChangeCheckWithNothingChanged)->Unit(benchmark::kMicrosecond);

}  // namespace
