// The editor's Markdown preview in headless frames: cutting a 256 KiB file
// into blocks and estimating their heights (done once per revision; aim
// under 5 ms), a frame of a 2 MB file allowed in full and scrolled to its
// middle (aim under 8 ms), and a scrolling frame of a 3,000-line file (aim
// under 4 ms).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "editor/preview/markdown_preview.hpp"
#include "support/window_frames.hpp"

namespace {

namespace ui = vessarin::ui;
namespace ed = vessarin::editor;

std::string document(std::size_t bytes) {
  std::string out;
  int n = 0;
  while (out.size() < bytes) {
    out += "## Section " + std::to_string(++n) + "\n\n";
    out += "A paragraph that runs long enough to wrap over a few rows at the preview's width, with **strong** "
           "words, `code` and [a link](https://example.com/" + std::to_string(n) + ").\n\n";
    out += "- first point\n- second point\n\n";
    out += "```cpp\nint main() { return " + std::to_string(n) + "; }\n```\n\n";
  }
  return out;
}

std::string lines_doc(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) {
    if (i % 40 == 0) out += "## Heading " + std::to_string(i) + "\n";
    else out += "Line " + std::to_string(i) + " of the plan, a sentence of ordinary length.\n";
  }
  return out;
}

void BM_PreviewSplitAndEstimate256K(benchmark::State& state) {
  const std::string text = document(ed::kPreviewFullBytes);
  for (auto _ : state) {
    std::vector<ed::PreviewBlock> parts = ed::split_preview_parts(text);
    float total = 0;
    for (const ed::PreviewBlock& p : parts) total += ed::estimate_part_height(p, 740);
    benchmark::DoNotOptimize(total);
  }
}

// Frames over `text` with the view at `fraction` of its height.
void scrolled_frames(benchmark::State& state, const std::string& text, float fraction, bool moving) {
  vessarin::bench::WindowFrames b;
  ed::MarkdownPreviewState preview;
  const vessarin::editor::stdfs::path path = "/bench/doc.md";
  preview.full_preview_allowed = std::make_pair(path, std::uint64_t{1});
  float scroll = 0;
  auto draw = [&](ui::Context& ctx) {
    ImGui::BeginChild("md_preview_scroll_bench", ImVec2(740, 780));
    ImGui::SetScrollY(scroll);
    const float top = ImGui::GetScrollY();
    ed::show_markdown_preview(ctx, preview, path, 1, text, top, top + 780);
    if (scroll == 0 && fraction > 0) scroll = ImGui::GetScrollMaxY() * fraction;
    ImGui::EndChild();
  };
  for (int i = 0; i < 4; ++i) b.frame(draw);
  for (auto _ : state) {
    if (moving) scroll += 40;
    b.frame(draw);
  }
}

void BM_PreviewFrame2MBMiddle(benchmark::State& state) { scrolled_frames(state, document(2 * 1024 * 1024), 0.5f, false); }
void BM_PreviewScrolling3000Lines(benchmark::State& state) { scrolled_frames(state, lines_doc(3000), 0.1f, true); }

BENCHMARK(BM_PreviewSplitAndEstimate256K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewFrame2MBMiddle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewScrolling3000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
