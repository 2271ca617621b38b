// The side bar's Extensions view drawing 100 extension cards (aim under
// 1 ms a frame): each card with a version, author, description, two view
// buttons, a status-bar line, two commands, a tool and its row menu.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "extension_dockable/extensions_view.hpp"
#include "support/window_frames.hpp"

namespace {

using namespace vessarin;
namespace ed = app::extension_dockable;

// The cards start as JSON and pass through parse_manifest, so the view draws manifests as the
// reader produces them. The number goes into the id, the name, the version and the folder, which
// keeps the cards distinct.
std::vector<extensions::InstalledExtension> hundred_extensions() {
  std::vector<extensions::InstalledExtension> out;
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    const std::string json = R"({"id":"dev.bench.e)" + n + R"(","name":"Extension )" + n +
                             R"(","version":"1.0.)" + n + R"(","author":"Bench","description":"Card number )" + n +
                             R"( of the bench.","views":[{"id":"a","title":"Board","icon":"kanban"},)"
                             R"({"id":"b","title":"Dock","placement":"dock"}],"statusBar":{"text":"S)" + n +
                             R"(","icon":"lightning"},"commands":[{"title":"One","action":{"type":"refresh-view"}},)"
                             R"({"title":"Two","action":{"type":"refresh-view"}}],)"
                             R"("tools":[{"name":"t","description":"A tool","action":{"type":"run-command","command":"true"}}]})";
    Result<extensions::Manifest> m = extensions::parse_manifest(json);
    // A manifest that does not parse is left out of the list, and the cards counter below would
    // then show fewer than 100. The last field is true for even numbers, so the list mixes 50 of
    // each state.
    if (m.ok()) out.push_back(extensions::InstalledExtension{m.value(), "/bench/e" + n, i % 2 == 0});
  }
  return out;
}

void BM_ExtensionsViewHundredCards(benchmark::State& state) {
  const std::vector<extensions::InstalledExtension> list = hundred_extensions();
  const std::vector<extensions::ExtensionLoadError> problems;
  // This id belongs to the card numbered 3, so one entry of the list is also named as disabled.
  const std::vector<std::string> disabled{"dev.bench.e3"};
  bench::WindowFrames frames(ImVec2(320, 800));
  const auto draw = [&](ui::Context& ctx) {
    benchmark::DoNotOptimize(ed::draw_extensions_view(ctx, ed::ExtensionsViewScene{list, problems, disabled}));
  };
  // Three frames are drawn before timing starts, so first-frame work such as Dear ImGui settling
  // its window sizes stays out of the result.
  for (int i = 0; i < 3; ++i) frames.frame(draw);
  for (auto _ : state) frames.frame(draw);
  state.counters["cards"] = static_cast<double>(list.size());
}
BENCHMARK(BM_ExtensionsViewHundredCards)->Unit(benchmark::kMicrosecond);

}  // namespace
