// The language server reader's speed: 50 MB of frames read through a pipe
// from a child process (aim: above 200 MB/s), and one small message's round
// trip to an echo server (aim: below 1 ms). `cat` plays both servers: given a
// file it writes the frames out, given none it sends back what it reads.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "lsp/framing.hpp"
#include "lsp/server_process.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
using namespace vessarin::lsp;

constexpr std::size_t kStreamBytes = 50'000'000;

const stdfs::path& frames_file() {
  static const stdfs::path path = [] {
    const stdfs::path file = stdfs::temp_directory_path() / ("lsp-bench-" + std::to_string(::getpid()) + ".bin");
    Json diagnostic = Json::object();
    diagnostic["jsonrpc"] = "2.0";
    diagnostic["method"] = "textDocument/publishDiagnostics";
    diagnostic["params"] = Json::object({{"uri", "file:///w/a.c"}, {"diagnostics", Json::array()}});
    for (int i = 0; i < 20; ++i) {
      diagnostic["params"]["diagnostics"].push_back(Json::object(
          {{"range", Json::object({{"start", Json::object({{"line", i}, {"character", 0}})},
                                   {"end", Json::object({{"line", i}, {"character", 4}})}})},
           {"message", "use of undeclared identifier 'value_" + std::to_string(i) + "'"}}));
    }
    const std::string frame = lsp_frame(diagnostic);
    std::ofstream out(file, std::ios::binary);
    for (std::size_t written = 0; written < kStreamBytes; written += frame.size()) out << frame;
    return file;
  }();
  return path;
}

LspWorkerConfig cat_config(std::vector<std::string> args) {
  LspWorkerConfig config;
  config.server_override = LspWorkerConfig::ServerOverride{"/bin/cat", std::move(args)};
  return config;
}

void BM_LspReaderThroughput(benchmark::State& state) {
  const stdfs::path& file = frames_file();
  const auto bytes = static_cast<std::int64_t>(stdfs::file_size(file));
  for (auto _ : state) {
    LspInbox inbox = make_channel<LspCommand>();
    auto server = spawn_language_server("clangd", "file:///w", stdfs::temp_directory_path(), inbox,
                                        cat_config({file.string()}), 1, {}, system_clock());
    if (!server) {
      state.SkipWithError("cat did not start");
      return;
    }
    std::size_t messages = 0;
    while (auto command = inbox->recv()) {
      if (std::holds_alternative<command::ServerExited>(*command)) break;
      ++messages;
    }
    benchmark::DoNotOptimize(messages);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_LspReaderThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LspRoundTrip(benchmark::State& state) {
  LspInbox inbox = make_channel<LspCommand>();
  auto server = spawn_language_server("clangd", "file:///w", stdfs::temp_directory_path(), inbox, cat_config({}), 1,
                                      {}, system_clock());
  if (!server) {
    state.SkipWithError("cat did not start");
    return;
  }
  (void)inbox->recv();  // the initialize request, echoed
  Json request = Json::object({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "textDocument/hover"}});
  for (auto _ : state) {
    (void)write_lsp_message(*server, request);
    auto echoed = inbox->recv();
    benchmark::DoNotOptimize(echoed);
  }
}
BENCHMARK(BM_LspRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
