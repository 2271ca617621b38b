// The quit for a self-restart over 3 open projects of 10 chats of 160
// entries each (aim: under 20 ms): rows closed, the notice, every chat saved
// and the writer waited for. Each round adds an entry to every chat, so
// every save writes its file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "agent_panel/agent_panel.hpp"
#include "mission_views/relaunch_resume.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

sessions::TranscriptEntry bench_entry(int i) {
  sessions::TranscriptEntry e;
  e.role = i % 2 ? sessions::EntryRole::Assistant : sessions::EntryRole::User;
  e.text = "Entry " + std::to_string(i) + " with a line of text that a chat would carry.";
  if (i % 10 == 9) {
    e.role = sessions::EntryRole::Tool;
    e.tool.emplace();
    e.tool->id = "call-" + std::to_string(i);
    e.tool->name = "Bash";
    e.tool->status = sessions::ToolStatus::Done;
    e.tool->result = "ok";
  }
  return e;
}

void fill_chat(agent_panel::ChatChannel& chat, int project, int n) {
  chat.session_key = "ses-bench-" + std::to_string(project) + "-" + std::to_string(n);
  for (int i = 0; i < 160; ++i) chat.transcript.entries.push_back(bench_entry(i));
}

void BM_PrepareRelaunch3Projects(benchmark::State& state) {
  const stdfs::path root = stdfs::temp_directory_path() / "vessarin-relaunch-bench";
  std::error_code ec;
  stdfs::remove_all(root, ec);
  ui::Context ctx;
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ctx);
  stdfs::path folders[3];
  for (int p = 0; p < 3; ++p) {
    folders[p] = root / ("project-" + std::to_string(p));
    stdfs::create_directories(folders[p]);
  }
  // Projects 1 and 2 are parked; project 0 is shown.
  for (int p = 2; p >= 0; --p) {
    panel.show_project(p == 2 ? folders[0] : folders[p + 1], folders[p]);
    fill_chat(panel.visible(), p, 0);
    for (int n = 1; n < 10; ++n) {
      agent_panel::ChatChannel c = panel.new_chat();
      fill_chat(c, p, n);
      panel.shown().channels.push_back(std::move(c));
    }
  }
  agent_panel::RelaunchRequest request;
  request.workspace = folders[0];
  for (auto _ : state) {
    state.PauseTiming();
    agent_panel::for_each_chat(panel, [](agent_panel::ChatChannel& c) {
      c.transcript.entries.push_back(bench_entry(0));
      c.transcript.entries.back().text = "one more";
    });
    state.ResumeTiming();
    benchmark::DoNotOptimize(agent_panel::prepare_relaunch(panel.services, panel.open_sessions(), request));
  }
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_PrepareRelaunch3Projects)->Unit(benchmark::kMillisecond);

}  // namespace
