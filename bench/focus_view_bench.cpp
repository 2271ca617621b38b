// The Focus view over a long chat of 10,000 entries: building its rows (aim:
// under 0.5 ms a rebuild), the check of a frame with nothing changed (no
// rebuild), and one whole frame of the view in a 760-point pane, where rows
// out of view keep their measured height undrawn.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "chat_view/focus/focus_view.hpp"
#include "markdown/render_cache.hpp"
#include "support/window_frames.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "view_model/focus_rows.hpp"

namespace {

namespace ui = vessarin::ui;
namespace view_model = vessarin::view_model;
namespace fv = vessarin::agent_panel::focus;
using vessarin::sessions::EntryRole;
using vessarin::sessions::ToolStatus;
using vessarin::sessions::TranscriptEntry;

TranscriptEntry text_entry(EntryRole role, std::string text) {
  TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

// Every call comes out finished: status Done, a fixed 20 ms and a two-line result with one added
// and one removed line. The position i makes the id unique, so call 14 is "call_14".
TranscriptEntry call(std::string name, std::string summary, int i) {
  TranscriptEntry e;
  e.role = EntryRole::Tool;
  vessarin::sessions::TranscriptTool t;
  t.id = "call_" + std::to_string(i);
  t.name = std::move(name);
  t.summary = std::move(summary);
  t.result = "+ added\n- removed\n";
  t.status = ToolStatus::Done;
  t.elapsed_ms = 20;
  e.tool = std::move(t);
  return e;
}

// Turns of a prompt, reasoning, eight tool calls, a note and a reply.
std::vector<TranscriptEntry> long_chat(std::size_t n) {
  std::vector<TranscriptEntry> out;
  out.reserve(n);
  // Each pass pushes exactly one entry, so i is also the entry's index and the loop ends at
  // exactly n. For n = 10000 that is 833 full turns of twelve, then a prompt, a reasoning entry
  // and two tool calls.
  for (int i = 0; out.size() < n; ++i) {
    switch (i % 12) {
      case 0: out.push_back(text_entry(EntryRole::User, "Please fix bug " + std::to_string(i))); break;
      case 1: out.push_back(text_entry(EntryRole::Reasoning, "Thinking about the change.")); break;
      case 10: out.push_back(text_entry(EntryRole::Note, "\u25CE recalled 3 memories")); break;
      case 11: out.push_back(text_entry(EntryRole::Assistant, "Done: the change is in place and tests pass.")); break;
      default: {
        static const char* const kNames[] = {"Read", "Edit", "Bash", "Grep"};
        // Positions 2 to 9 of a turn land here. As 12 is a multiple of 4, every turn has the same
        // order: Bash, Grep, Read, Edit, twice over.
        const std::string name = kNames[i % 4];
        out.push_back(call(name, name + " src/file" + std::to_string(i) + ".rs", i));
      }
    }
  }
  return out;
}

void BM_BuildFocusRows10k(benchmark::State& state) {
  const std::vector<TranscriptEntry> entries = long_chat(10000);
  // DoNotOptimize keeps the compiler from dropping a build whose rows nobody reads.
  for (auto _ : state) benchmark::DoNotOptimize(view_model::build_focus_rows(entries));
}
BENCHMARK(BM_BuildFocusRows10k)->Unit(benchmark::kMicrosecond);

void BM_UnchangedFrameCheck10k(benchmark::State& state) {
  const std::vector<TranscriptEntry> entries = long_chat(10000);
  view_model::FocusRowsCache cache;
  // The first refresh fills the cache outside the timed loop, so the loop measures only calls that
  // find the same entries again.
  view_model::refresh_focus_rows(cache, entries);
  for (auto _ : state) benchmark::DoNotOptimize(view_model::refresh_focus_rows(cache, entries));
  // The untimed first refresh accounts for generation 1. A higher number means that a timed call
  // rebuilt the rows, and the figure would then not be that of the plain check.
  if (cache.generation != 1) state.SkipWithError("a frame with nothing changed rebuilt the rows");
}
BENCHMARK(BM_UnchangedFrameCheck10k)->Unit(benchmark::kMicrosecond);

void BM_FocusViewFrame10k(benchmark::State& state) {
  vessarin::bench::WindowFrames frames;
  vessarin::markdown::MarkdownRenderCache cache([](std::string_view) {});
  const std::vector<TranscriptEntry> entries = long_chat(10000);
  // The view state and the markdown cache live outside the frame lambda, so what one frame leaves
  // in them is there for the next. The inputs and slots are made anew in each frame.
  view_model::FocusViewState view;
  auto frame = [&] {
    frames.frame([&](ui::Context& ctx) {
      fv::FocusViewInputs in;
      in.entries = entries;
      in.reduced_effects = true;
      in.markdown.cache = &cache;
      vessarin::agent_panel::ConversationSlots slots;
      fv::draw_focus_view(ctx, in, view, slots);
    });
  };
  // Two frames run untimed, so the cost of starting from an empty view state and markdown cache
  // stays out of the figure.
  frame();
  frame();
  for (auto _ : state) frame();
}
BENCHMARK(BM_FocusViewFrame10k)->Unit(benchmark::kMillisecond);

}  // namespace
