#include "cloud_account/cloud_feature.hpp"

#include <optional>
#include <utility>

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
  WindowCloudCompanion(PhoneFeature& phone, const settings::Settings& st, CommandList& commands)
      : phone_(phone), settings_(st), commands_(commands) {}
  CompanionRun& run() override { return phone_.companion(); }
  // The window's settings, or what they will be once the window has stored
  // the phone section handed to it this frame: the relay session starts the
  // companion over them at once.
  const settings::Settings& settings() const override { return ahead_ ? *ahead_ : settings_; }
  void enable_cloud_relay() override {
    settings::Settings next = settings();
    next.phone_companion_enabled = true;
    next.phone_transport = settings::PhoneTransport::CloudRelay;
    commands_.push(cmd::SetSettings<settings::PhoneSettings>{settings::section_of<settings::PhoneSettings>(next)});
    ahead_ = std::move(next);
  }
  // The window has stored the section (its drains come before the next
  // logic pass).
  void caught_up() { ahead_.reset(); }
  std::string phone_host_label() const override {
    return cloud::phone_host_label(remote::mod::configured_phone_label(*phone_.label()),
                                   remote::mod::local_host_name());
  }

 private:
  PhoneFeature& phone_;
  const settings::Settings& settings_;
  CommandList& commands_;
  std::optional<settings::Settings> ahead_;
};

}  // namespace

CloudFeature::CloudFeature(engine::Engine& engine, ui::Context ctx, PhoneFeature* phone, const settings::Settings& st,
                           CommandList& commands)
    : backend_(std::make_shared<ClientCloudBackend>(engine.secrets(),
                                                    cloud::user_cloud_client_options(engine.notices()))) {
  if (phone) companion_ = std::make_unique<WindowCloudCompanion>(*phone, st, commands);
  CloudControllerHooks hooks{backend_, context_cloud_window(ctx, SystemOpener(engine.notices())), nullptr, nullptr, cloud::cloud_device_name()};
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
  if (companion_) static_cast<WindowCloudCompanion&>(*companion_).caught_up();
  controller_->poll_cloud_jobs();
  controller_->restore_relay_ticket();
}

void CloudFeature::stop() {
  if (backend_) backend_->close();
}

}  // namespace vessarin::app
