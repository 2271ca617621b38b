// Extension views drawn by the widget layer over a fake workbench and data
// cache: "extension_view".
//   {"view": "hello" | "pulse" | "kitchen_sink" (default "pulse"),
//    "header": bool (draw the body with its header tile instead of the frame)}
// The workbench: workspace "demo", branch "main", three changed files, two
// open missions and one blocked, two done of four, seven memories. The
// kitchen sink holds every kind of block, its "mcp.result" table fetched and
// its list still loading. An action a click returns is written as
// {"type": "action", "action": its type}.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "extension_widgets/view_widgets.hpp"
#include "extensions/folders.hpp"
#include "extensions/manifest.hpp"
#include "scene.hpp"
#include "ui/fonts.hpp"
#include "ui/layout.hpp"
#include "ui/text_layout.hpp"

namespace vessarin::probe {

namespace {

namespace ext = vessarin::extensions;
namespace ew = vessarin::app::extension_widgets;

constexpr std::string_view kKitchenSink = R"({"id": "probe.kitchen", "name": "Kitchen sink", "views": [{
  "id": "sink", "title": "Kitchen sink", "icon": "puzzle",
  "blocks": [
    {"type": "kv", "label": "Branch", "source": "git.branch", "icon": "git-branch", "tone": "cyan"},
    {"type": "card", "title": "Ship", "body": "Everything at a glance", "icon": "star", "tone": "violet",
     "action": {"type": "refresh-view"}},
    {"type": "meter", "label": "Working tree", "source": "git.dirty_ratio", "tone": "amber"},
    {"type": "list", "title": "Dirty files", "source": "git.changes"},
    {"type": "list", "title": "Remote", "source": "mcp.result", "mcp": {"server": "s", "tool": "pending"}},
    {"type": "action", "title": "Reload", "action": {"type": "refresh-view"}},
    {"type": "table", "title": "Issues", "source": "mcp.result", "mcp": {"server": "s", "tool": "issues"},
     "columns": [{"id": "title", "title": "Title"}, {"id": "state", "title": "State"}],
     "action": {"type": "open-url", "url": "https://example.org/{title}"}},
    {"type": "form", "id": "q", "label": "Search", "placeholder": "Type", "submit": "Go",
     "action": {"type": "run-command", "command": "grep {q}"}},
    {"type": "tree", "title": "Areas", "nodes": [{"title": "core", "children": [
      {"title": "git", "icon": "git"}, {"title": "brain", "icon": "brain"}]}]}
  ]}]})";

ext::WorkbenchSnapshot fake_workbench() {
  ext::WorkbenchSnapshot facts;
  facts.workspace_name = "demo";
  facts.git_branch = "main";
  for (const char* file : {"src/app.cpp", "README.md", "notes.txt"}) {
    facts.git_changes.push_back({file, "modified", "circle", "amber", ext::ExtAction{ext::ExtAction::OpenPath{file}}});
  }
  facts.git_dirty = 3;
  facts.missions_open = {{"Ship the release", "open", "flag", "amber", std::nullopt},
                         {"Write the docs", "open", "flag", "amber", std::nullopt}};
  facts.missions_blocked = {{"Fix the build", "blocked", "warn", "red", std::nullopt}};
  facts.missions_done = 2;
  facts.missions_total = 4;
  facts.memory_count = 7;
  return facts;
}

class ExtensionViewScene : public Scene {
 public:
  explicit ExtensionViewScene(const SceneArgs& args) {
    const nlohmann::json& f = args.fixture;
    const std::string which = f.value("view", std::string("pulse"));
    header_ = f.value("header", false);
    const std::string_view text = which == "hello"          ? ext::hello_sample_manifest()
                                  : which == "kitchen_sink" ? kKitchenSink
                                                            : ext::pulse_sample_manifest();
    if (auto parsed = ext::parse_manifest(text); parsed.ok() && !parsed->views.empty()) {
      manifest_ = std::move(*parsed);
    }
    for (const ext::ViewContribution& view : manifest_.views) {
      for (const ext::ViewBlock& block : view.blocks) {
        if (const auto* table = std::get_if<ext::ViewTable>(&block.kind)) {
          ext::WidgetResult rows;
          for (const char* title : {"crash on start", "slow scroll"}) {
            ext::WidgetItem item;
            item.title = title;
            item.values = {{"title", title}, {"state", "open"}};
            rows.items.push_back(std::move(item));
          }
          cache_[ext::WidgetDataKey::table(manifest_.id, view.id, *table)] = std::move(rows);
        }
      }
    }
  }

  void frame(ui::Context& ctx, Output& out) override {
    if (manifest_.views.empty()) {
      ImGui::TextUnformatted("No such view");
      return;
    }
    const ext::ViewContribution& view = manifest_.views.front();
    // The probe's body reaches the window's right edge: keep the margin the
    // left one has, as a side bar's panel would.
    const ui::RightEdgeScope edge(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x - 12);
    const ew::ViewContext context{manifest_.id, view.id, cache_};
    const ew::HostData data{facts_, &context, &forms_};
    ew::ActionOut action;
    if (header_) {
      const ew::BodyInput body{std::max(ImGui::GetContentRegionAvail().x, 1.0f), view, true, {}, manifest_.name};
      action = ew::draw_extension_view_body(ctx, body, data);
    } else {
      // The title row the side bar draws above a view.
      ui::TextFormat title;
      title.size = 16;
      title.color = ui::Color32::rgb(235, 235, 235);
      const ui::Galley galley = ui::layout_text(view.title, title);
      ui::paint_galley(ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(), galley);
      ImGui::Dummy(ImVec2(galley.size.x, galley.size.y + 4));
      action = ew::render_extension_view(ctx, view, data);
    }
    if (action) out.line({{"type", "action"}, {"action", std::string(action->type())}});
  }

 private:
  ext::Manifest manifest_;
  ext::WorkbenchSnapshot facts_ = fake_workbench();
  ext::WidgetDataCache cache_;
  ext::FormStore forms_;
  bool header_ = false;
};

}  // namespace

void add_extension_view_scenes(SceneRegistry& registry) {
  registry.add("extension_view",
               [](const SceneArgs& args) { return std::make_unique<ExtensionViewScene>(args); });
}

}  // namespace vessarin::probe
