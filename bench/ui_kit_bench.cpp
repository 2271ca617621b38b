// The toolkit's second layer: a frame with a virtual list of 10,000 rows in a
// scroll area (aim: under 2 ms a frame), span layout of 100 KB of text
// wrapped to a panel's width, and building the window's font atlas.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "ui/text_layout.hpp"
#include "ui/widgets.hpp"

namespace {

namespace ui = vessarin::ui;

// A toolkit context with the window's fonts, for the benchmarks' frames.
class BenchUi {
 public:
  // The member initializer builds the fonts before the body runs, because the ImGui context is
  // created on their atlas. ImGui does not own an atlas passed in this way, so fonts_ must outlive
  // the context.
  BenchUi() : fonts_(ui::build_start_fonts()) {
    imgui_ = ImGui::CreateContext(fonts_.atlas.get());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1200, 800);
    io.DeltaTime = 1.0f / 60.0f;
  }
  // The destructor body runs before the members are destroyed, so the context goes while its atlas
  // still exists.
  ~BenchUi() { ImGui::DestroyContext(imgui_); }

  // Runs one complete frame around the caller's drawing. ImGui's frame must be open before any
  // widget call and is closed by Render, so draw must leave every Begin matched by an End.
  template <class Draw>
  void frame(Draw&& draw) {
    ImGui::NewFrame();
    ui::FrameFacts facts;
    facts.time = t_;
    ctx_.begin_frame(std::move(facts));
    draw(ctx_);
    ImGui::Render();
    t_ += 1.0 / 60.0;
  }

 private:
  ui::StartFonts fonts_;
  ImGuiContext* imgui_ = nullptr;
  ui::Context ctx_;
  double t_ = 0;
};

void BM_VirtualListFrame(benchmark::State& state) {
  BenchUi b;
  const auto rows = static_cast<std::size_t>(state.range(0));
  int frame = 0;
  for (auto _ : state) {
    b.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1200, 800));
      ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration);
      ui::ScrollAreaOptions o;
      o.height = 760;
      // Even frames ask to stick to the bottom and odd ones do not, so the timing is an average
      // over both settings.
      o.stick_to_bottom = (frame % 2) == 0;
      ui::scroll_area(ctx, "rows", o, [&] {
        ui::virtual_list(ctx, "rows", rows, 18, [](std::size_t i) { ImGui::Text("Row %zu of the list", i); });
      });
      ImGui::End();
    });
    ++frame;
  }
}
BENCHMARK(BM_VirtualListFrame)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SpanLayout100KB(benchmark::State& state) {
  BenchUi b;
  std::string text;
  while (text.size() < 100 * 1024) text += "Span layout measures, wraps and places every character of a long text. ";
  // The sentence is 71 bytes, so the text stops growing at 1,443 copies, or 102,453 bytes. The
  // halves are 51,226 and 51,227 bytes, and the font changes in the middle of a sentence.
  const ui::TextSpan spans[] = {
      {text.substr(0, text.size() / 2), {14, ui::FontFamily::proportional(), ui::Color32::rgb(220, 220, 220)}},
      {text.substr(text.size() / 2), {13, ui::FontFamily::monospace(), ui::Color32::rgb(180, 200, 255)}},
  };
  ui::LayoutOptions o;
  o.wrap_width = 600;
  // The timed loop runs inside a single open frame, so starting and rendering that frame stay out
  // of the layout time.
  b.frame([&](ui::Context&) {
    for (auto _ : state) {
      const ui::Galley g = ui::layout_spans(spans, o);
      benchmark::DoNotOptimize(g.rows.size());
    }
  });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_SpanLayout100KB)->Unit(benchmark::kMillisecond);

void BM_BuildFontAtlas(benchmark::State& state) {
  for (auto _ : state) {
    // The fonts are destroyed at the end of each pass, so releasing them is timed along with
    // building them.
    ui::StartFonts f = ui::build_start_fonts();
    benchmark::DoNotOptimize(f.atlas->TexWidth);
  }
}
BENCHMARK(BM_BuildFontAtlas)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
