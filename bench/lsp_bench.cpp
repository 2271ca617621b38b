// The language server reader's speed: 50 MB of frames read through a pipe
// from a child process (aim: above 200 MB/s; the process time beside it, as
// the wall time of a busy machine mostly counts waits for a core), the same
// frames framed and parsed in this thread alone, and one small message's
// round trip to an echo server (aim: below 1 ms). `cat` plays both servers:
// given a file it writes the frames out, given none it sends back what it
// reads. The worker's: one expiry pass over 1,000 late requests (aim: below
// 100 us), a keystroke's change of a 2 MB document written to a server as
// the whole text (aim: below 10 ms) and as the changed range for a server
// that takes incremental changes, and posting one command to the running
// worker (aim: below 5 us).
// The editor's side: `update_language_features` in a frame without events
// (aim: below 20 us), `collect_problems` over 50 documents of 200
// diagnostics (aim: below 2 ms), and `server_target_for_file` six folders
// deep (aim: below 50 us). The language commands' intake: navigation,
// rename and code action queues of 200 answers each, one of them matching
// its request with 200 locations (aim: below 1 ms a frame).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "editor/editor.hpp"
#include "editor/lsp/lsp_client.hpp"
#include "editor/view/editor_view.hpp"
#include "lsp/file_uri.hpp"
#include "lsp/framing.hpp"
#include "lsp/requests.hpp"
#include "lsp/server_process.hpp"
#include "lsp/worker.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"
#include "support/window_frames.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
using namespace vessarin::lsp;

constexpr std::size_t kStreamBytes = 50'000'000;

// The frames file lives as long as the program and goes with it.
struct FramesFile {
  stdfs::path path;
  ~FramesFile() {
    std::error_code ec;
    stdfs::remove(path, ec);
  }
};

const stdfs::path& frames_file() {
  static const FramesFile frames{[] {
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
  }()};
  return frames.path;
}

// User and system time of every thread of this process so far.
double process_cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

LspWorkerConfig cat_config(std::vector<std::string> args) {
  LspWorkerConfig config;
  config.server_override = LspWorkerConfig::ServerOverride{"/bin/cat", std::move(args)};
  return config;
}

