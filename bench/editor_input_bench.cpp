// The text view's keyboard, headless with the window's fonts. Aims: one
// typed character in a 100k-line file, from the frame's input to painted
// rows, below 2 ms; a 10 MB paste below 50 ms.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <string>

#include "editor/view/editor_view.hpp"
#include "settings/settings.hpp"
#include "support/window_frames.hpp"

namespace {

using namespace vessarin;

// The tab is built in memory, with its kind set by hand, so no disk read takes part. Each line
// takes 30 to 34 bytes (29 fixed ones plus the digits of i), so the 48 reserved per line keep the
// string from reallocating as it grows.
editor::EditorTab input_bench_file() {
  std::string t;
  t.reserve(100'000 * 48);
  for (std::size_t i = 0; i < 100'000; ++i) t += "    let value_" + std::to_string(i) + " = compute(1);\n";
  editor::EditorTab tab;
  tab.kind = editor::TabKind::Text;
  tab.document.set_text(t);
  return tab;
}

// A click in the view, so it holds the keyboard focus.
void focus_view(bench::WindowFrames& frames, editor::EditorView& view, editor::EditorTab& tab,
                const settings::EditorSettings& settings) {
  ImGuiIO& io = ImGui::GetIO();
  const auto draw = [&](ui::Context& ctx) { view.show(ctx, tab, settings); };
  // Position, press and release each get a frame of their own: ImGui works out hover and clicks by
  // comparing one frame's mouse state with the last, so a press and release set before the same
  // frame would go unseen.
  io.MousePos = ImVec2(300, 200);
  frames.frame(draw);
  io.MouseDown[0] = true;
  frames.frame(draw);
  io.MouseDown[0] = false;
  frames.frame(draw);
}

void BM_InputTypedCharacterInALargeFile(benchmark::State& state) {
  editor::EditorTab tab = input_bench_file();
  editor::EditorView view;
  const settings::EditorSettings settings;
  bench::WindowFrames frames(ImVec2(1200, 800));
  focus_view(frames, view, tab, settings);
  const auto draw = [&](ui::Context& ctx) { view.show(ctx, tab, settings); };
  for (auto _ : state) {
    ui::FrameInput input;
    input.text = "x";
    frames.frame(draw, std::move(input));
  }
  // Without the focus, the loop would have timed plain redraws instead of typing, so the run is
  // reported as an error.
  if (!view.text.focused) state.SkipWithError("the view never took the focus");
}
BENCHMARK(BM_InputTypedCharacterInALargeFile)->Unit(benchmark::kMicrosecond);

void BM_InputTenMegabytePaste(benchmark::State& state) {
  const std::string paste(10 * 1024 * 1024, 'p');
  const settings::EditorSettings settings;
  bench::WindowFrames frames(ImVec2(1200, 800));
  for (auto _ : state) {
    // Every iteration starts from a new three-byte document, or each paste would meet the 10 MB
    // left by the one before. The new view has to be clicked into again, also off the clock.
    state.PauseTiming();
    editor::EditorTab tab;
    tab.kind = editor::TabKind::Text;
    tab.document.set_text("ab\n");
    editor::EditorView view;
    focus_view(frames, view, tab, settings);
    ui::FrameInput input;
    input.keys.push_back({ui::Key::V, ui::Mods::ctrl_only()});
    input.pastes.push_back(paste);
    state.ResumeTiming();
    frames.frame([&](ui::Context& ctx) { view.show(ctx, tab, settings); }, std::move(input));
    // An ignored paste leaves 3 bytes against the 10,485,760 expected.
    if (tab.document.size() < paste.size()) state.SkipWithError("the paste did not land");
  }
}
BENCHMARK(BM_InputTenMegabytePaste)->Unit(benchmark::kMillisecond);

}  // namespace
