// The 3D brain view's per-frame costs: the model rebuilt on a cache miss
// (400 nodes, 5000 links; aim under 2 ms), the shown nodes chosen from a
// 10,000-node brain (aim under 5 ms), and a frame's CPU work with both
// caches warm: the two cached answers and every node projected for picking
// and counting (aim under 0.3 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "brain/view3d/view_model.hpp"
#include "support/lcg.hpp"

namespace {

using namespace vessarin;
namespace view3d = brain::view3d;

std::shared_ptr<const view3d::BrainGraph> bench_brain(int nodes, int links) {
  bench::Lcg rng;
  auto g = std::make_shared<view3d::BrainGraph>();
  for (int i = 0; i < nodes; ++i) {
    g->nodes.push_back({"mem_" + std::to_string(i), "memory " + std::to_string(i),
                        static_cast<float>(rng.next(1000)) / 1000.0f, static_cast<view3d::GraphNodeKind>(rng.next(5))});
  }
  for (int i = 0; i < links; ++i) {
    g->links.push_back({"mem_" + std::to_string(rng.next(static_cast<std::uint32_t>(nodes))),
                        "mem_" + std::to_string(rng.next(static_cast<std::uint32_t>(nodes))),
                        static_cast<float>(rng.next(1000)) / 1000.0f, static_cast<brain::EdgeRelation>(rng.next(9))});
  }
  return g;
}

void BM_BrainViewModelMiss(benchmark::State& state) {
  const auto graph = bench_brain(400, 5000);
  const std::vector<std::string> focus{"mem_3", "mem_77"};
  std::uint64_t key = 0;
  for (auto _ : state) {
    view3d::ModelCache cache;
    benchmark::DoNotOptimize(view3d::build_brain_view_model(cache, graph, ++key, focus).segments.size());
  }
}
BENCHMARK(BM_BrainViewModelMiss)->Unit(benchmark::kMillisecond);

void BM_OverviewSelectionTenThousand(benchmark::State& state) {
  const auto graph = bench_brain(10000, 20000);
  std::vector<std::string> focus;
  for (int i = 0; i < 40; ++i) focus.push_back("mem_" + std::to_string(i * 97));
  for (auto _ : state) {
    view3d::SelectionCache cache;
    benchmark::DoNotOptimize(view3d::select_overview_graph(cache, 1, graph, focus).shown_nodes);
  }
}
BENCHMARK(BM_OverviewSelectionTenThousand)->Unit(benchmark::kMillisecond);

void BM_BrainViewCachedFrame(benchmark::State& state) {
  const auto graph = bench_brain(2000, 5000);
  const std::vector<std::string> focus{"mem_3"};
  view3d::SelectionCache selection_cache;
  view3d::ModelCache model_cache;
  view3d::OrbitCamera camera;
  camera.yaw = 0.6f;
  camera.pitch = 0.62f;
  camera.distance = 7.2f;
  for (auto _ : state) {
    const auto selection = view3d::select_overview_graph(selection_cache, 1, graph, focus);
    const auto& model = view3d::build_brain_view_model(model_cache, selection.graph, 1, focus);
    std::size_t visible = 0;
    for (const auto& n : model.nodes) visible += view3d::project_to_screen(camera, {n.x, n.y, n.z}, 900, 600).visible;
    benchmark::DoNotOptimize(visible);
  }
}
BENCHMARK(BM_BrainViewCachedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
