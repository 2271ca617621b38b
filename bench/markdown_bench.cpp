// The transcript's markdown renderer: the first frame of a text (rewriting,
// block loop, md4c parse, layout) and a cached frame (hash check and painting
// what is in view) for a 100 KB reply and a 5,000-row table, drawn in a
// scrolling window of 760 x 800 points (and a cached frame of a 5,000-row
// table of five columns, which is stacked as cards). Aim: a cached reply frame under 1 ms.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "markdown/render_cache.hpp"
#include "markdown/show_markdown.hpp"
#include "support/window_frames.hpp"

namespace {

namespace ui = vessarin::ui;
namespace md = vessarin::markdown;

std::string reply_100k() {
  std::string out;
  int n = 0;
  while (out.size() < 100 * 1024) {
    out += "## Step " + std::to_string(++n) + "\n\n";
    out += "The change touches `core/src/markdown/rewrite.cpp` and the *viewer*; see `mem_0123456789abcdef` for "
           "why the **cache** keys on the text's hash. A longer sentence follows so that the paragraph wraps over "
           "several rows at the width of the transcript, as replies do.\n\n";
    out += "- first point with [a link](https://example.com/" + std::to_string(n) + ")\n- second point\n\n";
    out += "```cpp\nint main() { return " + std::to_string(n) + "; }\n```\n\n";
  }
  return out;
}

std::string table_5000() {
  std::string out = "| Name | Kind | Size |\n|---|---|---|\n";
  for (int i = 0; i < 5000; ++i) out += "| row " + std::to_string(i) + " | **file** | `" + std::to_string(i * 7) + "` |\n";
  return out;
}

std::string stacked_table_5000() {
  std::string out = "| Name | Kind | Size | Owner | State |\n|---|---|---|---|---|\n";
  for (int i = 0; i < 5000; ++i) out += "| row " + std::to_string(i) + " | file | 7 | lead | ok |\n";
  return out;
}

void first_frame(benchmark::State& state, const std::string& text) {
  vessarin::bench::WindowFrames b;
  for (auto _ : state) {
    md::MarkdownRenderCache cache{[](std::string_view) {}};
    b.frame([&](ui::Context& ctx) { md::show_markdown(ctx, cache, text, ui::text_id("bench_reply"), nullptr); });
  }
}

void cached_frame(benchmark::State& state, const std::string& text) {
  vessarin::bench::WindowFrames b;
  md::MarkdownRenderCache cache{[](std::string_view) {}};
  auto draw = [&](ui::Context& ctx) { md::show_markdown(ctx, cache, text, ui::text_id("bench_reply"), nullptr); };
  b.frame(draw);
  for (auto _ : state) b.frame(draw);
}

void BM_MarkdownReply100kFirstFrame(benchmark::State& state) { first_frame(state, reply_100k()); }
void BM_MarkdownReply100kCachedFrame(benchmark::State& state) { cached_frame(state, reply_100k()); }
void BM_MarkdownTable5000FirstFrame(benchmark::State& state) { first_frame(state, table_5000()); }
void BM_MarkdownTable5000CachedFrame(benchmark::State& state) { cached_frame(state, table_5000()); }

void BM_MarkdownStackedTable5000CachedFrame(benchmark::State& state) { cached_frame(state, stacked_table_5000()); }

BENCHMARK(BM_MarkdownReply100kFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkdownReply100kCachedFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkdownTable5000FirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkdownTable5000CachedFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkdownStackedTable5000CachedFrame)->Unit(benchmark::kMillisecond);

}  // namespace
