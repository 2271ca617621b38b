/*
 * Puts the connect-phone modal and the Phone settings page over one companion run and one connect
 * state. Both gather the server's values first, draw, and only then act on what was asked for.
 * Edits are made on a copy of the phone section, which goes to the window as a command. In the
 * modal, a changed relay address waits in relay_restart_ until it settles, and a requested close
 * waits for the pending write, so the order of the steps after drawing matters.
 */
#include "main/connect_phone_host.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "account_manager/account_manager.hpp"
#include "agent/model/events.hpp"
#include "agent/phone_notify/phone_notify.hpp"
#include "agent_panel/agent_panel.hpp"
#include "account_manager/provider_sign_in.hpp"
#include "main/cloud_account.hpp"
#include "main/phone_feature.hpp"
#include "phone/remote_devices.hpp"
#include "remote/event_channel.hpp"
#include "server/host_guard.hpp"
#include "server/hub.hpp"
#include "server/phone_label.hpp"
#include "server/relay.hpp"
#include "settings/settings.hpp"
#include "ui/fonts.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app {

namespace {

constexpr float kConnectPhoneManagedWidth = 500;
constexpr float kConnectPhoneWidth = 430;
constexpr float kConnectPhoneTitleSize = 17;
constexpr float kConnectPhoneScrollMax = 620;
constexpr float kConnectPhoneMargin = 14;

// Forwards the dialog's calls to the label and the device store. It owns a share of both, so they
// live at least as long as the services do.
class CompanionConnectServices final : public connect_phone::ConnectPhoneServices {
 public:
  CompanionConnectServices(std::shared_ptr<remote::mod::ConfiguredPhoneLabel> label,
                           std::shared_ptr<remote::mod::RemoteDevices> devices)
      : label_(std::move(label)), devices_(std::move(devices)) {}

  std::string computer_label() const override { return remote::mod::local_host_name(); }
  std::pair<std::string, std::string> home_screen_titles(std::string_view name) const override {
    return remote::mod::phone_label_titles(name);
  }
  void set_home_name(std::string_view name) override { remote::mod::set_configured_phone_label(*label_, name); }
  std::string with_phone_label(std::string_view link, std::string_view name) const override {
    return remote::mod::link_with_phone_label(link, name, *label_);
  }
  std::string uri_component(std::string_view text) const override { return remote::mod::encode_uri_component(text); }
  std::string issue_pairing_code() override { return devices_->issue_pairing_code(); }
  std::vector<connect_phone::PairedDeviceRow> paired_devices() const override {
    std::vector<connect_phone::PairedDeviceRow> rows;
    for (auto& [id, name] : devices_->list_paired_devices()) rows.push_back({std::move(id), std::move(name)});
    return rows;
  }
  // An id the store does not know ends here without a write.
  void revoke_device(std::string_view id) override {
    if (!devices_->forget_device(id)) return;
    // The token is refused from now on; the file is written off the frame.
    try {
      // The job takes its own share of the store, so the write can still run after these services
      // are gone.
      BlockingPool::global().post([devices = devices_] { devices->save(); });
    } catch (const std::system_error&) {
      devices_->save();  // no worker to be had: the file must not keep the device
    }
  }

 private:
  std::shared_ptr<remote::mod::ConfiguredPhoneLabel> label_;
  std::shared_ptr<remote::mod::RemoteDevices> devices_;
};

}  // namespace

std::unique_ptr<connect_phone::ConnectPhoneServices> companion_connect_services(
    std::shared_ptr<remote::mod::ConfiguredPhoneLabel> label, std::shared_ptr<remote::mod::RemoteDevices> devices) {
  return std::make_unique<CompanionConnectServices>(std::move(label), std::move(devices));
}

float connect_phone_modal_width(const connect_phone::ConnectPhoneState& state) {
  return state.managed_link ? kConnectPhoneManagedWidth : kConnectPhoneWidth;
}

// The four texts are in the settings before the save runs, so the callback sees the edited values.
// A failed save does not undo them, and the restart answer is worked out either way.
ConnectPhoneSave store_connect_phone_texts(const connect_phone::ConnectPhoneState& state, settings::PhoneSettings& settings,
                                           bool companion_starting_or_running, const std::function<Status()>& save) {
  ConnectPhoneSave out;
  // Taken before the overwrite below; afterwards the old address would be lost and no change could
  // be detected.
  const std::string relay_before = settings.remote_relay_url;
  settings.remote_public_url = state.tailscale_address;
  settings.remote_ntfy_topic = state.ntfy_topic;
  settings.remote_relay_url = state.relay_address;
  settings.phone_home_name = state.home_name;
  if (const Status saved = save(); !saved) out.error = saved.error().message;
  // An address changed from "a" to "b" on the enabled cloud relay gives true while the companion
  // is starting or running. The same edit with the companion stopped, or on another transport, is
  // stored but gives false.
  out.restart = settings.remote_relay_url != relay_before &&
                settings.phone_transport == settings::PhoneTransport::CloudRelay && settings.phone_companion_enabled &&
                companion_starting_or_running;
  return out;
}

