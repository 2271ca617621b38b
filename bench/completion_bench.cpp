// Completion at the sizes a person meets: `refresh` over 5,000 server
// results plus a 2 MB document's cached words and the keywords (aim below
// 2 ms); the syntax-tree names scanned again after one edit of a 2 MB Rust
// file, on the UI thread (aim below 30 ms); and accepting an entry with 50
// additional edits (aim below 2 ms); a server's reply of 5,000 items taken
// in as the view takes it (each item copied into an entry) plus the one
// refresh that follows (aim below 4 ms).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "editor/complete/completion.hpp"
#include "editor/complete/sources.hpp"

namespace {

using namespace vessarin::editor;
using namespace vessarin::editor::complete;
namespace lsp = vessarin::lsp;

// About 2 MB of Rust: functions with locals and calls.
const std::string& rust_file() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; t.size() < 1'990'000; ++i) {
      const std::string n = std::to_string(i);
      t += "fn compute_" + n + "(value_" + n + ": u32) -> u32 {\n    let total_" + n + " = value_" + n + " + helper(" +
           n + ");\n    total_" + n + "\n}\n";
    }
    return t;
  }();
  return text;
}

void BM_RefreshServerResultsAndCachedWords(benchmark::State& state) {
  EditorDocument doc;
  doc.set_text(rust_file());
  doc.insert(doc.size(), std::string_view("comp"));
  CompletionState s;
  s.sources = document_sources();
  s.sources.pop_back();  // words and keywords: the names have their own measure
  s.language = "rs";
  for (int i = 0; i < 5000; ++i) {
    s.results.push_back(
        new_completion_item("completion_result_" + std::to_string(i), lsp::CompletionCategory::Function, 0));
  }
  s.anchor = doc.size() - 4;
  s.results_anchor = s.anchor;
  s.prefix = "comp";
  s.refresh(doc, doc.size());  // counts the words once
  for (auto _ : state) {
    s.refresh(doc, doc.size());
    benchmark::DoNotOptimize(s.items);
  }
}
BENCHMARK(BM_RefreshServerResultsAndCachedWords)->Unit(benchmark::kMillisecond);

// A reply as clangd sends one for a short prefix: labels, details and a
// line of documentation each.
std::vector<lsp::LspCompletionItem> server_reply() {
  std::vector<lsp::LspCompletionItem> items;
  items.reserve(5000);
  for (int i = 0; i < 5000; ++i) {
    lsp::LspCompletionItem item;
    item.label = "completion_result_" + std::to_string(i) + "(int value)";
    item.filter_text = "completion_result_" + std::to_string(i);
    item.insert_text = *item.filter_text;
    item.detail = "int";
    item.documentation = "Computes result " + std::to_string(i) + " from the value.";
    item.category = lsp::CompletionCategory::Function;
    items.push_back(std::move(item));
  }
  return items;
}

void BM_IntakeOfAFiveThousandItemReplyAndOneRefresh(benchmark::State& state) {
  EditorDocument doc;
  std::string text;
  for (int i = 0; i < 200; ++i) text += "int local_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
  doc.set_text(text);
  doc.insert(doc.size(), std::string_view("comp"));
  const std::vector<lsp::LspCompletionItem> reply = server_reply();
  CompletionState s;
  s.sources = document_sources();
  s.language = "c";
  s.anchor = doc.size() - 4;
  s.prefix = "comp";
  for (auto _ : state) {
    s.results.clear();
    s.results.reserve(reply.size());
    for (const lsp::LspCompletionItem& item : reply) {
      CompletionEntry entry;
      static_cast<lsp::LspCompletionItem&>(entry) = item;
      s.results.push_back(std::move(entry));
    }
    s.results_anchor = s.anchor;
    s.refresh(doc, doc.size());
    benchmark::DoNotOptimize(s.items);
  }
}
BENCHMARK(BM_IntakeOfAFiveThousandItemReplyAndOneRefresh)->Unit(benchmark::kMillisecond);

void BM_SymbolRescanAfterOneEdit(benchmark::State& state) {
  EditorDocument doc;
  doc.set_text(rust_file());
  SymbolCompletionState s;
  CompletionQuery q;
  q.document = &doc;
  q.prefix = "comp";
  q.language = "rs";
  (void)symbol_completions(s, q);
  const std::size_t middle = doc.size() / 2;
  for (auto _ : state) {
    doc.insert(middle, std::string_view("x"));
    benchmark::DoNotOptimize(symbol_completions(s, q));
    doc.remove(middle, middle + 1);
  }
}
BENCHMARK(BM_SymbolRescanAfterOneEdit)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ApplyWithFiftyAdditionalEdits(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
  CompletionEntry e = new_completion_item("inserted", lsp::CompletionCategory::Function, 0);
  for (std::uint32_t i = 0; i < 50; ++i) {
    e.additional_edits.push_back(
        lsp::LspCompletionEdit{"import;\n", std::nullopt, lsp::LspRange{i * 10, 0, i * 10, 0}});
  }
  for (auto _ : state) {
    state.PauseTiming();
    EditorDocument doc;
    doc.set_text(text);
    state.ResumeTiming();
    benchmark::DoNotOptimize(apply_completion_edits(doc, {{doc.size(), doc.size()}}, doc.size(), doc.size(), e));
  }
}
BENCHMARK(BM_ApplyWithFiftyAdditionalEdits)->Unit(benchmark::kMicrosecond);

}  // namespace
