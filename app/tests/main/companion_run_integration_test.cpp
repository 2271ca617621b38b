// The companion's run state over real phone servers on test ports: off and
// on again within one frame ends on the usual port, one address line per
// start, a restart runs a new server, a busy port ends stopped, and rounds of
// start, restart and stop driven from the frame step; and the window's
// launch start with the preferred port busy: reported on a later frame,
// stopped or ended mid-retries without trying further ports.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "phone_companion/companion_run.hpp"
#include "remote/event_channel.hpp"
#include "server/hub.hpp"
#include "server/phone_server.hpp"
#include "settings/settings.hpp"
#include "support/peers.hpp"
#include "support/shell_output.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::app::testing {
namespace {

namespace mod = remote::mod;
namespace vt = ::vessarin::testing;

UniqueFd run_listen(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 4) != 0) {
    return UniqueFd();
  }
  return fd;
}

// A loopback port that is free now, with the two after it free as well.
std::uint16_t run_free_ports() {
  for (int tries = 0; tries < 200; ++tries) {
    UniqueFd probe = run_listen(0);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (!probe.valid() || ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) continue;
    const int base = ntohs(addr.sin_port);
    probe.reset();
    if (base + 2 > 65535) continue;
    UniqueFd a = run_listen(static_cast<std::uint16_t>(base));
    UniqueFd b = run_listen(static_cast<std::uint16_t>(base + 1));
    UniqueFd c = run_listen(static_cast<std::uint16_t>(base + 2));
    if (a.valid() && b.valid() && c.valid()) return static_cast<std::uint16_t>(base);
  }
  ADD_FAILURE() << "no run of free ports";
  return 0;
}

std::string run_address(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

// How many sockets listen on the three test ports.
int run_listeners(std::uint16_t base) {
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    const std::string out = vt::shell_output("ss -Hltn 'sport = :" + std::to_string(base + i) + "'");
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) ++n;
    }
  }
  return n;
}

int run_address_lines(const std::string& err) {
  int n = 0;
  for (std::size_t at = err.find("[remote] phone-watch server: "); at != std::string::npos;
       at = err.find("[remote] phone-watch server: ", at + 1)) {
    ++n;
  }
  return n;
}

class CompanionRunServers : public ::testing::Test {
 protected:
  CompanionRunServers() : base(run_free_ports()) {
    settings.phone_companion_enabled = true;
    mod::PhoneServerArgs args;
    args.events = std::make_shared<remote::EventChannel>();
    args.hub = std::make_shared<mod::PhoneHub>();
    ports.preferred = base;
    ports.fallback_first = static_cast<std::uint16_t>(base + 1);
    ports.fallback_last = static_cast<std::uint16_t>(base + 2);
    run = std::make_unique<CompanionRun>(CompanionRunHooks{
        [args, this](const mod::RelayConfig&) { return mod::start_phone_server(args, ports); }, [] {}, nullptr});
  }

  bool step_until(CompanionRunState want) {
    return vt::wait_until([&] {
      run->step(settings);
      return run->state() == want;
    });
  }

  const std::uint16_t base;
  mod::PhoneServerPorts ports;
  settings::Settings settings;
  std::unique_ptr<CompanionRun> run;
};

TEST_F(CompanionRunServers, OffAndOnInOneFrameEndsOnTheUsualPort) {
  REQUIRE_PEER("ss");
  ports.preferred_attempts = 1;  // no second try: the old server must have let go
  ::testing::internal::CaptureStderr();
  run->start(settings);
  ASSERT_TRUE(step_until(CompanionRunState::Running));
  ASSERT_TRUE(run->handle()->address);
  EXPECT_EQ(*run->handle()->address, run_address(base));
  const auto first_exited = run->handle()->exited;

  run->stop();
  run->start(settings);
  ASSERT_TRUE(step_until(CompanionRunState::Running));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(first_exited->load());
  ASSERT_TRUE(run->handle()->address);
  EXPECT_EQ(*run->handle()->address, run_address(base));
  EXPECT_EQ(run_listeners(base), 1);
  EXPECT_EQ(run_address_lines(err), 2) << err;
}

