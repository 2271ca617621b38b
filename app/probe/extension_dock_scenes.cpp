// The Extensions dock over a stand-in agent seam: "extension_dock" draws the
// real docks pass with the dock views of the extensions in a folder, each an
// entry of its own, their bodies drawn by the host.
//   fixture: {"root": folder holding extension folders, "seam": [x0, y0, x1, y1]
//             (default: the right 380 points)}
// Prints an "extension_dock" line whenever an entry changes ({"entries": [{"extension",
// "view", "attached", "open", "locked", "handle", "fab", "panel"}]}), and what
// the host would have the window do as {"type": "notice" | "panel"} lines.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "extension_dockable/extension_docks.hpp"
#include "main/docks/dock_pass.hpp"
#include "main/docks/dock_state.hpp"
#include "scene.hpp"
#include "settings/settings.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::probe {

namespace {

using nlohmann::json;
namespace docks = app::docks;
namespace ext = vessarin::extensions;
namespace ed = vessarin::app::extension_dockable;
namespace stdfs = std::filesystem;

// Writes an absent rectangle as null, so a handle, button or panel that has none still keeps its
// key in the line. The braces of four numbers become a JSON array: a rect from (900, 40) to (1280,
// 790) gives [900, 40, 1280, 790].
json ext_dock_rect(const std::optional<ui::Rect>& r) {
  if (!r) return nullptr;
  return {r->x0, r->y0, r->x1, r->y1};
}

// Holds a reference to the scene's line buffer, not a copy, so the buffer must outlive it. What
// the host asks for is queued there and printed when the scene's frame drains the buffer.
class DockHostWindow final : public ed::HostWindow {
 public:
  explicit DockHostWindow(std::vector<json>& lines) : lines_(lines) {}
  void set_notice(std::string text) override { lines_.push_back({{"type", "notice"}, {"text", text}}); }
  // The returned string is the reason for refusing; the extension host scene's window returns
  // nullopt when it has taken the link.
  std::optional<std::string> open_link(std::string_view) override { return std::string("the probe opens no links"); }
  bool opens_externally(const stdfs::path&) override { return false; }
  std::optional<std::string> open_with_system(const stdfs::path&) override {
    return std::string("the probe opens nothing");
  }
  void show_panel(std::string_view name) override { lines_.push_back({{"type", "panel"}, {"panel", name}}); }
  app::CommandList& commands() override { return commands_; }
  // An empty list is a success, so a caller sees no servers configured rather than a failed load.
  Result<std::vector<tools::McpServerConfig>> load_mcp_servers(const stdfs::path&) override {
    return std::vector<tools::McpServerConfig>{};
  }
  Result<std::string> call_tool(const stdfs::path&, const std::string&, const Json&, const CancelFlag&) override {
    return Error(ErrorKind::NotFound, "the probe reaches no MCP server");
  }
  // Runs the job on the caller's thread and returns only once it is done, so its effects are
  // already in place for the code after the call.
  void post(std::function<void()> job) override { job(); }
  void repaint() override {}

 private:
  std::vector<json>& lines_;
  app::CommandList commands_;
};

// Each frame syncs the entries with the extensions, runs the docks pass, saves settings, then
// prints. The registry callbacks capture this, so the scene has to stay at one address while the
// registry can call them.
class ExtensionDockScene : public Scene {
 public:
  explicit ExtensionDockScene(const SceneArgs& args)
      : file_(settings::SettingsFile::for_user(nullptr)),
        settings_(settings::Settings::load(file_).settings),
        host_(std::make_shared<DockHostWindow>(lines_)) {
    // As in the window: saves are written by the settings' writer job.
    file_.write_in_jobs([](std::function<void()> job) { BlockingPool::global().post(std::move(job)); });
    const json& f = args.fixture;
    // A seam that is not an array of exactly four elements is ignored, and frame falls back to its
    // default strip.
    if (auto s = f.find("seam"); s != f.end() && s->is_array() && s->size() == 4) {
      seam_ = ui::Rect{(*s)[0].get<float>(), (*s)[1].get<float>(), (*s)[2].get<float>(), (*s)[3].get<float>()};
    }
    // Without a root the list stays empty and the first line printed has an empty entries array.
    if (f.contains("root")) extensions_ = ext::load_extensions_in(f.value("root", std::string()), false).extensions;
    // The entries are built before the callbacks are registered, since both callbacks read docks_.
    ed::sync_extension_docks(docks_, extensions_, settings_.disabled_extensions);
    states_ = docks::dock_states_from(app::dock_state_from(settings_));
    registry_.set_extension_dockables(app::ExtensionDockables{
        [this] { return ed::extension_dock_views(docks_); },
        [this](ui::Context& ctx, const app::DockFrame& frame, app::DockPhase phase) { draw(ctx, frame, phase); }});
  }

