// The connect-phone dialog in the window, as a feature: the modal
// "connect-phone-modal" around the dialog's body (its width by the mode, the
// "Connect a phone" header with its close button and "Done", the scroll
// area), opened by cmd::OpenDialog{kConnectPhoneDialog} (the palette's
// "Connect a Phone…") or by the companion when a managed link arrives. It
// hands the body the running server's relay status, and after it stores the
// four edited texts (the public address and the home name also reach the
// running server at once), restarts a managed relay whose address changed
// and reloads the cloud devices when the dialog closes on the managed relay.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "connect_phone/dialog.hpp"
#include "util/result.hpp"
#include "window_api/feature.hpp"

namespace vessarin::settings {
struct Settings;
class SettingsFile;
}  // namespace vessarin::settings

namespace vessarin::remote::mod {
class ConfiguredPhoneLabel;
class RemoteDevices;
}  // namespace vessarin::remote::mod

namespace vessarin::app {

class PhoneFeature;
class CloudController;

// The dialog's services over the phone companion's shared objects: the
// configured home-screen label and the paired-device store.
std::unique_ptr<connect_phone::ConnectPhoneServices> companion_connect_services(
    std::shared_ptr<remote::mod::ConfiguredPhoneLabel> label, std::shared_ptr<remote::mod::RemoteDevices> devices);

// The modal's content width: 500 points with a managed link, else 430.
float connect_phone_modal_width(const connect_phone::ConnectPhoneState& state);

// What the host does with the body's change: the four texts stored, the
// settings saved, the restart asked for when the managed relay's address
// changed while it starts or runs. The save's failure text, if any.
struct ConnectPhoneSave {
  std::optional<std::string> error;
  bool restart = false;
};
// Saves through `save` (the settings file in the window).
ConnectPhoneSave store_connect_phone_texts(const connect_phone::ConnectPhoneState& state,
                                           settings::Settings& settings, bool companion_starting_or_running,
                                           const std::function<Status()>& save);

class ConnectPhoneFeature final : public Feature {
 public:
  // `cloud` (may be null): whose devices reload when the dialog closes on
  // the managed relay.
  ConnectPhoneFeature(ui::Context ctx, PhoneFeature& phone, CloudController* cloud, settings::Settings& settings,
                      settings::SettingsFile& settings_file);
  ~ConnectPhoneFeature() override;
  std::string_view name() const override { return "connect phone"; }
  void install(FeatureSetup& setup) override;

 private:
  void draw(ui::Context& ctx);

  ui::Context ctx_;
  PhoneFeature& phone_;
  CloudController* cloud_;
  settings::Settings& settings_;
  settings::SettingsFile& settings_file_;
  std::unique_ptr<connect_phone::ConnectPhoneServices> services_;
  std::optional<std::string> save_error_;
  float body_height_ = 620;
};

}  // namespace vessarin::app
