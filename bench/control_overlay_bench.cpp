// The computer-control overlay's content (expanded, five action lines, the
// steer box) and the cursor badge drawn in one frame, timed alone (manual
// time), aim under 0.5 ms; and the codec's expression portrait on a cache
// hit, aim under 1 µs.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <string>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/avatars.hpp"
#include "agent_panel/hosts/panel_control_overlay_host.hpp"
#include "control_overlay/control_overlay.hpp"
#include "chat_parts/run_services.hpp"
#include "desktop/control_session.hpp"
#include "support/window_frames.hpp"

namespace {

namespace ap = vessarin::agent_panel;
namespace ui = vessarin::ui;

// The clock runs inside the frame callback, around the two windows only, so what the frame helper
// does before and after the callback is left out of the result.
void BM_ControlOverlayAndBadgeFrame(benchmark::State& state) {
  vessarin::bench::WindowFrames frames(ImVec2(800, 600));
  ui::Context panel_ctx;
  ap::AgentPanel panel = ap::AgentPanel::create(panel_ctx);
  // Odd steps are the assistant's and even ones the user's. Forty entries are far more than the
  // five action lines shown, so picking the latest ones is part of the work.
  for (int i = 0; i < 40; ++i) {
    panel.visible().transcript.entries.push_back(ap::new_transcript_entry(
        i % 2 ? vessarin::sessions::EntryRole::Assistant : vessarin::sessions::EntryRole::User,
        "step " + std::to_string(i) + ": move the pointer to the calculator and press the equals key"));
  }
  vessarin::desktop::ControlSession control;
  control.set_target_title("Calculator");
  bool expanded = true;
  std::string steer = "use the menu";
  // The id is a bare number cast to ImTextureID with no uploaded pixels behind it. It serves for
  // building draw commands, but nothing here may read the texture.
  const std::optional<vessarin::codec::CodecImage> face =
      vessarin::codec::CodecImage{reinterpret_cast<ImTextureID>(std::uintptr_t{1}), 128, 128};
  for (auto _ : state) {
    // Declared outside the callback because the callback fills it and SetIterationTime reads it
    // once the frame is over.
    double seconds = 0;
    frames.frame([&](ui::Context& ctx) {
      const auto start = std::chrono::steady_clock::now();
      // Position and size apply to the next Begin, so they must come before it. The windows stay
      // apart: the first ends at x = 310 and the badge starts at x = 400.
      ImGui::SetNextWindowPos(ImVec2(10, 10));
      ImGui::SetNextWindowSize(ImVec2(300, 216));
      ImGui::Begin("hud", nullptr, ImGuiWindowFlags_NoDecoration);
      ap::PanelControlOverlayHost host(panel);
      ap::HudFrame frame{host, control, expanded, steer, false, face, nullptr, false};
      benchmark::DoNotOptimize(ap::draw_computer_control_hud(ctx, frame).label);
      ImGui::End();
      ImGui::SetNextWindowPos(ImVec2(400, 10));
      ImGui::SetNextWindowSize(ImVec2(36, 36));
      ImGui::Begin("badge", nullptr, ImGuiWindowFlags_NoDecoration);
      ap::draw_cursor_badge(ctx, face);
      ImGui::End();
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    // With UseManualTime the benchmark counts only what is reported here, so each pass must report
    // its time.
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_ControlOverlayAndBadgeFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CodecAvatarCacheHit(benchmark::State& state) {
  ap::RosterCache roster;
  // The hit rests on this key: the agent's id, a colon and the expression's name. It has to match
  // what the lookup forms from the agent and the state 3 passed in the loop; otherwise the loop
  // times a miss.
  roster.avatar_cache.emplace("agt_fixture:modify",
                              ui::Texture(ui::TextureHandle{reinterpret_cast<ImTextureID>(std::uintptr_t{7}), 64, 64,
                                                            "agent-avatar-agt_fixture-modify"}));
  vessarin::agent::roster::Agent agent;
  agent.id = "agt_fixture";
  // A folder that is not expected to exist, so the portrait has to come from the entry placed in
  // the cache above and not from disk.
  const std::optional<std::filesystem::path> workspace = std::filesystem::path("/nonexistent");
  const std::optional<vessarin::agent::roster::Agent> who = agent;
  for (auto _ : state) benchmark::DoNotOptimize(ap::codec_avatar_for_state(roster, workspace, who, 3));
}
BENCHMARK(BM_CodecAvatarCacheHit)->Unit(benchmark::kNanosecond);

}  // namespace
