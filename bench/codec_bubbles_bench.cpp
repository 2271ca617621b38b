// The codec bubbles' per-frame work: the prompt list and the delegate tiles
// of a 160-entry chat (aim: under 50 µs together), and one frame of the
// open delegate frame with its rows (manual time, the bubble only).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <string>
#include <vector>

#include "codec_bubbles/bubble_lists.hpp"
#include "codec_bubbles/bubbles.hpp"
#include "support/window_frames.hpp"

namespace {

namespace cb = vessarin::agent_panel::codec_bubbles;
namespace ui = vessarin::ui;
using vessarin::sessions::EntryRole;
using vessarin::sessions::TranscriptEntry;

// Makes a synthetic chat and times two steps on the way from its entries to the screen. The first
// benchmark derives the prompt list and the delegate tiles anew in each pass. The second derives
// tiles and rows once, before its loop, and then times only the drawing of one open bubble that
// shows them. Both start from bubble_chat, which returns the same entries every time.
struct BubbleChat {
  std::vector<TranscriptEntry> live;
  std::vector<vessarin::agent::roster::Agent> roster;
};

BubbleChat bubble_chat() {
  BubbleChat c;
  for (int i = 0; i < 6; ++i) {
    vessarin::agent::roster::Agent a;
    a.id = "agt_" + std::to_string(i);
    a.display_name = "Helper" + std::to_string(i);
    a.color = "#5ad1e6";
    c.roster.push_back(a);
  }
  for (int i = 0; i < 160; ++i) {
    TranscriptEntry e;
    // The 160 entries come out as 40 prompts, 40 answers of 400 characters and 80 tool calls.
    switch (i % 4) {
      case 0: e.role = EntryRole::User; e.text = "please look at part " + std::to_string(i); break;
      case 1: e.role = EntryRole::Assistant; e.text = std::string(400, 'a'); break;
      default: {
        e.role = EntryRole::Tool;
        vessarin::sessions::TranscriptTool tool;
        // One entry in eight is a Delegate, 20 in all, and the other 60 tool calls are Reads.
        // Entry 10 is a Delegate, as 10 % 8 is 2.
        tool.name = i % 8 == 2 ? "Delegate" : "Read";
        // Read entries get the same wording, so only the tool name tells the two apart. The
        // helper's name matches a display name in the roster: entry 10 names Helper4.
        tool.summary = "Delegate \u2192 Helper" + std::to_string(i % 6) + ": map the tests of part " + std::to_string(i);
        // Fixed start times, one second apart in chat order, so the data does not depend on when
        // the benchmark runs.
        tool.started = std::chrono::steady_clock::time_point(std::chrono::seconds(10 + i));
        e.tool = tool;
      }
    }
    c.live.push_back(std::move(e));
  }
  return c;
}

void BM_PromptListAndTilesOf160Entries(benchmark::State& state) {
  const BubbleChat chat = bubble_chat();
  for (auto _ : state) {
    auto prompts = cb::prompt_list(chat.live, {});
    auto tiles = cb::delegate_tiles({chat.live, chat.roster, 0, true, {}});
    // Using the pointers keeps the compiler from dropping the two calls as unused work.
    benchmark::DoNotOptimize(prompts.data());
    benchmark::DoNotOptimize(tiles.data());
  }
}
BENCHMARK(BM_PromptListAndTilesOf160Entries)->Unit(benchmark::kMicrosecond);

void BM_OpenBubbleFrame(benchmark::State& state) {
  vessarin::bench::WindowFrames frames(ImVec2(600, 700));
  const BubbleChat chat = bubble_chat();
  const std::vector<cb::DelegateRow> rows =
      cb::delegate_rows(cb::delegate_tiles({chat.live, chat.roster, 0, true, {}}));
  for (auto _ : state) {
    double seconds = 0;
    frames.frame([&](ui::Context& ctx) {
      // The clock starts inside the frame callback, so the toolkit's work before and after the
      // bubble is left out.
      const auto start = std::chrono::steady_clock::now();
      cb::BubbleFrameIn in;
      in.overlay_id = "bench_bubble";
      in.kind = cb::BubbleKind::Delegate;
      in.shape = cb::bubble_shape(1, true, false);
      in.panel = ui::Rect{0, 0, 600, 700};
      // A square of 100 points near the top right corner of the panel.
      in.anchor = ui::Rect{480, 10, 580, 110};
      in.border_accent = ui::Color32::rgb(255, 176, 0);
      // The rows are drawn from inside this call, so their text layout counts towards the measured
      // time.
      const ui::Rect frame = cb::draw_bubble_frame(ctx, in, [&](float) {
        for (const cb::DelegateRow& r : rows) {
          ImGui::TextUnformatted(r.name.c_str());
          // The detail goes in as an argument, not as the format, so a percent sign in it is
          // printed as it stands.
          ImGui::TextWrapped("%s", r.detail.c_str());
        }
      });
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      benchmark::DoNotOptimize(frame.y1);
    });
    // Manual timing needs this call in every pass, as the library's own clock is not used for the
    // result.
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_OpenBubbleFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
