// The cloud controller's devices and relay sessions over a scripted backend
// and a companion whose servers are stand-in handles: the devices' load and
// revoke, how a relay session is applied in each run state, the phone link
// without a desktop ticket, the automatic first ticket, the restore after
// 3 s offline on a stepped clock, and the device rows' texts.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "cloud_account/cloud_account.hpp"
#include "main/cloud_frames.hpp"
#include "phone_companion/companion_run.hpp"
#include "settings/settings.hpp"
#include "support/wait.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::app {
namespace {

namespace vt = ::vessarin::testing;
namespace mod = ::vessarin::remote::mod;

// By default a device is not the current one and has no last activity, which the rows show as "Not
// yet active".
cloud::CloudDevice relay_device(std::string id, std::string kind, std::string label, bool current = false,
                                std::optional<std::int64_t> seen = std::nullopt) {
  cloud::CloudDevice d;
  d.id = std::move(id);
  d.kind = std::move(kind);
  d.label = std::move(label);
  d.current = current;
  d.last_seen_at = seen;
  return d;
}

// A session with a desktop ticket and an empty phone address, the reverse of the answer a phone
// link gets below.
cloud::RelaySession desktop_session(std::string ticket) {
  return cloud::RelaySession{"https://relay.example", std::move(ticket), "", 300};
}

// Devices are a list that a revoke really shortens, and relay sessions are a queue that each fetch
// takes from. A test queues the answers it wants; with the queue empty a fetch fails, which the
// outage tests use on purpose.
class RelayScriptedCloud final : public CloudBackend {
 public:
  std::vector<cloud::CloudDevice> devices;
  std::atomic<int> lists{0}, revokes{0};
  // True from the start, so a test that needs the signed-out case has to clear it and build a new
  // controller.
  std::atomic<bool> account{true};
  std::vector<std::string> fetched;  // the paths asked, under mu
  std::deque<Result<cloud::RelaySession>> sessions;  // under mu; empty: an error

  void hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }
  // Reads the size under mu_, because pool threads append to the list while the test polls this
  // count.
  std::size_t fetches() {
    std::lock_guard lock(mu_);
    return fetched.size();
  }
  void answer(Result<cloud::RelaySession> session) {
    std::lock_guard lock(mu_);
    sessions.push_back(std::move(session));
  }

  Result<cloud::DeviceAuthorization> start_device_sign_in(std::string_view) override { return Error("unused"); }
  cloud::SessionOutcome poll_device_sign_in(std::string_view) override { return {}; }
  // Succeeds with an account, so a refresh in these tests has the effect of a completed sign-in.
  Result<cloud::CloudState> refresh_cloud_session() override {
    return cloud::CloudState{cloud::CloudAccount{"acc", "op@example.test", "Op"}};
  }
  Status sign_out_cloud() override { return {}; }
  bool signed_in() override { return account.load(); }
  bool account_stored() override { return account.load(); }
  Result<std::vector<cloud::CloudDevice>> list_cloud_devices() override {
    ++lists;
    wait();
    // Taken after wait(), which locks mu_ itself; locking the same mutex first would deadlock.
    std::lock_guard lock(mu_);
    return devices;
  }
  Result<std::string> revoke_cloud_device(std::string_view id) override {
    ++revokes;
    wait();
    std::lock_guard lock(mu_);
    // The row leaves the backend's list here, so a list asked for after the revoke no longer
    // contains it, while one that ran before would.
    std::erase_if(devices, [&](const cloud::CloudDevice& d) { return d.id == id; });
    return std::string(id);
  }
  Result<cloud::RelaySession> fetch_relay_session(std::string_view path, bool, std::string_view label) override {
    wait();
    std::lock_guard lock(mu_);
    // Path and label are joined by a space, so a fetch without a label is recorded with a trailing
    // space: "/v1/relay/desktop/ticket ". The call is recorded before the queue is checked, so
    // failed fetches count too.
    fetched.push_back(std::string(path) + " " + std::string(label));
    if (sessions.empty()) return Error("Cloud relay is down.");
    Result<cloud::RelaySession> out = std::move(sessions.front());
    sessions.pop_front();
    return out;
  }

 private:
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !held_; });
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
};