void BM_LspReaderThroughput(benchmark::State& state) {
  const stdfs::path& file = frames_file();
  const auto bytes = static_cast<std::int64_t>(stdfs::file_size(file));
  const double cpu_before = process_cpu_ms();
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
  // On a busy machine the wall time mostly counts waits for a core; the
  // reader thread's own time shows in what the process spent beyond the
  // receiving thread (the CPU column).
  state.counters["process_cpu_ms"] =
      benchmark::Counter(process_cpu_ms() - cpu_before, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LspReaderThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frames read in this thread, in the pieces the pipe gives: the
// framing and the parse alone, without the pipe and the hand-off.
void BM_LspFrameReaderInProcess(benchmark::State& state) {
  std::ifstream in(frames_file(), std::ios::binary);
  const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr std::size_t kPiece = 65'536;
  for (auto _ : state) {
    LspFrameReader reader;
    std::size_t messages = 0;
    for (std::size_t at = 0; at < stream.size(); at += kPiece) {
      reader.feed(std::string_view(stream).substr(at, kPiece), [&](Json message) {
        benchmark::DoNotOptimize(message);
        ++messages;
        return true;
      });
    }
    benchmark::DoNotOptimize(messages);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_LspFrameReaderInProcess)->Unit(benchmark::kMillisecond);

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

void BM_LspExpireThousandPending(benchmark::State& state) {
  std::map<std::string, LanguageServer> servers;
  std::set<std::string> failed;
  LanguageServer& server = servers["clangd\x1e" "file:///w"];
  server.initialized = true;
  LspEvents events = make_channel<LspEvent>();
  ManualClock clock;
  clock.advance_ms(10'000);
  for (auto _ : state) {
    state.PauseTiming();
    for (std::int64_t id = 2; id < 1'002; ++id) {
      PendingEntry entry;
      entry.uri = "file:///w/a.c";
      entry.kind = id % 10 == 0 ? PendingKind::CodeAction : PendingKind::Hover;
      entry.deadline_ms = 8'000;
      server.pending.emplace(id, std::move(entry));
    }
    while (events->try_recv()) {
    }
    state.ResumeTiming();
    auto gone = expire_pending_requests(servers, failed, events, clock);
    benchmark::DoNotOptimize(gone);
  }
}
BENCHMARK(BM_LspExpireThousandPending)->Unit(benchmark::kMicrosecond);

// A server that answers initialize at once and then reads everything into
// nothing: the shell prints the framed reply and becomes `cat`.
LspWorkerConfig sink_config(Json capabilities = Json::object()) {
  Json reply =
      Json::object({{"jsonrpc", "2.0"}, {"id", 1}, {"result", Json::object({{"capabilities", capabilities}})}});
  LspWorkerConfig config;
  config.server_override = LspWorkerConfig::ServerOverride{
      "/bin/sh", {"-c", "printf '%s' \"$0\"; exec cat >/dev/null", lsp_frame(reply)}};
  return config;
}

// A keystroke's change of a 2 MB document: the whole text for a server that
// takes full changes, the changed range for one that takes incremental ones
// (the argument).
void BM_LspWorkerDidChangeTwoMegabytes(benchmark::State& state) {
  LspInbox inbox = make_channel<LspCommand>();
  LspWorker worker(inbox, make_channel<LspEvent>(), {}, system_clock(), std::cerr);
  const bool incremental = state.range(0) != 0;
  worker.handle(command::Configure{
      sink_config(incremental ? Json::object({{"textDocumentSync", 2}}) : Json::object())});
  const std::string root = "file:///w";
  const std::string uri = root + "/a.c";
  const std::string text(2 * 1024 * 1024, 'x');
  worker.handle(command::DidOpen{"clangd", root, stdfs::temp_directory_path(), uri, editor::Rope::from_utf8(text), 1});
  const std::string key = server_key("clangd", root);
  while (worker.servers().count(key) && !worker.servers().at(key).initialized) {
    if (auto command = inbox->recv_for(std::chrono::seconds(10))) worker.handle(std::move(*command));
  }
  if (!worker.servers().count(key)) {
    state.SkipWithError("the sink server did not start");
    return;
  }
  // Two snapshots a keystroke apart, taken in turn.
  std::string typed = text;
  typed[text.size() / 2] = 'y';
  const editor::Rope snapshots[] = {editor::Rope::from_utf8(text), editor::Rope::from_utf8(typed)};
  std::int32_t version = 2;
  for (auto _ : state) {
    worker.handle(command::DidChange{"clangd", root, uri, snapshots[version % 2], version});
    ++version;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LspWorkerDidChangeTwoMegabytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LspPostCommand(benchmark::State& state) {
  LspWorkerThread worker(make_channel<LspEvent>(), {}, system_clock());
  command::Hover hover;
  hover.server_id = "clangd";
  hover.root_uri = "file:///nowhere";
  hover.uri = "file:///nowhere/a.c";
  for (auto _ : state) worker.post(hover);
}
BENCHMARK(BM_LspPostCommand)->Unit(benchmark::kMicrosecond);

void BM_LspViewFrameWithoutEvents(benchmark::State& state) {
  editor::LspClient client;
  client.command_sender = make_channel<LspCommand>();
  client.event_receiver = make_channel<LspEvent>();
  client.worker_config.server_override = LspWorkerConfig::ServerOverride{"/nonexistent/server", {}};
  client.enabled = true;
  editor::EditorTab tab;
  tab.kind = editor::TabKind::Text;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "int value_" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  tab.document.set_text(text);
  editor::EditorView view;
  view.language = "c";
  view.path = "/nowhere/project/src/main.c";
  for (std::uint32_t i = 0; i < 40; ++i) {
    LspDiagnostic d;
    d.uri = file_uri_from_path(*view.path);
    d.range = {i * 10, 0, i * 10, 5};
    d.message = "unused variable";
    client.diagnostics_by_uri[d.uri].diagnostics.push_back(d);
  }
  bench::WindowFrames frames(ImVec2(800, 600));
  frames.frame([&](ui::Context& ctx) { view.update_language_features(ctx, tab, client); });
  (void)client.command_sender->try_recv();
  for (auto _ : state) {
    frames.frame([&](ui::Context& ctx) {
      const auto start = std::chrono::steady_clock::now();
      view.update_language_features(ctx, tab, client);
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    });
  }
}
BENCHMARK(BM_LspViewFrameWithoutEvents)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_LspCollectProblems(benchmark::State& state) {
  editor::LspClient client;
  const DiagnosticSeverity severities[] = {DiagnosticSeverity::Warning, DiagnosticSeverity::Error,
                                           DiagnosticSeverity::Hint};
  for (int doc = 0; doc < 50; ++doc) {
    const std::string uri = "file:///nowhere/src/file_" + std::to_string(doc) + ".rs";
    auto& list = client.diagnostics_by_uri[uri].diagnostics;
    for (std::uint32_t i = 0; i < 200; ++i) {
      LspDiagnostic d;
      d.uri = uri;
      d.severity = severities[i % 3];
      d.range = {(i * 7919) % 500, i % 40, (i * 7919) % 500, i % 40 + 3};
      d.message = "something is wrong here";
      list.push_back(d);
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(editor::collect_problems(client));
}
BENCHMARK(BM_LspCollectProblems)->Unit(benchmark::kMicrosecond);

void BM_LspServerTargetForFile(benchmark::State& state) {
  const stdfs::path root = stdfs::temp_directory_path() / ("vessarin-lsp-bench-" + std::to_string(::getpid()));
  const stdfs::path deep = root / "a/b/c/d/e/f";
  stdfs::create_directories(deep);
  std::ofstream(root / "Cargo.toml") << "[package]\n";
  const stdfs::path file = deep / "main.rs";
  for (auto _ : state) benchmark::DoNotOptimize(editor::server_target_for_file("rs", file));
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_LspServerTargetForFile)->Unit(benchmark::kMicrosecond);

void BM_LspCommandIntake(benchmark::State& state) {
  char tmpl[] = "/tmp/vessarin-lsp-intake-bench-XXXXXX";
  const stdfs::path root = ::mkdtemp(tmpl);
  {
    std::ofstream(root / "main.c") << "int value;\nint f() { return value; }\n";
  }
  ManualClock clock;
  editor::EditorServices services;
  services.clock = &clock;
  services.pool = &BlockingPool::global();
  services.wake = [] {};
  {
    editor::Editor editor(root, std::move(services));
    editor.open_file(root / "main.c");
    const std::string uri = file_uri_from_path(root / "main.c");
    std::vector<LspLocation> locations(200);
    for (std::uint32_t i = 0; i < 200; ++i) {
      locations[i].uri = uri;
      locations[i].range = {0, 4, 0, 9};
    }
    for (auto _ : state) {
      state.PauseTiming();
      editor.pending_navigation = editor::PendingNavigation{};
      editor.pending_navigation->uri = uri;
      editor.pending_navigation->request_token = 1;
      editor.pending_navigation->origin.path = root / "main.c";
      editor.pending_rename = editor::LspPendingRequest{uri, 2, 0};
      editor.pending_code_actions = editor::LspPendingRequest{uri, 3, 0};
      editor::LspClient& client = editor.lsp_client();
      for (std::uint64_t i = 0; i < 200; ++i) {
        event::Navigation n;
        n.uri = uri;
        n.request_token = i == 199 ? 1 : 1000 + i;
        n.locations = i == 199 ? locations : std::vector<LspLocation>{};
        client.navigation_results.push_back(std::move(n));
        event::Rename r;
        r.uri = uri;
        r.request_token = 2000 + i;
        client.rename_results.push_back(std::move(r));
        event::CodeActions a;
        a.uri = uri;
        a.request_token = 3000 + i;
        client.code_action_results.push_back(std::move(a));
      }
      state.ResumeTiming();
      editor.drain_language_results();
    }
  }
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_LspCommandIntake)->Unit(benchmark::kMicrosecond);

}  // namespace
