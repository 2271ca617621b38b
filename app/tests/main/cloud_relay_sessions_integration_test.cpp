// Relay sessions applied to real phone servers: the companion started by a
// session dials the relay stand-in with its ticket, and a later session's
// ticket goes into the running server, which dials again without a restart.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cloud_account/cloud_account.hpp"
#include "main/cloud_frames.hpp"
#include "phone_companion/companion_run.hpp"
#include "remote/event_channel.hpp"
#include "server/hub.hpp"
#include "server/phone_server.hpp"
#include "server/relay_stand_in.hpp"
#include "settings/settings.hpp"
#include "support/wait.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app {
namespace {

namespace mod = remote::mod;
namespace vt = ::vessarin::testing;

// Has no account and answers an error to each ticket fetch, so the tickets in this test can come
// only from the sessions the test applies by hand.
class UnusedCloud final : public CloudBackend {
 public:
  Result<cloud::DeviceAuthorization> start_device_sign_in(std::string_view) override { return Error("unused"); }
  cloud::SessionOutcome poll_device_sign_in(std::string_view) override { return {}; }
  Result<cloud::CloudState> refresh_cloud_session() override { return Error("unused"); }
  Status sign_out_cloud() override { return {}; }
  bool signed_in() override { return false; }
  bool account_stored() override { return false; }
  Result<std::vector<cloud::CloudDevice>> list_cloud_devices() override { return Error("unused"); }
  Result<std::string> revoke_cloud_device(std::string_view) override { return Error("unused"); }
  Result<cloud::RelaySession> fetch_relay_session(std::string_view, bool, std::string_view) override {
    return Error("unused");
  }
};

// Starts real phone servers through the run's start hook and counts the starts, which is how the
// test tells a handed-over ticket from a restart.
class ServerCompanion final : public CloudCompanion {
 public:
  ServerCompanion() {
    // Created once and shared: args_ is copied for each start, but the copies point to the same
    // event channel and hub.
    args_.events = std::make_shared<remote::EventChannel>();
    args_.hub = std::make_shared<mod::PhoneHub>();
    st.phone_companion_enabled = false;
  }
  CompanionRun& run() override { return run_; }
  const settings::Settings& settings() const override { return st; }
  // Changes the settings in memory only. The test passes the same st to step(), so the run sees
  // the change in the next frame.
  void enable_cloud_relay() override {
    st.phone_companion_enabled = true;
    st.phone_transport = settings::PhoneTransport::CloudRelay;
  }
  std::string phone_host_label() const override { return "Office"; }

  settings::Settings st;
  std::atomic<int> starts{0};

 private:
  mod::PhoneServerHandle start(const mod::RelayConfig& relay) {
    ++starts;
    mod::PhoneServerArgs args = args_;
    args.relay = relay;
    mod::PhoneServerPorts ports;
    // One attempt at port 0 leaves the choice of a free port to the system. The fallback range
    // runs from 1 to 0 and is therefore empty, so no fixed port is tried that another process
    // could hold.
    ports.preferred = 0;
    ports.preferred_attempts = 1;
    ports.fallback_first = 1;
    ports.fallback_last = 0;
    ports.relay.log = [](const std::string&) {};
    return mod::start_phone_server(args, ports);
  }
  mod::PhoneServerArgs args_;
  // The hook captures this and uses args_ and starts, so run_ is declared after them and destroyed
  // before them.
  CompanionRun run_{CompanionRunHooks{[this](const mod::RelayConfig& r) { return start(r); }, {}, nullptr}};
};

TEST(CloudRelaySessionsOnServers, ATicketForTheRunningServerDialsAgainWithoutARestart) {
  vt::RelayStandIn relay;
  ServerCompanion companion;
  BlockingPool pool{2};
  CloudControllerHooks hooks;
  hooks.backend = std::make_shared<UnusedCloud>();
  hooks.window = std::make_shared<cloud_frames::RecordingCloudWindow>();
  hooks.pool = &pool;
  hooks.companion = &companion;
  hooks.log = [](const std::string&) {};
  CloudController cloud(std::move(hooks));
  const std::string origin = "http://127.0.0.1:" + std::to_string(relay.port());
  // The shared helper polls only the controller. Here the companion must be stepped as well, or
  // its server would never move from one run state to the next.
  const auto frames_until = [&](auto done) {
    return vt::wait_until([&] {
      companion.run().step(companion.st);
      cloud.poll_cloud_jobs();
      cloud.restore_relay_ticket();
      return done();
    });
  };

  // Stopped: the session starts the companion, which dials with its ticket.
  cloud.apply_relay_session(cloud::RelaySession{origin, "first", "", 300}, "Applied.");
  // Both conditions are needed: the server can be running before its dial has reached the relay.
  ASSERT_TRUE(frames_until([&] { return companion.run().state() == CompanionRunState::Running && relay.dials() == 1; }));
  EXPECT_EQ(relay.target(0), "/relay/cloud/desktop?ticket=first");
  // Copied as text, to be compared with the handle's address after the second ticket.
  const std::string address = *companion.run().handle()->address;
  // The second session must meet a server whose relay connection is up; before that, the test
  // would not cover the case of replacing a live dial.
  ASSERT_TRUE(frames_until([&] {
    return companion.run().handle()->relay.status->state() == mod::RelayState::Connected;
  }));

  // Running with its channel open: a new dial, the same server.
  cloud.apply_relay_session(cloud::RelaySession{origin, "second", "", 300}, "Again.");
  ASSERT_TRUE(frames_until([&] { return relay.dials() == 2; }));
  EXPECT_EQ(relay.target(1), "/relay/cloud/desktop?ticket=second");
  // The first connection has to end once the second is dialed, so that the server does not keep
  // two connections to the relay.
  ASSERT_TRUE(frames_until([&] { return relay.ended(0); }));
  EXPECT_EQ(companion.starts.load(), 1);
  // With port 0 a restarted server would normally get another port, so an equal address supports
  // the start count of 1.
  EXPECT_EQ(*companion.run().handle()->address, address);
  EXPECT_EQ(companion.run().state(), CompanionRunState::Running);

  // Stops the server while the companion can still be stepped, and waits until it has ended before
  // the locals go out of scope.
  companion.run().stop();
  ASSERT_TRUE(frames_until([&] { return companion.run().state() == CompanionRunState::Stopped; }));
}

}  // namespace
}  // namespace vessarin::app
