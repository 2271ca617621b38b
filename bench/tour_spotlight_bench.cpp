// The tour's spotlight for one frame: a step whose control is found in the
// middle of the window, so the dim is four areas, with the ring and the card
// (aim: under 0.2 ms a frame).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "support/window_frames.hpp"
#include "tours/tour_overlay.hpp"
#include "tours/tour_state.hpp"

namespace {

namespace tours = vessarin::app::tours;
namespace ui = vessarin::ui;

void BM_SpotlightWithFourDimAreasAndTheCard(benchmark::State& state) {
  vessarin::bench::WindowFrames frames(ImVec2(1200, 800));
  tours::TourState tour;
  if (!tour.start_catalogue("find-your-way")) {
    state.SkipWithError("the catalogue lacks the tour");
    return;
  }
  const ui::Rect screen{0, 0, 1200, 800};
  const auto draw = [&](ui::Context& ctx) {
    tour.register_anchor(tours::TourAnchor::SidebarFiles, ui::Rect{500, 300, 540, 340});
    (void)tours::draw_tour_overlay(ctx, tour, screen);
  };
  for (int i = 0; i < 5; ++i) frames.frame(draw);
  for (auto _ : state) frames.frame(draw);
  benchmark::DoNotOptimize(tour.step_index);
}
BENCHMARK(BM_SpotlightWithFourDimAreasAndTheCard)->Unit(benchmark::kMicrosecond);

}  // namespace
