// The extension host hosting one view, drawn by the widget layer as the
// side bar's extension panel and the Extensions dock show it: "extension_host".
//   {"root": folder holding extension folders, "in_project": bool,
//    "workspace": folder (optional), "extension": id, "view": id,
//    "run": [action titles to run once on the first frame, in order]}
// The view's action buttons run through the host, as do its clicks. The
// probe opens nothing and reaches no MCP server: links, system opens,
// panels and commands are written as lines ({"type": "open_link" | "open_path"
// | "panel" | "command"}), as are the notice ({"type": "notice", "text"}) and
// each entry when it changes ({"type": "entry", "key", "rows", "error"}).
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/mcp_client/mcp_config.hpp"
#include "editor/base/file_tab.hpp"
#include "extension_dockable/extension_host.hpp"
#include "extension_dockable/hosted_view.hpp"
#include "extension_widgets/workbench_snapshot.hpp"
#include "scene.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::probe {

namespace {

namespace ext = vessarin::extensions;
namespace host = vessarin::app::extension_dockable;
namespace stdfs = std::filesystem;

struct ExtensionHostRecords {
  std::vector<nlohmann::json> lines;
};

// The probe's side of the host: what the window would do is written as
// record lines; MCP servers are out of its reach.
class ProbeHostWindow final : public host::HostWindow {
 public:
  ProbeHostWindow(ExtensionHostRecords& records, std::shared_ptr<app::CommandList> commands, ui::Context ctx)
      : records_(records), commands_(std::move(commands)), ctx_(std::move(ctx)) {}
  void set_notice(std::string text) override { records_.lines.push_back({{"type", "notice"}, {"text", text}}); }
  std::optional<std::string> open_link(std::string_view url) override {
    records_.lines.push_back({{"type", "open_link"}, {"url", std::string(url)}});
    return std::nullopt;
  }
  bool opens_externally(const stdfs::path& p) override { return editor::opens_in_default_app(p); }
  std::optional<std::string> open_with_system(const stdfs::path& p) override {
    records_.lines.push_back({{"type", "open_path"}, {"path", p.string()}});
    return std::nullopt;
  }
  void show_panel(std::string_view name) override {
    records_.lines.push_back({{"type", "panel"}, {"name", std::string(name)}});
  }
  app::CommandList& commands() override { return *commands_; }
  Result<std::vector<tools::McpServerConfig>> load_mcp_servers(const stdfs::path& workspace) override {
    auto config = agent::mcp_client::McpConfig::load(workspace);
    if (!config) return config.error();
    return std::move(config->servers);
  }
  Result<std::string> call_tool(const stdfs::path&, const std::string&, const Json&, const CancelFlag&) override {
    return Error("The probe reaches no MCP server.");
  }
  void post(std::function<void()> job) override { BlockingPool::global().post(std::move(job)); }
  void repaint() override { ctx_.request_repaint("extension host"); }

 private:
  ExtensionHostRecords& records_;
  std::shared_ptr<app::CommandList> commands_;
  ui::Context ctx_;
};

class ExtensionHostScene : public Scene {
 public:
  explicit ExtensionHostScene(const SceneArgs& args) : ctx_(args.ctx) {
    const nlohmann::json& f = args.fixture;
    const bool in_project = f.value("in_project", false);
    if (f.contains("root")) loaded_ = ext::load_extensions_in(f.value("root", std::string()), in_project);
    if (f.contains("workspace")) workspace_ = stdfs::path(f.value("workspace", std::string()));
    extension_id_ = f.value("extension", std::string());
    view_id_ = f.value("view", std::string());
    if (auto it = f.find("run"); it != f.end() && it->is_array()) {
      for (const auto& t : *it) {
        if (t.is_string()) to_run_.push_back(t.get<std::string>());
      }
    }
    host_ = std::make_unique<host::ExtensionHost>(std::make_shared<ProbeHostWindow>(records_, commands_, ctx_));
  }

