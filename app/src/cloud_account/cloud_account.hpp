// The window's side of the cloud account: the sign-in, refresh and sign-out
// flows, their job slots and the status line the Account & Cloud page shows.
//
// Every call to the account service blocks, so each runs as a job on the
// blocking pool: a job gets a channel of its own, its slot holds the
// receiving end, and the job sends its one result, asks for a frame and
// closes the channel. The window's thread looks at each slot once a frame
// without waiting (`poll_cloud_jobs`), so no frame ever waits on the network.
// A slot holds one job at a time; a flow whose slot is busy does not start,
// which also keeps a sign-in poll and a refresh (they share the session slot)
// from running together.
#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <vector>

#include "cloud/cloud_client.hpp"
#include "cloud/cloud_records.hpp"
#include "connect_phone/phone_page.hpp"
#include "system_open/system_open.hpp"
#include "ui/context.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace vessarin {
class BlockingPool;
class Clock;
}  // namespace vessarin

namespace vessarin::credentials {
class SecretStore;
}

namespace vessarin::settings {
struct Settings;
}

namespace vessarin::app {

struct CloudSignedInState;
class CompanionRun;

// The account service as the jobs reach it. Each call is made on a job
// thread of the blocking pool, never on the window's thread.
class CloudBackend {
 public:
  virtual ~CloudBackend() = default;
  virtual Result<cloud::DeviceAuthorization> start_device_sign_in(std::string_view device_name) = 0;
  virtual cloud::SessionOutcome poll_device_sign_in(std::string_view device_code) = 0;
  virtual Result<cloud::CloudState> refresh_cloud_session() = 0;
  virtual Status sign_out_cloud() = 0;
  // Whether a credential is stored (reads the secret store).
  virtual bool signed_in() = 0;
  // Whether cloud-account.json holds an account (reads the file).
  virtual bool account_stored() = 0;
  // The account's devices, a device's revoke and a relay session (the
  // client's checks made; a phone link carries the home-screen name).
  virtual Result<std::vector<cloud::CloudDevice>> list_cloud_devices() = 0;
  virtual Result<std::string> revoke_cloud_device(std::string_view id) = 0;
  virtual Result<cloud::RelaySession> fetch_relay_session(std::string_view path, bool phone_link,
                                                          std::string_view host_label) = 0;
};

// The real service: a fresh client over the secret store for every call.
// The secret store is the engine's and goes with the window, while a job may
// still be running: `close` waits for the calls under way and makes every
// later call fail without touching the store.
class ClientCloudBackend final : public CloudBackend {
 public:
  ClientCloudBackend(credentials::SecretStore& secrets, cloud::CloudClientOptions options);
  Result<cloud::DeviceAuthorization> start_device_sign_in(std::string_view device_name) override;
  cloud::SessionOutcome poll_device_sign_in(std::string_view device_code) override;
  Result<cloud::CloudState> refresh_cloud_session() override;
  Status sign_out_cloud() override;
  bool signed_in() override;
  bool account_stored() override;
  Result<std::vector<cloud::CloudDevice>> list_cloud_devices() override;
  Result<std::string> revoke_cloud_device(std::string_view id) override;
  Result<cloud::RelaySession> fetch_relay_session(std::string_view path, bool phone_link,
                                                  std::string_view host_label) override;
  void close();

