// The review queue's list as the title bar builds it every frame, with 30
// chats (every third one asking), a few merges and automation results, and
// a fresh file part (aim: under 0.1 ms): no file is read in the frame.
#include <benchmark/benchmark.h>

#include <string>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/review_controls.hpp"

namespace {

using namespace vessarin;
namespace rq = review_queue;

void BM_BuildReviewQueue30Chats(benchmark::State& state) {
  ui::Context ctx;
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ctx);
  for (int i = 1; i < 30; ++i) {
    agent_panel::ChatChannel c = panel.new_chat();
    c.agent = agent::roster::Agent{};
    c.agent->display_name = "Agent number " + std::to_string(i);
    if (i % 3 == 0) {
      agent_panel::PendingQuestion q;
      q.question = "Question " + std::to_string(i) + " about which of the two approaches the agent should take next?";
      c.run.pending_question = q;
    }
    if (i % 5 == 0) c.dispatch_id = static_cast<std::uint64_t>(i);
    panel.shown().channels.push_back(std::move(c));
  }
  for (int i = 0; i < 4; ++i) {
    agent_panel::WorktreeShipRequest r;
    r.mission_id = "mission_2026_" + std::to_string(1000 + i);
    r.mission_title = "Mission " + std::to_string(i);
    panel.services.conductor.ship_requests.push_back(r);
  }
  for (int i = 0; i < 12; ++i) {
    rq::ReviewItem item;
    item.kind = rq::ReviewKind::AutomationResult;
    item.id = "automation-result:a:" + std::to_string(i);
    item.title = "Automation finished";
    panel.review.automation_results.push_back(item);
  }
  // A fresh file part of the workspace: the build reuses it.
  const std::filesystem::path ws = "/nonexistent/review-bench";
  panel.review.cache.workspace = ws;
  panel.review.cache.built_at = 0.0;
  for (int i = 0; i < 6; ++i) {
    rq::ReviewItem item;
    item.kind = rq::ReviewKind::CampaignStuck;
    item.id = "campaign-paused:c" + std::to_string(i);
    item.title = "Campaign " + std::to_string(i) + " \u2014 campaign paused";
    panel.review.cache.items.push_back(item);
  }
  for (auto _ : state) {
    auto items = agent_panel::build_review_queue(panel.review_parts(), ws, 0.1);
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(BM_BuildReviewQueue30Chats);

}  // namespace
