#include "cloud_account/cloud_feature.hpp"

#include "cloud/cloud_relay.hpp"
#include "cloud/device_name.hpp"
#include "engine/engine.hpp"
#include "phone_companion/phone_feature.hpp"
#include "server/phone_label.hpp"
#include "settings/settings.hpp"

namespace vessarin::app {

namespace {

// The window's phone companion as the relay sessions drive it.
class WindowCloudCompanion final : public CloudCompanion {
 public:
  WindowCloudCompanion(PhoneFeature& phone, settings::Settings& st, settings::SettingsFile& file)
      : phone_(phone), settings_(st), file_(file) {}
  CompanionRun& run() override { return phone_.companion(); }
  const settings::Settings& settings() const override { return settings_; }
  void enable_cloud_relay() override {
    settings_.phone_companion_enabled = true;
    settings_.phone_transport = settings::PhoneTransport::CloudRelay;
    file_.request_save();
  }
  std::string phone_host_label() const override {
    return cloud::phone_host_label(remote::mod::configured_phone_label(*phone_.label()),
                                   remote::mod::local_host_name());
  }

 private:
  PhoneFeature& phone_;
  settings::Settings& settings_;
  settings::SettingsFile& file_;
};

}  // namespace

CloudFeature::CloudFeature(engine::Engine& engine, ui::Context ctx, PhoneFeature* phone, settings::Settings& st,
                           settings::SettingsFile& settings_file)
    : backend_(std::make_shared<ClientCloudBackend>(engine.secrets(),
                                                    cloud::user_cloud_client_options(engine.notices()))) {
  if (phone) companion_ = std::make_unique<WindowCloudCompanion>(*phone, st, settings_file);
  CloudControllerHooks hooks{backend_, context_cloud_window(ctx), nullptr, nullptr, cloud::cloud_device_name()};
  hooks.companion = companion_.get();
  controller_ = std::make_unique<CloudController>(std::move(hooks));
}

CloudFeature::~CloudFeature() { stop(); }

void CloudFeature::install(FeatureSetup& setup) {
  setup.places.add(SettingsPageEntry{SettingsCategory::AccountCloud,
                                     [this](ui::Context& ctx) { (void)draw_cloud_account_card(ctx, *controller_); }});
}

void CloudFeature::logic(ui::Context& ctx) {
  (void)ctx;
  // One message from each job slot, and a sign-in poll that has come due;
  // then the managed relay's restore, after the companion's step (the phone
  // feature's, earlier in this pass) has taken in its server.
  controller_->poll_cloud_jobs();
  controller_->restore_relay_ticket();
}

void CloudFeature::stop() {
  if (backend_) backend_->close();
}

}  // namespace vessarin::app