  void frame(ui::Context& ctx, Output& out) override {
    ed::sync_extension_docks(docks_, extensions_, settings_.disabled_extensions);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ui::Rect screen{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
    // The default follows the viewport each frame: with a 1280 by 800 screen at the origin it is
    // (900, 40) to (1280, 790).
    const ui::Rect seam = seam_.value_or(ui::Rect{screen.x1 - 380, screen.y0 + 40, screen.x1, screen.y1 - 10});
    ui::Painter(ImGui::GetBackgroundDrawList()).rect_filled(seam, {}, ui::Color32::rgb(30, 34, 44));
    app::DockFrame frame;
    frame.seam = seam;
    frame.screen = screen;
    // The callback stores a changed section into settings_ during the draws, which is why the save
    // comes after both of them.
    docks::DockPass pass{registry_, states_, tab_, debug_, false, settings_,
                         [this](settings::SectionValue section) { settings::store_section(settings_, section); }, 0};
    docks::draw_docks(ctx, pass, frame, {});
    docks::draw_floating_tools(ctx, pass, frame);
    file_.save_if_pending(settings_);  // the window's save point, at its frame's end
    // Lines queued during the draws come out before the entries line, and clearing the buffer
    // keeps a notice from being printed again next frame.
    for (const json& l : lines_) out.line(l);
    lines_.clear();
    json entries = json::array();
    // Read after both draws, so the line reports the state this frame left behind.
    for (const ed::ExtensionDockEntry& e : docks_) {
      entries.push_back({{"extension", e.extension_id},
                         {"view", e.view_id},
                         {"attached", e.docked()},
                         {"open", e.open()},
                         {"locked", e.locked_open()},
                         {"anchor", e.anchor()},
                         {"handle", ext_dock_rect(e.dock.handle_rect)},
                         {"fab", ext_dock_rect(e.dock.fab_rect)},
                         {"panel", ext_dock_rect(e.dock.panel_rect)}});
    }
    const json line = {{"type", "extension_dock"}, {"entries", entries}};
    // last_ starts as null, which differs from the object built here, so the first frame prints
    // even with no entries.
    if (line != last_) {
      out.line(line);
      last_ = line;
    }
  }

 private:
  // Called by the registry once per phase. Prepare only refreshes the open docks and draws
  // nothing; Handle draws the handle; the remaining phases start with the panel.
  void draw(ui::Context& ctx, const app::DockFrame& frame, app::DockPhase phase) {
    const ed::HostScene scene{extensions_, workspace_, selected_};
    if (phase == app::DockPhase::Prepare) {
      ed::refresh_open_extension_docks(docks_, host_, scene);
      return;
    }
    const ed::ExtensionDockScene s{host_, scene, facts_, settings_.disabled_extensions};
    const bool docked = phase != app::DockPhase::Floating;
    const ed::ExtensionDockPass first = phase == app::DockPhase::Handle ? ed::ExtensionDockPass::Handle
                                                                         : ed::ExtensionDockPass::Panel;
    ed::draw_extension_dockable(ctx, docks_, s, frame, docked, first, true);
    // Floating has no handle phase of its own here, so the handle is drawn in a second call, after
    // the panel.
    if (phase == app::DockPhase::Floating) {
      ed::draw_extension_dockable(ctx, docks_, s, frame, false, ed::ExtensionDockPass::Handle, true);
    }
  }

  // Declared before settings_, because members are initialised in declaration order and settings_
  // is loaded from this file.
  settings::SettingsFile file_;
  settings::Settings settings_;
  // Must stay above host_: the host's window refers to it, and members are destroyed in reverse
  // order, so the buffer outlasts the scene's host.
  std::vector<json> lines_;
  ed::ExtensionHost host_;
  std::vector<ext::InstalledExtension> extensions_;
  std::optional<stdfs::path> workspace_;
  std::optional<ext::ExtensionViewSelection> selected_;
  ext::WorkbenchSnapshot facts_;
  std::vector<ed::ExtensionDockEntry> docks_;
  app::Registry registry_;
  docks::DockStates states_;
  docks::DockablesSettingsTab tab_;
  docks::DebugDock debug_;
  std::optional<ui::Rect> seam_;
  json last_;
};

}  // namespace

void add_extension_dock_scenes(SceneRegistry& registry) {
  registry.add("extension_dock", [](const SceneArgs& args) { return std::make_unique<ExtensionDockScene>(args); });
}

}  // namespace vessarin::probe
