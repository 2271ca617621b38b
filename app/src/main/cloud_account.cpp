#include "main/cloud_account.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "credentials/secret_store.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"
#include "main/shell_state.hpp"
#include "view_model/markdown_rewrite.hpp"

namespace vessarin::app {

namespace {

constexpr std::string_view kCloudStarting = "Starting Vessarin Cloud sign-in\u2026";
constexpr std::string_view kCloudBrowserOpened = "Browser opened. Enter the displayed code to confirm this device.";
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
  if (!rx) return out;
  const bool closed = rx->is_closed();
  out.message = rx->try_recv();
  out.ended = !out.message && closed;
  return out;
}

}  // namespace

// What the jobs last read of the secret store. Reads land out of order when
// jobs overlap, so only the read of the latest-started job is kept.
struct CloudSignedInState {
  std::atomic<bool> value{false};
  std::atomic<std::uint64_t> started{0};
  std::uint64_t stored = 0;  // under mu
  std::mutex mu;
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

ClientCloudBackend::ClientCloudBackend(credentials::SecretStore& secrets, cloud::CloudClientOptions options)
    : secrets_(&secrets), options_(std::move(options)) {}

void ClientCloudBackend::close() {
  std::unique_lock lock(mu_);
  secrets_ = nullptr;
}

Result<cloud::DeviceAuthorization> ClientCloudBackend::start_device_sign_in(std::string_view device_name) {
  std::shared_lock lock(mu_);
  if (!secrets_) return Error(std::string(kCloudWindowClosing));
  return cloud::CloudClient(*secrets_, options_).start_device_sign_in(device_name);
}
cloud::SessionOutcome ClientCloudBackend::poll_device_sign_in(std::string_view device_code) {
  std::shared_lock lock(mu_);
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
bool ClientCloudBackend::signed_in() {
  std::shared_lock lock(mu_);
  return secrets_ && cloud::CloudClient(*secrets_, options_).signed_in();
}

std::int64_t cloud_poll_delay_ms(std::uint64_t interval_seconds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::uint64_t seconds = interval_seconds < 2 ? 2 : interval_seconds;
  if (seconds > static_cast<std::uint64_t>(kMax / 1000)) return kMax;
  return static_cast<std::int64_t>(seconds) * 1000;
}

namespace {

class ContextCloudWindow final : public CloudWindow {
 public:
  explicit ContextCloudWindow(ui::Context ctx) : ctx_(std::move(ctx)) {}
  void repaint() override { ctx_.request_repaint("cloud"); }
  void repaint_after(std::int64_t ms) override {
    ctx_.request_repaint_after(std::chrono::milliseconds(ms), "cloud sign-in poll");
  }
  void open_link(std::string_view uri) override { (void)open_external_link(uri); }

 private:
  ui::Context ctx_;
};

}  // namespace

std::shared_ptr<CloudWindow> context_cloud_window(ui::Context ctx) {
  return std::make_shared<ContextCloudWindow>(std::move(ctx));
}

CloudController::CloudController(CloudControllerHooks hooks)
    : hooks_(std::move(hooks)), read_(std::make_shared<CloudSignedInState>()) {
  if (!hooks_.clock) hooks_.clock = &system_clock();
  if (!hooks_.pool) hooks_.pool = &BlockingPool::global();
  // Whether the desk is signed in is a read of the secret store, which may
  // be slow: it is read on the pool like every other cloud call.
  const std::uint64_t ticket = ++read_->started;
  hooks_.pool->post([read = read_, backend = hooks_.backend, window = hooks_.window, ticket] {
    try {
      read->store(ticket, backend->signed_in());
    } catch (...) {
      return;
    }
    window->repaint();
  });
}

bool CloudController::signed_in() const { return read_->value.load(); }

std::int64_t CloudController::now_ms() const { return hooks_.clock->monotonic_ms(); }

template <typename T, typename Work>
ChannelPtr<T> CloudController::start_job(Work work) {
  auto channel = make_channel<T>();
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

void CloudController::open_verification_page() {
  if (pending_sign_in_) open_page(pending_sign_in_->verification_uri);
}

void CloudController::end_sign_in() {
  pending_sign_in_.reset();
  next_sign_in_poll_.reset();
  unopened_page_.reset();
}

void CloudController::take_sign_in_start() {
  CloudTaken<Result<cloud::DeviceAuthorization>> taken = cloud_take(jobs_.sign_in_start);
  if (!taken.message && !taken.ended) return;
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
  next_sign_in_poll_ = timefmt::saturating_add(now_ms(), cloud_poll_delay_ms(auth.interval));
  set_status(std::string(kCloudBrowserOpened), false);
  pending_sign_in_ = std::move(auth);
}

void CloudController::take_session() {
  CloudTaken<cloud::SessionOutcome> taken = cloud_take(jobs_.session);
  if (!taken.message && !taken.ended) return;
  jobs_.session.reset();
  if (!taken.message) {
    set_status(std::string(kCloudRequestNoResult), true);
    return;
  }
  switch (taken.message->kind) {
    case cloud::SessionOutcome::Kind::Pending:
      break;  // the next poll starts when it is due
    case cloud::SessionOutcome::Kind::SignedIn:
      end_sign_in();
      cloud_status_.reset();
      break;
    case cloud::SessionOutcome::Kind::Failed:
      end_sign_in();
      set_status(std::string(kCloudSignInFailed) + taken.message->error, true);
      break;
  }
}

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
}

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

void CloudController::ask_for_due_frame() {
  if (!pending_sign_in_ || jobs_.session || !next_sign_in_poll_) return;
  // Nothing else may draw a frame while the operator confirms in the
  // browser, so the frame of the due poll is asked for; a far-off poll is
  // asked for again every minute rather than once for a time that far out.
  constexpr std::int64_t kLongestWaitMs = 60'000;
  const std::int64_t now = now_ms();
  if (wake_at_ && wake_for_ == *next_sign_in_poll_ && now < *wake_at_) return;
  const std::int64_t wait = std::clamp<std::int64_t>(*next_sign_in_poll_ - now, 0, kLongestWaitMs);
  wake_at_ = now + wait;
  wake_for_ = *next_sign_in_poll_;
  hooks_.window->repaint_after(wait);
}

void CloudController::poll_cloud_jobs() {
  take_sign_in_start();
  take_session();
  take_sign_out();
  start_due_poll();
  ask_for_due_frame();
}

}  // namespace vessarin::app
