/*
 * Runs the desk's cloud sign-in, the account's device list and the relay tickets as jobs on a
 * pool, because the calls behind them block. A request method puts the channel from start_job into
 * a slot of jobs_, and an occupied slot holds back a second request of that kind. poll_cloud_jobs
 * takes finished results on later passes, updates the status line and the controller's state, and
 * may start follow-up jobs. As a job ends it closes its channel and asks for a frame, which leads
 * to the next pass. ClientCloudBackend makes the calls until close() detaches it from the secret
 * store.
 */
#include "cloud_account/cloud_account.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "cloud/cloud_relay.hpp"
#include "credentials/secret_store.hpp"
#include "phone_companion/companion_run.hpp"
#include "settings/settings.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"
#include "util/text.hpp"
#include "system_open/system_open.hpp"
#include "view_model/markdown_rewrite.hpp"

namespace vessarin::app {

namespace {

constexpr std::string_view kCloudStarting = "Starting Vessarin Cloud sign-in\u2026";
constexpr std::string_view kCloudBrowserOpened = "Browser opened. Enter the displayed code to confirm this device.";
// Texts that end in a colon and a space are prefixes: the cause's own message is appended to them.
constexpr std::string_view kCloudCouldNotStart = "Cloud sign-in could not start: ";
constexpr std::string_view kCloudStartNoResult = "Cloud sign-in did not return a result.";
constexpr std::string_view kCloudSignInFailed = "Cloud sign-in failed: ";
constexpr std::string_view kCloudRequestNoResult = "Cloud request did not return a result.";
constexpr std::string_view kCloudCancelled = "Cloud sign-in cancelled.";
constexpr std::string_view kCloudChecking = "Checking Vessarin Cloud\u2026";
constexpr std::string_view kCloudSigningOut = "Signing out of Vessarin Cloud...";
constexpr std::string_view kCloudSignedOut = "Signed out of Vessarin Cloud.";
constexpr std::string_view kCloudNotRevoked = "Signed out locally, but this desktop could not be revoked remotely: ";
constexpr std::string_view kCloudSignOutNoResult =
    "Signed out locally, but the Cloud sign-out request did not return a result.";
constexpr std::string_view kCloudLoadingDevices = "Loading Cloud account devices...";
constexpr std::string_view kCloudRevokingDevice = "Revoking Cloud account device...";
constexpr std::string_view kCloudDevicesFailed = "Cloud devices could not load: ";
constexpr std::string_view kCloudDevicesNoResult = "Cloud device request did not return a result.";
constexpr std::string_view kCloudDeviceRevoked = "Cloud account device revoked.";
constexpr std::string_view kCloudRevokeFailed = "Cloud device could not be revoked: ";
constexpr std::string_view kCloudRevokeNoResult = "Cloud device revocation did not return a result.";
constexpr std::string_view kCloudPreparingLink = "Preparing a secure phone link\u2026";
constexpr std::string_view kCloudRelayNoResult = "Cloud Relay request did not return a result.";
constexpr std::string_view kCloudRelayNotStarted = "Cloud Relay could not start: ";
constexpr std::string_view kCloudRelayNotRestored = "Cloud Relay could not reconnect: ";
constexpr std::string_view kCloudRelayLinkReady =
    "Secure Cloud Relay link ready. Scan the QR once to enroll this phone.";
constexpr std::string_view kCloudRelayRestored =
    "Secure Cloud Relay restored. Your enrolled phones reconnect automatically.";

// One message taken from a job's receiver: the message, or that the job
// ended without one. Whether the channel was closed is read before the
// message, so a result sent just before the close is never taken for none.
template <typename T>
struct CloudTaken {
  std::optional<T> message;
  bool ended = false;
};

template <typename T>
CloudTaken<T> cloud_take(const ChannelPtr<T>& rx) {
  CloudTaken<T> out;
  // An idle slot gives neither a message nor an end, which the take methods treat as nothing to
  // do.
  if (!rx) return out;
  const bool closed = rx->is_closed();
  out.message = rx->try_recv();
  // A closed channel that still held a message is not reported as ended; the message wins.
  out.ended = !out.message && closed;
  return out;
}

}  // namespace

// What the jobs last read of the secret store. Reads land out of order when
// jobs overlap, so only the read of the latest-started job is kept.
struct CloudSignedInState {
  std::atomic<bool> value{false};
  // Source of the tickets: a job takes the next number when it is started, not when it runs.
  std::atomic<std::uint64_t> started{0};
  std::uint64_t stored = 0;  // under mu
  std::mutex mu;
  // The comparison and the write happen under one lock, so two jobs cannot interleave them. If
  // jobs 1 and 2 overlap and 2 stores first, stored is 2 and the late read of job 1 is dropped
  // because 1 < 2. Readers use the atomic value and need no lock.
  void store(std::uint64_t ticket, bool signed_in) {
    std::lock_guard lock(mu);
    if (ticket < stored) return;
    stored = ticket;
    value.store(signed_in);
  }
};


namespace {

constexpr std::string_view kCloudWindowClosing = "the window is closing";

}  // namespace

// Keeps the store's address without owning it, so the store must stay alive until close() has
// returned.
ClientCloudBackend::ClientCloudBackend(credentials::SecretStore& secrets, cloud::CloudClientOptions options)
    : secrets_(&secrets), options_(std::move(options)) {}

// Takes the lock exclusively, so it waits for calls already in progress, which hold it shared.
// Once it returns, later calls find no store and answer that the window is closing.
void ClientCloudBackend::close() {
  std::unique_lock lock(mu_);
  secrets_ = nullptr;
}

// The shared lock is held for the whole request, not just for the null check: calls may run side
// by side, but the store cannot be detached under one of them. The other calls follow the same
// pattern.
Result<cloud::DeviceAuthorization> ClientCloudBackend::start_device_sign_in(std::string_view device_name) {
  std::shared_lock lock(mu_);
  if (!secrets_) return Error(std::string(kCloudWindowClosing));
  return cloud::CloudClient(*secrets_, options_).start_device_sign_in(device_name);
}
cloud::SessionOutcome ClientCloudBackend::poll_device_sign_in(std::string_view device_code) {
  std::shared_lock lock(mu_);
  // This call has no Result to carry an error, so the closing window is reported as a Failed
  // outcome.
  if (!secrets_) return cloud::SessionOutcome{cloud::SessionOutcome::Kind::Failed, std::nullopt, std::string(kCloudWindowClosing)};
  return cloud::CloudClient(*secrets_, options_).poll_device_sign_in(device_code);
}
Result<cloud::CloudState> ClientCloudBackend::refresh_cloud_session() {
  std::shared_lock lock(mu_);
  if (!secrets_) return Error(std::string(kCloudWindowClosing));
  return cloud::CloudClient(*secrets_, options_).refresh_cloud_session();
}
Status ClientCloudBackend::sign_out_cloud() {
  std::shared_lock lock(mu_);
  if (!secrets_) return Error(std::string(kCloudWindowClosing));
  return cloud::CloudClient(*secrets_, options_).sign_out_cloud();
}
// After close() this answers false rather than an error, and so does account_stored().
bool ClientCloudBackend::signed_in() {
  std::shared_lock lock(mu_);
  return secrets_ && cloud::CloudClient(*secrets_, options_).signed_in();
}

// Asks whether a saved cloud state can be loaded, a separate question from signed_in(); the
// controller keeps the two answers apart.
bool ClientCloudBackend::account_stored() {
  std::shared_lock lock(mu_);
  return secrets_ && cloud::CloudClient(*secrets_, options_).load_cloud_state().has_value();
}

Result<std::vector<cloud::CloudDevice>> ClientCloudBackend::list_cloud_devices() {
  std::shared_lock lock(mu_);
  if (!secrets_) return Error(std::string(kCloudWindowClosing));
  return cloud::CloudClient(*secrets_, options_).list_cloud_devices();
}

Result<std::string> ClientCloudBackend::revoke_cloud_device(std::string_view id) {
  std::shared_lock lock(mu_);
  if (!secrets_) return Error(std::string(kCloudWindowClosing));
  return cloud::CloudClient(*secrets_, options_).revoke_cloud_device(id);
}

Result<cloud::RelaySession> ClientCloudBackend::fetch_relay_session(std::string_view path, bool phone_link,
                                                                    std::string_view host_label) {
  std::shared_lock lock(mu_);
  if (!secrets_) return Error(std::string(kCloudWindowClosing));
  return cloud::CloudClient(*secrets_, options_).fetch_relay_session(path, phone_link, host_label);
}

// Turns the service's interval into milliseconds, with a floor of two seconds and a ceiling
// instead of an overflow. An interval of 0 or 1 gives 2000 and 5 gives 5000; anything above kMax /
// 1000 seconds gives kMax, which callers must add with saturation.
std::int64_t cloud_poll_delay_ms(std::uint64_t interval_seconds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::uint64_t seconds = interval_seconds < 2 ? 2 : interval_seconds;
  if (seconds > static_cast<std::uint64_t>(kMax / 1000)) return kMax;
  return static_cast<std::int64_t>(seconds) * 1000;
}

namespace {

// Connects the controller to the real window. repaint() is also called from pool threads, when a
// job ends.
class ContextCloudWindow final : public CloudWindow {
 public:
  ContextCloudWindow(ui::Context ctx, SystemOpener opener) : ctx_(std::move(ctx)), opener_(std::move(opener)) {}
  void repaint() override { ctx_.request_repaint("cloud"); }
  void repaint_after(std::int64_t ms) override {
    ctx_.request_repaint_after(std::chrono::milliseconds(ms), "cloud sign-in poll");
  }
  void open_link(std::string_view uri) override { (void)opener_.open_external_link(uri); }

