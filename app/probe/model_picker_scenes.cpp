// The run-settings popup until the composer's chip opens it:
//   "model_picker": {"accounts": [{"id", "label", "models": [...]}...],
//     "groups": G, "models_per_group": M (generated accounts instead),
//     "grok_session", "chatgpt_session", "github_login", "page" (0..2),
//     "config_dir" (where the choice files go; none: nowhere)}.
// Every account counts as usable. The scene prints {"type":"picker", "chip",
// "groups", "selected"} on its first frame and whenever the selection
// changes, and {"type":"frame_ms", "ms"} every 60 frames (the popup's cost;
// the first 120 frames follow each other without waiting for input).
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "agent_panel/agent_panel.hpp"
#include "account_manager/model_picker.hpp"
#include "scene.hpp"
#include "settings/user_files.hpp"
#include "util/blocking_pool.hpp"
#include "ui/visuals.hpp"

namespace vessarin::probe {

namespace {

namespace ap = vessarin::agent_panel;

class ModelPickerScene : public Scene {
 public:
  explicit ModelPickerScene(const SceneArgs& args) : panel_(ap::AgentPanel::create(args.ctx)) {
    // The choice files are written by jobs, as in the window.
    settings::ChoiceFileWriter::for_process().write_in_jobs(
        [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); });
    const auto& f = args.fixture;
    if (auto it = f.find("accounts"); it != f.end() && it->is_array()) {
      for (const auto& a : *it) {
        credentials::Account acc;
        acc.id = a.value("id", std::string());
        acc.label = a.value("label", acc.id);
        acc.provider = "custom";
        acc.mode = credentials::AccountMode::Local;
        if (auto m = a.find("models"); m != a.end() && m->is_array()) {
          for (const auto& id : *m) {
            if (id.is_string()) acc.models.push_back(id.get<std::string>());
          }
        }
        sources_.usable_accounts.push_back(acc);
      }
    }
    const int groups = f.value("groups", 0);
    const int per_group = f.value("models_per_group", 0);
    for (int g = 0; g < groups; ++g) {
      credentials::Account acc;
      acc.id = "acct-g" + std::to_string(g);
      acc.label = "Group " + std::to_string(g);
      acc.provider = "custom";
      for (int m = 0; m < per_group; ++m) acc.models.push_back("model-" + std::to_string(g) + "-" + std::to_string(m));
      sources_.usable_accounts.push_back(acc);
    }
    panel_.services.accounts = sources_.usable_accounts;
    sources_.grok_session = f.value("grok_session", false);
    sources_.chatgpt_session = f.value("chatgpt_session", false);
    if (auto it = f.find("github_login"); it != f.end() && it->is_string()) sources_.github_login = it->get<std::string>();
    panel_.picker.picker_page = static_cast<std::uint8_t>(f.value("page", 0));
    if (auto it = f.find("config_dir"); it != f.end() && it->is_string()) files_.folders.config = it->get<std::string>();
    panel_.services.codex_models = settings::codex_model_ids();
  }

  // The last choice is on disk before the scene goes.
  ~ModelPickerScene() override { settings::ChoiceFileWriter::for_process().write_at_once(); }

  void frame(ui::Context& ctx, Output& out) override {
    const auto started = std::chrono::steady_clock::now();
    bool close = false;
    ImGui::SetNextWindowPos(ImVec2(20, 40));
    ImGui::Begin("composer_ctx_popup", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    ap::run_settings_popup_body(ctx, panel_.services, panel_.model_lists, panel_.picker, *panel_.commands, sources_, grok_model_, mode_, ctx.visuals().selection_bg, files_, close);
    ImGui::End();
    spent_ms_ += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const std::string selected =
        panel_.services.selected_account ? panel_.services.selected_account->account_id + "\t" + panel_.services.selected_account->model_id : "";
    if (first_ || selected != last_selected_ || close) {
      first_ = false;
      last_selected_ = selected;
      nlohmann::json line = {{"type", "picker"},
                             {"chip", ap::model_chip_label(panel_.services, grok_model_, sources_.usable_accounts)},
                             {"groups", ap::build_model_groups(panel_.services, panel_.model_lists, sources_, grok_model_).size()},
                             {"selected", selected},
                             {"closed", close},
                             {"manage", panel_.commands->find<app::cmd::OpenAccountManager>() != nullptr}};
      out.line(line);
    }
    // The first 120 frames are drawn back to back so their cost is measured.
    if (frames_ < 120) ctx.request_repaint("model picker measure");
    if (++frames_ % 60 == 0) {
      out.line({{"type", "frame_ms"}, {"ms", spent_ms_ / 60.0}});
      spent_ms_ = 0;
    }
  }

 private:
  ap::AgentPanel panel_;
  ap::PickerSources sources_;
  ap::ChoiceFiles files_;
  std::string grok_model_ = "grok-build";
  settings::PermissionMode mode_ = settings::PermissionMode::AcceptEdits;
  bool first_ = true;
  std::string last_selected_;
  int frames_ = 0;
  double spent_ms_ = 0;
};

}  // namespace

void add_model_picker_scenes(SceneRegistry& registry) {
  registry.add("model_picker", [](const SceneArgs& a) { return std::make_unique<ModelPickerScene>(a); });
}

}  // namespace vessarin::probe
