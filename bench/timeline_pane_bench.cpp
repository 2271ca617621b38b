// The Timeline pane: a frame of a 2,000-entry chat scrolled to its end while
// a 300 KB reply streams (aim: under 4 ms on 2 cores), the same frame when
// idle, and the offsets of 10,000 rows.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "chat_parts/conversation_view.hpp"
#include "chat_view/transcript/timeline_pane.hpp"
#include "markdown/render_cache.hpp"
#include "support/window_frames.hpp"
#include "view_model/row_index.hpp"

namespace {

namespace ui = vessarin::ui;
namespace view_model = vessarin::view_model;
namespace ct = vessarin::agent_panel::transcript;
using vessarin::sessions::EntryRole;
using vessarin::sessions::TranscriptEntry;

std::vector<TranscriptEntry> pane_chat(std::size_t n, std::size_t streaming_bytes) {
  std::vector<TranscriptEntry> v;
  v.reserve(n);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    TranscriptEntry e;
    switch (i % 5) {
      case 0:
        e.role = EntryRole::User;
        e.text = "Prompt " + std::to_string(i) + ": please look into the failing build.";
        break;
      case 1:
      case 2: {
        e.role = EntryRole::Tool;
        vessarin::sessions::TranscriptTool t;
        t.id = "c" + std::to_string(i);
        t.name = i % 5 == 1 ? "Grep" : "Edit";
        t.summary = t.name + " src/file" + std::to_string(i) + ".cpp";
        t.result = "src/a.cpp:1: match\nsrc/b.cpp:2: match";
        t.status = vessarin::sessions::ToolStatus::Done;
        t.elapsed_ms = 20;
        e.tool = std::move(t);
        break;
      }
      default:
        e.role = EntryRole::Assistant;
        e.text = "Reply " + std::to_string(i) + " with **a paragraph** of explanation that a model would write.";
    }
    v.push_back(std::move(e));
  }
  TranscriptEntry reply;
  reply.role = EntryRole::Assistant;
  const std::string line = "The streaming reply explains the change in some detail, line by line.\n";
  while (reply.text.size() < streaming_bytes) reply.text += line;
  v.push_back(std::move(reply));
  return v;
}

// The pane in a 760 x 900 window, one frame with the viewport at its end.
class PaneFrames {
 public:
  PaneFrames() : frames_(ImVec2(760, 900)), cache_([](std::string_view) {}) {}
  void frame(ct::TranscriptInputs in) {
    frames_.frame([&](ui::Context& ctx) {
      in.markdown.cache = &cache_;
      const float end = heights_.offsets.empty() ? 0 : heights_.offsets.back();
      vessarin::agent_panel::ConversationSlots slots;
      (void)ct::draw_transcript(ctx, std::max(end - 800, 0.0f), end, in, heights_, slots);
    });
  }

 private:
  vessarin::bench::WindowFrames frames_;
  vessarin::markdown::MarkdownRenderCache cache_;
  vessarin::agent_panel::PaneHeightCache heights_;
};

void pane_frames(benchmark::State& state, bool streaming) {
  const std::vector<TranscriptEntry> chat = pane_chat(2000, 300 * 1024);
  view_model::RowIndex index;
  index.show_all = true;
  view_model::build_display_rows(index, chat);
  ct::TranscriptInputs in;
  in.entries = chat;
  in.rows = index.rows;
  in.show_all = true;
  in.long_history = true;
  in.busy = streaming;
  in.reduced_effects = true;
  if (streaming) {
    in.streaming_entry = chat.size() - 1;
    in.revealed_chars = static_cast<double>(chat.back().text.size() / 2);
  }
  PaneFrames bench;
  for (int i = 0; i < 5; ++i) bench.frame(in);  // heights measured, markdown cached
  for (auto _ : state) bench.frame(in);
}

void BM_TimelineFrameStreaming(benchmark::State& state) { pane_frames(state, true); }
BENCHMARK(BM_TimelineFrameStreaming)->Unit(benchmark::kMillisecond);

void BM_TimelineFrameIdle(benchmark::State& state) { pane_frames(state, false); }
BENCHMARK(BM_TimelineFrameIdle)->Unit(benchmark::kMillisecond);

void BM_RowOffsets(benchmark::State& state) {
  std::vector<float> heights(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < heights.size(); ++i) heights[i] = static_cast<float>(20 + i % 37);
  for (auto _ : state) benchmark::DoNotOptimize(ct::row_offsets(heights));
}
BENCHMARK(BM_RowOffsets)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
