// The editor's syntax-tree highlighting on its worker thread:
//   - one keystroke in a 20,000-line C++ file: the incremental re-parse plus
//     the highlights query over the 60 visible lines (aim: under 5 ms);
//   - the first highlight of a 100,000-line file's first screen: a parse
//     from scratch of the window around it plus the query over 60 lines
//     (aim: under 150 ms);
//   - a 5 MB minified script on one line: the worker's answer for the line
//     in sight after an edit (a window of it; the frame never waits), and
//     the line parsed and highlighted whole;
//   - the injection engine on a 5,000-line Markdown file with 200 fences of
//     mixed languages, every layer parsed and every line cached (aim: under
//     40 ms);
//   - the symbols of a 10,000-line Rust file, parsed from scratch (aim:
//     under 15 ms: the logic pass reads them for open documents), and read
//     again after one edit from the kept parse;
//   - the TextMate walk of 10,000 Java lines from the checkpoint at line 0
//     (aim: under 150 ms on the worker);
//   - one edit at line 5,000 of that file, then the 60 visible lines from
//     there (aim: under 15 ms).
// The grammar library's cold-build cost is measured by bench/build_time.sh.
#include <benchmark/benchmark.h>

#include <string>

#include "editor/base/rope.hpp"
#include "editor/highlight/grammar_queries.hpp"
#include "editor/highlight/highlight_configs.hpp"
#include "editor/highlight/query_highlighter.hpp"
#include "editor/highlight_worker/highlight_worker.hpp"
#include "editor/highlight_worker/textmate_engine.hpp"
#include "editor/symbols/tree_symbols.hpp"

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

std::string minified_script() {
  std::string text;
  while (text.size() < 5 * 1024 * 1024) text += "var a=function(b){return b+\"x\";};";
  return text;
}

// What a view's worker does for the minified line after each edit: the new
// snapshot, then the line in sight. The frame never waits for it (the view
// only takes finished lines), so this is how late the colours come.
void BM_MinifiedFiveMegabyteLine(benchmark::State& state) {
  using namespace vessarin::editor::highlight_worker;
  const vessarin::editor::Rope text = vessarin::editor::Rope::from_utf8(minified_script());
  HighlightWorkerState worker;
  std::uint64_t version = 0;
  for (auto _ : state) {
    ++version;
    worker.begin_batch();
    worker.handle(HighlightUpdate{"", "js", text, version, 0, true});
    worker.handle(HighlightRange{version, 0, 1});
    benchmark::DoNotOptimize(worker.serve());
  }
}
BENCHMARK(BM_MinifiedFiveMegabyteLine)->Unit(benchmark::kMillisecond);

// The same line parsed and coloured whole in one call, as a caller holding
// the whole text asks for it.
void BM_MinifiedFiveMegabyteLineColouredWhole(benchmark::State& state) {
  const std::string text = minified_script();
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
BENCHMARK(BM_MinifiedFiveMegabyteLineColouredWhole)->Unit(benchmark::kMillisecond)->Iterations(1);

// Prose, lists and links with a fence every 25 lines, the fences' languages
// taking turns.
std::string markdown_file(std::size_t lines, std::size_t fences) {
  static constexpr const char* kFences[] = {
      "```rust\nfn add(a: i32, b: i32) -> i32 {\n    a + b // sum\n}\n```\n",
      "```python\ndef add(a, b):\n    return a + \"b\"\n\n```\n",
      "```json\n{\"name\": \"x\", \"count\": 3,\n \"ok\": true}\n\n```\n",
      "```sh\necho \"$HOME\" | grep -v x\nls -la\n\n```\n",
      "```ts\nconst a: number = 1;\nlet b = `t${a}`;\n\n```\n",
  };
  std::string out;
  std::size_t line = 0;
  std::size_t fence = 0;
  while (line < lines) {
    if (fence < fences && line % 25 == 0) {
      out += kFences[fence % std::size(kFences)];
      line += 5;
      ++fence;
      continue;
    }
    out += line % 7 == 0 ? "## Section " + std::to_string(line) + "\n"
                         : "Some *text* with `code` and a [link](https://x.test/" + std::to_string(line) + ").\n";
    ++line;
  }
  return out;
}

void BM_InjectedMarkdown5kLines200Fences(benchmark::State& state) {
  using namespace vessarin::editor::highlight;
  const std::string text = markdown_file(5000, 200);
  HighlightConfigSet set = build_highlight_configs();
  select_highlight_language(set, "md");
  for (auto _ : state) {
    mark_highlights_stale(set);
    benchmark::DoNotOptimize(highlight_lines_injected(set, text, 0, 60));
  }
}
BENCHMARK(BM_InjectedMarkdown5kLines200Fences)->Unit(benchmark::kMillisecond);

std::string rust_file(std::size_t lines) {
  std::string out;
  std::size_t line = 0;
  for (int i = 0; line < lines; ++i) {
    const std::string n = std::to_string(i);
    out += "/// Item " + n + ".\npub struct Item" + n + " { value: i64 }\n\n";
    out += "impl Item" + n + " {\n    pub fn get(&self) -> i64 { helper(self.value) * " + n + " }\n}\n\n";
    out += "fn helper" + n + "(x: i64) -> i64 { println!(\"{}\", x); x }\n\n";
    line += 10;
  }
  return out;
}

void BM_SymbolsOf10kLineRust(benchmark::State& state) {
  const std::string text = rust_file(10000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vessarin::editor::symbols::extract_symbols("rs", "bench.rs", text, 200));
  }
}
BENCHMARK(BM_SymbolsOf10kLineRust)->Unit(benchmark::kMillisecond);