// Stand-in servers: each start hands back a handle whose stop marks it exited
// (and closes its ticket channel), with the relay state the test sets.
class StandInCompanion final : public CloudCompanion {
 public:
  StandInCompanion() {
    // Starts switched off and on another transport, so that a test can see enable_cloud_relay()
    // change both.
    st.phone_companion_enabled = false;
    st.phone_transport = settings::PhoneTransport::Tailscale;
  }
  CompanionRun& run() override { return run_; }
  const settings::Settings& settings() const override { return st; }
  // The count stands for the settings being saved, and lets a test check that it happened exactly
  // once.
  void enable_cloud_relay() override {
    st.phone_companion_enabled = true;
    st.phone_transport = settings::PhoneTransport::CloudRelay;
    ++saves;
  }
  std::string phone_host_label() const override { return "Office"; }

  // Returns a copy taken under the lock, since start() may append while a test compares.
  std::vector<mod::RelayConfig> starts() {
    std::lock_guard lock(mu_);
    return starts_;
  }
  const mod::PhoneServerHandle* server() { return run_.handle(); }
  // Does nothing when there is no server, so tests first wait for the Running state.
  void set_state(mod::RelayState state) {
    if (auto* h = run_.handle()) mod::set_relay_status(*h->relay.status, nullptr, state);
  }

  settings::Settings st;
  int saves = 0;

 private:
  // Called by the run for each start. It records the relay it was given and returns a handle
  // without opening a socket, so the test decides the relay state itself.
  mod::PhoneServerHandle start(const mod::RelayConfig& relay) {
    {
      std::lock_guard lock(mu_);
      starts_.push_back(relay);
    }
    mod::PhoneServerHandle h;
    h.address = "http://127.0.0.1:7730";
    h.exited = std::make_shared<std::atomic<bool>>(false);
    // A ticket channel exists only for the managed relay; with another kind of relay the pointer
    // stays null.
    if (const auto* managed = std::get_if<mod::ManagedRelay>(&relay)) {
      h.relay.tickets = std::make_shared<mod::RelayTicketChannel>();
      // The start's own ticket goes into the channel first. A test that checks a later ticket has
      // to take this one out before it.
      h.relay.tickets->send(mod::RelayTicket{managed->origin, managed->ticket});
    }
    // The closure holds the shared pointers by value, so it works after the handle has been moved
    // into the run. It marks the server as exited first and then closes the channel.
    h.stop.arm([exited = h.exited, tickets = h.relay.tickets] {
      exited->store(true);
      if (tickets) tickets->mark_closed();
    });
    return h;
  }

  std::mutex mu_;
  std::vector<mod::RelayConfig> starts_;
  CompanionRun run_{CompanionRunHooks{[this](const mod::RelayConfig& r) { return start(r); }, {}, nullptr}};
};

class CloudRelaySessions : public ::testing::Test {
 protected:
  // Lets go of jobs still blocked in the backend when a test ends early, before the members they
  // use are destroyed.
  ~CloudRelaySessions() override { backend_->release(); }
  // Also called by a test in its middle: it then replaces the controller with a new one over the
  // same backend, companion and clock, as a new run of the program would.
  void SetUp() override {
    CloudControllerHooks hooks;
    hooks.backend = backend_;
    hooks.window = window_;
    hooks.pool = &pool_;
    hooks.clock = &clock_;
    hooks.device_name = "desk";
    hooks.companion = &companion_;
    hooks.log = [this](const std::string& line) {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
    };
    cloud_.emplace(std::move(hooks));
  }

