// The run-settings popup's model page with five accounts of 200 models each,
// one frame at a time (aim: under 1 ms a frame), with and without a search.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include "agent_panel/agent_panel.hpp"
#include "account_manager/model_picker.hpp"

namespace {

namespace ap = vessarin::agent_panel;

// Draws the popup with no window or graphics backend: ImGui gets its display size, time step and
// fonts by hand. The 5 x 200 = 1000 models are built before the timed loop, so the loop measures
// frames alone.
void run_popup(benchmark::State& state, const char* query) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // A null name keeps ImGui from loading or saving its layout file.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1920, 1080);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  // Asking for the pixels builds the font atlas that NewFrame needs; the pixels themselves are not
  // used.
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  vessarin::ui::Context ctx;
  ap::AgentPanel panel = ap::AgentPanel::create(ctx);
  ap::PickerSources sources;
  for (int g = 0; g < 5; ++g) {
    vessarin::credentials::Account a;
    a.id = "acct-" + std::to_string(g);
    a.label = "Group " + std::to_string(g);
    a.provider = "custom";
    for (int m = 0; m < 200; ++m) a.models.push_back("model-" + std::to_string(g) + "-" + std::to_string(m));
    sources.usable_accounts.push_back(a);
  }
  panel.services.selected_account = vessarin::settings::AccountSelection{"acct-0", "model-0-0"};
  ap::ChoiceFiles files;  // no folder: the choices are not written
  std::string grok = "grok-build";
  auto mode = vessarin::settings::PermissionMode::AcceptEdits;
  double t = 0;
  auto frame = [&] {
    ImGui::NewFrame();
    vessarin::ui::FrameFacts facts;
    facts.time = t;
    facts.viewport.inner_rect = vessarin::ui::Rect{0, 0, 1920, 1080};
    facts.viewport.native_pixels_per_point = 1.0f;
    facts.viewport.focused = true;
    ctx.begin_frame(std::move(facts));
    // Set again before each draw, so a frame starts from the same search text whatever the one
    // before left there.
    panel.picker.model_search = query;
    bool close = false;
    ImGui::Begin("composer_ctx_popup");
    ap::run_settings_popup_body(ctx, panel.services, panel.model_lists, panel.picker, *panel.commands, sources, grok, mode, vessarin::ui::Color32::rgb(90, 209, 230), files,
                                close);
    ImGui::End();
    ImGui::Render();
    t += 1.0 / 60.0;
  };
  // One frame runs untimed, which keeps first-frame setup out of the figures.
  frame();
  for (auto _ : state) frame();
  ImGui::DestroyContext();
}

void BM_ModelPopupFiveGroupsOf200(benchmark::State& state) { run_popup(state, ""); }
// This text begins the 200 ids of account acct-3, "model-3-0" to "model-3-199", and occurs in no
// id of the other four accounts.
void BM_ModelPopupSearchAcrossGroups(benchmark::State& state) { run_popup(state, "model-3"); }

}  // namespace

BENCHMARK(BM_ModelPopupFiveGroupsOf200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModelPopupSearchAcrossGroups)->Unit(benchmark::kMicrosecond);
