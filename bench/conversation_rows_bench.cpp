// The conversation rows' reveal: a 300 KB reply that streams in (a few KB a
// frame) while its reveal runs, drawn by the focus answer at 60 frames a
// second in a 760-point pane; and the same reply once revealed (markdown).
// Aim: under 2 ms a frame while revealing.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "agent_panel/transcript/reveal.hpp"
#include "markdown/render_cache.hpp"
#include "support/window_frames.hpp"

namespace {

namespace ui = vessarin::ui;
namespace ct = vessarin::agent_panel::transcript;

// The reveal row of one assistant entry, as the Focus answer draws it.
class RevealFrames {
 public:
  RevealFrames() : cache_([](std::string_view) {}) {}
  void frame(const std::vector<vessarin::sessions::TranscriptEntry>& entries, bool fresh) {
    frames_.frame([&](ui::Context& ctx) {
      ct::FocusAnswerInputs in;
      in.entries = entries;
      in.width = 740;
      in.is_fresh = fresh;
      in.markdown.cache = &cache_;
      ct::RowSlots slots;
      ct::draw_focus_answer(ctx, in, slots);
    });
  }
  void reset_clock() { frames_.reset_clock(); }

 private:
  vessarin::bench::WindowFrames frames_;
  vessarin::markdown::MarkdownRenderCache cache_;
};

std::string reply_300k() {
  std::string out;
  int n = 0;
  while (out.size() < 300 * 1024) {
    out += "Step " + std::to_string(++n) +
           ": the parser reads the next token, checks the grammar and records what it found. ";
    if (n % 6 == 0) out += "\n\n";
  }
  return out;
}

// Frames of the reveal while the reply streams in: 300 KB arrive over the
// first 60 frames, the reveal (2.2 s) runs on.
void BM_RevealWhileStreaming(benchmark::State& state) {
  RevealFrames ui_;
  const std::string whole = reply_300k();
  std::vector<vessarin::sessions::TranscriptEntry> entries(1);
  entries[0].role = vessarin::sessions::EntryRole::Assistant;
  std::size_t frame = 0;
  for (auto _ : state) {
    if (frame % 132 == 0) {
      ui_.reset_clock();
      entries[0].text.clear();
    }
    const std::size_t upto = std::min(whole.size(), (frame % 132 + 1) * whole.size() / 60);
    entries[0].text.assign(whole, 0, upto);
    ui_.frame(entries, true);
    ++frame;
  }
}
BENCHMARK(BM_RevealWhileStreaming)->Unit(benchmark::kMillisecond);

void BM_RevealedReplyFrame(benchmark::State& state) {
  RevealFrames ui_;
  std::vector<vessarin::sessions::TranscriptEntry> entries(1);
  entries[0].role = vessarin::sessions::EntryRole::Assistant;
  entries[0].text = reply_300k();
  ui_.frame(entries, false);
  for (auto _ : state) ui_.frame(entries, false);
}
BENCHMARK(BM_RevealedReplyFrame)->Unit(benchmark::kMillisecond);

}  // namespace
