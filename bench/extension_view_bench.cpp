// One frame of an extension view at the body's cap: 32 blocks, 8 of them
// tables of 24 rows by 8 columns, the rest key-value rows, meters and lists,
// drawn through the view frame in a 760-point pane. Aim: under 1 ms a frame.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <string>

#include "extension_widgets/view_widgets.hpp"
#include "extensions/manifest.hpp"
#include "support/window_frames.hpp"

namespace {

namespace ext = vessarin::extensions;
namespace ew = vessarin::app::extension_widgets;

// The view is built as JSON and dumped to text, so it reaches the frame through parse_manifest
// like a written manifest. The remainder of b by 4 picks the block type, which gives eight blocks
// of each of the four.
std::string capped_view() {
  nlohmann::json blocks = nlohmann::json::array();
  for (int b = 0; b < 32; ++b) {
    if (b % 4 == 0) {
      nlohmann::json columns = nlohmann::json::array(), rows = nlohmann::json::array();
      // A braced list whose elements are all pairs starting with a string becomes a JSON object,
      // so this appends an object with an id and a title, not an array of arrays.
      for (int c = 0; c < 8; ++c) columns.push_back({{"id", "c" + std::to_string(c)}, {"title", "Col " + std::to_string(c)}});
      for (int r = 0; r < 24; ++r) {
        nlohmann::json row{{"action", {{"type", "open-url"}, {"url", "https://example.org/{c0}"}}}};
        // Cells sit beside the action under their column's id: row 3 has "cell 3.0" under c0, the
        // key that the address above names in braces.
        for (int c = 0; c < 8; ++c) row["c" + std::to_string(c)] = "cell " + std::to_string(r) + "." + std::to_string(c);
        rows.push_back(std::move(row));
      }
      blocks.push_back({{"type", "table"}, {"title", "Table " + std::to_string(b)}, {"columns", columns}, {"items", rows}});
    } else if (b % 4 == 1) {
      blocks.push_back({{"type", "kv"}, {"label", "Branch"}, {"source", "git.branch"}, {"tone", "cyan"}});
    } else if (b % 4 == 2) {
      blocks.push_back({{"type", "meter"}, {"label", "Tree"}, {"source", "git.dirty_ratio"}, {"tone", "amber"}});
    } else {
      blocks.push_back({{"type", "list"}, {"title", "Dirty"}, {"source", "git.changes"}});
    }
  }
  return nlohmann::json{{"id", "bench"}, {"name", "Bench"},
                        {"views", {{{"id", "v"}, {"title", "V"}, {"blocks", blocks}}}}}
      .dump();
}

void BM_CappedViewFrame(benchmark::State& state) {
  auto manifest = ext::parse_manifest(capped_view());
  if (!manifest.ok()) {
    state.SkipWithError("manifest");
    return;
  }
  // This is a reference into the parsed manifest, which must therefore outlive the frame loop.
  const ext::ViewContribution& view = manifest->views.front();
  ext::WorkbenchSnapshot facts;
  facts.git_branch = "main";
  facts.git_dirty = 3;
  // Three change rows agree with the dirty count of 3 set above.
  for (int i = 0; i < 3; ++i) facts.git_changes.push_back({"file" + std::to_string(i), "modified", "circle", "amber", {}});
  // The cache, the form store and the frames live outside the loop, so whatever they hold carries
  // over from frame to frame.
  ext::WidgetDataCache cache;
  ext::FormStore forms;
  vessarin::bench::WindowFrames frames;
  for (auto _ : state) {
    frames.frame([&](vessarin::ui::Context& ctx) {
      // The context is rebuilt inside the callback and passed on by pointer, so that pointer is
      // valid only until the callback returns.
      const ew::ViewContext context{manifest->id, view.id, cache};
      benchmark::DoNotOptimize(ew::render_extension_view(ctx, view, ew::HostData{facts, &context, &forms}));
    });
  }
}
BENCHMARK(BM_CappedViewFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
