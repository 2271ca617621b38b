// The companion's run state with a stand-in server start: the start report
// with and without an address, a report after a stop, starts while the old
// server is stopping, restarts, a start that ends without a report, the
// managed relay's phone link, and the relay each start is given.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "phone_companion/companion_run.hpp"
#include "settings/settings.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin::app::testing {
namespace {

namespace mod = remote::mod;
namespace vt = ::vessarin::testing;

// Time moves only when the test moves it; sleeping just yields.
class HeldClock final : public Clock {
 public:
  // Both readings come from the same counter, so a wait measured on either clock ends only through
  // advance_ms.
  std::int64_t now_ms() const override { return ms_.load(); }
  std::int64_t monotonic_ms() const override { return ms_.load(); }
  void sleep_ms(std::int64_t) const override { std::this_thread::yield(); }
  void advance_ms(std::int64_t ms) { ms_.fetch_add(ms); }

 private:
  std::atomic<std::int64_t> ms_{0};
};

// Stand-in servers: each start waits until the test lets it finish, then
// reports the address set for it; a server exits when its stop fires unless
// told to hang on.
class FakeServers {
 public:
  // A record of one start, kept for the test. The stop signal and the exited flag share their
  // state with the handle the run received, so the test can see a stop that the run fires and can
  // play a server's end by setting the flag.
  struct Started {
    mod::RelayConfig relay;
    mod::PhoneStopSignal stop;
    std::shared_ptr<std::atomic<bool>> exited;
  };

  // Blocks the calling thread until release gives it a turn. The run has to call this away from
  // the test's thread: CompanionRun::start returns in the state Starting while no turn has been
  // given yet.
  mod::PhoneServerHandle start(const mod::RelayConfig& relay) {
    std::unique_lock lock(mu_);
    // Turns are counted, not signalled once, so a release that comes before its start is not lost.
    // release(2) also lets through a second start that is made much later.
    cv_.wait(lock, [&] { return released_ > 0; });
    --released_;
    // The turn is already used up when the start fails, and the flag clears itself, so exactly one
    // start throws. A failed start is not added to started_, and count() leaves it out.
    if (throw_next_) {
      throw_next_ = false;
      throw std::runtime_error("no server");
    }
    mod::PhoneServerHandle handle;
    handle.exited = std::make_shared<std::atomic<bool>>(false);
    handle.address = address_;
    // The callback holds its own reference to the flag, which therefore outlives the handle.
    // Without the callback a fired stop changes nothing, and the server seems to run on until the
    // test sets exited.
    if (exits_on_stop_) handle.stop.arm([exited = handle.exited] { exited->store(true); });
    // The record is made before the handle is returned, so count() can include a server that the
    // run does not yet report as Running. Tests that need the server in use wait for the state as
    // well.
    started_.push_back(Started{relay, handle.stop, handle.exited});
    return handle;
  }

  void release(int n = 1) {
    {
      std::lock_guard lock(mu_);
      released_ += n;
    }
    cv_.notify_all();
  }
  // A start reads the address after its turn has come, so a test sets it before the matching
  // release. The same order holds for set_exits_on_stop and throw_next.
  void set_address(std::optional<std::string> address) {
    std::lock_guard lock(mu_);
    address_ = std::move(address);
  }
  void set_exits_on_stop(bool on) {
    std::lock_guard lock(mu_);
    exits_on_stop_ = on;
  }
  void throw_next() {
    std::lock_guard lock(mu_);
    throw_next_ = true;
  }
  std::size_t count() {
    std::lock_guard lock(mu_);
    return started_.size();
  }
  // Returns a copy, because a reference into started_ could dangle once another start makes the
  // vector grow. An index that has not started yet throws std::out_of_range.
  Started at(std::size_t i) {
    std::lock_guard lock(mu_);
    return started_.at(i);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int released_ = 0;
  bool throw_next_ = false;
  bool exits_on_stop_ = true;
  std::optional<std::string> address_ = std::string("http://127.0.0.1:7730");
  std::vector<Started> started_;
};

// The test's thread plays the window: it calls start, stop and step on the run, while the start
// hook waits in FakeServers for a release. State changes that depend on a server are seen only
// after a step, so the tests go through step_until.
class CompanionRunTest : public ::testing::Test {
 protected:
  CompanionRunTest()
      : run(CompanionRunHooks{[this](const mod::RelayConfig& relay) { return servers.start(relay); },
                              [this] { ++repaints; }, &clock}) {
    settings.phone_companion_enabled = true;
  }
  // This body runs before any member is destroyed. The spare turns free a start that is still
  // waiting, which would otherwise block on a condition variable that is about to go away.
  ~CompanionRunTest() override { servers.release(100); }

  // Steps frames until the state is reached.
  bool step_until(CompanionRunState want) {
    // The wait passes in real time, while the run's own clock stands still. Each try steps first
    // and compares afterwards, so a state that was already reached still gets one more frame.
    return vt::wait_until([&] {
      run.step(settings);
      return run.state() == want;
    });
  }

