// The view's highlighting off the UI thread:
//   - keystroke to colour: one edit of a 20,000-line C++ file sent to a real
//     worker thread as an `Update` and a `Range` over the 60 visible lines,
//     until all 60 lines are back (aim: under 6 ms);
//   - the UI side of the exchange in one frame with a keystroke, a snapshot
//     sent and 60 lines taken in (aim: under 0.1 ms);
//   - the minimap's bars of a 100,000-line document in an 800-point strip
//     (aim: under 0.5 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "editor/highlight_worker/highlight_worker.hpp"
#include "editor/view/editor_view.hpp"

namespace {

namespace hw = vessarin::editor::highlight_worker;
using vessarin::editor::EditorDocument;
using vessarin::editor::EditorView;
using vessarin::editor::Rope;

std::string cpp_file(std::size_t lines) {
  std::string out;
  for (std::size_t i = 0; out.size() < lines * 40 || i < lines; ++i) {
    if (i >= lines) break;
    switch (i % 4) {
      case 0: out += "int value_" + std::to_string(i) + "(int x) {\n"; break;
      case 1: out += "  const char* s = \"text\\n\";  // comment\n"; break;
      case 2: out += "  return x + " + std::to_string(i) + ";\n"; break;
      default: out += "}\n"; break;
    }
  }
  return out;
}

void BM_KeystrokeToColour(benchmark::State& state) {
  EditorDocument doc;
  doc.set_text(Rope::from_utf8(cpp_file(20000)));
  auto requests = vessarin::make_channel<hw::HighlightRequest>();
  auto replies = vessarin::make_channel<hw::HighlightedLine>();
  std::jthread worker([&] { hw::highlight_worker_main(requests, replies, nullptr); });
  const auto round = [&](std::size_t from_line) {
    requests->send(hw::HighlightUpdate{"", "cpp", doc.snapshot(), doc.version(), from_line, true});
    requests->send(hw::HighlightRange{doc.version(), 10000, 10060});
    for (int got = 0; got < 60;) {
      if (auto l = replies->recv()) got += l->version == doc.version() ? 1 : 0;
    }
  };
  round(0);
  for (auto _ : state) {
    const std::size_t at = doc.line_start(10010) + 2;
    doc.insert(at, std::string_view("x"));
    round(10010);
  }
  requests->mark_closed();
  replies->mark_closed();
}
BENCHMARK(BM_KeystrokeToColour)->Unit(benchmark::kMillisecond);

void BM_ExchangeFrame(benchmark::State& state) {
  EditorDocument doc;
  doc.set_text(Rope::from_utf8(cpp_file(20000)));
  EditorView view;
  hw::HighlightLink* link = nullptr;
  const vessarin::editor::HighlightStarter start = [&link] {
    auto made = hw::HighlightLink::unattended();
    link = made.get();
    return made;
  };
  vessarin::editor::exchange_highlights(view, doc, true, start);
  std::vector<hw::HighlightSpan> spans(8, hw::HighlightSpan{0, 4, {}});
  for (auto _ : state) {
    state.PauseTiming();
    doc.insert(doc.line_start(10010), std::string_view("x"));
    while (link->requests()->try_recv()) {
    }
    state.ResumeTiming();
    view.sync_with_document(doc);
    vessarin::editor::exchange_highlights(view, doc, true, start);
    state.PauseTiming();
    for (std::size_t l = 10000; l < 10060; ++l)
      link->replies()->send(hw::HighlightedLine{spans, view.highlighting.exchange_version.at(), l});
    state.ResumeTiming();
    vessarin::editor::exchange_highlights(view, doc, true, start);
  }
}
BENCHMARK(BM_ExchangeFrame)->Unit(benchmark::kMicrosecond);

void BM_MinimapBars(benchmark::State& state) {
  EditorDocument doc;
  doc.set_text(Rope::from_utf8(cpp_file(100000)));
  const std::map<std::size_t, std::vector<hw::HighlightSpan>> spans;
  const vessarin::ui::Rect rect{0, 0, 72, 800};
  for (auto _ : state) {
    benchmark::DoNotOptimize(vessarin::editor::minimap_bars(doc, spans, rect, vessarin::ui::Color32::rgb(1, 2, 3)));
  }
}
BENCHMARK(BM_MinimapBars)->Unit(benchmark::kMicrosecond);

}  // namespace
