// The Timeline's activity rows at their largest: an open group of 500 search
// calls and a running shell call with 1,000 progress lines, one frame each in
// a 760-point pane. Aim: under 1 ms a frame.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "chat_view/transcript/timeline_rows.hpp"
#include "markdown/render_cache.hpp"
#include "support/window_frames.hpp"

namespace {

namespace ui = vessarin::ui;
namespace view_model = vessarin::view_model;
namespace ct = vessarin::agent_panel::transcript;
using vessarin::sessions::ToolStatus;
using vessarin::sessions::TranscriptEntry;

// One timeline row body per frame.
class RowFrames {
 public:
  RowFrames() : cache_([](std::string_view) {}) {}
  void frame(const std::vector<TranscriptEntry>& entries, view_model::TranscriptRow row) {
    frames_.frame([&](ui::Context& ctx) {
      ct::TimelineRowInputs in;
      in.row = row;
      in.entries = entries;
      in.markdown.cache = &cache_;
      in.stats = &stats_;
      in.portraits = &portraits_;
      vessarin::agent_panel::ConversationSlots slots;
      ct::draw_timeline_row_body(ctx, in, slots);
    });
  }

 private:
  vessarin::bench::WindowFrames frames_;
  vessarin::markdown::MarkdownRenderCache cache_;
  ct::AgentStatsMap stats_;
  ct::PortraitMap portraits_;
};

TranscriptEntry call(std::string summary, std::string id, bool running) {
  TranscriptEntry e;
  e.role = vessarin::sessions::EntryRole::Tool;
  vessarin::sessions::TranscriptTool t;
  t.id = std::move(id);
  t.name = summary.substr(0, summary.find(' '));
  t.summary = std::move(summary);
  t.status = running ? ToolStatus::Running : ToolStatus::Done;
  if (!running) t.elapsed_ms = 20;
  t.result = "src/a.cpp:1: match";
  e.tool = std::move(t);
  return e;
}

void BM_OpenGroupOf500(benchmark::State& state) {
  RowFrames ui_;
  std::vector<TranscriptEntry> entries;
  for (int i = 0; i < 500; ++i) entries.push_back(call("Grep term" + std::to_string(i), "c" + std::to_string(i), i == 499));
  const view_model::TranscriptRow row{view_model::RowKind::ToolGroup, 0, entries.size()};
  ui_.frame(entries, row);
  for (auto _ : state) ui_.frame(entries, row);
}
BENCHMARK(BM_OpenGroupOf500)->Unit(benchmark::kMillisecond);

void BM_RunningRowWith1000Lines(benchmark::State& state) {
  RowFrames ui_;
  std::vector<TranscriptEntry> entries{call("Bash make all", "b", true)};
  for (int i = 0; i < 1000; ++i) entries[0].tool->progress.push_back("[" + std::to_string(i) + "/1000] compiling unit");
  const view_model::TranscriptRow row{view_model::RowKind::Tool, 0, 1};
  ui_.frame(entries, row);
  for (auto _ : state) ui_.frame(entries, row);
}
BENCHMARK(BM_RunningRowWith1000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
