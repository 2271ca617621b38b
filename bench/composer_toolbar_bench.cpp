// One frame of the composer's toolbar row alone (aim: under 0.2 ms): the add
// button, the run-settings chip, the live run's model, the sandbox chip, the
// session usage chip, the context meter and the action row of a running chat.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>

#include "agent_panel/hosts/panel_composer_host.hpp"
#include "agent_panel/agent_panel.hpp"
#include "composer/composer_toolbar.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "support/window_frames.hpp"

namespace {

namespace ap = vessarin::agent_panel;

// The setup fills the panel and its visible chat with the state that the parts of the row read,
// then draws that row alone, without the rest of the composer. A field left at its default may
// hide a part and make the row look cheaper than it is.
void BM_ComposerToolbarRow(benchmark::State& state) {
  vessarin::bench::WindowFrames frames(ImVec2(760, 200));
  vessarin::ui::Context ctx;
  ap::AgentPanel panel = ap::AgentPanel::create(ctx);
  panel.services.run_services = std::make_shared<ap::PanelRunServices>();
  vessarin::credentials::Account local;
  local.id = "acct_local";
  local.provider = "lmstudio";
  local.mode = vessarin::credentials::AccountMode::Local;
  local.label = "Bench box";
  local.models = {"qwen3-coder"};
  panel.services.accounts = {local};
  // Must name the id and model of the account just added; the run's label below is put together
  // from the same two strings.
  panel.services.selected_account = vessarin::settings::AccountSelection{"acct_local", "qwen3-coder"};
  panel.services.settings_mirror.sandbox_mode = vessarin::settings::SandboxMode::Os;
  ap::ChatChannel& chat = panel.visible();
  // Puts the chat in its running state, which the action row and the live run's model depend on.
  chat.run.running = true;
  chat.report.run_model_label = "account:acct_local:qwen3-coder";
  chat.prompts.composer_text = "next: tidy the tests";
  chat.usage.session_tokens = 182'000;
  chat.usage.session_cache_read = 150'000;
  vessarin::agent::TokenUsage last;
  // The last request's 12,000 prompt and 90,000 cached tokens make 102,000 together, which stays
  // below the 128,000 window set below.
  last.prompt_tokens = 12'000;
  last.cache_read_tokens = 90'000;
  chat.report.last_usage = vessarin::agent::ev::Usage{last};
  chat.report.context_window = {true, 128'000};
  auto draw = [&](vessarin::ui::Context& c) {
    // New for each frame, so a request raised in one frame does not carry over into the next.
    ap::ComposerRequests req;
    // The toolbar is drawn without the pane around it, so its place is set by hand, inside the 760
    // x 200 window.
    ImGui::SetCursorScreenPos(ImVec2(10, 80));
    ap::PanelComposerHost host(panel);
    ap::draw_composer_toolbar(c, host, panel.services.agent_model_setting, panel.services.agent_mode,
                              vessarin::ui::Color32::rgb(80, 160, 255), req, 36, 750);
  };
  // An untimed first frame keeps one-time layout work out of the loop.
  frames.frame(draw);
  for (auto _ : state) frames.frame(draw);
}

}  // namespace

BENCHMARK(BM_ComposerToolbarRow)->Unit(benchmark::kMicrosecond);
