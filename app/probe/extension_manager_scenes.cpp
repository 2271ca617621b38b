// The Extensions manager's controls, until the side bar's Extensions view
// draws them: "extensions_manager".
//   {"extensions": [{"id": text, "name": text, "enabled": bool}]}
// The button row, then per extension its name, its enable switch and its
// Share and Uninstall buttons. Each frame's requests are written as one line
// ({"type": "requests", "buttons": [words], "share": [ids], "uninstall":
// [ids], "toggles": [{"id", "enabled"}]}) when there are any; a switch shows
// its new position from the next frame on.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "extension_dockable/extensions_manager.hpp"
#include "scene.hpp"

namespace vessarin::probe {

namespace {

namespace host = vessarin::app::extension_dockable;

struct ProbeExtension {
  std::string id;
  std::string name;
  bool enabled = true;
};

class ExtensionsManagerScene final : public Scene {
 public:
  explicit ExtensionsManagerScene(const SceneArgs& args) {
    const nlohmann::json list = args.fixture.value("extensions", nlohmann::json::array());
    for (const nlohmann::json& e : list) {
      extensions_.push_back(ProbeExtension{e.value("id", std::string()), e.value("name", std::string()),
                                           e.value("enabled", true)});
    }
  }

  void frame(ui::Context& ctx, Output& out) override {
    host::ExtensionManagerFrame requests;
    host::draw_extensions_manager_buttons(ctx, requests.buttons);
    ImGui::Separator();
    for (const ProbeExtension& e : extensions_) {
      ImGui::TextUnformatted(e.name.c_str());
      ImGui::SameLine();
      host::draw_extension_enable_toggle(ctx, e.id, e.enabled, requests.toggles);
      host::draw_extension_row_menu(ctx, e.id, requests.share, requests.uninstall);
    }
    report(requests, out);
    for (const host::ExtensionToggle& t : requests.toggles) {
      for (ProbeExtension& e : extensions_) {
        if (e.id == t.extension_id) e.enabled = t.enabled;
      }
    }
  }

 private:
  static void report(const host::ExtensionManagerFrame& r, Output& out) {
    nlohmann::json buttons = nlohmann::json::array();
    const host::ExtensionsManagerRequests& b = r.buttons;
    if (b.rescan) buttons.push_back("rescan");
    if (b.open_global_folder) buttons.push_back("folder");
    if (b.scaffold) buttons.push_back("new");
    if (b.install_samples) buttons.push_back("samples");
    if (b.install_zip) buttons.push_back("install_zip");
    if (buttons.empty() && r.share.empty() && r.uninstall.empty() && r.toggles.empty()) return;
    nlohmann::json toggles = nlohmann::json::array();
    for (const host::ExtensionToggle& t : r.toggles) {
      toggles.push_back({{"id", t.extension_id}, {"enabled", t.enabled}});
    }
    out.line({{"type", "requests"},
              {"buttons", buttons},
              {"share", r.share},
              {"uninstall", r.uninstall},
              {"toggles", toggles}});
  }

  std::vector<ProbeExtension> extensions_;
};

}  // namespace

void add_extension_manager_scenes(SceneRegistry& registry) {
  registry.add("extensions_manager",
               [](const SceneArgs& args) { return std::make_unique<ExtensionsManagerScene>(args); });
}

}  // namespace vessarin::probe