  void frame(ui::Context& ctx, Output& out) override {
    const host::HostScene scene{loaded_.extensions, workspace_, selected_};
    host_->refresh_extension_view(scene, extension_id_, view_id_, false);
    host_->poll();
    const ext::ViewContribution* view = find_view();
    if (view == nullptr) {
      ImGui::TextUnformatted("No such view");
    } else {
      ImGui::TextUnformatted(view->title.c_str());
      std::vector<std::pair<std::string, const ext::ExtAction*>> buttons;
      for (const auto& a : view->actions) buttons.emplace_back(a.title, &a.action);
      for (const auto& b : view->blocks) {
        if (const auto* a = std::get_if<ext::ViewAction>(&b.kind)) buttons.emplace_back(a->title, &a->action);
      }
      for (const std::string& title : to_run_) {
        for (const auto& [t, action] : buttons) {
          if (t == title) run(*action);
        }
      }
      to_run_.clear();
      // The view as the window shows it: its clicks run through the host.
      const ext::WorkbenchSnapshot facts = app::extension_widgets::build_workbench_snapshot(
          {workspace_ ? &*workspace_ : nullptr, nullptr, nullptr, 0, 0});
      (void)host::draw_hosted_view(ctx, *host_, scene, facts, extension_id_, *view);
    }
    for (const AppCommandLine& line : take_commands()) records_.lines.push_back(line);
    for (auto& line : records_.lines) out.line(line);
    records_.lines.clear();
    report_entries(out);
  }

 private:
  using AppCommandLine = nlohmann::json;

  const ext::ViewContribution* find_view() const {
    for (const auto& e : loaded_.extensions) {
      if (e.manifest.id != extension_id_) continue;
      for (const auto& v : e.manifest.views) {
        if (v.id == view_id_) return &v;
      }
    }
    return nullptr;
  }
  void run(const ext::ExtAction& action) {
    const host::HostScene scene{loaded_.extensions, workspace_, selected_};
    host_->run_command(scene, action, extension_id_, std::optional<std::string_view>(view_id_));
    host_->spawn_extension_mcp_worker();
  }
  std::vector<AppCommandLine> take_commands() {
    std::vector<AppCommandLine> out;
    for (const app::AppCommand& c : commands_->take_all()) {
      if (const auto* open = std::get_if<app::cmd::OpenFile>(&c)) {
        out.push_back({{"type", "command"}, {"name", "open_file"}, {"path", open->path.string()}});
      } else if (const auto* select = std::get_if<app::cmd::SelectBoardItem>(&c)) {
        out.push_back({{"type", "command"}, {"name", "select_board_item"}, {"id", select->id}});
      }
    }
    return out;
  }
  static nlohmann::json entry_json(const host::ViewDataKey& key, const host::ViewDataEntry& entry) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& item : entry.items) rows.push_back(item.title);
    return {{"type", "entry"},
            {"key", key.key},
            {"view", key.view_id},
            {"rows", rows},
            {"error", entry.message ? nlohmann::json(*entry.message) : nlohmann::json()}};
  }
  void report_entries(Output& out) {
    for (const auto& [key, entry] : host_->cache()) {
      nlohmann::json line = entry_json(key, entry);
      const std::string text = line.dump();
      std::string& seen = reported_[key.view_id + "\x1f" + key.key];
      if (seen == text) continue;
      seen = text;
      out.line(line);
    }
  }

  ui::Context ctx_;
  ext::LoadedExtensions loaded_;
  std::optional<stdfs::path> workspace_;
  std::optional<ext::ExtensionViewSelection> selected_;
  std::string extension_id_;
  std::string view_id_;
  std::vector<std::string> to_run_;
  std::shared_ptr<app::CommandList> commands_ = std::make_shared<app::CommandList>();
  ExtensionHostRecords records_;
  std::map<std::string, std::string> reported_;
  // Last: its workers are waited for before the rest goes.
  std::unique_ptr<host::ExtensionHost> host_;
};

}  // namespace

void add_extension_host_scenes(SceneRegistry& registry) {
  registry.add("extension_host", [](const SceneArgs& args) { return std::make_unique<ExtensionHostScene>(args); });
}

}  // namespace vessarin::probe
