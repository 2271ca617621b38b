// The editor's text core at the sizes a person opens: a 100k-line (~6 MB)
// file. Aims: loading it into the rope below 50 ms; a keystroke in its middle
// (history and line index included) below 20 µs; 100k random single-character
// edits and then undoing them all below 100 ms; a line/column conversion and
// a UTF-16 conversion below 1 µs each.
// At the sizes the editor must still handle: building the rope of a 100 MB
// file of 65-byte ASCII lines at 1 GB/s or more, its heap at most about 1.3
// bytes per byte of text.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <optional>
#include <random>
#include <string>

#include "editor/base/document.hpp"
#include "editor/base/rope.hpp"

namespace {

using namespace vessarin::editor;

const std::string& big_file() {
  static const std::string text = [] {
    std::string t;
    std::mt19937 rng(3);
    for (int i = 0; i < 100000; ++i) {
      t += "    let value_" + std::to_string(i) + " = compute(" + std::to_string(rng() % 1000) +
           ", \"text \xC3\xA9\xF0\x9F\x98\x80\"); // line\n";
    }
    return t;
  }();
  return text;
}

void BM_LoadHundredThousandLines(benchmark::State& state) {
  const std::string& text = big_file();
  for (auto _ : state) {
    Rope r = Rope::from_utf8(text);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["lines"] = 100000;
}

const std::string& hundred_megabytes() {
  static const std::string text = [] {
    std::string t;
    t.reserve(100u << 20);
    for (int i = 0; t.size() < (100u << 20); ++i) {
      std::string line = "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i % 1000) + ", \"text\");";
      line.resize(64, ' ');
      t += line;
      t += '\n';
    }
    return t;
  }();
  return text;
}

// The heap in use: the main arena and the mapped blocks.
std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

void BM_BuildHundredMegabytes(benchmark::State& state) {
  const std::string& text = hundred_megabytes();
  std::optional<Rope> r;
  double per_byte = 0;
  for (auto _ : state) {
    const std::size_t before = heap_in_use();
    r.emplace(Rope::from_utf8(text));
    per_byte = static_cast<double>(heap_in_use() - before) / static_cast<double>(text.size());
    state.PauseTiming();
    r.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["heap_per_byte"] = per_byte;
}

// The same text handed over in 1 MB pieces, as a loader reading the file on
// a worker thread would.
void BM_BuildHundredMegabytesInPieces(benchmark::State& state) {
  const std::string& text = hundred_megabytes();
  std::optional<Rope> r;
  for (auto _ : state) {
    Rope::Builder builder;
    for (std::size_t at = 0; at < text.size(); at += 1u << 20) builder.append(std::string_view(text).substr(at, 1u << 20));
    r.emplace(builder.finish());
    state.PauseTiming();
    r.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_KeystrokeInTheMiddle(benchmark::State& state) {
  EditorDocument doc;
  doc.set_text(big_file());
  std::size_t pos = doc.size() / 2;
  for (auto _ : state) {
    doc.insert(pos, U"x");
    ++pos;
    benchmark::DoNotOptimize(doc.take_first_changed_line());
    if (doc.size() > big_file().size() + 200000) {
      state.PauseTiming();
      doc.set_text(big_file());
      pos = doc.size() / 2;
      state.ResumeTiming();
    }
  }
}

void BM_HundredThousandEditsThenUndoAll(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    EditorDocument doc;
    doc.set_text(big_file());
    std::mt19937 rng(9);
    state.ResumeTiming();
    for (int i = 0; i < 100000; ++i) {
      const std::size_t p = rng() % doc.size();
      if (rng() % 2 == 0) {
        doc.insert(p, U"y");
      } else {
        doc.remove(p, p + 1);
      }
    }
    while (doc.undo()) {
    }
    benchmark::DoNotOptimize(doc.version());
  }
}

void BM_LineColumnToChar(benchmark::State& state) {
  EditorDocument doc;
  doc.set_text(big_file());
  std::mt19937 rng(5);
  for (auto _ : state) benchmark::DoNotOptimize(doc.line_col_to_char(rng() % 100000, rng() % 60));
}

void BM_Utf16Column(benchmark::State& state) {
  const Rope r = Rope::from_utf8(big_file());
  std::mt19937 rng(6);
  for (auto _ : state) benchmark::DoNotOptimize(r.utf16_column(rng() % r.size()));
}

void BM_Utf16PositionToChar(benchmark::State& state) {
  const Rope r = Rope::from_utf8(big_file());
  std::mt19937 rng(8);
  for (auto _ : state) benchmark::DoNotOptimize(r.char_of_utf16_position(rng() % 100000, rng() % 70));
}

}  // namespace

BENCHMARK(BM_LoadHundredThousandLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildHundredMegabytes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildHundredMegabytesInPieces)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KeystrokeInTheMiddle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HundredThousandEditsThenUndoAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LineColumnToChar)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Utf16Column)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Utf16PositionToChar)->Unit(benchmark::kNanosecond);