 private:
  ui::Context ctx_;
  const SystemOpener opener_;
};

}  // namespace

std::shared_ptr<CloudWindow> context_cloud_window(ui::Context ctx, SystemOpener opener) {
  return std::make_shared<ContextCloudWindow>(std::move(ctx), std::move(opener));
}

CloudController::CloudController(CloudControllerHooks hooks)
    : hooks_(std::move(hooks)), read_(std::make_shared<CloudSignedInState>()) {
  // Hooks left empty get the system clock and the global pool. This has to come before the post
  // below, which already uses the pool.
  if (!hooks_.clock) hooks_.clock = &system_clock();
  if (!hooks_.pool) hooks_.pool = &BlockingPool::global();
  // Whether the desk is signed in is a read of the secret store, which may
  // be slow: it is read on the pool like every other cloud call.
  const std::uint64_t ticket = ++read_->started;
  // The job captures copies and not `this`, so it does not reach back into the controller.
  hooks_.pool->post([read = read_, account = account_stored_, backend = hooks_.backend, window = hooks_.window,
                     ticket] {
    try {
      read->store(ticket, backend->signed_in());
      account->store(backend->account_stored());
    } catch (...) {
      // A read that throws leaves its value as it was, and no frame is asked for.
      return;
    }
    window->repaint();
  });
}

// The last stored answer, not a fresh look at the secret store, so it costs nothing to ask while
// drawing. It is false until a first read has landed.
bool CloudController::signed_in() const { return read_->value.load(); }

// Monotonic time, so setting the system clock neither hurries nor delays the polls and waits
// measured with it.
std::int64_t CloudController::now_ms() const { return hooks_.clock->monotonic_ms(); }

// Runs `work` on the pool and returns at once with the channel its result of type T will arrive
// on. The caller keeps that channel in a slot of jobs_ and reads it with cloud_take; work that
// throws shows up there as a channel that ended without a message.
template <typename T, typename Work>
ChannelPtr<T> CloudController::start_job(Work work) {
  auto channel = make_channel<T>();
  // Noted on the calling thread, so the job can tell when a pool has run it inline.
  const std::thread::id window_thread = std::this_thread::get_id();
  const std::uint64_t ticket = ++read_->started;
  hooks_.pool->post([channel, work = std::move(work), backend = hooks_.backend, read = read_,
                     window = hooks_.window, window_thread, ticket]() mutable {
    // Whatever happens below, the channel closes and a frame is asked for, so
    // the window sees the result or that there is none.
    struct CloseOnExit {
      Channel<T>& channel;
      CloudWindow& window;
      ~CloseOnExit() {
        // Closed before the frame is asked for: the other way round, that frame could find the
        // channel still open and empty, with no later frame asked for by this job.
        channel.mark_closed();
        window.repaint();
      }
    } close{*channel, *window};
    if (std::this_thread::get_id() == window_thread) {
      // A blocking call here would freeze the window for the whole request.
      std::fputs("[vessarin] a cloud call ran on the window's thread\n", stderr);
      std::abort();
    }
    try {
      T result = work(*backend);
      // Read after the work and stored before the result is sent, so signed_in() already takes
      // this job into account when the window sees the message.
      read->store(ticket, backend->signed_in());
      (void)channel->send(std::move(result));
    } catch (...) {
      // No result: the window reports that the job returned none.
    }
  });
  return channel;
}

void CloudController::set_status(std::string text, bool error) {
  cloud_status_ = CloudStatusLine{std::move(text), error};
}

// Refused while a start is under way or a code is waiting to be confirmed, so a second click does
// not replace the code on display.
void CloudController::start_cloud_sign_in() {
  if (jobs_.sign_in_start || pending_sign_in_) return;
  set_status(std::string(kCloudStarting), false);
  jobs_.sign_in_start = start_job<Result<cloud::DeviceAuthorization>>(
      [name = hooks_.device_name](CloudBackend& b) { return b.start_device_sign_in(name); });
}

void CloudController::cancel_cloud_sign_in() {
  end_sign_in();
  set_status(std::string(kCloudCancelled), false);
}

// Shares the session slot with the sign-in poll: the two never run together, and take_session
// handles either outcome. The refresh result is therefore recast as a SessionOutcome.
void CloudController::refresh_cloud_status() {
  if (jobs_.session) return;
  set_status(std::string(kCloudChecking), false);
  jobs_.session = start_job<cloud::SessionOutcome>([](CloudBackend& b) {
    Result<cloud::CloudState> state = b.refresh_cloud_session();
    cloud::SessionOutcome out;
    if (state) {
      out.kind = cloud::SessionOutcome::Kind::SignedIn;
      out.state = std::move(*state);
    } else {
      out.kind = cloud::SessionOutcome::Kind::Failed;
      out.error = std::move(state).error().message;
    }
    return out;
  });
}

void CloudController::sign_out_cloud() {
  if (jobs_.sign_out) return;
  set_status(std::string(kCloudSigningOut), false);
  jobs_.sign_out = start_job<Status>([](CloudBackend& b) { return b.sign_out_cloud(); });
}

void CloudController::open_page(const std::string& uri) {
  // Only web and mail addresses go to the browser: the page's address comes
  // from the network, and any other scheme could start a program or open a
  // local file. Such an address is shown on the card instead.
  if (!view_model::external_link_allowed(uri)) {
    unopened_page_ = uri;
    return;
  }
  unopened_page_.reset();
  hooks_.window->open_link(uri);
}

// Opens the page again for a sign-in that is still pending; the address passes the same scheme
// check as the first time.
void CloudController::open_verification_page() {
  if (pending_sign_in_) open_page(pending_sign_in_->verification_uri);
}

// Clearing the pending sign-in and its due time together stops both start_due_poll and
// ask_for_due_frame, which need the two set.
void CloudController::end_sign_in() {
  pending_sign_in_.reset();
  next_sign_in_poll_.reset();
  unopened_page_.reset();
}

void CloudController::take_sign_in_start() {
  CloudTaken<Result<cloud::DeviceAuthorization>> taken = cloud_take(jobs_.sign_in_start);
  if (!taken.message && !taken.ended) return;
  // The slot is freed before the result is looked at, so every way out below leaves it ready for
  // another start. The other take methods do the same.
  jobs_.sign_in_start.reset();
  if (!taken.message) {
    set_status(std::string(kCloudStartNoResult), true);
    return;
  }
  if (!*taken.message) {
    set_status(std::string(kCloudCouldNotStart) + taken.message->error().message, true);
    return;
  }
  cloud::DeviceAuthorization auth = std::move(**taken.message);
  open_page(auth.verification_uri);
  // The first poll comes one interval after the reply. With an interval of 5 and the clock at
  // 10000 it is due at 15000.
  next_sign_in_poll_ = timefmt::saturating_add(now_ms(), cloud_poll_delay_ms(auth.interval));
  set_status(std::string(kCloudBrowserOpened), false);
  // Moved last, because the address and the interval are still read from auth above.
  pending_sign_in_ = std::move(auth);
}

void CloudController::take_session() {
  CloudTaken<cloud::SessionOutcome> taken = cloud_take(jobs_.session);
  if (!taken.message && !taken.ended) return;
  jobs_.session.reset();
  if (!taken.message) {
    // No outcome is not a refusal: a pending sign-in stays as it is, and its next poll is still
    // made when due. Kind::Failed below ends it.
    set_status(std::string(kCloudRequestNoResult), true);
    return;
  }
  switch (taken.message->kind) {
    case cloud::SessionOutcome::Kind::Pending:
      break;  // the next poll starts when it is due
    case cloud::SessionOutcome::Kind::SignedIn:
      end_sign_in();
      // Cleared before the load, which then shows its own line.
      cloud_status_.reset();
      account_stored_->store(true);
      // The list shows this desk among the account's devices from now on.
      load_cloud_devices();
      break;
    case cloud::SessionOutcome::Kind::Failed:
      end_sign_in();
      set_status(std::string(kCloudSignInFailed) + taken.message->error, true);
      break;
  }
}

// The account's local state is dropped on all three outcomes; they differ only in the status line.
// Resetting a slot does not stop its job, it only leaves nobody to read the answer.
void CloudController::take_sign_out() {
  CloudTaken<Status> taken = cloud_take(jobs_.sign_out);
  if (!taken.message && !taken.ended) return;
  jobs_.sign_out.reset();
  if (!taken.message) {
    set_status(std::string(kCloudSignOutNoResult), true);
  } else if (!*taken.message) {
    set_status(std::string(kCloudNotRevoked) + taken.message->error().message, true);
  } else {
    set_status(std::string(kCloudSignedOut), false);
  }
  // Whatever the service said, the desk is signed out here: the account's
  // list and the relay session go with it, and so do the answers still on
  // their way (a late list or ticket would bring them back).
  account_stored_->store(false);
  jobs_.devices.reset();
  jobs_.device_revoke.reset();
  jobs_.relay_ticket.reset();
  // Belongs to the ticket job just dropped. Left set, it would keep restore_relay_ticket from
  // asking for a ticket.
  ticket_for_phone_link_ = false;
  cloud_devices_.clear();
  devices_requested_ = false;
  devices_reload_pending_ = false;
  forget_relay_session();
}

// A log hook replaces stderr rather than adding to it.
void CloudController::relay_line(const std::string& text) const {
  if (hooks_.log) {
    hooks_.log(text);
    return;
  }
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

// Never lost when busy: the request is remembered, and take_devices or take_device_revoke repeats
// it once its job is done. Several requests made meanwhile become one reload.
void CloudController::load_cloud_devices() {
  devices_requested_ = true;
  if (devices_busy()) {
    devices_reload_pending_ = true;
    return;
  }
  devices_reload_pending_ = false;
  set_status(std::string(kCloudLoadingDevices), false);
  jobs_.devices = start_job<Result<std::vector<cloud::CloudDevice>>>(
      [](CloudBackend& b) { return b.list_cloud_devices(); });
}

// Unlike a load, a revoke asked for while the device jobs are busy is dropped and not queued.
void CloudController::revoke_cloud_device(const std::string& id) {
  if (devices_busy()) return;
  set_status(std::string(kCloudRevokingDevice), false);
  jobs_.device_revoke =
      start_job<Result<std::string>>([id](CloudBackend& b) { return b.revoke_cloud_device(id); });
}

void CloudController::take_devices() {
  CloudTaken<Result<std::vector<cloud::CloudDevice>>> taken = cloud_take(jobs_.devices);
  if (!taken.message && !taken.ended) return;
  jobs_.devices.reset();
  // Both failures leave the previous list in place, so a failed reload does not empty the card.
  if (!taken.message) {
    set_status(std::string(kCloudDevicesNoResult), true);
  } else if (!*taken.message) {
    set_status(std::string(kCloudDevicesFailed) + taken.message->error().message, true);
  } else {
    cloud_devices_ = std::move(**taken.message);
    cloud_status_.reset();
  }
  if (devices_reload_pending_) {
    // Cleared before the call, since load_cloud_devices sets it again if another device job is
    // still running.
    devices_reload_pending_ = false;
    load_cloud_devices();
  }
}

void CloudController::take_device_revoke() {
  CloudTaken<Result<std::string>> taken = cloud_take(jobs_.device_revoke);
  if (!taken.message && !taken.ended) return;
  jobs_.device_revoke.reset();
  if (!taken.message) {
    set_status(std::string(kCloudRevokeNoResult), true);
  } else if (!*taken.message) {
    set_status(std::string(kCloudRevokeFailed) + taken.message->error().message, true);
  } else {
    // The entry is removed by the id in the reply, without loading the list again; an id that is
    // not in the list changes nothing.
    const std::string id = **taken.message;
    std::erase_if(cloud_devices_, [&](const cloud::CloudDevice& d) { return d.id == id; });
    set_status(std::string(kCloudDeviceRevoked), false);
  }
  // A load asked for while the revoke ran comes now.
  if (devices_reload_pending_ && !jobs_.devices) {
    devices_reload_pending_ = false;
    load_cloud_devices();
  }
}

// Phone links and desktop tickets share one slot, so a request is ignored while either is on its
// way. ticket_for_phone_link_ records which of them the reply will belong to.
void CloudController::request_phone_link() {
  if (jobs_.relay_ticket) return;
  set_status(std::string(kCloudPreparingLink), false);
  ticket_for_phone_link_ = true;
  // Lets first_desktop_ticket ask again later, should this request leave the desk without a relay
  // session.
  desktop_ticket_requested_ = false;
  // Read here and passed as a copy, so the job does not touch the companion from a pool thread.
  const std::string label = hooks_.companion ? hooks_.companion->phone_host_label() : std::string();
  jobs_.relay_ticket = start_job<Result<cloud::RelaySession>>([label](CloudBackend& b) {
    return b.fetch_relay_session(cloud::kRelayPhoneLinkPath, true, label);
  });
}

void CloudController::request_desktop_ticket() {
  if (jobs_.relay_ticket) return;
  ticket_for_phone_link_ = false;
  desktop_ticket_requested_ = true;
  jobs_.relay_ticket = start_job<Result<cloud::RelaySession>>([](CloudBackend& b) {
    return b.fetch_relay_session(cloud::kRelayDesktopTicketPath, false, "");
  });
}

void CloudController::take_relay_ticket() {
  CloudTaken<Result<cloud::RelaySession>> taken = cloud_take(jobs_.relay_ticket);
  if (!taken.message && !taken.ended) return;
  jobs_.relay_ticket.reset();
  // Read and cleared at once, so the flag does not outlive its request when one of the early
  // returns below is taken.
  const bool phone_link = std::exchange(ticket_for_phone_link_, false);
  if (!taken.message) {
    set_status(std::string(kCloudRelayNoResult), true);
    return;
  }
  if (!*taken.message) {
    set_status(std::string(phone_link ? kCloudRelayNotStarted : kCloudRelayNotRestored) +
                   taken.message->error().message,
               true);
    return;
  }
  cloud::RelaySession session = std::move(**taken.message);
  // A desktop ticket has no phone to enroll: it goes straight to the relay, and the connect panel
  // stays as it was.
  if (!phone_link) return apply_relay_session(std::move(session), std::string(kCloudRelayRestored));
  if (hooks_.companion) {
    CompanionRun& run = hooks_.companion->run();
    connect_phone::set_managed_link(run.connect, session.phone_url);
    run.connect_open = true;
  }
  // A reply that brings a desktop ticket replaces the whole session; one without it must not, or
  // the ticket the desk already holds would be overwritten with an empty one.
  if (!session.desktop_ticket.empty()) {
    return apply_relay_session(std::move(session), std::string(kCloudRelayLinkReady));
  }
  // The phone's link alone: the desk keeps its dial-out and its ticket.
  set_status(std::string(kCloudRelayLinkReady), false);
  if (!hooks_.companion) return;
  CompanionRun& run = hooks_.companion->run();
  // Just the origin and the phone's address are updated in place; the held desktop ticket stays.
  if (run.relay_session) {
    run.relay_session->relay_origin = session.relay_origin;
    run.relay_session->phone_url = session.phone_url;
  }
  const remote::mod::PhoneServerHandle* server = run.handle();
  const remote::mod::RelayState state =
      server && server->relay.status ? server->relay.status->state() : remote::mod::RelayState::Idle;
  // Connecting counts as up, so a dial-out in progress is left alone. With no server, or in
  // another state such as Idle, a desktop ticket is fetched next.
  const bool up = server && (state == remote::mod::RelayState::Connecting || state == remote::mod::RelayState::Connected);
  relay_line(std::string("[cloud-relay] QR keeps live desktop; desktop_up=") + (up ? "true" : "false"));
  if (!up && !jobs_.relay_ticket) request_desktop_ticket();
}

// Stores the session, switches the companion to the relay and then gets the ticket into use by the
// mildest means that works: handing it to the running server, else a restart, else a start.
// Without a companion only the status line changes.
void CloudController::apply_relay_session(cloud::RelaySession session, std::string text) {
  if (!hooks_.companion) {
    set_status(std::move(text), false);
    return;
  }
  CompanionRun& run = hooks_.companion->run();
  run.relay_session = std::move(session);
  hooks_.companion->enable_cloud_relay();
  set_status(std::move(text), false);
  const remote::mod::PhoneServerHandle* server = run.handle();
  const cloud::RelaySession& held = *run.relay_session;
  // Trimmed first, so an origin or ticket made of blanks counts as missing.
  const std::string origin(text::trim(held.relay_origin));
  const std::string ticket(text::trim(held.desktop_ticket));
  // A running server can take the new ticket over its channel without a restart. If a piece is
  // missing or the send fails, control falls through to the restart below.
  if (run.state() == CompanionRunState::Running && server && !origin.empty() && !ticket.empty() &&
      server->relay.tickets && server->relay.tickets->send(remote::mod::RelayTicket{origin, ticket})) {
    return;
  }
  // A companion that is still starting is restarted as well, because the ticket is only handed
  // over to one that is running.
  if (run.state() == CompanionRunState::Starting || run.state() == CompanionRunState::Running) {
    run.request_restart();
  } else {
    run.start(hooks_.companion->settings());
  }
}

// Used on sign-out: removes the session and the managed link, then stops an enabled companion. A
// pending restart is cancelled ahead of the stop.
void CloudController::forget_relay_session() {
  if (!hooks_.companion) return;
  CompanionRun& run = hooks_.companion->run();
  run.relay_session.reset();
  connect_phone::set_managed_link(run.connect, std::nullopt);
  if (hooks_.companion->settings().phone_companion_enabled) {
    run.cancel_restart();
    run.stop();
  }
}

// Fetches a ticket for an enabled companion on a desk with a stored account and no relay session
// yet. desktop_ticket_requested_ is set by the request itself, so a failed one is not repeated on
// the next pass.
void CloudController::first_desktop_ticket() {
  if (!hooks_.companion || desktop_ticket_requested_ || jobs_.relay_ticket) return;
  if (!hooks_.companion->settings().phone_companion_enabled || !account_stored_->load()) return;
  if (hooks_.companion->run().relay_session) return;
  request_desktop_ticket();
}

// Follows the relay connection: reloads the device list when a phone connects, and asks for a new
// desktop ticket once an outage has lasted kRelayRestoreAfterMs. It relies on being called
// repeatedly, since it compares the present state with what earlier calls noted.
void CloudController::restore_relay_ticket() {
  if (!hooks_.companion) return;
  CompanionRun& run = hooks_.companion->run();
  if (hooks_.companion->settings().phone_transport != settings::PhoneTransport::CloudRelay) {
    // With another transport, all that was noted about the relay is forgotten, so a later switch
    // back starts with a fresh count and a fresh attempt.
    last_connected_phone_.reset();
    restore_attempted_ = false;
    relay_offline_since_.reset();
    return;
  }
  const remote::mod::PhoneServerHandle* server = run.handle();
  if (!server) {
    last_connected_phone_.reset();
    return;
  }
  if (server->relay.presence && server->relay.presence->phone_connected()) {
    // A phone without an id still counts as one, under a fixed name. The list is loaded when this
    // value changes, not on each pass while the same phone stays connected.
    const std::string phone = server->relay.presence->phone_device_id().value_or("connected");
    if (last_connected_phone_ != phone) {
      last_connected_phone_ = phone;
      load_cloud_devices();
    }
  } else {
    last_connected_phone_.reset();
  }
  const remote::mod::RelayState state =
      server->relay.status ? server->relay.status->state() : remote::mod::RelayState::Idle;
  if (state == remote::mod::RelayState::Connected) {
    restore_attempted_ = false;
    relay_offline_since_.reset();
    return;
  }
  // Any state other than Offline ends the count, so the wait covers one unbroken offline stretch.
  // restore_attempted_ is left alone here: going from Offline to Connecting and back does not earn
  // a second attempt, while reaching Connected does.
  if (state != remote::mod::RelayState::Offline) {
    relay_offline_since_.reset();
    return;
  }
  const std::int64_t now = now_ms();
  if (!relay_offline_since_) relay_offline_since_ = now;
  const std::int64_t offline_ms = now - *relay_offline_since_;
  if (offline_ms < kRelayRestoreAfterMs) {
    // Nothing else may draw a frame while the relay is down: the frame of
    // the 3 s mark is asked for, once per outage.
    const std::int64_t due = *relay_offline_since_ + kRelayRestoreAfterMs;
    // The due time identifies the outage. If it began at 10000 the mark is 13000; a pass at 10500
    // finds that value already noted and asks for no second frame.
    if (restore_wake_for_ != due) {
      restore_wake_for_ = due;
      hooks_.window->repaint_after(due - now);
    }
    return;
  }
  // Nothing is recorded when one of these holds the attempt back, so a later pass can still make
  // it.
  if (run.state() != CompanionRunState::Running || !run.relay_session || jobs_.relay_ticket ||
      ticket_for_phone_link_ || run.restart_pending() || restore_attempted_) {
    return;
  }
  restore_attempted_ = true;
  relay_line("[cloud-relay] restoring desktop ticket after " + std::to_string(offline_ms) + "ms offline");
  request_desktop_ticket();
}

// Starts at most one poll, and only once it is due; a poll or refresh still running in the session
// slot holds it back.
void CloudController::start_due_poll() {
  if (!pending_sign_in_ || jobs_.session || !next_sign_in_poll_) return;
  const std::int64_t now = now_ms();
  if (now < *next_sign_in_poll_) return;
  jobs_.session = start_job<cloud::SessionOutcome>(
      [code = pending_sign_in_->device_code](CloudBackend& b) { return b.poll_device_sign_in(code); });
  // Counted from this poll's start, so a slow reply does not stretch the
  // interval the service asked for.
  next_sign_in_poll_ = timefmt::saturating_add(now, cloud_poll_delay_ms(pending_sign_in_->interval));
}

// Does nothing while a session job runs, because that job asks for a frame itself when it ends.
void CloudController::ask_for_due_frame() {
  if (!pending_sign_in_ || jobs_.session || !next_sign_in_poll_) return;
  // Nothing else may draw a frame while the operator confirms in the
  // browser, so the frame of the due poll is asked for; a far-off poll is
  // asked for again every minute rather than once for a time that far out.
  constexpr std::int64_t kLongestWaitMs = 60'000;
  const std::int64_t now = now_ms();
  // A wake-up already asked for this poll and not yet reached is enough; a changed due time asks
  // anew. For a poll due at 150000, a pass at 0 waits 60000, one at 30000 returns here, one at
  // 60000 waits another 60000, and one at 120000 waits the last 30000.
  if (wake_at_ && wake_for_ == *next_sign_in_poll_ && now < *wake_at_) return;
  const std::int64_t wait = std::clamp<std::int64_t>(*next_sign_in_poll_ - now, 0, kLongestWaitMs);
  wake_at_ = now + wait;
  wake_for_ = *next_sign_in_poll_;
  hooks_.window->repaint_after(wait);
}

// Results are taken before new work is started, so a slot freed in this pass can be used at once.
// Sign-out is handled ahead of devices and tickets, so answers it discards are not applied after
// it, and first_desktop_ticket runs after take_relay_ticket, so it sees a session that has just
// arrived. The frame request comes last because it depends on the poll time start_due_poll leaves
// behind.
void CloudController::poll_cloud_jobs() {
  take_sign_in_start();
  take_session();
  take_sign_out();
  take_devices();
  take_device_revoke();
  take_relay_ticket();
  first_desktop_ticket();
  start_due_poll();
  ask_for_due_frame();
}

}  // namespace vessarin::app
