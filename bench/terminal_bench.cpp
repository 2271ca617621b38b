// The terminal surface's frame: a 300 × 100 grid of coloured runs drawn into
// draw lists (aim: under 3 ms a frame), and a view of 10,000 history lines
// scrolled a screen every frame (aim: under 3 ms); the console's Tasks tab
// with 200 job cards (aim: under 2 ms a frame) and its job watch over 200
// jobs (aim: under 0.1 ms); and a frame of the attached Console open on the
// Terminal tab over 5,000 scrollback lines (its layout and drawing through
// the terminal feature's dockable).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "settings/settings.hpp"
#include "terminal/panel.hpp"
#include "terminal/terminal_feature.hpp"
#include "terminal_panel/console.hpp"
#include "terminal_panel/surface.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "window_api/registry.hpp"

namespace {

namespace ui = vessarin::ui;
namespace terminal = vessarin::terminal;
namespace surface = vessarin::app::terminal_panel;
namespace app = vessarin::app;

struct Rig {
  Rig(int rows, int cols) {
    fonts = ui::build_start_fonts();
    ImGui::CreateContext(fonts.atlas.get());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DeltaTime = 1.0f / 60.0f;
    // As the window's GL renderer: a full grid's glyphs pass 65,536 vertices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    panel = std::make_unique<terminal::TerminalPanel>(
        terminal::TerminalPanelOptions{[](std::chrono::milliseconds) {}, true, "bash", nullptr, std::nullopt});
    const surface::CellMetrics m = surface::font_cell_metrics(13);
    io.DisplaySize = ImVec2(static_cast<float>(cols) * m.cell_width + 10, static_cast<float>(rows) * m.line_height + 8);
    auto live = std::make_unique<terminal::LiveTerminal>();
    live->emulator = std::make_unique<terminal::TerminalEmulator>(rows, cols);
    live->bytes_received = 1;
    panel->sessions.front().live = std::move(live);
  }
  ~Rig() { ImGui::DestroyContext(); }