  // One logic pass as the window runs it.
  void frame() {
    // The companion steps first, so the controller and the restore check see the run state of this
    // frame and not of the one before.
    companion_.run().step(companion_.st);
    cloud_->poll_cloud_jobs();
    cloud_->restore_relay_ticket();
  }
  template <class Done>
  bool frames_until(Done done) {
    return vt::wait_until([&] {
      frame();
      return done();
    });
  }
  // Waits for the relay ticket slot alone; account and device jobs may still be running.
  bool relay_idle() {
    return frames_until([&] { return !cloud_->relay_ticket_busy(); });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // A running companion on the managed relay with a held session.
  void running_on_relay() {
    companion_.st.phone_companion_enabled = true;
    companion_.st.phone_transport = settings::PhoneTransport::CloudRelay;
    // The session must be in place before start(), which takes the first ticket from it. Holding
    // "t0" also lets tests see whether a later session replaces it.
    companion_.run().relay_session = desktop_session("t0");
    companion_.run().start(companion_.st);
    ASSERT_TRUE(frames_until([&] { return companion_.run().state() == CompanionRunState::Running; }));
  }

  std::shared_ptr<RelayScriptedCloud> backend_ = std::make_shared<RelayScriptedCloud>();
  StandInCompanion companion_;
  ManualClock clock_;
  BlockingPool pool_{4};
  std::shared_ptr<cloud_frames::RecordingCloudWindow> window_ = std::make_shared<cloud_frames::RecordingCloudWindow>();
  std::optional<CloudController> cloud_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST(CloudDeviceRows, NamesDetailsAndDates) {
  struct Case {
    cloud::CloudDevice device;
    const char* name;
    const char* detail;
  };
  // A label of blanks counts as no label, and the kind then picks the name. A last activity of 0
  // is a real date, 1970-01-01, and is not taken for "never". The current device reads "This
  // desktop" even though it has a last activity of 5.
  const Case cases[] = {
      {relay_device("phone:1", "phone", "   "), "Unnamed phone", "Last active Not yet active"},
      {relay_device("desktop:1", "desktop", ""), "Unnamed desktop", "Last active Not yet active"},
      {relay_device("desktop:2", "tablet", "Den"), "Den", "Last active Not yet active"},
      {relay_device("phone:2", "phone", "Pixel", false, 0), "Pixel", "Last active 1970-01-01"},
      {relay_device("desktop:3", "desktop", "Me", true, 5), "Me", "This desktop"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cloud_device_name(c.device), c.name) << c.device.id;
    EXPECT_EQ(cloud_device_detail(c.device), c.detail) << c.device.id;
  }
  struct DateCase {
    std::int64_t seconds;
    const char* date;
  };
  // One second before the epoch must give the day before, so the division into days has to round
  // down: -1 / 86400 cut towards zero would give 1970-01-01. 951782400 is day 11016, the leap day
  // of 2000. The two extremes lie outside the dates it can show and give a dash.
  const DateCase dates[] = {
      {0, "1970-01-01"},
      {-1, "1969-12-31"},
      {1'767'225'600, "2026-01-01"},
      {951'782'400, "2000-02-29"},
      {INT64_MAX, "\u2014"},
      {INT64_MIN, "\u2014"},
  };
  for (const DateCase& d : dates) EXPECT_EQ(format_utc_date(d.seconds), d.date) << d.seconds;
}

TEST_F(CloudRelaySessions, ALoadAskedDuringARevokeRunsAfterItAndTheRowGoes) {
  // The first id contains a slash, and the controller must pass it on unchanged for the backend to
  // find the row.
  backend_->devices = {relay_device("phone:x/y", "phone", "Pixel"), relay_device("desktop:me", "desktop", "Me", true)};
  cloud_->load_cloud_devices();
  ASSERT_TRUE(frames_until([&] { return cloud_->cloud_devices().size() == 2; }));
  // A load that succeeds leaves no status line of its own.
  EXPECT_EQ(cloud_->cloud_status(), std::nullopt);

  backend_->hold();
  cloud_->revoke_cloud_device("phone:x/y");
  EXPECT_EQ(cloud_->cloud_status(), (CloudStatusLine{"Revoking Cloud account device...", false}));
  cloud_->load_cloud_devices();
  // The load is remembered, not started: a list read while the revoke runs could still contain the
  // revoked row.
  EXPECT_TRUE(cloud_->devices_reload_pending());
  cloud_->revoke_cloud_device("desktop:me");  // ignored while the revoke runs
  frame();
  EXPECT_EQ(backend_->lists.load(), 1);
  backend_->release();
  // Waiting for the second list call as well as an idle slot makes sure the remembered load has
  // really run.
  ASSERT_TRUE(frames_until([&] { return backend_->lists.load() == 2 && !cloud_->devices_busy(); }));
  // One revoke for two calls: the second was dropped and not queued, so the desktop's own row is
  // still there.
  EXPECT_EQ(backend_->revokes.load(), 1);
  EXPECT_FALSE(cloud_->devices_reload_pending());
  ASSERT_EQ(cloud_->cloud_devices().size(), 1u);
  EXPECT_EQ(cloud_->cloud_devices()[0].id, "desktop:me");
}

TEST_F(CloudRelaySessions, ApplyingStartsHandsOverOrRestartsByRunState) {
  // Stopped: the companion starts on the managed relay, the settings saved.
  cloud_->apply_relay_session(desktop_session("t1"), "Applied.");
  EXPECT_EQ(cloud_->cloud_status(), (CloudStatusLine{"Applied.", false}));
  EXPECT_TRUE(companion_.st.phone_companion_enabled);
  EXPECT_EQ(companion_.st.phone_transport, settings::PhoneTransport::CloudRelay);
  EXPECT_EQ(companion_.saves, 1);
  ASSERT_TRUE(frames_until([&] { return companion_.run().state() == CompanionRunState::Running; }));
  ASSERT_EQ(companion_.starts().size(), 1u);
  EXPECT_EQ(companion_.starts()[0], mod::RelayConfig(mod::ManagedRelay{"https://relay.example", "t1"}));
  const mod::PhoneServerHandle* first = companion_.server();
  // Takes the start's ticket, "t1", out of the channel, so that the next one received is the one
  // handed over.
  ASSERT_TRUE(first->relay.tickets->try_recv().has_value());

  // Running with its channel open: the ticket goes in, no restart.
  cloud_->apply_relay_session(desktop_session("  t2 "), "Again.");
  frame();
  // Still one start: the running server got the ticket through its channel.
  EXPECT_EQ(companion_.starts().size(), 1u);
  EXPECT_EQ(companion_.run().state(), CompanionRunState::Running);
  std::optional<mod::RelayTicket> sent = companion_.server()->relay.tickets->try_recv();
  ASSERT_TRUE(sent.has_value());
  // The session carried "  t2 "; the blanks around the ticket are gone before it is sent.
  EXPECT_EQ(sent->ticket, "t2");

  // Starting: stopped and started again with the new session.
  companion_.run().stop();
  ASSERT_TRUE(frames_until([&] { return companion_.run().state() == CompanionRunState::Stopped; }));
  companion_.run().relay_session = desktop_session("t2");
  companion_.run().start(companion_.st);
  // No frame has run since start(), so the run is certain to be in Starting when the session below
  // arrives.
  ASSERT_EQ(companion_.run().state(), CompanionRunState::Starting);
  cloud_->apply_relay_session(desktop_session("t3"), "Third.");
  EXPECT_EQ(companion_.run().state(), CompanionRunState::Stopping);
  // The start under way was given "t2", so it is stopped, and the restart picks up the new session
  // once the stop is done.
  EXPECT_TRUE(companion_.run().restart_pending());
  ASSERT_TRUE(frames_until([&] { return companion_.run().state() == CompanionRunState::Running; }));
  const auto starts = companion_.starts();
  // Compares the last start only, because the interrupted one may have been recorded too.
  EXPECT_EQ(starts.back(), mod::RelayConfig(mod::ManagedRelay{"https://relay.example", "t3"}));
}

TEST_F(CloudRelaySessions, RestoreFetchesOncePerOutageAfterThreeSeconds) {
  running_on_relay();
  companion_.set_state(mod::RelayState::Offline);
  // The outage is timed from the frame that first sees the Offline state, so this frame has to run
  // before the clock moves.
  frame();
  // 2900 ms is under the 3000 ms limit. The connection then returns, which ends this outage, so
  // its time must not count towards the next one.
  clock_.advance_ms(2'900);
  frame();
  companion_.set_state(mod::RelayState::Connected);
  frame();
  EXPECT_EQ(backend_->fetches(), 0u);

  companion_.set_state(mod::RelayState::Offline);
  frame();
  EXPECT_FALSE(window_->waits.empty());
  EXPECT_EQ(window_->waits.back(), kRelayRestoreAfterMs);  // the frame of the 3 s mark
  clock_.advance_ms(3'000);
  frame();
  ASSERT_TRUE(relay_idle());
  EXPECT_EQ(backend_->fetches(), 1u);
  // The time in the line is the measured outage: the clock moved 3000 ms after the frame that
  // noticed it.
  EXPECT_EQ(lines(), (std::vector<std::string>{"[cloud-relay] restoring desktop ticket after 3000ms offline"}));
  // The fetch failed: not retried in this outage.
  EXPECT_EQ(cloud_->cloud_status(), (CloudStatusLine{"Cloud Relay could not reconnect: Cloud relay is down.", true}));
  // More than three times the limit passes in the same outage, and the count stays at 1; otherwise
  // each frame would ask the failing backend again.
  clock_.advance_ms(10'000);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(backend_->fetches(), 1u);

  // Connected in between: the next outage is restored again, and the new
  // ticket goes to the running server.
  companion_.set_state(mod::RelayState::Connected);
  frame();
  companion_.set_state(mod::RelayState::Offline);
  frame();
  backend_->answer(desktop_session("t-restored"));
  // 500 ms past the limit, so the log line below must say 3500ms and not the limit itself.
  clock_.advance_ms(3'500);
  // An idle slot alone would also hold before the fetch has begun, so the count is part of the
  // condition.
  ASSERT_TRUE(frames_until([&] { return backend_->fetches() == 2 && !cloud_->relay_ticket_busy(); }));
  EXPECT_EQ(cloud_->cloud_status(),
            (CloudStatusLine{"Secure Cloud Relay restored. Your enrolled phones reconnect automatically.", false}));
  (void)companion_.server()->relay.tickets->try_recv();  // the start's
  std::optional<mod::RelayTicket> sent = companion_.server()->relay.tickets->try_recv();
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->ticket, "t-restored");
  EXPECT_EQ(lines().back(), "[cloud-relay] restoring desktop ticket after 3500ms offline");
}

TEST_F(CloudRelaySessions, APhonePresenceReloadsTheList) {
  running_on_relay();
  companion_.set_state(mod::RelayState::Connected);
  // The relay reports a phone as present, and the list is loaded without anyone asking for it.
  companion_.server()->relay.presence->store(true, "phone:p1");
  ASSERT_TRUE(frames_until([&] { return backend_->lists.load() == 1 && !cloud_->devices_busy(); }));
  // The presence has not changed since, so further frames must not load the list again.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(backend_->lists.load(), 1);
  // A new presence without a device id is a change too, and brings a second load.
  companion_.server()->relay.presence->store(true, std::nullopt);  // "connected"
  ASSERT_TRUE(frames_until([&] { return backend_->lists.load() == 2 && !cloud_->devices_busy(); }));
}

TEST_F(CloudRelaySessions, APhoneLinkWithoutATicketKeepsTheDialOut) {
  running_on_relay();
  // The same request with the relay up and down: in both cases the held desktop session must
  // survive, and only when it is down is a new desktop ticket wanted.
  for (const mod::RelayState state : {mod::RelayState::Connected, mod::RelayState::Offline}) {
    companion_.set_state(state);
    const std::size_t before = backend_->fetches();
    // The desktop ticket is empty and the phone address is set. Applying this session like any
    // other would replace "t0" with nothing.
    backend_->answer(cloud::RelaySession{"https://relay2.example", "", "https://relay2.example/p?relay_ticket=r&host=Office", 120});
    cloud_->request_phone_link();
    EXPECT_EQ(cloud_->cloud_status(), (CloudStatusLine{"Preparing a secure phone link\u2026", false}));
    ASSERT_TRUE(frames_until([&] { return backend_->fetches() > before && !cloud_->relay_ticket_busy(); }));
    // The two sessions are merged: the ticket stays the old one, while the origin and the phone
    // address come from the answer.
    EXPECT_EQ(companion_.run().relay_session->desktop_ticket, "t0");
    EXPECT_EQ(companion_.run().relay_session->relay_origin, "https://relay2.example");
    EXPECT_EQ(companion_.run().relay_session->phone_url, "https://relay2.example/p?relay_ticket=r&host=Office");
    EXPECT_TRUE(companion_.run().connect_open);
    const bool up = state == mod::RelayState::Connected;
    EXPECT_EQ(lines().back(), std::string("[cloud-relay] QR keeps live desktop; desktop_up=") + (up ? "true" : "false"));
    // Down: a desktop ticket is asked for too (it fails here).
    ASSERT_TRUE(relay_idle());
    // Connected: the link alone, one fetch. Offline: the link and then a desktop ticket, two
    // fetches. The clock stands still in this test, so the second fetch is not the restore after
    // three seconds.
    EXPECT_EQ(backend_->fetches(), before + (up ? 1 : 2));
    companion_.run().connect_open = false;
  }
  std::lock_guard lock(mu_);
  // Entry 0 is the link of the connected pass, entry 1 the link of the offline pass and entry 2
  // the desktop ticket that followed it. The link carries the host label "Office"; the ticket has
  // an empty label.
  EXPECT_EQ(backend_->fetched[0], "/v1/relay/session Office");
  EXPECT_EQ(backend_->fetched[2], "/v1/relay/desktop/ticket ");
}

TEST_F(CloudRelaySessions, TheFirstTicketIsFetchedOncePerRunWithTheCompanionOnAndAnAccount) {
  // Companion off: nothing.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(backend_->fetches(), 0u);
  // No account stored at start: nothing until a sign-in stores one.
  backend_->account = false;
  // A new controller, which finds no account when it starts. The one from the first SetUp() had
  // found one.
  SetUp();
  companion_.st.phone_companion_enabled = true;
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(backend_->fetches(), 0u);
  backend_->account = true;
  // The refresh returns an account, and taking its result is what leads the controller to fetch
  // the first ticket.
  cloud_->refresh_cloud_status();
  ASSERT_TRUE(frames_until([&] { return backend_->fetches() == 1 && !cloud_->relay_ticket_busy(); }));
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(backend_->fetches(), 1u);  // failed, and not fetched again in this run
  std::lock_guard lock(mu_);
  EXPECT_EQ(backend_->fetched[0], "/v1/relay/desktop/ticket ");
}

TEST_F(CloudRelaySessions, SignInLoadsTheListAndSignOutEmptiesItAndForgetsTheSession) {
  backend_->devices = {relay_device("desktop:me", "desktop", "Me", true)};
  running_on_relay();
  // Nothing asks for the devices here; the refresh's success alone loads the list.
  cloud_->refresh_cloud_status();
  ASSERT_TRUE(frames_until([&] { return cloud_->cloud_devices().size() == 1 && !cloud_->devices_busy(); }));
  EXPECT_TRUE(cloud_->devices_requested());
  cloud_->sign_out_cloud();
  ASSERT_TRUE(frames_until([&] { return !cloud_->busy(); }));
  EXPECT_TRUE(cloud_->cloud_devices().empty());
  EXPECT_FALSE(cloud_->devices_requested());
  // The held session goes with the account, so a later start cannot dial with a ticket of the
  // account that was signed out.
  EXPECT_FALSE(companion_.run().relay_session.has_value());
  ASSERT_TRUE(frames_until([&] { return companion_.run().state() == CompanionRunState::Stopped; }));
  // The stop is final: a pending restart would bring the companion back without an account.
  EXPECT_FALSE(companion_.run().restart_pending());
}

TEST_F(CloudRelaySessions, AListOnItsWayAtSignOutDoesNotComeBack) {
  backend_->devices = {relay_device("phone:1", "phone", "Pixel")};
  backend_->hold();
  cloud_->load_cloud_devices();
  cloud_->sign_out_cloud();  // the scripted sign-out does not wait
  ASSERT_TRUE(frames_until([&] { return !cloud_->busy(); }));
  // The slot is free although the backend call is still held: the sign-out gives up the job and
  // does not wait for it.
  EXPECT_FALSE(cloud_->devices_busy());
  backend_->release();
  ASSERT_TRUE(vt::wait_until([&] { return backend_->lists.load() == 1; }));
  for (int i = 0; i < 5; ++i) frame();
  // The list that was held up must be dropped when it arrives, or the signed-out card would show
  // the old account's devices.
  EXPECT_TRUE(cloud_->cloud_devices().empty());
  // The sign-out's line is still there, so the late result has not overwritten the status either.
  EXPECT_EQ(cloud_->cloud_status(), (CloudStatusLine{"Signed out of Vessarin Cloud.", false}));
}

}  // namespace
}  // namespace vessarin::app
