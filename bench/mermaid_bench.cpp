// The preview's diagrams: one helper render of a 20-node flowchart (Node's
// start included: each render is its own process), rasterising a 1000 x 800
// SVG at scale 2 (aim: under 60 ms), storing one finished picture as the
// drain does (aim: under 3 ms; without a GL context the upload itself is not
// included) and the cache's texture memory once it is full.
#include <benchmark/benchmark.h>

#include <string>

#include "diagram/mermaid_render.hpp"
#include "editor/preview/mermaid.hpp"

namespace {

namespace dg = vessarin::diagram;
namespace ed = vessarin::editor;

std::string twenty_node_flowchart() {
  std::string s = "graph TD\n";
  for (int i = 0; i < 19; ++i) s += "  N" + std::to_string(i) + "[Step " + std::to_string(i) + "] --> N" + std::to_string(i + 1) + "\n";
  return s;
}

std::string wide_svg() {
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"800\">";
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const std::string px = std::to_string(x * 100 + 10), py = std::to_string(y * 80 + 10);
      s += "<rect x=\"" + px + "\" y=\"" + py + "\" width=\"80\" height=\"50\" rx=\"4\" fill=\"#f7f7f8\" stroke=\"#ccc\"/>";
      s += "<text x=\"" + px + "\" y=\"" + py + "\" dx=\"10\" dy=\"30\" font-family=\"DejaVu Sans\" font-size=\"13\" "
           "fill=\"#27272a\">Node</text>";
    }
  }
  return s + "</svg>";
}

void BM_HelperRenderTwentyNodes(benchmark::State& state) {
  dg::NodeMermaidRenderer renderer;
  const std::string source = twenty_node_flowchart();
  for (auto _ : state) {
    auto svg = renderer.mermaid_to_svg(source, {});
    if (!svg) {
      state.SkipWithError(svg.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(svg->data());
  }
}
BENCHMARK(BM_HelperRenderTwentyNodes)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RasteriseThousandByEightHundred(benchmark::State& state) {
  const std::string svg = wide_svg();
  for (auto _ : state) {
    auto image = dg::rasterise_svg(svg);
    if (!image) {
      state.SkipWithError(image.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(image->pixels.data());
  }
}
BENCHMARK(BM_RasteriseThousandByEightHundred)->Unit(benchmark::kMillisecond);

dg::MermaidResult picture(std::uint64_t hash) {
  return dg::MermaidResult{hash, dg::DiagramImage{2000, 1600, std::vector<std::uint8_t>(2000u * 1600u * 4, 255)}};
}

void BM_StoreOneFinishedPicture(benchmark::State& state) {
  vessarin::ui::Context ctx;
  ed::MermaidCache cache;
  std::uint64_t hash = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto result = picture(++hash);
    ctx.begin_frame(static_cast<double>(hash), std::nullopt);
    state.ResumeTiming();
    ed::store_mermaid_result(ctx, cache, std::move(result));
  }
}
BENCHMARK(BM_StoreOneFinishedPicture)->Unit(benchmark::kMillisecond);

void BM_CacheMemoryAtItsBudget(benchmark::State& state) {
  for (auto _ : state) {
    vessarin::ui::Context ctx;
    ed::MermaidCache cache;
    for (std::uint64_t h = 0; h < 100; ++h) {
      ctx.begin_frame(static_cast<double>(h), std::nullopt);  // one picture a frame, so older ones can go
      ed::store_mermaid_result(ctx, cache, picture(h));
    }
    state.counters["texture_MiB"] = static_cast<double>(cache.texture_bytes) / (1 << 20);
    state.counters["entries"] = static_cast<double>(cache.textures.size());
  }
}
BENCHMARK(BM_CacheMemoryAtItsBudget)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