// Apart from the context and the services, what is passed in is held by reference or plain
// pointer, so it must outlive this feature. Only the cloud and the panel may be null.
ConnectPhoneFeature::ConnectPhoneFeature(ui::Context ctx, PhoneFeature& phone, CloudController* cloud,
                                         const settings::Settings& settings, settings::SettingsFile& settings_file,
                                         CommandList& commands, const WindowFacts& window,
                                         agent_panel::AgentPanel* panel)
    : ctx_(std::move(ctx)),
      phone_(phone),
      cloud_(cloud),
      settings_(settings),
      settings_file_(settings_file),
      commands_(commands),
      window_(window),
      panel_(panel),
      services_(companion_connect_services(phone.label(), phone.devices())) {}

ConnectPhoneFeature::~ConnectPhoneFeature() = default;

void ConnectPhoneFeature::install(FeatureSetup& setup) {
  // Opening only sets connect_open, and the second callback reports that same flag. Other code
  // that sets the flag therefore opens the dialog just as the command does.
  setup.places.add_dialog(WindowEntry{std::string(kConnectPhoneDialog), "Connect a phone",
                                      [this] {
                                        phone_.companion().connect_open = true;
                                        ctx_.request_repaint("connect phone");
                                      },
                                      [this] { return phone_.companion().connect_open; },
                                      [this](ui::Context& ctx) { draw(ctx); }});
  setup.places.add(SettingsPageEntry{SettingsCategory::Phone, [this](ui::Context& ctx) { draw_phone_page(ctx); }});
}

// The result points at the caller's vector, so that vector must stay alive and unchanged while the
// inputs are in use. Without a server or a cloud account, the fields that depend on it keep their
// defaults.
connect_phone::PhonePageInputs phone_page_inputs(const CompanionRun& run, const CloudController* cloud,
                                                std::vector<connect_phone::EnrolledDevice>& devices) {
  connect_phone::PhonePageInputs in;
  // The byte is cast without a range check, so the values of PhoneRun have to match those of
  // state_byte().
  in.run = static_cast<connect_phone::PhoneRun>(run.state_byte());
  if (const remote::mod::PhoneServerHandle* server = run.handle()) {
    in.server_address = server->address;
    if (server->relay.status) in.link_state = connect_phone::clamp_link_state(server->relay.status->state_byte());
    if (server->relay.presence) {
      in.phone_connected = server->relay.presence->phone_connected();
      in.phone_device_id = server->relay.presence->phone_device_id();
    }
  }
  in.relay_session = run.relay_session.has_value();
  // Emptied even when cloud is null, so rows from an earlier frame cannot linger in the reused
  // vector.
  devices.clear();
  if (cloud) {
    in.signed_in = cloud->signed_in();
    in.devices_requested = cloud->devices_requested();
    // The page's own copy of the list (it reads no cloud record itself).
    devices.reserve(cloud->cloud_devices().size());
    for (const cloud::CloudDevice& d : cloud->cloud_devices()) {
      devices.push_back(connect_phone::EnrolledDevice{d.id, d.kind, d.label, d.last_seen_at});
    }
    in.devices_busy = cloud->devices_busy();
    in.relay_ticket_busy = cloud->relay_ticket_busy();
    if (const auto& status = cloud->cloud_status()) {
      in.cloud_status = connect_phone::PhoneCloudStatus{status->text, status->error};
    }
  }
  in.devices = &devices;
  return in;
}

// The requests are independent of each other; several can go out in one frame. The revoke carries
// the device id as its value and is skipped when there is none.
void send_phone_page_requests(const connect_phone::PhonePageRequests& asked, CloudController& cloud) {
  if (asked.load_devices) cloud.load_cloud_devices();
  if (asked.phone_link) cloud.request_phone_link();
  if (asked.revoke) cloud.revoke_cloud_device(*asked.revoke);
}

