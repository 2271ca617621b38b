// The conversation host over a 10,000-entry chat: a cold build of the row
// index and the prompt recap, the same lists when nothing changed (one
// fingerprint walk and a key comparison), and the host's whole logic of an
// unchanged frame without drawing (aim: under 50 µs).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/conversation_host.hpp"
#include "view_model/row_index.hpp"

namespace {

using namespace vessarin;

// Entries repeat in groups of eight: one prompt, two replies (places 1 and 6) and five tool calls.
// For 10,000 entries that makes 1,250 prompts, 2,500 replies and 6,250 tool calls, so runs of
// neighbouring tool rows occur throughout.
std::vector<sessions::TranscriptEntry> long_chat(std::size_t n) {
  std::vector<sessions::TranscriptEntry> v;
  v.reserve(n);
  static const char* const kTools[] = {"Grep needle", "Read src/a.rs", "Edit src/a.rs", "Bash cargo test"};
  for (std::size_t i = 0; i < n; ++i) {
    sessions::TranscriptEntry e;
    switch (i % 8) {
      case 0:
        e.role = sessions::EntryRole::User;
        e.text = "Prompt " + std::to_string(i) + ": please look into the failing build and fix it.";
        break;
      case 1:
      case 6:
        e.role = sessions::EntryRole::Assistant;
        e.text = "Reply " + std::to_string(i) + " with a paragraph of explanation that a model would write.";
        break;
      default: {
        e.role = sessions::EntryRole::Tool;
        sessions::TranscriptTool t;
        // Place 2 gives "Edit src/a.rs", and the name is the text up to the first space, "Edit".
        // Each summary in the table needs that space to yield a bare tool name.
        t.summary = kTools[i % 4];
        t.name = t.summary.substr(0, t.summary.find(' '));
        e.tool = t;
      }
    }
    v.push_back(std::move(e));
  }
  return v;
}

void BM_RowsAndRecapCold(benchmark::State& state) {
  const auto chat = long_chat(10000);
  for (auto _ : state) {
    // Both states are created inside the loop, so each pass starts with nothing cached. Moving
    // them out would turn this into the unchanged case below.
    view_model::RowIndex rows;
    view_model::RecapState recap;
    benchmark::DoNotOptimize(view_model::build_display_rows(rows, chat));
    benchmark::DoNotOptimize(view_model::build_recap(recap, chat, {}));
  }
}
BENCHMARK(BM_RowsAndRecapCold)->Unit(benchmark::kMicrosecond);

void BM_RowsAndRecapUnchanged(benchmark::State& state) {
  const auto chat = long_chat(10000);
  view_model::RowIndex rows;
  view_model::RecapState recap;
  // Fills both caches before the timing. The chat is const and stays the same object, so the loop
  // measures only how the builders find out that nothing changed.
  view_model::build_display_rows(rows, chat);
  view_model::build_recap(recap, chat, {});
  for (auto _ : state) {
    benchmark::DoNotOptimize(view_model::build_display_rows(rows, chat));
    benchmark::DoNotOptimize(view_model::build_recap(recap, chat, {}));
  }
}
BENCHMARK(BM_RowsAndRecapUnchanged)->Unit(benchmark::kMicrosecond);

void BM_HostUnchangedFrame(benchmark::State& state) {
  ui::Context ctx;
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ctx);
  panel.visible().transcript.entries = long_chat(static_cast<std::size_t>(state.range(0)));
  agent_panel::HostInputs in;
  // Leaves out the drawing, so the host can run here without a window frame around it.
  in.draw = false;
  // Begun once, at time 0: all the calls below run within this one frame and the clock stands
  // still between them.
  ctx.begin_frame(0.0, std::nullopt);
  // The first call does the cold build of the lists, which keeps it out of the timed passes.
  agent_panel::host_conversation(panel, ctx, in);
  for (auto _ : state) agent_panel::host_conversation(panel, ctx, in);
}
// The argument is the number of entries; comparing 200 with 10,000 shows how far the cost of an
// unchanged frame grows with the chat.
BENCHMARK(BM_HostUnchangedFrame)->Arg(200)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
