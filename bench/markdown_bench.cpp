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
#include "ui/context.hpp"
#include "ui/fonts.hpp"

namespace {

namespace ui = vessarin::ui;
namespace md = vessarin::markdown;

class BenchUi {
 public:
  BenchUi() : fonts_(ui::build_start_fonts()) {
    imgui_ = ImGui::CreateContext(fonts_.atlas.get());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 800);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  ~BenchUi() { ImGui::DestroyContext(imgui_); }

  void frame(md::MarkdownRenderCache& cache, const std::string& text) {
    ImGui::NewFrame();
    ui::FrameFacts facts;
    facts.time = t_;
    ctx_.begin_frame(std::move(facts));
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(760, 800));
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    md::show_markdown(ctx_, cache, text, ui::text_id("bench_reply"), nullptr);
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
  BenchUi b;
  for (auto _ : state) {
    md::MarkdownRenderCache cache{[](std::string_view) {}};
    b.frame(cache, text);
  }
}

void cached_frame(benchmark::State& state, const std::string& text) {
  BenchUi b;
  md::MarkdownRenderCache cache{[](std::string_view) {}};
  b.frame(cache, text);
  for (auto _ : state) b.frame(cache, text);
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
