// The window layer's frame driver: one frame of an empty scene without a
// renderer (frame-start work, due repaints, the toolkit's frame, the frame
// facts and input, rendering into draw lists); repaint requests from several
// threads; and the frames vessarin-ui-probe draws while its window idles
// under a private Xvfb (aim: 0).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using vessarin::platform::ChildProcess;
namespace ui = vessarin::ui;

void BM_EmptySceneFrame(benchmark::State& state) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // A null name keeps ImGui from loading or saving its settings file, so earlier runs cannot
  // affect this one.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1200, 800);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  // No renderer backend exists to build the font atlas, and NewFrame needs it built. Asking for
  // the pixels builds it as a side effect; the pixels themselves are not used.
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  ui::Context ctx;
  double t = 0;
  for (auto _ : state) {
    ctx.request_repaint("bench");
    ctx.run_frame_start_work();
    (void)ctx.take_due_repaints(ui::Context::Clock::now());
    ImGui::NewFrame();
    ui::FrameFacts facts;
    facts.time = t;
    facts.input = ui::read_frame_input({});
    ctx.begin_frame(std::move(facts));
    ImGui::Render();
    // Scene time advances by the same 1/60 second as DeltaTime, whatever the real duration of the
    // iteration.
    t += 1.0 / 60.0;
  }
  ImGui::DestroyContext();
}
BENCHMARK(BM_EmptySceneFrame);

void BM_RepaintRequestsFromThreads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  ui::Context ctx;
  for (auto _ : state) {
    std::vector<std::thread> ts;
    for (int i = 0; i < threads; ++i) {
      // The lambda captures ctx by value, so each thread calls through its own Context copy.
      // Making the copies and starting the threads happen inside the timed loop and count towards
      // the result.
      ts.emplace_back([ctx] {
        for (int k = 0; k < 100; ++k) ctx.request_repaint("bench thread");
      });
    }
    // Joining first means that every request has been made before the due repaints are taken.
    for (auto& t : ts) t.join();
    benchmark::DoNotOptimize(ctx.take_due_repaints(ui::Context::Clock::now()));
  }
  // With Arg(8), one iteration counts 8 * 100 = 800 requests.
  state.SetItemsProcessed(state.iterations() * threads * 100);
}
BENCHMARK(BM_RepaintRequestsFromThreads)->Arg(1)->Arg(8);

stdfs::path probe() {
  std::error_code ec;
  // If the link cannot be read, the path is empty and the result is the bare relative name.
  return stdfs::read_symlink("/proc/self/exe", ec).parent_path() / "vessarin-ui-probe";
}

// Frames the probe draws in two idle seconds after its window settled.
void BM_ProbeIdleFrames(benchmark::State& state) {
  ChildProcess::Options xo;
  // With -displayfd 1, Xvfb picks a free display number itself and writes it, with a newline, to
  // its standard output.
  xo.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"};
  xo.pipe_stdin = false;
  auto xvfb = ChildProcess::spawn(std::move(xo));
  if (!xvfb.ok()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  std::string display;
  // Polls for up to 1500 * 10 ms, about 15 seconds, and gives up early if Xvfb exits.
  for (int i = 0; i < 1500 && (*xvfb)->running() && display.empty(); ++i) {
    display += (*xvfb)->read_stdout();
    if (auto nl = display.find('\n'); nl != std::string::npos) {
      // Output of "99\n" becomes ":99", the form DISPLAY takes.
      display = ":" + display.substr(0, nl);
      break;
    }
    display.clear();
    std::this_thread::sleep_for(10ms);
  }
  if (display.empty()) {
    (*xvfb)->kill_tree();
    state.SkipWithError("Xvfb gave no display");
    return;
  }
  double idle_frames = 0;
  for (auto _ : state) {
    ChildProcess::Options po;
    po.argv = {probe().string(), "--scene", "repaint", "--hold"};
    po.env.set["DISPLAY"] = display;
    // The toolkit's stored UI state goes to a throwaway folder.
    po.env.set["XDG_DATA_HOME"] = (stdfs::temp_directory_path() / "vessarin-ui-frame-bench").string();
    po.pipe_stdin = false;
    auto p = ChildProcess::spawn(std::move(po));
    if (!p.ok()) {
      state.SkipWithError("the probe did not start");
      // Leaving the loop, rather than returning, still reaches the kill of Xvfb below.
      break;
    }
    std::this_thread::sleep_for(1500ms);  // open, map and settle
    auto count = [](const std::string& out) {
      std::size_t n = 0;
      // Each search resumes one character past the last match, so the count is the number of frame
      // records in the text.
      for (auto at = out.find("\"type\":\"frame\""); at != std::string::npos; at = out.find("\"type\":\"frame\"", at + 1)) ++n;
      return n;
    };
    std::string out = (*p)->read_stdout();
    const std::size_t before = count(out);
    std::this_thread::sleep_for(2s);
    // The second read is appended and the whole text counted again, so a record cut in two by the
    // first read is still found. If 12 frames came before the pause and none after, the difference
    // is 12 - 12 = 0.
    out += (*p)->read_stdout();
    idle_frames += static_cast<double>(count(out) - before);
    (*p)->kill_tree();
  }
  state.counters["idle_frames"] = benchmark::Counter(idle_frames, benchmark::Counter::kAvgIterations);
  (*xvfb)->kill_tree();
}
// One iteration spends about 3.5 seconds asleep, which uses almost no processor time, so wall time
// is reported.
BENCHMARK(BM_ProbeIdleFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
