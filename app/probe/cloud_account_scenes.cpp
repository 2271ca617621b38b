// The Account & Cloud page's account card, "account_cloud": the real card
// over the real cloud controller and client, speaking to the account service
// at the fixture's origin with a private secret store in its folder. The
// logic pass's poll runs at the start of every frame, as in the window.
//   fixture: {"host": host:port or https origin, "ca_file": the CA to trust
//             (default: the system's), "config": the configuration folder}
// Prints a "cloud_card" line whenever what it shows changes: the card's
// state ("signed_out", "pending", "signed_in"), whether a job runs, the
// status line and the rectangles of the buttons drawn; signed in, also the
// account's devices as the card lists them (each row's name, detail line and
// Revoke, which is disabled while `devices_busy`).
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "credentials/secret_store.hpp"
#include "cloud_account/cloud_account.hpp"
#include "main/shell/shell_state.hpp"
#include "scene.hpp"

namespace vessarin::probe {

namespace {

using nlohmann::json;

json cloud_rect_json(const ui::Rect& r) {
  if (!(r.x1 > r.x0)) return nullptr;
  return {r.x0, r.y0, r.x1, r.y1};
}

class AccountCloudScene : public Scene {
 public:
  explicit AccountCloudScene(const SceneArgs& args) {
    const json& f = args.fixture;
    const std::string config = f.value("config", std::string());
    secrets_ = std::make_unique<credentials::SecretStore>(credentials::SecretStoreOptions{
        config.empty() ? std::nullopt : std::optional<std::filesystem::path>(config), nullptr, nullptr,
        NoticeSink::standard_error()});
    cloud::CloudClientOptions o;
    o.account_host = f.value("host", std::string());
    o.ca_file = f.value("ca_file", std::string());
    if (!config.empty()) o.config_dir = std::filesystem::path(config);
    backend_ = std::make_shared<app::ClientCloudBackend>(*secrets_, o);
    controller_.emplace(
        app::CloudControllerHooks{backend_, app::context_cloud_window(args.ctx, app::SystemOpener()), nullptr, nullptr, "probe desk"});
  }
  ~AccountCloudScene() override {
    controller_.reset();
    backend_->close();
  }

  void frame(ui::Context& ctx, Output& out) override {
    controller_->poll_cloud_jobs();
    ImGui::BeginChild("account_cloud_page", ImVec2(520, 0), false);
    const app::CloudCardLayout layout = app::draw_cloud_account_card(ctx, *controller_);
    ImGui::EndChild();
    const char* state = controller_->pending_sign_in() ? "pending"
                        : controller_->signed_in()     ? "signed_in"
                                                       : "signed_out";
    const auto& status = controller_->cloud_status();
    const json line = {{"type", "cloud_card"},
                       {"state", state},
                       {"busy", controller_->busy()},
                       {"status", status ? json(status->text) : json(nullptr)},
                       {"error", status && status->error},
                       {"sign_in", cloud_rect_json(layout.sign_in)},
                       {"copy", cloud_rect_json(layout.copy)},
                       {"open", cloud_rect_json(layout.open)},
                       {"cancel", cloud_rect_json(layout.cancel)},
                       {"sign_out", cloud_rect_json(layout.sign_out)},
                       {"refresh", cloud_rect_json(layout.refresh)},
                       {"devices_busy", controller_->devices_busy()},
                       {"devices", devices_json(layout.devices)}};
    if (line != last_) {
      out.line(line);
      last_ = line;
    }
  }

 private:
  json devices_json(const app::CloudDevicesLayout& layout) const {
    json rows = json::array();
    const auto& devices = controller_->cloud_devices();
    for (std::size_t i = 0; i < devices.size() && i < layout.revoke.size(); ++i) {
      rows.push_back({{"id", devices[i].id},
                      {"name", app::cloud_device_name(devices[i])},
                      {"detail", app::cloud_device_detail(devices[i])},
                      {"revoke", cloud_rect_json(layout.revoke[i])}});
    }
    return rows;
  }

  std::unique_ptr<credentials::SecretStore> secrets_;
  std::shared_ptr<app::ClientCloudBackend> backend_;
  std::optional<app::CloudController> controller_;
  json last_;
};

}  // namespace

void add_cloud_account_scenes(SceneRegistry& registry) {
  registry.add("account_cloud", [](const SceneArgs& args) { return std::make_unique<AccountCloudScene>(args); });
}

}  // namespace vessarin::probe
