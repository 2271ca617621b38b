// The conversation's views at their largest: the rewind dialog with 200
// checkpoints and ten user turns, and the Recap view with 1,000 rows, one
// frame each in a 760-point pane. Aim: under 1 ms a frame.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "agent_panel/recap/recap_view.hpp"
#include "agent_panel/rewind/rewind_dialog.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"

namespace {

namespace ui = vessarin::ui;
namespace ap = vessarin::agent_panel;

class ViewsBenchUi {
 public:
  ViewsBenchUi() : fonts_(ui::build_start_fonts()) {
    imgui_ = ImGui::CreateContext(fonts_.atlas.get());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 800);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  ~ViewsBenchUi() { ImGui::DestroyContext(imgui_); }

  void frame(const std::function<void(ui::Context&)>& draw) {
    ImGui::NewFrame();
    ui::FrameFacts facts;
    facts.time = t_;
    ctx_.begin_frame(std::move(facts));
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(760, 800));
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    draw(ctx_);
    ImGui::End();
    ImGui::Render();
    t_ += 1.0 / 60.0;
  }

 private:
  ui::StartFonts fonts_;
  ImGuiContext* imgui_ = nullptr;
  ui::Context ctx_;
  double t_ = 0;
};

void BM_RewindDialogWith200Checkpoints(benchmark::State& state) {
  ViewsBenchUi ui_;
  std::vector<vessarin::sessions::RewindTurn> turns;
  for (std::size_t i = 10; i-- > 0;) turns.push_back({i * 4, "Prompt " + std::to_string(i) + ": rename the writer", i, i * 2});
  std::vector<vessarin::files::CheckpointEntry> checkpoints(200);
  for (std::size_t i = 0; i < checkpoints.size(); ++i) {
    checkpoints[i].seq = i + 1;
    checkpoints[i].path = "src/module/file_" + std::to_string(i) + ".cpp";
    checkpoints[i].at = "2026-03-01T10:00:00+00:00";
  }
  auto draw = [&](ui::Context& ctx) {
    ap::rewind::RewindSlots slots;
    ap::rewind::draw_rewind_dialog(ctx, false, turns, checkpoints, slots);
  };
  ui_.frame(draw);
  for (auto _ : state) ui_.frame(draw);
}
BENCHMARK(BM_RewindDialogWith200Checkpoints)->Unit(benchmark::kMillisecond);

void BM_RecapViewWith1000Rows(benchmark::State& state) {
  ViewsBenchUi ui_;
  std::vector<vessarin::transcript::RecapRow> rows(1000);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].summary = "Prompt " + std::to_string(i) + ": tidy the parser and keep the tests green";
    rows[i].reply = "Done: the parser is tidied.";
    rows[i].reply_count = static_cast<std::uint32_t>(i % 3);
    rows[i].folded = i > 990;
  }
  const ap::RecapViewInputs in{rows, std::size_t{2}};
  auto draw = [&](ui::Context& ctx) {
    ap::ConversationSlots slots;
    ap::draw_recap_view(ctx, in, slots);
  };
  ui_.frame(draw);
  for (auto _ : state) ui_.frame(draw);
}
BENCHMARK(BM_RecapViewWith1000Rows)->Unit(benchmark::kMillisecond);

}  // namespace
