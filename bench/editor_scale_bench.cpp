// The editor at scale, headless: generated C++ files of 10 MB and 100 MB
// opened through `open_file` and drawn by `Editor::ui`, frame after frame
// while the file loads. One row per size, its figures as counters: open to
// the first frame that drew the text's first line (aim for 100 MB: below
// 300 ms), the longest frame from the open to the frame that took the
// finished load (aim: no frame above 50 ms), open to that frame; resident
// memory added per byte of text once the load is over (aim: below 2.5); the UI
// thread's and the pool's CPU per second of an idle window holding an
// unsaved edit, drawn four times a second (aim: below 1% of a core each);
// the UI thread's cost per keystroke over 1,000 keys, median and p99 (aim:
// p99 below 2 ms).
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor.hpp"
#include "settings/settings.hpp"
#include "support/window_frames.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
using Steady = std::chrono::steady_clock;

struct ScaleFolder {
  ScaleFolder() {
    char tmpl[] = "/tmp/vessarin-editor-scale-bench-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~ScaleFolder() {
    std::error_code ec;
    stdfs::remove_all(path, ec);
  }
  stdfs::path path;
};

// About `bytes` of C++: small functions, 65 bytes a line.
void write_cpp(const stdfs::path& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::string chunk;
  std::size_t written = 0;
  for (std::size_t i = 0; written < bytes; ++i) {
    chunk = "int scale_function_" + std::to_string(i) + "(int value) { return value * 3 + 7; }  //\n";
    out << chunk;
    written += chunk.size();
  }
}

double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

double cpu_ms(clockid_t clock) {
  struct timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ms_since(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

// Nothing opens outside the benchmark's editor; no logo.
class QuietSystemSide final : public editor::EditorSystemSide {
 public:
  std::optional<std::string> open_with_system(const stdfs::path&) override { return std::nullopt; }
  void open_link(std::string_view) override {}
  std::span<const std::uint8_t> watermark_png() override { return {}; }
};

editor::EditorServices scale_services(const Clock& clock) {
  editor::EditorServices services;
  services.clock = &clock;
  services.pool = &BlockingPool::global();
  services.wake = [] {};
  services.system = std::make_shared<QuietSystemSide>();
  return services;
}

void editor_at_scale(benchmark::State& state) {
  const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
  ScaleFolder folder;
  const stdfs::path file = folder.path / "generated.cpp";
  write_cpp(file, megabytes * 1'000'000);
  const double text_bytes = static_cast<double>(stdfs::file_size(file));
  ManualClock clock(system_clock().now_ms());
  // No language server: its process's work is not the editor's.
  settings::EditorSettings settings;
  settings.lsp.clangd = false;
  bench::WindowFrames frames(ImVec2(1200, 800));
  for (auto _ : state) {
    auto editor = std::make_unique<editor::Editor>(folder.path, scale_services(clock));
    const auto draw = [&](ui::Context& ctx) { editor->ui(ctx, settings); };
    // The open, then frames one after the other until the load has ended
    // and the whole text is drawn: the first frame that drew the text's
    // first line (its layout made, in rows in sight), the longest frame of
    // them all, and the time to the end of the load.
    const double rss_before = resident_bytes();
    const auto opened = Steady::now();
    editor->open_file(file);
    std::optional<double> first_text_ms;
    double longest_frame_ms = 0;
    double loaded_ms = 0;
    int open_frames = 0;
    for (bool finished = false; !finished;) {
      const auto frame_start = Steady::now();
      frames.frame(draw);
      longest_frame_ms = std::max(longest_frame_ms, ms_since(frame_start));
      ++open_frames;
      const editor::OpenTab& tab = editor->tabs().front();
      const editor::EditorView& view = tab.view;
      if (!first_text_ms && tab.file.document.size() > 0 && view.text.drawn_first == 0 && view.text.drawn_end > 0 &&
          view.text.line_galleys.count(0) != 0) {
        first_text_ms = ms_since(opened);
      }
      // The frame that took the finished load drew the whole text.
      finished = !tab.file.loading && first_text_ms.has_value();
      if (finished) loaded_ms = ms_since(opened);
      if (ms_since(opened) > 120'000) break;
    }
    // What the load left resident once it is over (its reading buffers
    // gone), with the whole text drawn.
    frames.frame(draw);
    const double rss_added = resident_bytes() - rss_before;
    // Into the text view (a click), then 1,000 keys, one a frame.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(400, 300);
    frames.frame(draw);
    io.MouseDown[0] = true;
    frames.frame(draw);
    io.MouseDown[0] = false;
    frames.frame(draw);
    std::vector<double> keys;
    keys.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
      ui::FrameInput input;
      input.text = "x";
      const auto t = Steady::now();
      frames.frame(draw, std::move(input));
      keys.push_back(ms_since(t));
    }
    std::sort(keys.begin(), keys.end());

    // Idle with the unsaved edit: four frames a second, the editor's clock
    // following real time so its periodic step runs. The first three
    // seconds follow the typing (what the edits left to do, the highlighting
    // among it); the three after a further five are the steady cost.
    struct IdleCost {
      double ui_pct = 0;
      double pool_pct = 0;
    };
    const auto idle_for = [&](int frames_drawn) {
      const double ui_before = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
      const double all_before = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
      const auto idle_start = Steady::now();
      for (int i = 0; i < frames_drawn; ++i) {
        clock.advance_ms(250);
        frames.frame(draw);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
      const double idle_s = ms_since(idle_start) / 1000.0;
      const double ui_cpu = cpu_ms(CLOCK_THREAD_CPUTIME_ID) - ui_before;
      const double all_cpu = cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - all_before;
      return IdleCost{ui_cpu / 10.0 / idle_s, (all_cpu - ui_cpu) / 10.0 / idle_s};
    };
    const IdleCost after_typing = idle_for(12);
    (void)idle_for(20);
    const IdleCost steady = idle_for(12);

    state.counters["first_text_ms"] = first_text_ms.value_or(-1);
    state.counters["longest_open_frame_ms"] = longest_frame_ms;
    state.counters["loaded_ms"] = loaded_ms;
    state.counters["open_frames"] = open_frames;
    state.counters["rss_added_per_byte"] = rss_added / text_bytes;
    state.counters["key_median_ms"] = keys[keys.size() / 2];
    state.counters["key_p99_ms"] = keys[keys.size() * 99 / 100];
    state.counters["after_typing_ui_cpu_pct"] = after_typing.ui_pct;
    state.counters["after_typing_pool_cpu_pct"] = after_typing.pool_pct;
    state.counters["idle_ui_cpu_pct"] = steady.ui_pct;
    state.counters["idle_pool_cpu_pct"] = steady.pool_pct;
    state.counters["dirty"] = editor->tabs().empty() ? 0 : editor->tabs()[0].dirty();
    editor.reset();
  }
}
BENCHMARK(editor_at_scale)->Name("BM_EditorAtScale")->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
