// The language server client's readers on the largest answers the editor
// meets (a 5,000-item completion list, a 300-node symbol tree, both parsed
// once and read per iteration), and one status summary, which searches for
// all five server programs in a ten-folder PATH. Aims: under 5 ms per read,
// under 200 us per summary.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "lsp/readers.hpp"
#include "lsp/servers.hpp"
#include "util/json.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

Json range(int line, int from, int to) {
  return Json::object({{"start", Json::object({{"line", line}, {"character", from}})},
                       {"end", Json::object({{"line", line}, {"character", to}})}});
}

// Items as a server writes them: edits, sort and filter texts, documentation
// and resolve data.
Json completion_list(int count) {
  Json items = Json::array();
  for (int i = 0; i < count; ++i) {
    const std::string name = "candidate_" + std::to_string(i);
    items.push_back(Json::object({{"label", " " + name + "(int value)"},
                                  {"kind", 2 + i % 20},
                                  {"detail", "int"},
                                  {"sortText", std::to_string(100000 + i) + name},
                                  {"filterText", name},
                                  {"insertTextFormat", 1},
                                  {"documentation", Json::object({{"kind", "plaintext"}, {"value", "Returns " + name}})},
                                  {"textEdit", Json::object({{"newText", name}, {"range", range(10, 4, 8)}})},
                                  {"data", Json::object({{"id", i}, {"uri", "file:///work/src/main.cpp"}})}}));
  }
  return Json::object({{"isIncomplete", false}, {"items", std::move(items)}});
}

// 300 DocumentSymbols: 30 classes of nine members each, and 30 functions.
Json symbol_tree() {
  Json top = Json::array();
  int line = 0;
  for (int c = 0; c < 30; ++c) {
    Json children = Json::array();
    for (int m = 0; m < 9; ++m, ++line) {
      children.push_back(Json::object({{"name", "member" + std::to_string(m)},
                                       {"kind", m % 2 == 0 ? 6 : 8},
                                       {"range", range(line, 2, 30)},
                                       {"selectionRange", range(line, 6, 12)}}));
    }
    top.push_back(Json::object({{"name", "Class" + std::to_string(c)}, {"kind", 5}, {"detail", "class"},
                                {"range", range(line, 0, 1)}, {"selectionRange", range(line, 6, 12)},
                                {"children", std::move(children)}}));
    ++line;
    top.push_back(Json::object({{"name", "function" + std::to_string(c)}, {"kind", 12},
                                {"range", range(line, 0, 40)}, {"selectionRange", range(line, 4, 12)}}));
    ++line;
  }
  return top;
}

// The reply held shared, as the message reader holds it: the items' resolve
// data share it.
void BM_ReadCompletion5000(benchmark::State& state) {
  const auto reply = std::make_shared<const Json>(completion_list(5000));
  for (auto _ : state) {
    auto list = lsp::read_completion_response(reply.get(), reply);
    benchmark::DoNotOptimize(list.items.data());
  }
}
BENCHMARK(BM_ReadCompletion5000)->Unit(benchmark::kMillisecond);

// Without an owner each item's data is copied.
void BM_ReadCompletion5000CopyingData(benchmark::State& state) {
  const Json result = completion_list(5000);
  for (auto _ : state) {
    auto list = lsp::read_completion_response(&result);
    benchmark::DoNotOptimize(list.items.data());
  }
}
BENCHMARK(BM_ReadCompletion5000CopyingData)->Unit(benchmark::kMillisecond);

void BM_ReadSymbolTree300(benchmark::State& state) {
  const Json result = symbol_tree();
  for (auto _ : state) {
    auto symbols = lsp::read_symbol_list(&result, "file:///work/src/main.cpp");
    benchmark::DoNotOptimize(symbols.data());
  }
}
BENCHMARK(BM_ReadSymbolTree300)->Unit(benchmark::kMillisecond);

// Ten PATH folders, each with a few programs but none of the servers but
// clangd in the last one: the search walks every folder for four names.
void BM_StatusSummaryTenFolderPath(benchmark::State& state) {
  std::string tmpl = (stdfs::temp_directory_path() / "lsp-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  const stdfs::path root(tmpl);
  std::string path;
  for (int i = 0; i < 10; ++i) {
    const stdfs::path folder = root / ("bin" + std::to_string(i));
    stdfs::create_directories(folder);
    for (const char* tool : {"cc", "ls", "git"}) std::ofstream(folder / tool) << "#!/bin/sh\n";
    path += (i == 0 ? "" : ":") + folder.string();
  }
  std::ofstream(root / "bin9" / "clangd") << "#!/bin/sh\n";
  stdfs::permissions(root / "bin9" / "clangd", stdfs::perms(0755));
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("PATH", path.c_str(), 1);
  ::setenv("HOME", (root / "home").c_str(), 1);

  settings::EditorLspSettings settings;
  for (auto _ : state) {
    auto summary = lsp::lsp_status_summary("cpp", settings);
    benchmark::DoNotOptimize(summary);
  }

  ::setenv("PATH", old_path.c_str(), 1);
  ::setenv("HOME", old_home.c_str(), 1);
  stdfs::remove_all(root);
}
BENCHMARK(BM_StatusSummaryTenFolderPath)->Unit(benchmark::kMicrosecond);

}  // namespace