  void frame(const std::function<void()>& body = {}) {
    ctx.run_frame_start_work();
    ImGui::NewFrame();
    ui::FrameFacts facts;
    facts.time = t;
    facts.input = ui::read_frame_input({});
    ctx.begin_frame(std::move(facts));
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("terminal", nullptr, ImGuiWindowFlags_NoDecoration);
    if (body) {
      body();
    } else {
      surface::draw_terminal_canvas(ctx, *panel, workspace, false);
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::Render();
    t += 1.0 / 60.0;
  }

  terminal::TerminalEmulator& emu() { return *panel->sessions.front().live->emulator; }

  ui::StartFonts fonts;
  ui::Context ctx;
  std::unique_ptr<terminal::TerminalPanel> panel;
  std::optional<std::filesystem::path> workspace = std::filesystem::temp_directory_path();
  double t = 0;
};

void BM_ColouredGridFrame(benchmark::State& state) {
  Rig rig(100, 300);
  rig.frame();
  std::string screen;
  for (int r = 0; r < 100; ++r) {
    for (int c = 0; c < 30; ++c) screen += "\x1b[3" + std::to_string((r + c) % 8) + "mrun " + std::to_string(c) + "ab";
    screen += "\r\n";
  }
  rig.emu().feed(screen);
  for (auto _ : state) rig.frame();
}
BENCHMARK(BM_ColouredGridFrame)->Unit(benchmark::kMillisecond);

void BM_ScrollAScreenAFrame(benchmark::State& state) {
  Rig rig(40, 120);
  rig.frame();
  std::string lines;
  for (int k = 0; k < 10'040; ++k) lines += "line " + std::to_string(k) + " \x1b[32mgreen\x1b[0m text\r\n";
  rig.emu().feed(lines);
  long step = 40;
  for (auto _ : state) {
    terminal::TerminalSession& s = rig.panel->sessions.front();
    if (s.live->display_offset + 40 > s.live->emulator->history_size() || s.live->display_offset < 40) step = -step;
    surface::scroll_lines(s, step);
    rig.frame();
  }
}
BENCHMARK(BM_ScrollAScreenAFrame)->Unit(benchmark::kMillisecond);

std::vector<vessarin::jobs::BackgroundJobInfo> two_hundred_jobs() {
  std::vector<vessarin::jobs::BackgroundJobInfo> jobs;
  for (std::uint64_t id = 1; id <= 200; ++id) {
    vessarin::jobs::BackgroundJobInfo j;
    j.job_id = id;
    j.command = "npm run dev -- --port " + std::to_string(3000 + id);
    j.output_tail = "ready in 312 ms\nlocal: http://127.0.0.1:" + std::to_string(3000 + id);
    j.status = id % 3 == 0 ? vessarin::jobs::JobStatus::Exited : vessarin::jobs::JobStatus::Running;
    j.exit_code = static_cast<std::int32_t>(id % 2);
    j.elapsed = id * 17;
    jobs.push_back(std::move(j));
  }
  return jobs;
}

void BM_TasksTabTwoHundredCards(benchmark::State& state) {
  Rig rig(40, 120);
  const auto jobs = two_hundred_jobs();
  const auto body = [&] { surface::draw_tasks_tab(rig.ctx, *rig.panel, nullptr, jobs, rig.workspace); };
  rig.frame(body);
  for (auto _ : state) rig.frame(body);
}
BENCHMARK(BM_TasksTabTwoHundredCards)->Unit(benchmark::kMillisecond);

void BM_JobWatchTwoHundredJobs(benchmark::State& state) {
  const auto jobs = two_hundred_jobs();
  terminal::ConsoleFlags flags;
  surface::watch_background_jobs(flags, jobs);
  for (auto _ : state) benchmark::DoNotOptimize(surface::watch_background_jobs(flags, jobs));
}
BENCHMARK(BM_JobWatchTwoHundredJobs)->Unit(benchmark::kMicrosecond);

// The window as the terminal feature reads it: a project folder and the
// default settings.
class ConsoleWindowFacts final : public app::WindowFacts {
 public:
  explicit ConsoleWindowFacts(const vessarin::settings::Settings& settings) : settings_(settings) {}
  const std::optional<std::filesystem::path>& workspace() const override { return workspace_; }
  std::optional<std::filesystem::path> active_file() const override { return std::nullopt; }
  app::CentreView centre_view() const override { return app::CentreView::Editor; }
  const vessarin::settings::Settings& settings() const override { return settings_; }
  const std::deque<float>& frame_times() const override { return times_; }
  float ui_build_ms() const override { return 0; }
  bool any_run_active() const override { return false; }

 private:
  const vessarin::settings::Settings& settings_;
  std::optional<std::filesystem::path> workspace_ = std::filesystem::temp_directory_path();
  std::deque<float> times_;
};

// The Console as the docks pass draws it beside a 400-point agent panel in a
// 1400 x 900 window: its panel and its handle, the panel open on the
// Terminal tab, whose session holds 5,000 lines of history under a screen.
void BM_AttachedConsoleTerminalFrame(benchmark::State& state) {
  Rig rig(40, 120);
  ImGui::GetIO().DisplaySize = ImVec2(1400, 900);
  vessarin::settings::Settings settings = vessarin::settings::Settings::defaults();
  ConsoleWindowFacts window(settings);
  app::DockableState dock;
  app::TerminalFeature feature{rig.ctx, window, settings, vessarin::NoticeSink([](const std::string&) {}), {},
                               app::TerminalFeature::ConsoleServices{nullptr, &dock, nullptr}};
  app::Registry places;
  app::CommandHandlers handlers;
  app::FeatureSetup setup{places, handlers};
  feature.install(setup);
  const app::DockableEntry* entry = places.dockable(app::DockSlot::Console);
  if (entry == nullptr) {
    state.SkipWithError("the Console is not registered");
    return;
  }
  terminal::TerminalSession& session = feature.panel().sessions.front();
  auto live = std::make_unique<terminal::LiveTerminal>();
  live->emulator = std::make_unique<terminal::TerminalEmulator>(40, 120);
  live->bytes_received = 1;
  std::string lines;
  for (int k = 0; k < 5'040; ++k) lines += "line " + std::to_string(k) + " \x1b[32mgreen\x1b[0m text\r\n";
  live->emulator->feed(lines);
  session.live = std::move(live);
  app::DockFrame frame;
  frame.screen = ui::Rect{0, 0, 1400, 900};
  frame.seam = ui::Rect{1000, 40, 1400, 880};
  // Opened from its handle with no jobs: on the Terminal tab.
  dock.open = true;
  const auto body = [&] {
    entry->draw(rig.ctx, dock, frame, app::DockPhase::Panel);
    entry->draw(rig.ctx, dock, frame, app::DockPhase::Handle);
  };
  for (int i = 0; i < 60; ++i) rig.frame(body);  // the opening transition ends
  if (!dock.panel_rect || feature.panel().console.tab != terminal::ConsoleTab::Terminal) {
    state.SkipWithError("the Console did not open on the Terminal tab");
    return;
  }
  for (auto _ : state) rig.frame(body);
  // The grid the canvas sized to the panel, and the history under it.
  const terminal::TerminalEmulator& emu = *feature.panel().sessions.front().live->emulator;
  state.counters["rows"] = emu.rows();
  state.counters["cols"] = emu.cols();
  state.counters["history"] = static_cast<double>(emu.history_size());
}
BENCHMARK(BM_AttachedConsoleTerminalFrame)->Unit(benchmark::kMillisecond);

}  // namespace
