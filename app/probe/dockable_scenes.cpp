// The seam dockables on a stand-in agent panel: "dockables" draws the real
// docks pass and floating tools over a fake seam with two test dockables,
// "Alpha" in the Learning slot and "Beta" in the Console slot (moved and
// saved by the Console's rules), the Debug dock and the settings tab; the
// settings live in the probe's own settings.json (its HOME).
//   fixture: {"seam": [x0, y0, x1, y1] (default: the right 380 points),
//             "dev_tools" (default true), "learning" and "debug" (default
//             true: those switched on in memory), "open": names of the
//             dockables open at the start ("alpha", "beta", "debug")}
// Prints a "dockables" line whenever a dockable's state, the tab or the save
// count changes: per dockable its attached, open, locked, anchor, fab and
// the rectangles drawn; "snap" while the snap preview is on screen.
#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "dockable_overlay/seam_dockable.hpp"
#include "main/docks/dock_pass.hpp"
#include "main/docks/dock_state.hpp"
#include "scene.hpp"
#include "settings/settings.hpp"
#include "ui/painter.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::probe {

namespace {

using nlohmann::json;
namespace docks = app::docks;
namespace overlay = dockable_overlay;

json dock_rect_json(const std::optional<ui::Rect>& r) {
  if (!r) return nullptr;
  return {r->x0, r->y0, r->x1, r->y1};
}

json state_json(const app::DockableState& s) {
  return {{"attached", s.attached},
          {"open", s.open},
          {"locked", s.locked},
          {"anchor", s.anchor_ratio},
          {"fab", s.fab ? json{s.fab->first, s.fab->second} : json(nullptr)},
          {"handle", dock_rect_json(s.handle_rect)},
          {"fab_rect", dock_rect_json(s.fab_rect)},
          {"panel", dock_rect_json(s.panel_rect)}};
}

overlay::SeamDockableLook test_look(const std::string& name, float anchor, bool console_rule) {
  overlay::SeamDockableLook l = overlay::named_seam_look(name, name == "Alpha" ? "alpha" : "beta", anchor);
  if (console_rule) l.save_rule = overlay::SeamDockableLook::SaveRule::ConsoleGeometry;
  return l;
}

void test_body(const std::string& name, float width) {
  ImGui::TextUnformatted((name + " body").c_str());
  ImGui::TextDisabled("%.0f points wide", width);
}

class DockablesScene : public Scene {
 public:
  explicit DockablesScene(const SceneArgs& args)
      : file_(settings::SettingsFile::for_user(nullptr)), settings_(settings::Settings::load(file_).settings) {
    // As in the window: saves are written by the settings' writer job.
    file_.write_in_jobs([](std::function<void()> job) { BlockingPool::global().post(std::move(job)); });
    const json& f = args.fixture;
    dev_tools_ = f.value("dev_tools", true);
    if (f.value("learning", true)) settings_.learning_dockable_enabled = true;
    if (f.value("debug", true)) settings_.debug_dockable_enabled = true;
    if (auto s = f.find("seam"); s != f.end() && s->is_array() && s->size() == 4) {
      seam_ = ui::Rect{(*s)[0].get<float>(), (*s)[1].get<float>(), (*s)[2].get<float>(), (*s)[3].get<float>()};
    }
    states_ = docks::dock_states_from(app::dock_state_from(settings_));
    for (const auto& name : f.value("open", json::array())) {
      if (name == "alpha") states_.of(app::DockSlot::Learning).open = true;
      if (name == "beta") states_.of(app::DockSlot::Console).open = true;
      if (name == "debug") states_.of(app::DockSlot::Debug).open = true;
    }
    register_test_dockable(app::DockSlot::Learning, test_look("Alpha", 0.4f, false));
    register_test_dockable(app::DockSlot::Console, test_look("Beta", 0.9f, true));
  }

  void frame(ui::Context& ctx, Output& out) override {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ui::Rect screen{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
    const ui::Rect seam = seam_.value_or(ui::Rect{screen.x1 - 380, screen.y0 + 40, screen.x1, screen.y1 - 10});
    ui::Painter(ImGui::GetBackgroundDrawList()).rect_filled(seam, {}, ui::Color32::rgb(30, 34, 44));
    ui::Painter(ImGui::GetBackgroundDrawList())
        .line(ImVec2(seam.x0, seam.y0), ImVec2(seam.x0, seam.y1), ui::Stroke{1, ui::Color32::rgb(80, 86, 100)});
    app::DockFrame frame;
    frame.seam = seam;
    frame.screen = screen;
    docks::DockPass pass{registry_, states_, tab_, debug_, dev_tools_, settings_,
                         [this](settings::SectionValue section) {
                           settings::store_section(settings_, section);
                           file_.request_save();
                         },
                         0};
    docks::draw_docks(ctx, pass, frame, {});
    docks::draw_floating_tools(ctx, pass, frame);
    file_.save_if_pending(settings_);  // the window's save point, at its frame's end
    saves_ += pass.saves;
    const ImGuiWindow* snap = ImGui::FindWindowByName("##dock.dockable_seam_snap_indicator_v1");
    const json line = {{"type", "dockables"},
                       {"seam", dock_rect_json(seam)},
                       {"alpha", state_json(states_.of(app::DockSlot::Learning))},
                       {"beta", state_json(states_.of(app::DockSlot::Console))},
                       {"debug", state_json(states_.of(app::DockSlot::Debug))},
                       {"tab", {{"open", tab_.open}, {"handle", dock_rect_json(tab_.handle_rect)},
                                {"popper", dock_rect_json(tab_.popper_rect)}}},
                       {"saves", saves_},
                       {"snap", snap != nullptr && snap->Active}};
    if (line != last_) {
      out.line(line);
      last_ = line;
    }
  }

 private:
  void register_test_dockable(app::DockSlot slot, overlay::SeamDockableLook look) {
    registry_.add(app::DockableEntry{
        slot, look.name, 0,
        [look](ui::Context& ctx, app::DockableState& state, const app::DockFrame& frame, app::DockPhase phase) {
          const auto body = [&](ui::Context&, float width) { test_body(look.name, width); };
          if (phase == app::DockPhase::Panel || phase == app::DockPhase::Floating) {
            overlay::draw_seam_panel(ctx, state, look, frame, body);
          }
          if (phase == app::DockPhase::Handle || phase == app::DockPhase::Floating) {
            overlay::draw_seam_handle_or_fab(ctx, state, look, frame);
          }
        }});
  }

  settings::SettingsFile file_;
  settings::Settings settings_;
  app::Registry registry_;
  docks::DockStates states_;
  docks::DockablesSettingsTab tab_;
  docks::DebugDock debug_;
  bool dev_tools_ = true;
  std::optional<ui::Rect> seam_;
  int saves_ = 0;
  json last_;
};

}  // namespace

void add_dockable_scenes(SceneRegistry& registry) {
  registry.add("dockables", [](const SceneArgs& args) { return std::make_unique<DockablesScene>(args); });
}

}  // namespace vessarin::probe
