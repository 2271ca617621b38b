// The connect-phone dialog, as a feature (a paired phone's sign-in, project
// and git requests are the phone link's, phone_link/phone_link.hpp, in the
// agent panel's pass). The dialog: the modal
// "connect-phone-modal" around the dialog's body (its width by the mode, the
// "Connect a phone" header with its close button and "Done", the scroll
// area), opened by cmd::OpenDialog{kConnectPhoneDialog} (the palette's
// "Connect a Phone…") or by the companion when a managed link arrives. It
// hands the body the running server's relay status, and after it stores the
// four edited texts (the public address and the home name also reach the
// running server at once), restarts a managed relay whose address changed
// and reloads the cloud devices when the dialog closes on the managed relay.
// It also puts the settings window's Phone page (connect_phone/phone_page.hpp)
// over the companion and the cloud account: the switch starts and stops the
// server, a new transport restarts it, the page's requests go to the cloud.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connect_phone/dialog.hpp"
#include "connect_phone/phone_page.hpp"
#include "util/result.hpp"
#include "phone_link/phone_link.hpp"
#include "window_api/feature.hpp"

namespace vessarin::settings {
struct Settings;
class SettingsFile;
}  // namespace vessarin::settings

namespace vessarin::remote::mod {
class ConfiguredPhoneLabel;
class RemoteDevices;
}  // namespace vessarin::remote::mod

namespace vessarin::agent_panel {
class AgentPanel;
}

namespace vessarin::app {

class PhoneFeature;
class CommandList;
class CloudController;

// The dialog's services over the phone companion's shared objects: the
// configured home-screen label and the paired-device store.
std::unique_ptr<connect_phone::ConnectPhoneServices> companion_connect_services(
    std::shared_ptr<remote::mod::ConfiguredPhoneLabel> label, std::shared_ptr<remote::mod::RemoteDevices> devices);

// The modal's content width: 500 points with a managed link, else 430.
float connect_phone_modal_width(const connect_phone::ConnectPhoneState& state);

// What the host does with the body's change: the four texts stored in the
// phone section, the settings saved, the restart asked for when the managed
// relay's address changed while it starts or runs. The save's failure text,
// if any.
struct ConnectPhoneSave {
  std::optional<std::string> error;
  bool restart = false;
};
// Saves through `save` (the settings file in the window).
ConnectPhoneSave store_connect_phone_texts(const connect_phone::ConnectPhoneState& state,
                                           settings::PhoneSettings& settings, bool companion_starting_or_running,
                                           const std::function<Status()>& save);

// What a phone's SetProject may open, and what it is told otherwise (the
// phone link's checks).
using phone_link::kPhoneProjectRefused;
using phone_link::phone_project_folder;

class CompanionRun;

// What the Phone page reads this frame: the run state and the running
// server's relay values, and the cloud account's (`cloud` may be null);
// `devices` holds the page's copy of the account's list.
connect_phone::PhonePageInputs phone_page_inputs(const CompanionRun& run, const CloudController* cloud,
                                                std::vector<connect_phone::EnrolledDevice>& devices);
// The page's cloud requests: the device list, the phone link, the revoke.
void send_phone_page_requests(const connect_phone::PhonePageRequests& asked, CloudController& cloud);

class ConnectPhoneFeature final : public Feature {
 public:
  // `cloud` (may be null): whose devices reload when the dialog closes on
  // the managed relay; `panel` (may be null): whose sign-in a phone's
  // request starts. The dialog and the Phone page hand their phone section
  // to the window on `commands`; `settings_file` is asked for the save and
  // tells whether it was written.
  ConnectPhoneFeature(ui::Context ctx, PhoneFeature& phone, CloudController* cloud, const settings::Settings& settings,
                      settings::SettingsFile& settings_file, CommandList& commands, const WindowFacts& window,
                      agent_panel::AgentPanel* panel);
  ~ConnectPhoneFeature() override;
  std::string_view name() const override { return "connect phone"; }
  void install(FeatureSetup& setup) override;
  // A relay address edit left waiting by a dialog that closed.
  void logic(ui::Context& ctx) override;

 private:
  void draw(ui::Context& ctx);
  // The settings window's Phone page over the companion and the cloud
  // account; what it asks for is carried out in the same frame.
  void draw_phone_page(ui::Context& ctx);
  // Restarts the companion for a finished relay address edit: when `now`, or
  // once its second has passed.
  void settle_relay_restart(ui::Context& ctx, bool now);

  ui::Context ctx_;
  PhoneFeature& phone_;
  CloudController* cloud_;
  const settings::Settings& settings_;
  settings::SettingsFile& settings_file_;
  CommandList& commands_;
  const WindowFacts& window_;
  agent_panel::AgentPanel* panel_;
  std::unique_ptr<connect_phone::ConnectPhoneServices> services_;
  std::optional<std::string> save_error_;
  // A save handed to the settings writer and not yet answered; a close asked
  // meanwhile waits for its answer (a failed write keeps the dialog open).
  bool save_in_flight_ = false;
  bool close_after_save_ = false;
  float body_height_ = 620;
  std::vector<connect_phone::EnrolledDevice> page_devices_;
  // A relay address edit waits for the field to be left, Enter, or a second
  // after the last keystroke, so a typed address restarts the companion (and
  // drops its phones) once, not at every key.
  struct PendingRelayRestart {
    std::string address_before;
    ui::Context::Clock::time_point due;
  };
  std::optional<PendingRelayRestart> relay_restart_;
};

}  // namespace vessarin::app
