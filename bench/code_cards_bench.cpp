// The code cards' readers over a 50,000-line result: the search output
// parser (a Grep answer in content mode) and the read parser (a paged Read),
// and the Grep and Read cards drawn through the dispatch in a 760 x 800
// window. Aim: each parse under 5 ms.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <string>

#include "markdown/render_cache.hpp"
#include "tool_cards/read_card.hpp"
#include "tool_cards/result_card.hpp"
#include "tool_cards/search_output.hpp"
#include "support/window_frames.hpp"

namespace {

namespace ui = vessarin::ui;
namespace tc = vessarin::tool_cards;

std::string grep_result(std::size_t lines) {
  std::string s;
  for (std::size_t i = 0; i < lines; ++i) {
    s += "src/module_" + std::to_string(i / 100) + "/file.rs:" + std::to_string(i % 100 + 1) +
         ":    let value = compute(" + std::to_string(i) + ");\n";
  }
  return s;
}

std::string read_result(std::size_t lines) {
  std::string s;
  char head[16];
  for (std::size_t i = 1; i <= lines; ++i) {
    std::snprintf(head, sizeof head, "%5zu\t", i);
    s += head;
    s += "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
  }
  return s + "\n\u2026[showed lines 1-50000 of 90000; call Read again with offset=50001 to continue]";
}

void BM_ParseSearchOutput50kLines(benchmark::State& state) {
  const std::string text = grep_result(50000);
  for (auto _ : state) benchmark::DoNotOptimize(tc::parse_search_output(text));
}
BENCHMARK(BM_ParseSearchOutput50kLines)->Unit(benchmark::kMillisecond);

void BM_ParseReadResult50kLines(benchmark::State& state) {
  const std::string text = read_result(50000);
  for (auto _ : state) benchmark::DoNotOptimize(tc::parse_read_result(text));
}
BENCHMARK(BM_ParseReadResult50kLines)->Unit(benchmark::kMillisecond);

void code_card_frames(benchmark::State& state, const char* tool, const std::string& text) {
  vessarin::bench::WindowFrames ui;
  vessarin::markdown::MarkdownRenderCache cache;
  tc::CardSlots slots;
  for (auto _ : state) {
    ui.frame([&](ui::Context& ctx) { tc::draw_tool_result_card(ctx, 11, tool, text, cache, nullptr, slots); });
  }
}

void BM_GrepCard50kLines(benchmark::State& state) { code_card_frames(state, "Grep", grep_result(50000)); }
BENCHMARK(BM_GrepCard50kLines)->Unit(benchmark::kMillisecond);

void BM_ReadCard50kLines(benchmark::State& state) { code_card_frames(state, "Read", read_result(50000)); }
BENCHMARK(BM_ReadCard50kLines)->Unit(benchmark::kMillisecond);

}  // namespace
