// The Performance dockable on a stand-in agent seam: "performance" draws the
// real docks pass with the real panel in the Performance slot; F9 is the
// toggle (the command list's "View: Toggle Performance Overlay"). Each frame
// runs the scope "probe.performance.frame" and, as the window does, the
// "app.ui" scope around it; the settings live in the probe's own
// settings.json (its HOME).
//   fixture: {"seam": [x0, y0, x1, y1] (default: the right 380 points)}
// Prints a "performance" line whenever what it reports changes: the dock's
// state (with its pin), whether it has been shown, the recorder's gate, whether sampling is
// on, the snapshot's badge and the names of its hot spans.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <optional>
#include <string>

#include "main/docks/dock_pass.hpp"
#include "main/docks/dock_state.hpp"
#include "perf/perf_recorder.hpp"
#include "perf_panel/perf_panel.hpp"
#include "scene.hpp"
#include "settings/settings.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::probe {

namespace {

using nlohmann::json;
namespace docks = app::docks;

json perf_rect_json(const std::optional<ui::Rect>& r) {
  if (!r) return nullptr;
  return {r->x0, r->y0, r->x1, r->y1};
}

class PerformanceScene : public Scene {
 public:
  explicit PerformanceScene(const SceneArgs& args)
      : file_(settings::SettingsFile::for_user(nullptr)), settings_(settings::Settings::load(file_).settings) {
    // As in the window: saves are written by the settings' writer job.
    file_.write_in_jobs([](std::function<void()> job) { BlockingPool::global().post(std::move(job)); });
    const json& f = args.fixture;
    if (auto s = f.find("seam"); s != f.end() && s->is_array() && s->size() == 4) {
      seam_ = ui::Rect{(*s)[0].get<float>(), (*s)[1].get<float>(), (*s)[2].get<float>(), (*s)[3].get<float>()};
    }
    states_ = docks::dock_states_from(app::dock_state_from(settings_));
    registry_.add(app::DockableEntry{
        app::DockSlot::Performance, "Performance", 0,
        [this](ui::Context& ctx, app::DockableState& state, const app::DockFrame& frame, app::DockPhase phase) {
          const perf_panel::PerfDockInputs in{&frame_times_, 0.5f, false, &settings_, &registry_};
          if (perf_panel::draw_performance_dock(ctx, dock_, state, frame, phase, in)) (void)settings_.save(file_);
        }});
  }

  void frame(ui::Context& ctx, Output& out) override {
    perf::PerfScope ui_scope("app.ui");
    perf::PerfScope scope("probe.performance.frame");
    const double dt = ctx.frame_delta();
    if (dt > 0) {
      frame_times_.push_back(static_cast<float>(dt));
      while (frame_times_.size() > 120) frame_times_.pop_front();
    }
    app::DockableState& state = states_.of(app::DockSlot::Performance);
    if (ctx.consume_key(ui::Key::F9)) {
      if (perf_panel::toggle_performance_overlay(dock_, state, settings_)) (void)settings_.save(file_);
      ctx.request_repaint("performance toggled");
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ui::Rect screen{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
    const ui::Rect seam = seam_.value_or(ui::Rect{screen.x1 - 380, screen.y0 + 40, screen.x1, screen.y1 - 10});
    ui::Painter(ImGui::GetBackgroundDrawList()).rect_filled(seam, {}, ui::Color32::rgb(30, 34, 44));
    app::DockFrame frame;
    frame.seam = seam;
    frame.screen = screen;
    docks::DockPass pass{registry_, states_, tab_, debug_, false, settings_,
                         [this](settings::SectionValue section) {
                           settings::store_section(settings_, section);
                           file_.request_save();
                         },
                         0};
    docks::draw_docks(ctx, pass, frame, {});
    docks::draw_floating_tools(ctx, pass, frame);
    file_.save_if_pending(settings_);  // the window's save point, at its frame's end
    json spans = json::array();
    for (const perf_panel::SpanRow& r : dock_.snapshot.span_rows) spans.push_back(r.name);
    const json line = {{"type", "performance"},
                       {"attached", state.attached},
                       {"open", state.open},
                       {"locked", state.locked},
                       {"shown", dock_.shown},
                       {"enabled", settings_.performance_dockable_enabled},
                       {"ui_active", perf::perf_ui_active()},
                       {"sampling", perf::PerfRecorder::global().sampling_on()},
                       {"badge", perf_panel::sampling_badge(dock_.snapshot)},
                       {"spans", spans},
                       {"handle", perf_rect_json(state.handle_rect)},
                       {"fab", perf_rect_json(state.fab_rect)},
                       {"panel", perf_rect_json(state.panel_rect)}};
    if (line != last_) {
      out.line(line);
      last_ = line;
    }
  }

 private:
  settings::SettingsFile file_;
  settings::Settings settings_;
  app::Registry registry_;
  docks::DockStates states_;
  docks::DockablesSettingsTab tab_;
  docks::DebugDock debug_;
  perf_panel::PerformanceDock dock_;
  std::deque<float> frame_times_;
  std::optional<ui::Rect> seam_;
  json last_;
};

}  // namespace

void add_performance_scenes(SceneRegistry& registry) {
  registry.add("performance", [](const SceneArgs& args) { return std::make_unique<PerformanceScene>(args); });
}

}  // namespace vessarin::probe
