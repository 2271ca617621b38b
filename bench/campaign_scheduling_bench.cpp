// Admission of a 200-mission campaign: the command views call it every frame
// with their own context, so one pass should stay well under a millisecond.
// A few missions are in flight, waiting for their merge, retrying or
// blocked; a quarter depend on one of those, and a limit of 4 leaves one
// free slot.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "brain/missions/campaign_scheduling.hpp"

namespace {

using namespace vessarin::brain;

constexpr int kAdmissionMissions = 200;

std::vector<rpg::Quest> admission_bench_missions() {
  std::vector<rpg::Quest> out;
  for (int i = 0; i < kAdmissionMissions; ++i) {
    rpg::Quest q;
    q.id = "qst_" + std::to_string(10000 + i);
    q.name = "Step " + std::to_string(i);
    if (i % 4 == 3) q.depends_on = {"qst_" + std::to_string(10000 + (i % 3)), "qst_elsewhere"};
    out.push_back(std::move(q));
  }
  return out;
}

void BM_AdmitCampaignMissions200(benchmark::State& state) {
  const std::vector<rpg::Quest> missions = admission_bench_missions();
  missions::AdmissionContext ctx;
  ctx.pending_merges = {"qst_10000", "qst_10001"};
  ctx.in_flight = {"qst_10002"};
  ctx.retrying = {{"qst_10010", 1}, {"qst_10020", 2}};
  ctx.blocked = {{"qst_10030", "needs the signing key"}};
  for (auto _ : state) {
    const std::vector<missions::AdmissionEntry> entries = missions::admit_campaign_missions(missions, ctx, 4);
    benchmark::DoNotOptimize(entries.data());
  }
}
BENCHMARK(BM_AdmitCampaignMissions200)->Unit(benchmark::kMicrosecond);

}  // namespace
