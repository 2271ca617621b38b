// The transcript's text functions over the sizes a busy frame meets: the
// glyph filter and the run breaker over 1 MB of mixed output (code, prose,
// box drawing, emoji, CJK) and over 1 MB without a space, and the intent of
// 10,000 tool calls of the usual shapes. Aim: linear, a few ms per MB.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "chat_text/text_helpers.hpp"
#include "chat_text/tool_intent.hpp"

namespace {

using namespace vessarin::chat_text;

constexpr std::size_t kMegabyte = 1 << 20;

std::string mixed_megabyte() {
  const std::string lines[] = {
      "fn main() { println!(\"hello, world\"); } // a line of code\n",
      "\u2500\u2500 build \u2500\u2500 \u2705 done in 3.2s \u2014 next: tests \u2192 deploy\n",
      "caf\u00e9 \u00e0 la cr\u00e8me, \u201cquoted\u201d text\u2026 \U0001F600 \u4e2d\u6587 \u0441\u043b\u043e\u0432\u043e\n",
      "/home/user/projects/vessarin/core/src/transcript/text_helpers.cpp:42:7: note\n",
  };
  std::string out;
  out.reserve(kMegabyte + 128);
  for (std::size_t i = 0; out.size() < kMegabyte; ++i) out += lines[i % 4];
  return out;
}

std::string unbroken_megabyte() {
  std::string out;
  out.reserve(kMegabyte + 8);
  while (out.size() < kMegabyte) out += "0123456789abcdef\u00e9";
  return out;
}

void BM_GlyphFilterMixed(benchmark::State& state) {
  const std::string text = mixed_megabyte();
  for (auto _ : state) benchmark::DoNotOptimize(replace_unsupported_glyphs(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GlyphFilterMixed)->Unit(benchmark::kMillisecond);

void BM_GlyphFilterUnbroken(benchmark::State& state) {
  const std::string text = unbroken_megabyte();
  for (auto _ : state) benchmark::DoNotOptimize(replace_unsupported_glyphs(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GlyphFilterUnbroken)->Unit(benchmark::kMillisecond);

void BM_WrapLongRunsMixed(benchmark::State& state) {
  const std::string text = mixed_megabyte();
  for (auto _ : state) benchmark::DoNotOptimize(wrap_long_runs(text, kCodeLineRun));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WrapLongRunsMixed)->Unit(benchmark::kMillisecond);

void BM_WrapLongRunsUnbroken(benchmark::State& state) {
  const std::string text = unbroken_megabyte();
  for (auto _ : state) benchmark::DoNotOptimize(wrap_long_runs(text, kCodeLineRun));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WrapLongRunsUnbroken)->Unit(benchmark::kMillisecond);

// Linear growth check: the same filter over 1, 4 and 16 MB.
void BM_GlyphFilterScaling(benchmark::State& state) {
  std::string text;
  const std::string mb = mixed_megabyte();
  for (std::int64_t i = 0; i < state.range(0); ++i) text += mb;
  for (auto _ : state) benchmark::DoNotOptimize(replace_unsupported_glyphs(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GlyphFilterScaling)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

std::vector<std::string> tool_call_descriptions() {
  const std::string shapes[] = {
      R"(Read {"file_path":"core/src/transcript/text_helpers.cpp","offset":1,"limit":200})",
      R"(Grep {"pattern":"visible_row_range","path":"core/src","output_mode":"content"})",
      R"(Bash {"command":"cmake --build build -j 8 && ctest --test-dir build -j 6 --output-on-failure"})",
      R"(Edit {"intent":"fix the off-by-one in the row range","file_path":"a.cpp","old_string":"x","new_string":"y"})",
      "Delegate \u2192 Scout: map the callers of the transcript helpers and report back",
      "MemoryRemember the glyph filter drops \u2192 nothing but substitutes dashes",
      R"(CustomTool {"limit":25,"verbose":true,"mode":"fast","nested":{"a":[1,2,3]}})",
      R"(ListThings [1,2,3,4,5,6,7,8])",
      R"(Odd {"nested":{"deeper":{"k":[{"x":1}]}},"other":[]})",
      "Glob src/**/*.cpp",
  };
  std::vector<std::string> out;
  out.reserve(10'000);
  for (std::size_t i = 0; i < 10'000; ++i) out.push_back(shapes[i % 10]);
  return out;
}

void BM_ToolCallIntent10k(benchmark::State& state) {
  const std::vector<std::string> calls = tool_call_descriptions();
  for (auto _ : state) {
    for (const std::string& call : calls) benchmark::DoNotOptimize(tool_call_intent(call));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * calls.size()));
}
BENCHMARK(BM_ToolCallIntent10k)->Unit(benchmark::kMillisecond);

}  // namespace
