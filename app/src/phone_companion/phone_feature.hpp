// The phone companion in the window, as one feature: it owns the objects the
// window shares with the phone server (made once, in this order, whether or
// not the server runs: the phone label, the event channel to the phones,
// the hub where their requests wait, the current-workspace slot, the public
// address, the paired phones, the web push store with its pending ask, the
// push hooks over them and the notification fan-out), the companion's run
// state, the server's start when the companion is on and its stop when the
// window goes. Its logic step takes a start report in and chains a restart.
// Agent runs reach the phones through `run_link()` and `notify()`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "agent/run_start/panel_sink.hpp"
#include "phone_companion/phone_start.hpp"
#include "phone_companion/companion_run.hpp"
#include "window_api/feature.hpp"

namespace vessarin::engine {
class Engine;
}
namespace vessarin::agent::phone_notify {
struct PhoneNotifyHolders;
}
namespace vessarin::remote {
class EventChannel;
}
namespace vessarin::remote::mod {
class PhoneHub;
class CurrentWorkspaceSlot;
class ConfiguredPhoneLabel;
class PublicUrlSlot;
class RemoteDevices;
}  // namespace vessarin::remote::mod
namespace vessarin::remote::webpush {
class PushStore;
class PendingPhoneAsk;
class PhonePushHooks;
}  // namespace vessarin::remote::webpush

namespace vessarin::app {

class PhoneFeature final : public Feature {
 public:
  // Makes the shared objects from the settings (the relay identity is made
  // before, by the window, which owns the settings file). With the companion
  // on, the server's start begins here on its own thread; construction does
  // not wait for its address, which a later frame's logic step takes in.
  PhoneFeature(const settings::Settings& settings, engine::Engine& engine, ui::Context ctx,
               const WindowFacts& window);
  ~PhoneFeature() override;
  std::string_view name() const override { return "phone"; }
  void install(FeatureSetup& setup) override;
  void logic(ui::Context& ctx) override;
  // The server's port closes with the window: the run state stops it and
  // waits for a start still on its way.
  void stop() override;

  // The open project, for the phones' routes and every phone's Hello (none:
  // no project open).
  void announce_project(const std::optional<std::filesystem::path>& folder);

  // A run's way to the phones: every event goes out on the event channel,
  // and questions are put to the phones (and taken back) by the push hooks.
  std::shared_ptr<agent::run_start::PhoneLink> run_link() const;
  // The notification fan-out (web push and the operator's ntfy topic).
  const std::shared_ptr<agent::phone_notify::PhoneNotifyHolders>& notify() const { return notify_; }
  const std::shared_ptr<remote::EventChannel>& events() const { return events_; }
  const std::shared_ptr<remote::mod::PhoneHub>& hub() const { return hub_; }
  const std::shared_ptr<remote::mod::CurrentWorkspaceSlot>& workspace() const { return workspace_; }
  const std::shared_ptr<remote::mod::ConfiguredPhoneLabel>& label() const { return label_; }
  const std::shared_ptr<remote::mod::PublicUrlSlot>& public_url() const { return public_url_; }
  const std::shared_ptr<remote::mod::RemoteDevices>& devices() const { return devices_; }
  const std::shared_ptr<remote::webpush::PushStore>& push() const { return push_; }
  const std::shared_ptr<remote::webpush::PendingPhoneAsk>& pending_ask() const { return pending_ask_; }
  const std::shared_ptr<remote::webpush::PhonePushHooks>& push_hooks() const { return push_hooks_; }
  // The run state with the relay session in use and the connect-phone
  // dialog's state.
  CompanionRun& companion() { return *companion_; }
  const CompanionRun& companion() const { return *companion_; }
  // The running server (absent while none runs) and the run state as its
  // byte (0 stopped, 1 starting, 2 running, 3 stopping).
  const remote::mod::PhoneServerHandle* server() const;
  std::uint8_t state() const;
  // Start, stop and restart; the logic step takes the results in.
  void start_server();
  void stop_server();
  void request_restart();
  // What the companion was last set up with.
  const PhoneAppliedValues& applied() const { return applied_; }

 private:
  const WindowFacts& window_;
  std::shared_ptr<remote::mod::ConfiguredPhoneLabel> label_;
  std::shared_ptr<remote::EventChannel> events_;
  std::shared_ptr<remote::mod::PhoneHub> hub_;
  std::shared_ptr<remote::mod::CurrentWorkspaceSlot> workspace_;
  std::shared_ptr<remote::mod::PublicUrlSlot> public_url_;
  std::shared_ptr<remote::mod::RemoteDevices> devices_;
  std::shared_ptr<remote::webpush::PushStore> push_;
  std::shared_ptr<remote::webpush::PendingPhoneAsk> pending_ask_;
  std::shared_ptr<remote::webpush::PhonePushHooks> push_hooks_;
  std::shared_ptr<agent::phone_notify::PhoneNotifyHolders> notify_;
  std::unique_ptr<CompanionRun> companion_;
  PhoneAppliedValues applied_;
};

}  // namespace vessarin::app
