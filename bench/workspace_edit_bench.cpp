// Planning a language server's edit is on the frame: a rename across a big
// generated file must not stall it. 10,000 edits on a 1 MB file, turned into
// character ranges through the rope's line index and sorted (aim: < 20 ms).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lsp/workspace_edit.hpp"

namespace {

using namespace vessarin;

void BM_PrepareTenThousandEditsOnOneMegabyte(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 10'000; ++i) text += "    let value_" + std::to_string(i) + std::string(80, ' ') + "= 1;\n";
  text.resize(1'000'000, 'x');
  editor::EditorDocument doc;
  doc.set_text(text);
  std::vector<lsp::LspTextEdit> edits;
  // Last line first, as some servers send them.
  for (std::uint32_t i = 10'000; i-- > 0;) edits.push_back(lsp::LspTextEdit{"renamed", lsp::LspRange{i, 8, i, 13}});
  for (auto _ : state) {
    auto prepared = lsp::prepare_text_edits(doc, edits);
    benchmark::DoNotOptimize(prepared);
  }
}
BENCHMARK(BM_PrepareTenThousandEditsOnOneMegabyte)->Unit(benchmark::kMillisecond);

void BM_NewTextOfTenThousandEdits(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 10'000; ++i) text += std::string(99, 'a') + "\n";
  editor::EditorDocument doc;
  doc.set_text(text);
  std::vector<lsp::LspTextEdit> edits;
  for (std::uint32_t i = 0; i < 10'000; ++i) edits.push_back(lsp::LspTextEdit{"b", lsp::LspRange{i, 0, i, 1}});
  const auto prepared = std::get<std::vector<lsp::PreparedEdit>>(lsp::prepare_text_edits(doc, edits));
  for (auto _ : state) benchmark::DoNotOptimize(lsp::apply_prepared_edits(doc.text(), prepared));
}
BENCHMARK(BM_NewTextOfTenThousandEdits)->Unit(benchmark::kMillisecond);

}  // namespace