TEST_F(CompanionRunServers, ARestartWhileRunningRunsANewServer) {
  run->start(settings);
  ASSERT_TRUE(step_until(CompanionRunState::Running));
  const auto first_exited = run->handle()->exited;
  run->request_restart();
  EXPECT_EQ(run->state(), CompanionRunState::Stopping);
  ASSERT_TRUE(vt::wait_until([&] {
    run->step(settings);
    return run->state() == CompanionRunState::Running && run->handle()->exited != first_exited;
  }));
  EXPECT_TRUE(first_exited->load());
  EXPECT_EQ(*run->handle()->address, run_address(base));
  EXPECT_FALSE(run->restart_pending());

  run->stop();
  ASSERT_TRUE(step_until(CompanionRunState::Stopped));
  EXPECT_EQ(run_listen(base).valid(), true);  // the port is free again
}

TEST_F(CompanionRunServers, NoFreePortEndsStoppedWithoutAnyText) {
  UniqueFd a = run_listen(base);
  UniqueFd b = run_listen(static_cast<std::uint16_t>(base + 1));
  UniqueFd c = run_listen(static_cast<std::uint16_t>(base + 2));
  ASSERT_TRUE(a.valid() && b.valid() && c.valid());
  ports.preferred_attempts = 1;
  ::testing::internal::CaptureStderr();
  run->start(settings);
  ASSERT_TRUE(step_until(CompanionRunState::Stopped));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(run->handle(), nullptr);
}

TEST_F(CompanionRunServers, RoundsOfStartRestartAndStop) {
  ::testing::internal::CaptureStderr();
  for (int round = 0; round < 100; ++round) {
    run->start(settings);
    ASSERT_TRUE(step_until(CompanionRunState::Running)) << round;
    const auto exited = run->handle()->exited;
    run->request_restart();
    ASSERT_TRUE(vt::wait_until([&] {
      run->step(settings);
      return run->state() == CompanionRunState::Running && run->handle()->exited != exited;
    })) << round;
    run->stop();
    if (round % 2 == 0) run->start(settings);  // on again at once, every other round
    run->stop();
    ASSERT_TRUE(step_until(CompanionRunState::Stopped)) << round;
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find(run_address(base + 1)), std::string::npos);
  EXPECT_EQ(err.find(run_address(base + 2)), std::string::npos);
  EXPECT_TRUE(run_listen(base).valid());
}

// The binder's pauses on the busy preferred port: each waits until the test
// opens the gate (so a start is still trying ports for as long as the test
// needs), or really sleeps when `real` is set; all are counted.
class GatedPauses final : public Clock {
 public:
  explicit GatedPauses(bool real = false) : real_(real) {}
  std::int64_t now_ms() const override { return system_clock().now_ms(); }
  std::int64_t monotonic_ms() const override { return system_clock().monotonic_ms(); }
  void sleep_ms(std::int64_t ms) const override {
    pauses_.fetch_add(1);
    if (real_) {
      system_clock().sleep_ms(ms);
      return;
    }
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  int pauses() const { return pauses_.load(); }

 private:
  const bool real_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool open_ = false;
  mutable std::atomic<int> pauses_{0};
};

// The threads of this process.
std::size_t run_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A window's launch start with the preferred port held by a plain listening
// socket: the run is Starting at once and stays so over frames while the
// port is retried, its end asks for the frame that takes the report in, and
// the server ends on the first fallback port, announced with the command
// that exposes it.
class CompanionLaunchOnABusyPort : public ::testing::Test {
 protected:
  explicit CompanionLaunchOnABusyPort(bool real_pauses = false) : base(run_free_ports()), pauses(real_pauses) {
    held = run_listen(base);
    settings.phone_companion_enabled = true;
    mod::PhoneServerArgs args;
    args.events = std::make_shared<remote::EventChannel>();
    args.hub = std::make_shared<mod::PhoneHub>();
    ports.preferred = base;
    ports.fallback_first = static_cast<std::uint16_t>(base + 1);
    ports.fallback_last = static_cast<std::uint16_t>(base + 2);
    ports.clock = &pauses;
    run = std::make_unique<CompanionRun>(CompanionRunHooks{
        [args, this](const mod::RelayConfig&, const mod::PhoneStopSignal& stop) {
          mod::PhoneServerArgs mine = args;
          mine.stop = stop;
          return mod::start_phone_server(mine, ports);
        },
        [] {}, nullptr, [this] { reports.fetch_add(1); }});
  }

  bool step_until(CompanionRunState want) {
    return vt::wait_until([&] {
      run->step(settings);
      return run->state() == want;
    });
  }

