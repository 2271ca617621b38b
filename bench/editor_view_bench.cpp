// The text view, headless with the window's fonts. Aims: scrolling a
// 100k-line file one screen per frame below 2 ms a frame; an edit in line
// 50,000 through `show` to painted rows below 1 ms; a frame at rest with a
// blinking caret below 0.3 ms. Also: a Markdown file of wrapped paragraphs
// scrolled a screen per frame, and a line of a million characters scrolled
// sideways a screen per frame. The server's overlays: decoding 8,000
// semantic tokens below 2 ms; the per-frame decision whether to ask for the
// lines in sight, while scrolling, below 10 µs.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "editor/view/editor_view.hpp"
#include "editor/view/semantic.hpp"
#include "settings/settings.hpp"
#include "support/window_frames.hpp"

namespace {

using namespace vessarin;

editor::EditorTab hundred_thousand_lines() {
  std::string t;
  t.reserve(100'000 * 64);
  for (std::size_t i = 0; i < 100'000; ++i) {
    t += "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i % 1000) + ", \"text\");\n";
  }
  editor::EditorTab tab;
  tab.kind = editor::TabKind::Text;
  tab.document.set_text(t);
  return tab;
}

// Frames of `view` over `tab`, each a screen further down than the last
// (back to the top past `lines` line heights).
void scroll_screen_per_frame(benchmark::State& state, editor::EditorTab& tab, editor::EditorView& view,
                             std::size_t lines) {
  const settings::EditorSettings settings;
  bench::WindowFrames frames(ImVec2(1200, 800));
  frames.frame([&](ui::Context& ctx) { view.show(ctx, tab, settings); });
  float y = 0;
  for (auto _ : state) {
    y += view.text.viewport_height;
    if (y > static_cast<float>(lines) * view.line_height()) y = 0;
    view.text.pending_scroll_y = y;
    frames.frame([&](ui::Context& ctx) { view.show(ctx, tab, settings); });
  }
}

void BM_ViewScrollOneScreenPerFrame(benchmark::State& state) {
  editor::EditorTab tab = hundred_thousand_lines();
  editor::EditorView view;
  scroll_screen_per_frame(state, tab, view, 100'000);
}
BENCHMARK(BM_ViewScrollOneScreenPerFrame)->Unit(benchmark::kMicrosecond);

void BM_ViewEditInLineFiftyThousand(benchmark::State& state) {
  editor::EditorTab tab = hundred_thousand_lines();
  editor::EditorView view;
  const settings::EditorSettings settings;
  bench::WindowFrames frames(ImVec2(1200, 800));
  const std::size_t at = tab.document.line_start(50'000) + 4;
  editor::goto_line(tab.selections, tab.document, 50'001);
  for (int i = 0; i < 3; ++i) frames.frame([&](ui::Context& ctx) { view.show(ctx, tab, settings); });
  bool insert = true;
  for (auto _ : state) {
    if (insert) {
      tab.document.insert(at, std::string_view("x"));
    } else {
      tab.document.remove(at, at + 1);
    }
    insert = !insert;
    frames.frame([&](ui::Context& ctx) { view.show(ctx, tab, settings); });
  }
}
BENCHMARK(BM_ViewEditInLineFiftyThousand)->Unit(benchmark::kMicrosecond);

void BM_ViewAtRestWithABlinkingCaret(benchmark::State& state) {
  editor::EditorTab tab = hundred_thousand_lines();
  editor::EditorView view;
  const settings::EditorSettings settings;
  bench::WindowFrames frames(ImVec2(1200, 800));
  for (int i = 0; i < 3; ++i) frames.frame([&](ui::Context& ctx) { view.show(ctx, tab, settings); });
  for (auto _ : state) {
    frames.frame([&](ui::Context& ctx) { view.show(ctx, tab, settings); });
  }
}
BENCHMARK(BM_ViewAtRestWithABlinkingCaret)->Unit(benchmark::kMicrosecond);

void BM_ViewMarkdownScrollOneScreenPerFrame(benchmark::State& state) {
  std::string t;
  for (std::size_t i = 0; i < 20'000; ++i) {
    t += "Paragraph " + std::to_string(i) + " of words that run on past the width of the view, so the row wraps " +
         "into two or three rows of text at the size the bench window gives it.\n";
  }
  editor::EditorTab tab;
  tab.kind = editor::TabKind::Text;
  tab.document.set_text(t);
  editor::EditorView view;
  view.language = "md";
  scroll_screen_per_frame(state, tab, view, 20'000);
}
BENCHMARK(BM_ViewMarkdownScrollOneScreenPerFrame)->Unit(benchmark::kMicrosecond);

void BM_ViewMegabyteLineScrollSideways(benchmark::State& state) {
  editor::EditorTab tab;
  tab.kind = editor::TabKind::Text;
  tab.document.set_text(std::string(1'000'000, 'x') + "\nend\n");
  editor::EditorView view;
  const settings::EditorSettings settings;
  bench::WindowFrames frames(ImVec2(1200, 800));
  frames.frame([&](ui::Context& ctx) { view.show(ctx, tab, settings); });
  std::size_t column = 0;
  for (auto _ : state) {
    column = (column + 150) % 1'000'000;
    editor::set_selection(tab.selections, column, column, editor::RevealMode::Both);
    frames.frame([&](ui::Context& ctx) { view.show(ctx, tab, settings); });
  }
}
BENCHMARK(BM_ViewMegabyteLineScrollSideways)->Unit(benchmark::kMicrosecond);

void BM_DecodeEightThousandSemanticTokens(benchmark::State& state) {
  const editor::EditorTab tab = hundred_thousand_lines();
  Json data = Json::array();
  for (int i = 0; i < 8000; ++i) {
    // Two tokens a line, as a server sends them for `let value_N = compute(`.
    for (int v : {i % 2 == 0 && i > 0 ? 1 : 0, i % 2 == 0 ? 8 : 12, 7, i % 19, 0}) data.push_back(v);
  }
  const lsp::JsonValue reply = std::make_shared<const Json>(std::move(data));
  const std::vector<std::string> legend = {"namespace", "type", "class", "enum", "interface", "struct", "typeParameter",
                                           "parameter", "variable", "property", "enumMember", "event", "function",
                                           "method", "macro", "keyword", "modifier", "comment", "string"};
  for (auto _ : state) {
    auto spans = editor::decode_semantic_tokens(reply, tab.document, legend);
    benchmark::DoNotOptimize(spans.data());
  }
}
BENCHMARK(BM_DecodeEightThousandSemanticTokens)->Unit(benchmark::kMicrosecond);

void BM_RangeRequestDecisionWhileScrolling(benchmark::State& state) {
  editor::EditorView view;
  view.options.semantic_highlight = true;
  view.options.show_inlay_hints = true;
  view.text.visible_rows = 45;
  editor::ViewSelections sel;
  sel.blink_reset = false;
  float y = 0;
  for (auto _ : state) {
    y += 7;
    view.text.scroll_y = y;
    const bool due = editor::range_request_due(view, sel, 3);
    if (due)
      view.language_state.range_request =
          editor::RangeAsked{3, editor::range_request_lines(y, 45).first, editor::range_request_lines(y, 45).second};
    benchmark::DoNotOptimize(due);
  }
}
BENCHMARK(BM_RangeRequestDecisionWhileScrolling)->Unit(benchmark::kNanosecond);

}  // namespace
