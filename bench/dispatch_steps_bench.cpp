// The drain's dispatch steps (the git answers, the cards' needs-you, the
// finished dispatches and the isolated merges) in a frame where 20 dispatch
// chats run, each with its card in the shown chat's transcript of 200
// entries (aim: under 50 µs a frame).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_dispatch_host.hpp"
#include "dispatch/dispatches.hpp"
#include "chat_parts/run_services.hpp"
#include "ui/context.hpp"

namespace {

using namespace vessarin;
using namespace vessarin::agent_panel;

void BM_DispatchStepsWith20RunningChats(benchmark::State& state) {
  AgentPanel panel = AgentPanel::create(ui::Context{});
  panel.shown().folder = "/tmp/vessarin-dispatch-steps-bench";
  for (int i = 0; i < 180; ++i) {
    panel.visible().transcript.entries.push_back(
        new_transcript_entry(sessions::EntryRole::Assistant, "reply " + std::to_string(i)));
  }
  for (int i = 0; i < 20; ++i) {
    const std::uint64_t n = open_dispatch(panel.services, panel.visible(), panel.shown().folder, "Engineer",
                                          "task " + std::to_string(i), "task");
    ChatChannel chat = panel.new_chat();
    chat.dispatch_id = n;
    chat.run.running = true;
    panel.shown().channels.push_back(std::move(chat));
  }
  panel.services.dispatches.dispatch_requests.clear();
  // The kept-branch listing is asked once per workspace; it is not a frame's cost.
  panel.services.dispatches.branches_listed.insert(panel.shown().folder);
  ui::Context ctx;
  PanelDispatchHost host(panel);
  for (auto _ : state) {
    drain_dispatch_steps(host, ctx);
    benchmark::DoNotOptimize(panel.shown().channels.size());
  }
}
BENCHMARK(BM_DispatchStepsWith20RunningChats);

}  // namespace
