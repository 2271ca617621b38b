#include "phone_companion/phone_feature.hpp"

#include <string>
#include <utility>
#include <vector>

#include "agent/phone_notify/phone_notify.hpp"
#include "credentials/oauth.hpp"
#include "engine/engine.hpp"
#include "engine/program_engine.hpp"
#include "remote/event_channel.hpp"
#include "server/hub.hpp"
#include "server/phone_server.hpp"
#include "settings/settings.hpp"
#include "settings/user_files.hpp"
#include "util/env.hpp"
#include "util/time.hpp"
#include "webpush/push_hooks.hpp"
#include "webpush/push_store.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::app {

namespace {

// The run sink's way to the phones: every event goes out on the window's
// event channel, and questions are put to the phones (and taken back) by the
// push hooks, as answerable notifications.
class EventChannelLink final : public agent::run_start::PhoneLink {
 public:
  EventChannelLink(std::shared_ptr<remote::EventChannel> events, std::shared_ptr<remote::webpush::PhonePushHooks> hooks)
      : events_(std::move(events)), hooks_(std::move(hooks)) {}
  void publish(const agent::AgentEvent& event) override { remote::publish_event(*events_, event); }
  bool ask(const std::string& title, const std::string& body, const std::string& id,
           const std::vector<std::string>& options) override {
    hooks_->notify_phone_ask(title, body, id, options);
    return true;
  }
  void withdraw(const std::string& id) override { hooks_->withdraw_phone_ask(id); }

 private:
  std::shared_ptr<remote::EventChannel> events_;
  std::shared_ptr<remote::webpush::PhonePushHooks> hooks_;
};

}  // namespace

PhoneFeature::PhoneFeature(const settings::Settings& st, engine::Engine& engine, ui::Context ctx,
                           const WindowFacts& window)
    : window_(window) {
  const settings::UserFolders folders = settings::UserFolders::for_user();
  // The phone home name, cleaned, is the label phones install the app under;
  // the pages and the pairing screens read it whether or not the server runs.
  label_ = std::make_shared<remote::mod::ConfiguredPhoneLabel>();
  remote::mod::set_configured_phone_label(*label_, st.phone_home_name);
  // The event channel to the phones (no subscriber yet), the hub where their
  // requests wait, the current-workspace slot and the public address the
  // server accepts as its host name.
  events_ = std::make_shared<remote::EventChannel>();
  hub_ = std::make_shared<remote::mod::PhoneHub>();
  workspace_ = std::make_shared<remote::mod::CurrentWorkspaceSlot>();
  public_url_ = std::make_shared<remote::mod::PublicUrlSlot>();
  public_url_->set(st.remote_public_url);
  // The paired phones load from remote-devices.json; the web push store from
  // webpush.json and its private key from the secret store, saved at once (a
  // key source that cannot be read leaves web push off for this start, and
  // the operator is told).
  devices_ = remote::mod::load_remote_devices(folders.config, system_clock(), engine.notices());
  {
    remote::webpush::PushHandles push =
        remote::webpush::load_push_store(folders.config, engine.secrets(), system_clock(), engine.notices());
    push_ = std::move(push.store);
    pending_ask_ = std::move(push.pending_ask);
  }
  // The push hooks over the store (made at every start; with web push off
  // they send nothing) are the web push of the notification fan-out, which
  // also holds the ntfy topic of the settings and the service of
  // ntfy-base-url.txt.
  push_hooks_ = std::make_shared<remote::webpush::PhonePushHooks>(remote::webpush::PhonePushHooksSetup{
      push_, pending_ask_, remote::webpush::push_sender_environment(system_clock())});
  notify_ = engine::operator_phone_notify(st, folders, engine.notices(),
                                          std::make_shared<remote::webpush::PhonePushHooksNotify>(push_hooks_));
  remote::mod::PhoneServerArgs server;
  server.events = events_;
  server.hub = hub_;
  server.workspace = workspace_;
  server.label = label_;
  server.public_url = public_url_;
  server.devices = devices_;
  server.project_reads =
      remote::mod::phone_project_reads(engine.shared_roster(), engine.shared_avatars(), engine.notices());
  server.push = push_;
  server.pending_ask = pending_ask_;
  const remote::mod::PhoneServerPorts ports = phone_server_ports(env::text("VESSARIN_PHONE_PORT"));
  // Every start, the first one included, runs on a start thread of the run
  // state and takes its own references to these shared objects; the window
  // never waits for a port (the preferred one is retried for about 2.3 s
  // while another program holds it).
  auto start = [server, ports, config = folders.config](const remote::mod::RelayConfig& relay,
                                                        const remote::mod::PhoneStopSignal& stop) {
    remote::mod::PhoneServerArgs args = server;
    args.relay = relay;
    args.stop = stop;
    args.grok_issuer_origin = vessarin::credentials::xai_oauth_config_from_settings(config).issuer_origin;
    return remote::mod::start_phone_server(args, ports);
  };
  companion_ = std::make_unique<CompanionRun>(
      CompanionRunHooks{start, request_repaint_hook(ctx), nullptr, request_repaint_hook(ctx)});
  companion_->connect = connect_phone::connect_phone_state_from(st);
  // The address is announced, and shown, when a later frame takes the
  // report in; until then everything that shows it shows the server as
  // starting.
  if (st.phone_companion_enabled) companion_->start_at_launch(st);
  applied_ = PhoneAppliedValues{st.remote_public_url, st.remote_relay_url, st.remote_relay_room,
                                st.remote_relay_key,  st.phone_home_name,  st.remote_ntfy_topic};
  // The hub's change callback, a repaint, is installed last.
  hub_->set_change_callback(request_repaint_hook(ctx));
}

PhoneFeature::~PhoneFeature() { stop(); }

void PhoneFeature::install(FeatureSetup& setup) {
  // The phone's views (the connect-phone dialog, its settings page) register
  // here when they are built; today the window shows nothing of the phone.
  (void)setup;
}

void PhoneFeature::logic(ui::Context& ctx) {
  (void)ctx;
  // A start report taken in, a stop completed and a pending restart chained
  // to it.
  if (companion_) companion_->step(window_.settings());
}

void PhoneFeature::stop() { companion_.reset(); }

void PhoneFeature::announce_project(const std::optional<std::filesystem::path>& folder) {
  // The phone companion's routes read the folder, and every phone's Hello
  // names the project (the folder's last component, else the whole path).
  workspace_->set_current_workspace(folder);
  hub_->set_project(folder ? std::optional<std::string>(workspace::project_display_name(*folder)) : std::nullopt);
}

std::shared_ptr<agent::run_start::PhoneLink> PhoneFeature::run_link() const {
  return std::make_shared<EventChannelLink>(events_, push_hooks_);
}

const remote::mod::PhoneServerHandle* PhoneFeature::server() const { return companion_ ? companion_->handle() : nullptr; }
std::uint8_t PhoneFeature::state() const { return companion_ ? companion_->state_byte() : 0; }
void PhoneFeature::start_server() { companion_->start(window_.settings()); }
void PhoneFeature::stop_server() { companion_->stop(); }
void PhoneFeature::request_restart() { companion_->request_restart(); }

}  // namespace vessarin::app
