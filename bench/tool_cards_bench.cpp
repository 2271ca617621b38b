// The result cards' frame: a 50,000-line Bash result (parse, header, the
// tail preview, and the open log's rows in view) and a 50,000-line Edit
// result (parse and the diff box's rows in view), each drawn through the
// card dispatch in a 760 x 800 window. Aim: under 1 ms per card. And a
// failed 100,000-line verification report with its log open.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "markdown/render_cache.hpp"
#include "tool_cards/result_card.hpp"
#include "tool_cards/shell_card.hpp"
#include "support/window_frames.hpp"

namespace {

namespace ui = vessarin::ui;
namespace tc = vessarin::tool_cards;

std::string shell_result(std::size_t lines) {
  std::string s = "$ make -j8\nstdout:\n";
  for (std::size_t i = 0; i < lines; ++i) s += "[" + std::to_string(i) + "/" + std::to_string(lines) + "] cc obj/" + std::to_string(i) + ".o\n";
  return s + "stderr:\nerror: link failed\n[exit 2]";
}

std::string diff_result(std::size_t lines) {
  std::string s = "Edited src/big.rs (+25000 -25000, 900000 -> 900000 bytes)\n";
  for (std::size_t i = 0; i < lines; ++i) s += (i % 2 ? "+ new line " : "- old line ") + std::to_string(i) + "\n";
  return s;
}

void card_frames(benchmark::State& state, const char* tool, const std::string& text) {
  vessarin::bench::WindowFrames ui;
  vessarin::markdown::MarkdownRenderCache cache;
  tc::CardSlots slots;
  for (auto _ : state) {
    ui.frame([&](ui::Context& ctx) { tc::draw_tool_result_card(ctx, 11, tool, text, cache, nullptr, slots); });
  }
}

void BM_ShellCard50kLines(benchmark::State& state) { card_frames(state, "Bash", shell_result(50000)); }
BENCHMARK(BM_ShellCard50kLines)->Unit(benchmark::kMicrosecond);

void BM_DiffCard50kLines(benchmark::State& state) { card_frames(state, "Edit", diff_result(50000)); }
BENCHMARK(BM_DiffCard50kLines)->Unit(benchmark::kMicrosecond);

// The open log: the card is opened once, then every frame lays out the rows in view.
void BM_ShellCardOpen50kLines(benchmark::State& state) {
  vessarin::bench::WindowFrames ui;
  const std::string text = shell_result(50000);
  tc::ShellCardReport first;
  ui.frame([&](ui::Context& ctx) { first = tc::draw_shell_output_card(ctx, 12, text); });
  ImGui::GetIO().MousePos = ImVec2((first.toggle.x0 + first.toggle.x1) / 2, (first.toggle.y0 + first.toggle.y1) / 2);
  ui.frame([&](ui::Context& ctx) { tc::draw_shell_output_card(ctx, 12, text); });
  ImGui::GetIO().MouseDown[0] = true;
  ui.frame([&](ui::Context& ctx) { tc::draw_shell_output_card(ctx, 12, text); });
  ImGui::GetIO().MouseDown[0] = false;
  ui.frame([&](ui::Context& ctx) { tc::draw_shell_output_card(ctx, 12, text); });
  bool open = false;
  for (auto _ : state) {
    ui.frame([&](ui::Context& ctx) { open = tc::draw_shell_output_card(ctx, 12, text).open; });
  }
  state.counters["open"] = open ? 1 : 0;
}
BENCHMARK(BM_ShellCardOpen50kLines)->Unit(benchmark::kMicrosecond);

// A failed 100,000-line verification report: the card opens its log by
// itself, so every frame lays out the header and the rows in view. Aim: under 2 ms.
std::string verify_report(std::size_t lines) {
  std::string s = "Verification FAILED \u2014 fix the issues below.\n\n$ make check\nFAIL\nstdout:\n";
  for (std::size_t i = 0; i < lines; ++i) s += "test " + std::to_string(i) + (i % 97 ? " PASSED\n" : " FAILED\n");
  return s + "[exit 1]";
}

void BM_VerificationCard100kLines(benchmark::State& state) { card_frames(state, "Verify", verify_report(100000)); }
BENCHMARK(BM_VerificationCard100kLines)->Unit(benchmark::kMicrosecond);

}  // namespace
