// The cloud account in the window, as a feature: its client backend over the
// engine's secret store, the controller with the flows and job slots (polled
// in the logic pass, then the relay's restore), and the Account & Cloud
// settings page with its card and the account's devices.
#pragma once

#include <memory>

#include "cloud_account/cloud_account.hpp"
#include "window_api/feature.hpp"

namespace vessarin::engine {
class Engine;
}
namespace vessarin::settings {
struct Settings;
}  // namespace vessarin::settings

namespace vessarin::app {

class PhoneFeature;

class CloudFeature final : public Feature {
 public:
  // `phone` (may be null): the companion the relay sessions start and hand
  // tickets to; the phone settings they turn on reach the window as its
  // phone section on `commands`.
  CloudFeature(engine::Engine& engine, ui::Context ctx, PhoneFeature* phone, const settings::Settings& settings,
               CommandList& commands);
  ~CloudFeature() override;
  std::string_view name() const override { return "cloud account"; }
  void install(FeatureSetup& setup) override;
  void logic(ui::Context& ctx) override;
  // A cloud job still on its way finishes its call before the engine's
  // secret store goes; later calls fail without touching it.
  void stop() override;

  CloudController& controller() { return *controller_; }

 private:
  std::shared_ptr<ClientCloudBackend> backend_;
  std::unique_ptr<CloudCompanion> companion_;
  std::unique_ptr<CloudController> controller_;
};

}  // namespace vessarin::app
