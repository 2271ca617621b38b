// The agent panel's per-frame pass with 30 chats and a 160-entry transcript
// on the shown chat, drawing excluded (aim: under 1 ms): the steps, the lead
// chat, the tab list and the rail's outcomes of a frame.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/agent_panel_pass.hpp"
#include "agent_panel/parts/channel_tabs.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

void BM_AgentPanelPass30Chats(benchmark::State& state) {
  const stdfs::path root = stdfs::temp_directory_path() / "vessarin-agent-pass-bench";
  stdfs::create_directories(root);
  ui::Context ctx;
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ctx);
  for (int i = 0; i < 160; ++i) {
    sessions::TranscriptEntry e;
    e.role = i % 2 ? sessions::EntryRole::Assistant : sessions::EntryRole::User;
    e.text = "Entry " + std::to_string(i) + " with a line of text that a chat would carry.";
    panel.visible().transcript.entries.push_back(std::move(e));
  }
  for (int i = 1; i < 30; ++i) {
    agent_panel::ChatChannel c = panel.new_chat();
    c.agent = agent::roster::Agent{};
    c.agent->id = "agt_" + std::to_string(i);
    c.agent->display_name = "Agent number " + std::to_string(i);
    c.run.running = i % 3 == 0;
    c.unread = static_cast<std::uint32_t>(i);
    panel.shown().channels.push_back(std::move(c));
  }
  agent_panel::AgentPanel::PassInputs in;
  in.workspace = root;
  in.draw = false;
  in.agent_model = "grok-build";
  ctx.begin_frame(0.0, std::nullopt);
  (void)panel.ui(ctx, in);  // the roster is loaded on the first pass only
  for (auto _ : state) {
    benchmark::DoNotOptimize(panel.ui(ctx, in));
    benchmark::DoNotOptimize(agent_panel::build_channel_tabs(panel.shown(), panel.roster_cache));
  }
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_AgentPanelPass30Chats)->Unit(benchmark::kMicrosecond);

}  // namespace