  // A running server whose stop does not end it, switched off and on again.
  bool restart_over_a_stopping_server() {
    servers.set_exits_on_stop(false);
    run.start(settings);
    // The second turn is handed out in advance. After this only the old server, and not a missing
    // release, can hold the second start back.
    servers.release(2);
    if (!step_until(CompanionRunState::Running)) return false;
    run.stop();
    run.start(settings);
    return true;
  }

  HeldClock clock;
  FakeServers servers;
  settings::Settings settings;
  int repaints = 0;
  // Declared last, so it is built after the clock, servers and settings and destroyed before them.
  // Its hooks point at those members.
  CompanionRun run;
};

TEST_F(CompanionRunTest, AReportWithAnAddressRunsAndOneWithoutStops) {
  run.start(settings);
  EXPECT_EQ(run.state(), CompanionRunState::Starting);
  run.step(settings);
  EXPECT_EQ(run.state(), CompanionRunState::Starting);  // nothing reported yet
  EXPECT_GT(repaints, 0);
  ::testing::internal::CaptureStderr();
  // Released only once stderr is being captured, since the address line may be printed as soon as
  // the report is taken.
  servers.release();
  ASSERT_TRUE(step_until(CompanionRunState::Running));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[remote] phone-watch server: http://127.0.0.1:7730\n");
  ASSERT_NE(run.handle(), nullptr);
  EXPECT_EQ(run.state_byte(), 2);
  EXPECT_FALSE(run.report_pending());

  run.start(settings);  // running: nothing happens
  EXPECT_EQ(run.state(), CompanionRunState::Running);
  run.stop();
  run.stop();  // once is enough
  // The stop has fired, but the run reaches Stopped only in a later step.
  EXPECT_EQ(run.state(), CompanionRunState::Stopping);
  EXPECT_TRUE(servers.at(0).stop.fired());
  ASSERT_TRUE(step_until(CompanionRunState::Stopped));
  EXPECT_EQ(run.handle(), nullptr);
  run.stop();
  EXPECT_EQ(run.state(), CompanionRunState::Stopped);

  servers.set_address(std::nullopt);  // no free port
  ::testing::internal::CaptureStderr();
  run.start(settings);
  servers.release();
  // The state was Starting after start, so Stopped here means the report without an address was
  // taken. The empty stderr below shows that no address line was printed on the way.
  ASSERT_TRUE(step_until(CompanionRunState::Stopped));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(run.handle(), nullptr);
}

TEST_F(CompanionRunTest, AReportAfterAStopIsStoppedAtOnce) {
  run.start(settings);
  run.start(settings);  // starting: nothing happens
  // No server exists yet, so there is no handle to stop. The request has to be remembered until
  // the start reports.
  run.stop();
  EXPECT_EQ(run.state(), CompanionRunState::Stopping);
  run.step(settings);
  EXPECT_EQ(run.state(), CompanionRunState::Stopping);  // waits for the report
  servers.release();
  ASSERT_TRUE(step_until(CompanionRunState::Stopped));
  // One server shows that the second start call, made while Starting, did not queue another.
  ASSERT_EQ(servers.count(), 1u);
  EXPECT_TRUE(servers.at(0).stop.fired());
  EXPECT_EQ(run.handle(), nullptr);
}

TEST_F(CompanionRunTest, AStartWhileStoppingWaitsForTheOldServersEnd) {
  ASSERT_TRUE(restart_over_a_stopping_server());
  EXPECT_EQ(run.state(), CompanionRunState::Starting);
  // The second start already has its turn, so a count of one proves that the run itself holds it
  // back.
  EXPECT_EQ(servers.count(), 1u);
  servers.at(0).exited->store(true);
  ASSERT_TRUE(step_until(CompanionRunState::Running));
  ASSERT_EQ(servers.count(), 2u);
  // The new server has its own stop signal, and the stop meant for the old one must not reach it.
  EXPECT_FALSE(servers.at(1).stop.fired());
}

TEST_F(CompanionRunTest, AnOldServerThatNeverExitsHoldsTheStartFiveSeconds) {
  ASSERT_TRUE(restart_over_a_stopping_server());
  // One millisecond short of the limit the start is still held. The next advance lands exactly on
  // the limit, and that is enough to let it go.
  clock.advance_ms(CompanionRun::kOldServerWaitMs - 1);
  run.step(settings);
  EXPECT_EQ(servers.count(), 1u);
  clock.advance_ms(1);
  ASSERT_TRUE(step_until(CompanionRunState::Running));
  EXPECT_EQ(servers.count(), 2u);
  EXPECT_FALSE(servers.at(0).exited->load());
}

TEST_F(CompanionRunTest, ARestartStartsAgainOnlyWhileEnabled) {
  run.start(settings);
  servers.release();
  ASSERT_TRUE(step_until(CompanionRunState::Running));
  run.request_restart();
  EXPECT_TRUE(run.restart_pending());
  servers.release();
  // Running alone does not tell the first server from the second, and the count alone can rise
  // before the second report is taken. Both together mean that the restart is complete.
  ASSERT_TRUE(vt::wait_until([&] {
    run.step(settings);
    return servers.count() == 2 && run.state() == CompanionRunState::Running;
  }));
  EXPECT_FALSE(run.restart_pending());
  EXPECT_TRUE(servers.at(0).stop.fired());
  EXPECT_FALSE(servers.at(1).stop.fired());

  settings.phone_companion_enabled = false;
  run.request_restart();
  ASSERT_TRUE(step_until(CompanionRunState::Stopped));
  // One more frame after Stopped: a restart request that was still held would start a server here.
  run.step(settings);
  EXPECT_EQ(run.state(), CompanionRunState::Stopped);
  EXPECT_EQ(servers.count(), 2u);
  EXPECT_FALSE(run.restart_pending());
}

TEST_F(CompanionRunTest, AStartThatEndsWithoutAReportIsStopped) {
  // The exception from the start hook must end as Stopped, with no report left pending, or the run
  // would stay in Starting.
  servers.throw_next();
  run.start(settings);
  servers.release();
  ASSERT_TRUE(step_until(CompanionRunState::Stopped));
  EXPECT_FALSE(run.report_pending());
  EXPECT_EQ(run.handle(), nullptr);
}

TEST_F(CompanionRunTest, TheManagedSessionsPhoneLinkOpensTheDialogAndAStopForgetsIt) {
  // The session is set before the start because the start is given its relay from it. Only the
  // first two values go into ManagedRelay; the third becomes the phone link.
  run.relay_session = cloud::RelaySession{"https://relay.example", "ticket-1", "https://relay.example/p/abc", 120};
  // A leftover code for another link, so that the check below can show it being cleared when the
  // new link is set.
  run.connect.managed_qr = connect_phone::PairingQr{"old", {}, 1, 1};
  run.start(settings);
  servers.release();
  ASSERT_TRUE(step_until(CompanionRunState::Running));
  EXPECT_EQ(run.connect.managed_link, "https://relay.example/p/abc");
  EXPECT_FALSE(run.connect.managed_qr);
  EXPECT_TRUE(run.connect_open);
  EXPECT_EQ(servers.at(0).relay, mod::RelayConfig(mod::ManagedRelay{"https://relay.example", "ticket-1"}));

  run.stop();
  ASSERT_TRUE(step_until(CompanionRunState::Stopped));
  // The session goes with the stop, so a later start does not reuse its ticket.
  EXPECT_FALSE(run.relay_session);
  EXPECT_FALSE(run.connect.managed_link);
}

TEST_F(CompanionRunTest, ASessionWithoutPhoneLinkLeavesTheDialogClosed) {
  run.relay_session = cloud::RelaySession{"https://relay.example", "ticket-1", "", 120};
  run.start(settings);
  servers.release();
  ASSERT_TRUE(step_until(CompanionRunState::Running));
  // The empty text in the session becomes no link at all, not a link that is empty.
  EXPECT_FALSE(run.connect.managed_link);
  EXPECT_FALSE(run.connect_open);
}

TEST(CompanionRelayConfig, TheSessionWinsThenTheOperatorsRelay) {
  const cloud::RelaySession session{"https://relay.example", "t", "", 60};
  struct Case {
    bool with_session;
    std::string url;
    mod::RelayConfig want;
  };
  // The session wins even when the operator has a relay of their own, and a URL of blanks counts
  // as none.
  const std::vector<Case> cases = {
      {true, "", mod::ManagedRelay{"https://relay.example", "t"}},
      {true, "wss://mine.example", mod::ManagedRelay{"https://relay.example", "t"}},
      {false, "wss://mine.example", mod::SelfHostedRelay{"wss://mine.example", "room-1", "key-1"}},
      {false, "  ", mod::NoRelay{}},
      {false, "", mod::NoRelay{}},
  };
  for (const Case& c : cases) {
    settings::Settings st;
    st.remote_relay_url = c.url;
    // Room and key are filled in for every case, so the URL alone decides between SelfHostedRelay
    // and NoRelay.
    st.remote_relay_room = "room-1";
    st.remote_relay_key = "key-1";
    const std::optional<cloud::RelaySession> held = c.with_session ? std::optional(session) : std::nullopt;
    EXPECT_EQ(companion_relay_config(held, st), c.want) << c.with_session << " '" << c.url << "'";
  }
}

TEST(ConnectPhoneManagedLink, AChangedLinkClearsTheCachedCode) {
  connect_phone::ConnectPhoneState state;
  connect_phone::set_managed_link(state, std::nullopt);
  EXPECT_FALSE(state.managed_link);
  state.managed_qr = connect_phone::PairingQr{"a", {}, 1, 1};
  // Going from no link to no link is not a change, so even a code whose text matches no link is
  // kept.
  connect_phone::set_managed_link(state, std::nullopt);  // unchanged
  EXPECT_TRUE(state.managed_qr);
  connect_phone::set_managed_link(state, "https://x/1");
  EXPECT_FALSE(state.managed_qr);
  state.managed_qr = connect_phone::PairingQr{"https://x/1", {}, 1, 1};
  connect_phone::set_managed_link(state, "https://x/1");
  EXPECT_TRUE(state.managed_qr);
}

}  // namespace
}  // namespace vessarin::app::testing