void ConnectPhoneFeature::draw_phone_page(ui::Context& ctx) {
  CompanionRun& run = phone_.companion();
  const connect_phone::PhonePageInputs in = phone_page_inputs(run, cloud_, page_devices_);
  // The page edits a copy of the phone section, handed to the window when
  // it asks for the save.
  settings::PhoneSettings phone = settings::section_of<settings::PhoneSettings>(settings_);
  // The page gets run.connect, the same state object the dialog edits, so both work on one set of
  // texts.
  const connect_phone::PhonePageRequests asked =
      connect_phone::draw_phone_companion_page(ctx, in, phone, run.connect, *services_);
  // Saves are best effort: the page shows what is set either way.
  if (asked.save) commands_.push(cmd::SetSettings<settings::PhoneSettings>{std::move(phone)});
  if (asked.start) phone_.start_server();
  if (asked.stop) phone_.stop_server();
  if (asked.restart) phone_.request_restart();
  if (cloud_) send_phone_page_requests(asked, *cloud_);
  if (asked.open_connect) {
    run.connect_open = true;
    ctx.request_repaint("connect phone");
  }
  // These actions run after the page was drawn, so it takes another frame to show their effect.
  if (asked.repaint || asked.start || asked.stop || asked.restart) ctx.request_repaint("phone page");
}

// Each keystroke moves the due time. Keys at 0 s and 0.6 s make it 1.6 s: a call at 1.2 s returns
// early, and the first one from 1.6 s on settles the edit. With `now` set, the due time is
// ignored.
void ConnectPhoneFeature::settle_relay_restart(ui::Context& ctx, bool now) {
  if (!relay_restart_) return;
  if (!now && ui::Context::Clock::now() < relay_restart_->due) return;
  const PendingRelayRestart pending = std::move(*relay_restart_);
  // Moving the value out leaves the optional filled. Without the reset, the next call would settle
  // the same edit again.
  relay_restart_.reset();
  CompanionRun& run = phone_.companion();
  // Read when the edit settles, not when it was typed, so a companion stopped in the meantime is
  // not restarted.
  const CompanionRunState companion = run.state();
  // An address typed and then put back as it was changes nothing.
  if (settings_.remote_relay_url != pending.address_before &&
      settings_.phone_transport == settings::PhoneTransport::CloudRelay && settings_.phone_companion_enabled &&
      (companion == CompanionRunState::Starting || companion == CompanionRunState::Running)) {
    run.request_restart();
    ctx.request_repaint("relay address restart");
  }
}

void ConnectPhoneFeature::logic(ui::Context& ctx) {
  // The dialog may have closed, or stopped being drawn, with an edit waiting.
  settle_relay_restart(ctx, !phone_.companion().connect_open);
}