 private:
  std::shared_mutex mu_;
  credentials::SecretStore* secrets_;  // null once closed
  cloud::CloudClientOptions options_;
};

// The status line of the Account & Cloud page.
struct CloudStatusLine {
  std::string text;
  bool error = false;
  bool operator==(const CloudStatusLine&) const = default;
};

// One receiver per kind of job; empty while no job of that kind runs.
struct CloudJobs {
  ChannelPtr<Result<cloud::DeviceAuthorization>> sign_in_start;
  ChannelPtr<cloud::SessionOutcome> session;  // the sign-in polls and the refresh
  ChannelPtr<Status> sign_out;
  ChannelPtr<Result<std::vector<cloud::CloudDevice>>> devices;
  ChannelPtr<Result<std::string>> device_revoke;
  ChannelPtr<Result<cloud::RelaySession>> relay_ticket;  // a phone link or a desktop ticket
};

// The phone companion as relay sessions drive it, on the window's thread:
// its run state (which holds the session in use and the connect-phone
// dialog), the settings a session turns on, and the phone's home-screen name.
class CloudCompanion {
 public:
  virtual ~CloudCompanion() = default;
  virtual CompanionRun& run() = 0;
  virtual const settings::Settings& settings() const = 0;
  // phone_companion_enabled on, phone_transport CloudRelay, saved.
  virtual void enable_cloud_relay() = 0;
  // The name a phone link gives the phone's home screen.
  virtual std::string phone_host_label() const = 0;
};

// What the controller asks of the window: frames, and the default browser.
class CloudWindow {
 public:
  virtual ~CloudWindow() = default;
  // Asks for a frame (any thread).
  virtual void repaint() = 0;
  // Asks for a frame after `ms` milliseconds (window's thread): the frame in
  // which a pending sign-in's poll comes due.
  virtual void repaint_after(std::int64_t ms) = 0;
  // Hands a web address to the default browser (a failure is ignored).
  virtual void open_link(std::string_view uri) = 0;
};

// The window's: frames from its ui::Context, addresses to the opener's
// open_external_link.
std::shared_ptr<CloudWindow> context_cloud_window(ui::Context ctx, SystemOpener opener);

// What the controller needs of the window.
struct CloudControllerHooks {
  std::shared_ptr<CloudBackend> backend;
  std::shared_ptr<CloudWindow> window;  // never null
  BlockingPool* pool = nullptr;    // null: the process-wide pool
  const Clock* clock = nullptr;    // when polls are due; null: the system clock
  std::string device_name;         // the name this desk signs in under
  // The companion the relay sessions are applied to; null: none (the
  // account's own flows and devices only).
  CloudCompanion* companion = nullptr;
  // Where "[cloud-relay]" lines go; empty: standard error.
  std::function<void(const std::string&)> log;
};

// A relay state this long offline (ms) fetches a new desktop ticket.
inline constexpr std::int64_t kRelayRestoreAfterMs = 3000;

// The seconds between two polls of a pending sign-in: the service's
// interval, never below 2; as milliseconds, saturated.
std::int64_t cloud_poll_delay_ms(std::uint64_t interval_seconds);

class CloudController {
 public:
  explicit CloudController(CloudControllerHooks hooks);

  // The flows; each does nothing while its slot is busy.
  void start_cloud_sign_in();
  void cancel_cloud_sign_in();
  void refresh_cloud_status();
  void sign_out_cloud();
  // The pending sign-in's verification page again (a failure is ignored;
  // an address that is not a web address is never opened).
  void open_verification_page();
  // Once a frame on the window's thread: at most one message from each slot,
  // then a due sign-in poll.
  void poll_cloud_jobs();

  // The account's devices: load (deferred while a devices or revoke job
  // runs) and revoke (ignored meanwhile).
  void load_cloud_devices();
  void revoke_cloud_device(const std::string& id);
  // A managed phone link (the phone companion's page) and a fresh desktop
  // ticket; each ignored while a relay ticket job runs.
  void request_phone_link();
  void request_desktop_ticket();
  // Holds the session, turns the companion on over the managed relay, and
  // hands the ticket to the running server, else (re)starts the companion.
  void apply_relay_session(cloud::RelaySession session, std::string text);
  // Every sign-out's end: the session and the phone link go, the companion
  // stops.
  void forget_relay_session();
  // Once a frame after the companion's step and poll_cloud_jobs: the phone
  // presence reloads the list, and 3 s offline fetch one new ticket.
  void restore_relay_ticket();

