// One composer frame holding a 20,000-character prompt (aim: under 1 ms),
// with the run-settings chip, the action row and an empty job table behind
// the CI watch strip; and the same frame while two CI runs are watched.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <memory>
#include <string>

#include "agent_panel/hosts/panel_composer_host.hpp"
#include "agent_panel/agent_panel.hpp"
#include "composer/composer_pane.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "jobs/job_table.hpp"
#include "support/window_frames.hpp"

namespace {

namespace ap = vessarin::agent_panel;

// Shared body of both benchmarks. The flag only adds two watched jobs, so the difference between
// the two results is the cost of watching them.
void run_composer(benchmark::State& state, bool watching) {
  vessarin::bench::WindowFrames frames(ImVec2(760, 400));
  vessarin::ui::Context ctx;
  ap::AgentPanel panel = ap::AgentPanel::create(ctx);
  vessarin::jobs::JobTable table;
  panel.services.run_services = std::make_shared<ap::PanelRunServices>();
  // The panel gets a plain pointer; the table itself stays a local of this function, which also
  // ends its jobs below.
  panel.services.run_services->jobs = &table;
  vessarin::credentials::Account local;
  local.id = "acct_local";
  local.provider = "lmstudio";
  local.mode = vessarin::credentials::AccountMode::Local;
  local.label = "Bench box";
  local.models = {"qwen3-coder"};
  panel.services.accounts = {local};
  // Repeats the id and the model of the account above. Change them together, or the selection
  // names an account or model that the list does not hold.
  panel.services.selected_account = vessarin::settings::AccountSelection{"acct_local", "qwen3-coder"};
  std::string text;
  // Whole lines are added until the text reaches 20,000 characters, then the resize cuts the
  // overshoot, so the prompt has the exact length whatever the line lengths are.
  for (int i = 0; text.size() < 20'000; ++i) text += "line " + std::to_string(i) + " of a long pasted prompt\n";
  text.resize(20'000);
  panel.visible().prompts.composer_text = text;
  const std::filesystem::path ws = std::filesystem::temp_directory_path();
  if (watching) {
    for (const char* run : {"123", "456"}) {
      vessarin::jobs::SpawnRequest r;
      r.working_folder = ws;
      r.workspace = ws;
      // The process only sleeps: what follows the # is a shell comment, so no CI service is
      // contacted. The command text still reads "gh run watch 123", which is what marks the job as
      // a watched run.
      r.command = std::string("sleep 120 # gh run watch ") + run;
      (void)table.spawn(r);
    }
  }
  const std::optional<std::filesystem::path> workspace = ws;
  // The host is made anew for each frame over the same panel, so whatever must last between frames
  // has to live in the panel, not in the host.
  auto draw = [&](vessarin::ui::Context& c) {
    ap::PanelComposerHost host(panel);
    (void)ap::composer_region_height(host, workspace);
    (void)ap::draw_composer(host, c, workspace, 740, vessarin::ui::Color32::rgb(80, 160, 255));
  };
  // One untimed frame first, so that work done only on the first draw stays out of the figures.
  frames.frame(draw);
  for (auto _ : state) frames.frame(draw);
  // Ends the sleeping jobs now; left alone they could run on for up to 120 seconds after the
  // measurement.
  for (std::uint64_t id : table.ids()) (void)table.kill(id);
}

void BM_ComposerFrameWith20000Characters(benchmark::State& state) { run_composer(state, false); }
void BM_ComposerFrameWatchingTwoRuns(benchmark::State& state) { run_composer(state, true); }

}  // namespace

BENCHMARK(BM_ComposerFrameWith20000Characters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposerFrameWatchingTwoRuns)->Unit(benchmark::kMicrosecond);