// The symbols of that file read again after one edit, from the kept parse
// (what the logic pass's reading costs 150 ms after the last keystroke).
void BM_SymbolsAfterAnEditOf10kLineRust(benchmark::State& state) {
  std::string text = rust_file(10000);
  vessarin::editor::symbols::SymbolParseCache cache;
  (void)cache.extract("bench.rs", "rs", "bench.rs", text, 200);
  const std::size_t at = text.find("helper(", text.size() / 2);
  bool insert = true;
  for (auto _ : state) {
    if (insert) {
      text.insert(at, "x");
    } else {
      text.erase(at, 1);
    }
    insert = !insert;
    benchmark::DoNotOptimize(cache.extract("bench.rs", "rs", "bench.rs", text, 200));
  }
}
BENCHMARK(BM_SymbolsAfterAnEditOf10kLineRust)->Unit(benchmark::kMillisecond);

// Generated Java: javadoc, annotations, generics, strings, numbers and
// lambdas, until the text has `lines` lines.
std::string java_file(std::size_t lines) {
  std::string out = "package bench;\n\nimport java.util.*;\n\n";
  std::size_t line = 4;
  for (int i = 0; line < lines; ++i) {
    const std::string n = std::to_string(i);
    out += "/**\n * Item " + n + " keeps a value.\n */\n";
    out += "@SuppressWarnings(\"unchecked\")\npublic final class Item" + n + "<T extends Comparable<T>> {\n";
    out += "    private static final int LIMIT = 0x1F + " + n + ";\n";
    out += "    List<String> names = new ArrayList<>(); // names\n";
    out += "    public String name(int k) { return \"item\\t\" + k * " + n + "; }\n";
    out += "    Runnable r = () -> System.out.println(names.size() > LIMIT ? 'y' : 'n');\n}\n\n";
    line += 12;
  }
  return out;
}

void BM_TextMateWalk10kJavaLines(benchmark::State& state) {
  const vessarin::editor::Rope text = vessarin::editor::Rope::from_utf8(java_file(10000));
  vessarin::editor::highlight_worker::TextMateEngine engine;
  engine.select_language("java");
  (void)engine.walk(text, 0, 1);  // compiles the grammar's first rules
  for (auto _ : state) {
    engine.invalidate_from(1);
    benchmark::DoNotOptimize(engine.walk(text, 0, 10000));
  }
}
BENCHMARK(BM_TextMateWalk10kJavaLines)->Unit(benchmark::kMillisecond);

void BM_TextMateEditAt5000ThenVisibleRange(benchmark::State& state) {
  const vessarin::editor::Rope text = vessarin::editor::Rope::from_utf8(java_file(10000));
  vessarin::editor::highlight_worker::TextMateEngine engine;
  engine.select_language("java");
  (void)engine.walk(text, 0, 10000);
  for (auto _ : state) {
    engine.invalidate_from(5000);
    benchmark::DoNotOptimize(engine.walk(text, 5000, 5060));
  }
}
BENCHMARK(BM_TextMateEditAt5000ThenVisibleRange)->Unit(benchmark::kMillisecond);

}  // namespace
