/*
 * Ties one cloud backend, shared with the controller that works through it, to the window. The
 * settings page draws from the controller, the logic pass collects its job results, and stopping
 * or destroying the feature closes the backend.
 */
#include "main/cloud_feature.hpp"

#include "cloud/device_name.hpp"
#include "engine/engine.hpp"

namespace vessarin::app {

CloudFeature::CloudFeature(engine::Engine& engine, ui::Context ctx)
    : backend_(std::make_shared<ClientCloudBackend>(engine.secrets(),
                                                    cloud::user_cloud_client_options(engine.notices()))),
      controller_(std::make_unique<CloudController>(
          CloudControllerHooks{backend_, context_cloud_window(ctx), nullptr, nullptr, cloud::cloud_device_name()})) {}

CloudFeature::~CloudFeature() { stop(); }

void CloudFeature::install(FeatureSetup& setup) {
  // The entry captures this and draws through controller_, so the feature has to outlive the page
  // it registers.
  setup.places.add(SettingsPageEntry{SettingsCategory::AccountCloud,
                                     [this](ui::Context& ctx) { (void)draw_cloud_account_card(ctx, *controller_); }});
}

void CloudFeature::logic(ui::Context& ctx) {
  (void)ctx;
  // One message from each job slot, and a sign-in poll that has come due.
  controller_->poll_cloud_jobs();
}

// The destructor calls this too, so after an explicit stop the backend is closed a second time.
void CloudFeature::stop() {
  if (backend_) backend_->close();
}

}  // namespace vessarin::app