  const std::uint16_t base;
  UniqueFd held;
  GatedPauses pauses;
  mod::PhoneServerPorts ports;
  settings::Settings settings;
  std::atomic<int> reports{0};
  std::unique_ptr<CompanionRun> run;
};

TEST_F(CompanionLaunchOnABusyPort, ReportsTheFallbackOnALaterFrame) {
  ASSERT_TRUE(held.valid());
  ::testing::internal::CaptureStderr();
  run->start_at_launch(settings);
  EXPECT_EQ(run->state(), CompanionRunState::Starting);
  ASSERT_TRUE(vt::wait_until([&] { return pauses.pauses() >= 1; }));
  for (int frame = 0; frame < 3; ++frame) run->step(settings);
  EXPECT_EQ(run->state(), CompanionRunState::Starting);
  EXPECT_EQ(run->handle(), nullptr);
  EXPECT_EQ(reports.load(), 0);

  pauses.open();
  ASSERT_TRUE(vt::wait_until([&] { return reports.load() == 1; }));
  run->step(settings);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(run->state(), CompanionRunState::Running);
  ASSERT_TRUE(run->handle()->address);
  EXPECT_EQ(*run->handle()->address, run_address(base + 1));
  EXPECT_EQ(pauses.pauses(), 15);
  const std::string a = run_address(base + 1);
  EXPECT_NE(err.find("[remote] phone-watch server: " + a + "  (expose: tailscale serve --bg " + a + ")\n"),
            std::string::npos)
      << err;
}

TEST_F(CompanionLaunchOnABusyPort, AStopWhileThePortIsRetriedTriesNoFurtherPort) {
  REQUIRE_PEER("ss");
  ASSERT_TRUE(held.valid());
  ::testing::internal::CaptureStderr();
  run->start_at_launch(settings);
  ASSERT_TRUE(vt::wait_until([&] { return pauses.pauses() >= 1; }));
  run->stop();
  EXPECT_EQ(run->state(), CompanionRunState::Stopping);
  pauses.open();
  ASSERT_TRUE(step_until(CompanionRunState::Stopped));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(pauses.pauses(), 1);
  EXPECT_EQ(run->handle(), nullptr);
  // Only the test's own socket listens; nothing was announced.
  EXPECT_EQ(run_listeners(base), 1);
  EXPECT_EQ(err.find("[remote]"), std::string::npos) << err;
}

TEST_F(CompanionLaunchOnABusyPort, EveryPortBusyEndsStoppedAndSaysTheStartFailed) {
  ASSERT_TRUE(held.valid());
  UniqueFd second = run_listen(static_cast<std::uint16_t>(base + 1));
  UniqueFd third = run_listen(static_cast<std::uint16_t>(base + 2));
  ASSERT_TRUE(second.valid() && third.valid());
  pauses.open();
  run->start_at_launch(settings);
  EXPECT_FALSE(run->start_failed());
  ASSERT_TRUE(step_until(CompanionRunState::Stopped));
  EXPECT_EQ(run->handle(), nullptr);
  EXPECT_TRUE(run->start_failed());
  // A new start, here with a port free again, clears it.
  second.reset();
  run->start(settings);
  EXPECT_FALSE(run->start_failed());
  ASSERT_TRUE(step_until(CompanionRunState::Running));
  EXPECT_EQ(*run->handle()->address, run_address(base + 1));
  EXPECT_FALSE(run->start_failed());
}

class CompanionCloseOnABusyPort : public CompanionLaunchOnABusyPort {
 protected:
  CompanionCloseOnABusyPort() : CompanionLaunchOnABusyPort(true) {}
};

TEST_F(CompanionCloseOnABusyPort, TheRunsEndStopsTheTriesAndLeavesNoThread) {
  REQUIRE_PEER("ss");
  ASSERT_TRUE(held.valid());
  const std::size_t threads_before = run_threads();
  run->start_at_launch(settings);
  ASSERT_TRUE(vt::wait_until([&] { return pauses.pauses() >= 1; }));
  // The window closes while the preferred port is still retried (150 ms
  // apart, 15 times): the tries end at the next pause.
  run.reset();
  EXPECT_LT(pauses.pauses(), 15);
  EXPECT_EQ(run_threads(), threads_before);
  EXPECT_EQ(run_listeners(base), 1);
}

}  // namespace
}  // namespace vessarin::app::testing
