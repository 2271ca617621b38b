// The terminal's output path. Baseline: the same bytes fed straight into a
// bare libvterm screen. Then 100 MB of `cat` through the pseudo-terminal, the
// reader, the bounded queue, the drain and the emulator (aim: half the
// baseline's rate or better); the UI time of one drain under a `yes` flood
// (aim: under 8 ms, which sets the drain's budget); and the memory of 10,000
// scroll-back lines at 200 columns (aim: under 16 MB).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "terminal/panel.hpp"

namespace {

using namespace vessarin::terminal;

// Text lines of varied length, as a build log or a source file looks.
std::string tb_text(std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 128);
  std::size_t n = 0;
  while (out.size() < bytes) {
    out += "line " + std::to_string(n) + ": " + std::string(20 + n % 60, static_cast<char>('a' + n % 26)) + "\n";
    ++n;
  }
  out.resize(bytes);
  return out;
}

int tb_push(int, const VTermScreenCell*, void*) { return 1; }

void BM_BareLibvtermScreen(benchmark::State& state) {
  const std::string bytes = tb_text(16u << 20);
  for (auto _ : state) {
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    static VTermScreenCallbacks callbacks = {};
    callbacks.sb_pushline = &tb_push;
    vterm_screen_set_callbacks(screen, &callbacks, nullptr);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    for (std::size_t at = 0; at < bytes.size(); at += 8192)
      vterm_input_write(vt, bytes.data() + at, std::min<std::size_t>(8192, bytes.size() - at));
    vterm_free(vt);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BareLibvtermScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

struct TbWorkspace {
  std::filesystem::path folder;
  TbWorkspace() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vessarin-term-bench-XXXXXX").string();
    folder = ::mkdtemp(tmpl.data());
  }
  ~TbWorkspace() { std::filesystem::remove_all(folder); }
};

std::unique_ptr<TerminalPanel> tb_panel() {
  ::setenv("VESSARIN_TERMINAL_SHELL", "sh", 1);
  TerminalPanelOptions options;
  options.waker = [](std::chrono::milliseconds) {};
  return std::make_unique<TerminalPanel>(std::move(options));
}

void BM_CatThroughThePanel(benchmark::State& state) {
  TbWorkspace ws;
  const std::size_t size = 100u << 20;
  {
    std::ofstream(ws.folder / "big.txt") << tb_text(size);
  }
  for (auto _ : state) {
    auto panel = tb_panel();
    if (!panel->run_in_terminal(ws.folder, "cat big.txt").ok()) {
      state.SkipWithError("no shell");
      return;
    }
    TerminalSession& tab = *panel->active();
    while (tab.live->bytes_received < size) panel->drain(ws.folder);
    tab.stop();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CatThroughThePanel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_DrainUnderFlood(benchmark::State& state) {
  TbWorkspace ws;
  auto panel = tb_panel();
  if (!panel->run_in_terminal(ws.folder, "yes").ok()) {
    state.SkipWithError("no shell");
    return;
  }
  TerminalSession& tab = *panel->active();
  while (tab.live->bytes_received < (8u << 20)) panel->drain(ws.folder);
  std::size_t fed = 0;
  for (auto _ : state) {
    panel->drain(ws.folder);
    fed += panel->last_drain_bytes();
  }
  state.counters["bytes_per_frame"] = static_cast<double>(fed) / static_cast<double>(state.iterations());
  tab.stop();
}
BENCHMARK(BM_DrainUnderFlood)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ScrollbackAt200Columns(benchmark::State& state) {
  std::string lines;
  for (int i = 0; i < 12'000; ++i) lines += std::string(199, static_cast<char>('a' + i % 26)) + "\r\n";
  std::size_t bytes = 0;
  for (auto _ : state) {
    TerminalEmulator e(50, 200);
    e.feed(lines);
    bytes = e.history_bytes();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["history_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ScrollbackAt200Columns)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
