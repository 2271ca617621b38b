// The extension manifest reader: one 2 MiB manifest (32 blocks, half of them
// deep trees, half wide tables of static rows) and a rescan's worth of 200
// small manifests (a few views of cards, kv rows, a list and actions each).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "extensions/manifest.hpp"

namespace {

namespace ext = vessarin::extensions;

// A chain `depth` nodes deep, each node with three leaves beside the next.
std::string chain(int depth, int at) {
  // The text stops inside the open children array. The leaves and the next node are appended to
  // it, and the return statement closes the array and the object.
  std::string node = R"({"title":"node )" + std::to_string(at) + R"(","subtitle":"level )" + std::to_string(at) +
                     R"(","icon":"folder","tone":"cyan","action":{"type":"open-path","path":"src/)" +
                     std::to_string(at) + R"("},"children":[)";
  for (int leaf = 0; leaf < 3; ++leaf) {
    // Leaves use the array form of a node while the chain itself uses objects, so both spellings
    // are read. The trailing comma is valid because another node or the end marker follows the
    // third leaf.
    node += R"(["leaf )" + std::to_string(leaf) + R"(","file","file","",["open-path","src/f)" + std::to_string(leaf) +
            R"(.cpp"]],)";
  }
  // The recursion stops at the last level: chain(40, 0) writes nodes 0 to 39, and node 39 holds
  // the end marker in place of a further node. With three leaves per node that is 161 nodes in a
  // chain, 805 in a tree block.
  node += at + 1 < depth ? chain(depth, at + 1) : R"({"title":"end"})";
  return node + "]}";
}

std::string tree_block() {
  std::string block = R"({"type":"tree","title":"Sources","nodes":[)";
  for (int c = 0; c < 5; ++c) block += (c ? "," : "") + chain(40, 0);
  return block + "]}";
}

std::string table_block() {
  std::string block = R"({"type":"table","title":"Issues","columns":[)";
  // The inner parentheses make the right side a std::string before the comma is put in front;
  // without them two character pointers would be added, which does not compile.
  for (int c = 0; c < 8; ++c) block += (c ? "," : "") + (R"({"id":"c)" + std::to_string(c) + R"(","title":"Column"})");
  block += R"(],"items":[)";
  for (int r = 0; r < 380; ++r) {
    block += r ? ",{" : "{";
    // These keys open the row, so the cells below can each bring their own leading comma. The
    // placeholder {c0} has the name of the first column's key.
    block += R"("tone":"green","action":{"type":"run-command","command":"gh issue view {c0}"})";
    // Odd columns hold the number 42 and even ones a string, so a row mixes four cells of each
    // JSON type.
    for (int c = 0; c < 8; ++c) block += R"(,"c)" + std::to_string(c) + R"(":)" + (c % 2 ? "42" : R"("open issue")");
    block += "}";
  }
  return block + R"(],"action":null})";
}

std::string large_manifest() {
  std::string text = R"({"id":"bench.large","name":"Large","views":[{"id":"v","title":"V","blocks":[)";
  // Even blocks are trees and odd ones tables, 16 of each.
  for (int b = 0; b < 32; ++b) text += (b ? "," : "") + (b % 2 ? table_block() : tree_block());
  return text + "]}]}";
}

// The number goes into the id, so the 200 manifests have distinct ids.
std::string small_manifest(int i) {
  const std::string n = std::to_string(i);
  std::string text = R"({"id":"bench.small)" + n + R"(","name":"Small )" + n +
                     R"(","version":"1.0.0","description":"A small extension","author":"Bench",)"
                     R"("commands":[{"title":"Refresh","category":"Bench","action":{"type":"refresh-view"}}],)"
                     R"("tools":[{"name":"build","description":"Builds","action":{"type":"run-command","command":"make"}}],)"
                     R"("statusBar":{"text":"{git.branch}","icon":"git-branch","source":"git.branch"},"views":[)";
  // Three views of five blocks each give 15 blocks per manifest, and 600 views over the 200
  // manifests.
  for (int v = 0; v < 3; ++v) {
    text += v ? "," : "";
    text += R"({"id":"view)" + std::to_string(v) + R"(","title":"View","icon":"cube","placement":"dock","blocks":[)"
            R"({"type":"card","title":"Status","body":"{missions.summary}","tone":"green"},)"
            R"({"type":"kv","label":"Branch","source":"git.branch"},)"
            R"({"type":"meter","label":"Done","source":"missions.done_ratio","value":0.5},)"
            R"({"type":"list","title":"Changes","source":"git.changes","empty":"Clean"},)"
            R"({"type":"action","title":"Docs","action":{"type":"open-url","url":"https://example.com/docs"}}]})";
  }
  return text + "]}";
}

void BM_ParseLargeManifest(benchmark::State& state) {
  const std::string text = large_manifest();
  for (auto _ : state) {
    auto manifest = ext::parse_manifest(text);
    // The block count is checked as well as the parse, so a reader that dropped blocks would not
    // pass for a faster one. The test for a failed parse comes first, because the views can be
    // reached only through a manifest that was read.
    if (!manifest || manifest->views.at(0).blocks.size() != 32) state.SkipWithError("the manifest did not read");
    benchmark::DoNotOptimize(manifest);
  }
  state.counters["MiB"] = static_cast<double>(text.size()) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLargeManifest)->Unit(benchmark::kMillisecond);

void BM_ParseTwoHundredSmallManifests(benchmark::State& state) {
  std::vector<std::string> texts;
  // The texts are built before the timed loop, so string building does not count towards the parse
  // time.
  for (int i = 0; i < 200; ++i) texts.push_back(small_manifest(i));
  for (auto _ : state) {
    std::size_t views = 0;
    for (const std::string& text : texts) {
      auto manifest = ext::parse_manifest(text);
      if (!manifest) state.SkipWithError("a manifest did not read");
      // A manifest that failed adds zero without being dereferenced. The sum gives the loop a
      // result to hand to DoNotOptimize.
      views += manifest ? manifest->views.size() : 0;
    }
    benchmark::DoNotOptimize(views);
  }
}
BENCHMARK(BM_ParseTwoHundredSmallManifests)->Unit(benchmark::kMillisecond);

}  // namespace