  // Any of the account's three slots holds a job.
  bool busy() const { return jobs_.sign_in_start || jobs_.session || jobs_.sign_out; }
  bool devices_busy() const { return jobs_.devices || jobs_.device_revoke; }
  bool relay_ticket_busy() const { return static_cast<bool>(jobs_.relay_ticket); }
  const std::vector<cloud::CloudDevice>& cloud_devices() const { return cloud_devices_; }
  bool devices_requested() const { return devices_requested_; }
  bool devices_reload_pending() const { return devices_reload_pending_; }
  // A credential is stored, as last read by a job (the first one reads it
  // when the controller is made).
  bool signed_in() const;

  const CloudJobs& jobs() const { return jobs_; }
  const std::optional<CloudStatusLine>& cloud_status() const { return cloud_status_; }
  const std::optional<cloud::DeviceAuthorization>& pending_sign_in() const { return pending_sign_in_; }
  const std::optional<std::int64_t>& next_sign_in_poll() const { return next_sign_in_poll_; }
  // The pending sign-in's page when it is not an address the browser is
  // given: the card shows it to copy instead.
  const std::optional<std::string>& unopened_page() const { return unopened_page_; }

 private:
  template <typename T, typename Work>
  ChannelPtr<T> start_job(Work work);
  void open_page(const std::string& uri);
  void take_sign_in_start();
  void take_session();
  void take_sign_out();
  void take_devices();
  void take_device_revoke();
  void take_relay_ticket();
  void first_desktop_ticket();
  void relay_line(const std::string& text) const;
  void start_due_poll();
  void ask_for_due_frame();
  void end_sign_in();
  void set_status(std::string text, bool error);
  std::int64_t now_ms() const;

  CloudControllerHooks hooks_;
  std::shared_ptr<CloudSignedInState> read_;
  CloudJobs jobs_;
  std::optional<CloudStatusLine> cloud_status_;
  std::optional<cloud::DeviceAuthorization> pending_sign_in_;
  std::optional<std::int64_t> next_sign_in_poll_;  // the clock's monotonic ms
  std::optional<std::string> unopened_page_;
  // The frame asked for the next poll: when, and for which due time.
  std::optional<std::int64_t> wake_at_;
  std::int64_t wake_for_ = 0;
  // Whether cloud-account.json holds an account, as last read on the pool.
  std::shared_ptr<std::atomic<bool>> account_stored_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<cloud::CloudDevice> cloud_devices_;
  bool devices_requested_ = false;
  bool devices_reload_pending_ = false;
  bool ticket_for_phone_link_ = false;
  bool desktop_ticket_requested_ = false;
  bool restore_attempted_ = false;
  std::optional<std::int64_t> relay_offline_since_;  // the clock's monotonic ms
  std::optional<std::string> last_connected_phone_;
  std::optional<std::int64_t> restore_wake_for_;
};

// The UTC date of Unix seconds (the phone page's).
using connect_phone::format_utc_date;

// A device row's texts: the name (a blank label as "Unnamed phone" or
// "Unnamed desktop") and the detail line.
std::string cloud_device_name(const cloud::CloudDevice& device);
std::string cloud_device_detail(const cloud::CloudDevice& device);

// Where draw_cloud_devices drew each device's Revoke (screen points; an
// empty rect for this desktop's row).
struct CloudDevicesLayout {
  std::vector<ui::Rect> revoke;
};

// The "Account devices" list: the rows, each with its Revoke (disabled while
// a devices or revoke job runs).
CloudDevicesLayout draw_cloud_devices(const std::vector<cloud::CloudDevice>& devices, bool busy,
                                      const std::function<void(const std::string&)>& revoke);

// What the card drew this frame (screen points), for tests and the probe.
struct CloudCardLayout {
  ui::Rect sign_in, copy, open, cancel, sign_out, refresh, copy_page;
  CloudDevicesLayout devices;
};

// The longest user code the card shows; a longer one is cut.
inline constexpr std::size_t kCloudUserCodeShown = 64;

// The Account & Cloud page's account card, headed "Vessarin Cloud", with the
// status line below it.
CloudCardLayout draw_cloud_account_card(ui::Context& ctx, CloudController& cloud);

}  // namespace vessarin::app
