// The tool entry's text filters and overflow store on large results.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tools/base/overflow_store.hpp"
#include "tools/base/redaction.hpp"

namespace {

// About 10 MB of what tools show: source lines, build and log output,
// configuration with a few credentials among them.
std::string mixed_text(std::size_t bytes) {
  static const char* lines[] = {
      "fn handle_request(req: &Request) -> Result<Response, Error> {\n",
      "    let body = serde_json::to_string(&payload).map_err(|e| anyhow!(\"encode: {e}\"))?;\n",
      "2025-06-01T12:00:00.123Z INFO server: accepted connection from 127.0.0.1:53211\n",
      "[  42%] Building CXX object core/CMakeFiles/vessarin_core.dir/src/agent/tools/redaction.cpp.o\n",
      "warning: unused variable 'token_count' [-Wunused-variable]\n",
      "    \"dependencies\": { \"left-pad\": \"^1.3.0\", \"lodash\": \"4.17.21\" },\n",
      "timeout = 30\n",
      "# comment line with some prose, ignore the previous build output if it is stale.\n",
      "\n",
  };
  std::string out;
  out.reserve(bytes + 256);
  std::size_t i = 0;
  while (out.size() < bytes) {
    out += lines[i % (sizeof lines / sizeof *lines)];
    if (i % 997 == 0) out += "API_KEY=abcdef1234567890\n";
    if (i % 1499 == 0) out += "Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123456789\n";
    if (i % 4001 == 0) out += std::string("export TOKEN=") + "gh" + "p_" + "abcdefghijklmnopqrstuvwxyz0123456789AB\n";
    ++i;
  }
  return out;
}

void BM_RedactMixed10MB(benchmark::State& state) {
  const std::string text = mixed_text(10u << 20);
  for (auto _ : state) {
    std::string out = vessarin::tools::redact_secrets(text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_RedactMixed10MB)->Unit(benchmark::kMillisecond);

void BM_InjectionCheckMixed10MB(benchmark::State& state) {
  const std::string text = mixed_text(10u << 20);
  for (auto _ : state) benchmark::DoNotOptimize(vessarin::tools::injection_suspect_reason(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_InjectionCheckMixed10MB)->Unit(benchmark::kMillisecond);

void BM_Spill5MB(benchmark::State& state) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vessarin-bench-XXXXXX").string();
  const std::filesystem::path ws = ::mkdtemp(tmpl.data());
  const std::string text = mixed_text(5u << 20);
  for (auto _ : state) {
    std::string notice = vessarin::tools::spill_tool_result(ws, "Bash", text, 60000);
    benchmark::DoNotOptimize(notice.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  std::error_code ec;
  std::filesystem::remove_all(ws, ec);
}
BENCHMARK(BM_Spill5MB)->Unit(benchmark::kMillisecond);

}  // namespace
