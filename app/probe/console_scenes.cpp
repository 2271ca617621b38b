// "console": the terminal feature's Console dock on a stand-in agent panel,
// drawn by the real docks pass, over a real job table and real shells.
//   fixture: {"workspace" (default: the current folder), "jobs": commands
//             started as background jobs before the first frame, "shell"
//             (default "bash"), "open" (default true), "tab" ("terminal" or
//             "tasks"), "attached" (default true), "seam" (default true:
//             a stand-in agent panel on the right)}
// Prints a "console" line whenever the console's state changes (open, tab,
// the tabs' titles and the active one, the system-terminal notice, the jobs
// and their status texts, the panel's rectangle) and a "screen" line with
// the active terminal's visible rows whenever they change.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "main/docks/dock_pass.hpp"
#include "main/docks/dock_state.hpp"
#include "scene.hpp"
#include "settings/settings.hpp"
#include "terminal/terminal_feature.hpp"
#include "terminal_panel/console.hpp"
#include "ui/painter.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::probe {

namespace {

using nlohmann::json;
namespace docks = app::docks;

class ProbeWindow final : public app::WindowFacts {
 public:
  ProbeWindow(const settings::Settings& s, std::filesystem::path ws) : settings_(s), workspace_(std::move(ws)) {}
  const std::optional<std::filesystem::path>& workspace() const override { return workspace_; }
  std::optional<std::filesystem::path> active_file() const override { return std::nullopt; }
  app::CentreView centre_view() const override { return app::CentreView::Editor; }
  const settings::Settings& settings() const override { return settings_; }
  const std::deque<float>& frame_times() const override { return times_; }
  float ui_build_ms() const override { return 0; }
  bool any_run_active() const override { return false; }

 private:
  const settings::Settings& settings_;
  std::optional<std::filesystem::path> workspace_;
  std::deque<float> times_;
};

json rect_json(const std::optional<ui::Rect>& r) {
  if (!r) return nullptr;
  return {r->x0, r->y0, r->x1, r->y1};
}

class ConsoleScene : public Scene {
 public:
  explicit ConsoleScene(const SceneArgs& args)
      : file_(settings::SettingsFile::for_user(nullptr)), settings_(settings::Settings::load(file_).settings) {
    // As in the window: saves are written by the settings' writer job.
    file_.write_in_jobs([](std::function<void()> job) { BlockingPool::global().post(std::move(job)); });
    const json& f = args.fixture;
    const std::filesystem::path ws(f.value("workspace", std::filesystem::current_path().string()));
    settings_.console_dockable_enabled = true;
    settings_.terminal_default_shell = f.value("shell", std::string("bash"));
    settings_.terminal_attached = f.value("attached", true);
    window_ = std::make_unique<ProbeWindow>(settings_, ws);
    seam_shown_ = f.value("seam", true);
    states_ = docks::dock_states_from(app::dock_state_from(settings_));
    states_.of(app::DockSlot::Console).attached = settings_.terminal_attached;
    for (const auto& command : f.value("jobs", json::array())) {
      (void)jobs_.spawn(jobs::SpawnRequest{ws, ws, "probe", command.get<std::string>(), std::nullopt});
    }
    feature_ = std::make_unique<app::TerminalFeature>(
        args.ctx, *window_, settings_, NoticeSink([](const std::string&) {}), nullptr,
        app::TerminalFeature::ConsoleServices{&commands_, &states_.of(app::DockSlot::Console), &jobs_});
    app::FeatureSetup setup{registry_, handlers_};
    feature_->install(setup);
    terminal::ConsoleFlags& c = feature_->panel().console;
    c.open = f.value("open", true);
    c.tab = f.value("tab", std::string("terminal")) == "tasks" ? terminal::ConsoleTab::Tasks
                                                                 : terminal::ConsoleTab::Terminal;
    c.terminal_focus = c.open && c.tab == terminal::ConsoleTab::Terminal;
  }

  void frame(ui::Context& ctx, Output& out) override {
    feature_->logic(ctx);
    // The console's settings section is stored as the window stores it; the
    // other commands are not this scene's.
    for (app::AppCommand& command : commands_.take_all()) {
      if (auto* set = std::get_if<app::cmd::SetSettings<settings::TerminalSettings>>(&command)) {
        settings::section_of<settings::TerminalSettings>(settings_) = std::move(set->value);
        file_.request_save();
      }
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ui::Rect screen{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
    const ui::Rect seam = seam_shown_ ? ui::Rect{screen.x1 - 300, screen.y0 + 30, screen.x1, screen.y1 - 10} : ui::Rect{};
    if (seam_shown_) ui::Painter(ImGui::GetBackgroundDrawList()).rect_filled(seam, {}, ui::Color32::rgb(30, 34, 44));
    app::DockFrame frame;
    frame.seam = seam;
    frame.screen = screen;
    docks::DockPass pass{registry_, states_, tab_, debug_, false, settings_,
                         [this](settings::SectionValue section) { settings::store_section(settings_, section); }, 0};
    docks::draw_docks(ctx, pass, frame, {});
    docks::draw_floating_tools(ctx, pass, frame);
    file_.save_if_pending(settings_);  // the window's save point, at its frame's end
    report(out);
  }

 private:
  void report(Output& out) {
    terminal::TerminalPanel& p = feature_->panel();
    json titles = json::array();
    for (const auto& s : p.sessions) titles.push_back(s.title);
    json jobs = json::array();
    for (const auto& j : feature_->jobs()) jobs.push_back(app::terminal_panel::job_status(j).text);
    const app::DockableState& state = states_.of(app::DockSlot::Console);
    const json line = {{"type", "console"},
                       {"open", p.console.open},
                       {"tab", p.console.tab == terminal::ConsoleTab::Tasks ? "tasks" : "terminal"},
                       {"tabs", titles},
                       {"active", p.active_id ? json(*p.active_id) : json(nullptr)},
                       {"notice", p.system_terminal_notice ? json(*p.system_terminal_notice) : json(nullptr)},
                       {"jobs", jobs},
                       {"panel", rect_json(state.panel_rect)},
                       {"handle", rect_json(state.handle_rect)}};
    if (line != last_) {
      out.line(line);
      last_ = line;
    }
    terminal::TerminalSession* s = p.active();
    if (s == nullptr || !s->live) return;
    std::vector<std::string> lines = s->live->emulator->visible_lines();
    if (lines != screen_) {
      screen_ = lines;
      out.line({{"type", "screen"}, {"lines", lines}});
    }
  }

  settings::SettingsFile file_;
  settings::Settings settings_;
  std::unique_ptr<ProbeWindow> window_;
  jobs::JobTable jobs_;
  app::CommandList commands_;
  app::Registry registry_;
  app::CommandHandlers handlers_;
  docks::DockStates states_;
  docks::DockablesSettingsTab tab_;
  docks::DebugDock debug_;
  std::unique_ptr<app::TerminalFeature> feature_;
  bool seam_shown_ = true;
  json last_;
  std::vector<std::string> screen_;
};

}  // namespace

void add_console_scenes(SceneRegistry& registry) {
  registry.add("console", [](const SceneArgs& a) { return std::make_unique<ConsoleScene>(a); });
}

}  // namespace vessarin::probe
