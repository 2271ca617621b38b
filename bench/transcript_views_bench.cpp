// The conversation's views at their largest: the rewind dialog with 200
// checkpoints and ten user turns, and the Recap view with 1,000 rows, one
// frame each in a 760-point pane. Aim: under 1 ms a frame.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "rewind/rewind_dialog.hpp"
#include "chat_view/recap/recap_view.hpp"
#include "support/window_frames.hpp"
#include "ui/context.hpp"

namespace {

namespace ui = vessarin::ui;
namespace ap = vessarin::agent_panel;

// The turns and checkpoints are filled once, before timing, and every frame draws those same
// lists. The slots object is rebuilt inside the draw lambda, so constructing it is part of the
// measured time.
void BM_RewindDialogWith200Checkpoints(benchmark::State& state) {
  vessarin::bench::WindowFrames ui_;
  std::vector<vessarin::sessions::RewindTurn> turns;
  // The test reads i before the decrement, so the body sees 9 down to 0 and the unsigned counter
  // ends the loop without being used after it wraps. The first entry is {36, "Prompt 9: rename the
  // writer", 9, 18}, the last starts at 0.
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
  // One frame runs outside the timed loop, so first-use work does not count towards the result.
  ui_.frame(draw);
  for (auto _ : state) ui_.frame(draw);
}
BENCHMARK(BM_RewindDialogWith200Checkpoints)->Unit(benchmark::kMillisecond);

void BM_RecapViewWith1000Rows(benchmark::State& state) {
  vessarin::bench::WindowFrames ui_;
  std::vector<vessarin::view_model::RecapRow> rows(1000);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].summary = "Prompt " + std::to_string(i) + ": tidy the parser and keep the tests green";
    rows[i].reply = "Done: the parser is tidied.";
    rows[i].reply_count = static_cast<std::uint32_t>(i % 3);
    // Rows 991 to 999 are folded, which leaves 991 of the 1,000 unfolded.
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