void ConnectPhoneFeature::draw(ui::Context& ctx) {
  CompanionRun& run = phone_.companion();
  connect_phone::ConnectPhoneState& state = run.connect;
  // The running server's relay status; the drop reason is copied under its
  // lock before the body draws.
  connect_phone::ConnectPhoneInputs inputs;
  if (const remote::mod::PhoneServerHandle* server = phone_.server()) {
    inputs.server_address = server->address;
    if (server->relay.status) {
      inputs.link_state = connect_phone::clamp_link_state(server->relay.status->state_byte());
      inputs.drop_reason = server->relay.status->last_message();
    }
    if (server->relay.presence) inputs.phone_connected = server->relay.presence->phone_connected();
  }
  inputs.server_starting = run.state() == CompanionRunState::Starting;
  inputs.notify = phone_.notify().get();
  // Remembered before the body can change anything. The last step compares it with the flag, so
  // the device list reloads once, on the frame that closes the dialog.
  const bool was_open = run.connect_open;

  const float width = connect_phone_modal_width(state);
  bool close = false;
  connect_phone::ConnectPhoneOutcome outcome;
  const ui::ModalResponse modal =
      ui::Modal("connect-phone-modal")
          .size(width + 2 * kConnectPhoneMargin, 0)
          .margin(ui::Margin::same(kConnectPhoneMargin))
          .show(ctx, [&] {
            ImGui::PushFont(ui::proportional_font(kConnectPhoneTitleSize));
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted("Connect a phone");
            ImGui::PopFont();
            const ImGuiStyle& style = ImGui::GetStyle();
            const float done = ui::measure_button("Done");
            // Moves both buttons to the right edge. With the region ending at 514, "Done" 60 wide
            // and a spacing of 8, x is 514 - 60 - 26 - 8 = 420. When the result would be negative
            // it becomes 0, which ImGui takes as "right after the title".
            ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - done - 26 - style.ItemSpacing.x));
            if (accounts::small_close_button(ctx, "connect-phone-close")) close = true;
            ImGui::SameLine();
            if (ImGui::Button("Done")) close = true;
            ImGui::Separator();
            if (save_error_) {
              ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().error.packed());
              ImGui::TextWrapped("The phone settings could not be saved: %s", save_error_->c_str());
              ImGui::PopStyleColor();
            }
            // At most 620 points high, and no higher than the body was last
            // frame (a short body leaves no empty space below it).
            ui::ScrollAreaOptions scroll;
            scroll.width = width;
            // A body measured at 300 gets a height of 300, while one of 900 gets 620 and scrolls.
            // The lower bound keeps the height above zero.
            scroll.height = std::clamp(body_height_, 1.0f, kConnectPhoneScrollMax);
            const ui::ScrollResponse shown = ui::scroll_area(ctx, "connect-phone-scroll", scroll, [&] {
              outcome = connect_phone::draw_connect_phone_dialog(ctx, state, inputs, *services_);
            });
            // The new height takes effect in the next frame, so one is requested. A height that
            // stays the same asks for nothing, which lets the repaints stop.
            if (shown.content_height > 0 && shown.content_height != body_height_) {
              body_height_ = shown.content_height;
              ctx.request_repaint("connect phone body height");
            }
          });
  // Used for an edit and for the retry on closing. Each run starts from a fresh copy of the stored
  // phone section, so only the four texts differ from it.
  const auto save = [this, &run, &state, &ctx] {
    const CompanionRunState companion = run.state();
    const std::string relay_before = settings_.remote_relay_url;
    settings::PhoneSettings phone = settings::section_of<settings::PhoneSettings>(settings_);
    // The window stores the section at the frame's end and saves it there;
    // the save asked for now counts as writing until it is written.
    const ConnectPhoneSave saved = store_connect_phone_texts(
        state, phone, companion == CompanionRunState::Starting || companion == CompanionRunState::Running,
        [this, &phone] {
          // `phone` is captured by reference because the texts are filled in after this lambda is
          // made; a captured copy would send the old ones.
          commands_.push(cmd::SetSettings<settings::PhoneSettings>{phone});
          settings_file_.request_save();
          return Status{};
        });
    // The callback above reports success, so this clears an earlier error. A failed write shows up
    // later, through last_write_error().
    save_error_ = saved.error;
    save_in_flight_ = !save_error_ && settings_file_.writing();
    if (saved.restart) {
      constexpr auto kRelayEditSettles = std::chrono::seconds(1);
      // Only the first edit records the old address; later keys just move the due time. Typing "a"
      // to "ab" and back to "a" keeps "a" as the address before, so settling finds no change and
      // restarts nothing.
      if (!relay_restart_) relay_restart_ = PendingRelayRestart{relay_before, {}};
      relay_restart_->due = ui::Context::Clock::now() + kRelayEditSettles;
      ctx.request_repaint_after(kRelayEditSettles, "relay address edit");
    }
  };
  if (outcome.changed) {
    // The running server takes the new public address and home name at once.
    phone_.public_url()->set(state.tailscale_address);
    remote::mod::set_configured_phone_label(*phone_.label(), state.home_name);
    save();
  }
  // The writer job's answer: its error shows in the dialog.
  if (save_in_flight_ && !settings_file_.writing()) {
    save_in_flight_ = false;
    save_error_ = settings_file_.last_write_error();
  }
  // Keeps frames coming while the write runs; otherwise an idle window might not notice that it
  // has finished.
  if (save_in_flight_) ctx.request_repaint_after(std::chrono::milliseconds(50), "phone settings save");
  if (close || outcome.close || modal.close_requested) {
    // A failed save keeps the dialog open with its error: closing tries the
    // save again, so the edits are not lost unseen.
    if (save_error_) save();
    // Only notes the wish to close. The block below carries it out, in this frame if no write is
    // pending, else in the frame that sees the answer.
    if (!save_error_) close_after_save_ = true;
  }
  // The wish is dropped even when the write failed. The dialog then stays open with the error
  // until a close is asked for again.
  if (close_after_save_ && !save_in_flight_) {
    close_after_save_ = false;
    if (!save_error_) run.connect_open = false;
  }
  // Comes after the close decision, so a dialog that closes in this frame settles its address edit
  // without waiting out the second.
  settle_relay_restart(ctx, outcome.relay_committed || !run.connect_open);
  if (was_open && !run.connect_open && settings_.phone_transport == settings::PhoneTransport::CloudRelay && cloud_) {
    cloud_->load_cloud_devices();
  }
}

}  // namespace vessarin::app
