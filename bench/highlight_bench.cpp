// The editor's syntax-tree highlighting on its worker thread:
//   - one keystroke in a 20,000-line C++ file: the incremental re-parse plus
//     the highlights query over the 60 visible lines (aim: under 5 ms);
//   - the first highlight of a 100,000-line file's first screen: a parse
//     from scratch plus the query over 60 lines (aim: under 150 ms);
//   - a 5 MB minified script on one line, parsed and highlighted whole.
// The grammar library's cold-build cost is measured by bench/build_time.sh.
#include <benchmark/benchmark.h>

#include <string>

#include "editor/highlight/grammar_queries.hpp"
#include "editor/highlight/query_highlighter.hpp"

namespace {

using vessarin::editor::highlight::grammar_highlight_query;
using vessarin::editor::highlight::QueryHighlighter;

// Generated C++: classes, templates, strings with escapes, comments, until
// the text has `lines` lines.
std::string cpp_file(std::size_t lines) {
  std::string out = "#include <string>\n#include <vector>\n\nnamespace bench {\n";
  std::size_t line = 4;
  for (int i = 0; line < lines; ++i) {
    const std::string n = std::to_string(i);
    out += "// Item " + n + " keeps a few values.\n";
    out += "template <typename T>\nclass Item" + n + " {\n public:\n";
    out += "  explicit Item" + n + "(T v) : value_(v) {}\n";
    out += "  virtual ~Item" + n + "() = default;\n";
    out += "  T get() const noexcept { return value_ * " + n + "; }\n";
    out += "  std::string name() const { return \"item\\t" + n + "\"; }\n";
    out += " private:\n  T value_;\n};\n\n";
    line += 12;
  }
  out += "}  // namespace bench\n";
  return out;
}

void BM_KeystrokeIn20kLineCpp(benchmark::State& state) {
  std::string text = cpp_file(20000);
  QueryHighlighter engine;
  engine.set_grammar(*grammar_highlight_query("cpp"));
  engine.highlight_lines(text, 10000, 10060);
  // Typing in the middle of the file, on the lines shown.
  const std::size_t at = text.find("T get()", text.size() / 2);
  bool insert = true;
  for (auto _ : state) {
    if (insert) {
      text.insert(at, "x");
    } else {
      text.erase(at, 1);
    }
    insert = !insert;
    engine.mark_stale();
    benchmark::DoNotOptimize(engine.highlight_lines(text, 10000, 10060));
  }
}
BENCHMARK(BM_KeystrokeIn20kLineCpp)->Unit(benchmark::kMillisecond);

void BM_FirstScreenOf100kLineFile(benchmark::State& state) {
  const std::string text = cpp_file(100000);
  const auto grammar = *grammar_highlight_query("cpp");
  QueryHighlighter engine;
  engine.set_grammar(grammar);
  for (auto _ : state) {
    // A fresh document: its first parse starts from nothing. Taking the
    // grammar again drops the previous tree (outside the timing), so no
    // edit of an old tree is timed with it.
    state.PauseTiming();
    engine.set_grammar(grammar);
    state.ResumeTiming();
    benchmark::DoNotOptimize(engine.highlight_lines(text, 0, 60));
  }
}
BENCHMARK(BM_FirstScreenOf100kLineFile)->Unit(benchmark::kMillisecond);

void BM_QueryOnly60LinesOf20kLineCpp(benchmark::State& state) {
  const std::string text = cpp_file(20000);
  QueryHighlighter engine;
  engine.set_grammar(*grammar_highlight_query("cpp"));
  engine.highlight_lines(text, 0, 1);
  for (auto _ : state) benchmark::DoNotOptimize(engine.highlight_lines(text, 10000, 10060));
}
BENCHMARK(BM_QueryOnly60LinesOf20kLineCpp)->Unit(benchmark::kMicrosecond);

void BM_MinifiedFiveMegabyteLine(benchmark::State& state) {
  std::string text;
  while (text.size() < 5 * 1024 * 1024) text += "var a=function(b){return b+\"x\";};";
  const auto grammar = *grammar_highlight_query("js");
  QueryHighlighter engine;
  engine.set_grammar(grammar);
  for (auto _ : state) {
    state.PauseTiming();
    engine.set_grammar(grammar);
    state.ResumeTiming();
    benchmark::DoNotOptimize(engine.highlight_lines(text, 0, 1));
  }
}
BENCHMARK(BM_MinifiedFiveMegabyteLine)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
