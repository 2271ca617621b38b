// The restarter against real processes: a live child to wait for, a real
// detached start of a small script that records its arguments.
#include "platform/restarter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin::platform {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

class RestarterIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = stdfs::temp_directory_path() /
           ("vessarin-restarter-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(dir_);
    stdfs::create_directories(dir_);
    // The "program" the restarter starts: writes its arguments and its start time.
    script_ = dir_ / "fake-vessarin.sh";
    // It also records whether the test had released the process waited for
    // by then (the test leaves `released` first).
    std::ofstream(script_) << "#!/bin/sh\n{ printf '%s|' \"$#\" \"$@\"; [ -e \"" << (dir_ / "released").string()
                           << "\" ] && printf 'released|'; } > \"" << (dir_ / "started.tmp").string()
                           << "\"\nmv \"" << (dir_ / "started.tmp").string() << "\" \""
                           << (dir_ / "started").string() << "\"\n";
    stdfs::permissions(script_, stdfs::perms::owner_all);
  }
  void TearDown() override { stdfs::remove_all(dir_); }

  // The started program's record, once it is written.
  std::optional<std::string> started_record() {
    std::optional<std::string> record;
    vessarin::testing::wait_until([&] {
      std::ifstream in(dir_ / "started");
      if (!in) return false;
      std::stringstream ss;
      ss << in.rdbuf();
      record = ss.str();
      return true;
    });
    return record;
  }

  stdfs::path dir_;
  stdfs::path script_;
};

TEST_F(RestarterIntegration, WaitsForALiveProcessThenStartsTheProgramWithTheWorkspace) {
  // The process waited for lives until the test releases it (closes its input).
  ChildProcess::Options o;
  o.argv = {"cat"};
  auto child = ChildProcess::spawn(o);
  ASSERT_TRUE(child.ok()) << child.error().message;

  RelaunchArgs a;
  a.start = script_.string();
  a.workspace = "/srv/my workspace";
  a.wait_pid = static_cast<std::uint32_t>((*child)->pid());
  std::ostringstream err;
  RestarterDeps deps;
  deps.err = &err;
  std::atomic<pid_t> tid{0};
  std::atomic<int> code{-1};
  std::jthread restarter([&] {
    tid = vessarin::testing::this_thread_id();
    code = run_restarter(a, deps);
  });
  // The restarter sleeps between its looks at the live process; one that did
  // not wait would have started the program instead.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    return stdfs::exists(dir_ / "started") || (tid != 0 && vessarin::testing::thread_sleeps(tid));
  }));
  EXPECT_FALSE(stdfs::exists(dir_ / "started")) << "the program started while the process lived";
  std::ofstream(dir_ / "released") << "";
  // An ended child that is not reaped yet is a zombie, which counts as gone.
  (*child)->close_stdin();
  restarter.join();
  EXPECT_EQ(code.load(), 0) << err.str();
  EXPECT_EQ(started_record(), std::optional<std::string>("1|/srv/my workspace|released|"));
  EXPECT_EQ(err.str(), "");
}

TEST_F(RestarterIntegration, AnEndedProcessIsNotWaitedFor) {
  ChildProcess::Options o;
  o.argv = {"true"};
  o.pipe_stdin = false;
  auto child = ChildProcess::spawn(o);
  ASSERT_TRUE(child.ok());
  ASSERT_TRUE((*child)->wait(vessarin::testing::kWaitLimit));
  RelaunchArgs a;
  a.start = script_.string();
  a.wait_pid = static_cast<std::uint32_t>((*child)->pid());
  RestarterDeps deps;
  ManualClock clock;
  deps.clock = &clock;
  EXPECT_EQ(run_restarter(a, deps), 0);
  EXPECT_EQ(clock.monotonic_ms(), 0);
  EXPECT_EQ(started_record(), std::optional<std::string>("0|"));
}

TEST_F(RestarterIntegration, AfterFortyFiveSecondsTheProgramStartsAnyway) {
  ChildProcess::Options o;
  o.argv = {"sleep", "30"};
  o.pipe_stdin = false;
  auto child = ChildProcess::spawn(o);
  ASSERT_TRUE(child.ok());
  RelaunchArgs a;
  a.start = script_.string();
  a.workspace = "/w";
  a.wait_pid = static_cast<std::uint32_t>((*child)->pid());
  ManualClock clock;  // 45 s pass in 225 polls of 200 ms, at once
  RestarterDeps deps;
  deps.clock = &clock;
  EXPECT_EQ(run_restarter(a, deps), 0);
  EXPECT_EQ(clock.monotonic_ms(), 45'000);
  EXPECT_TRUE(process_alive((*child)->pid()));
  EXPECT_EQ(started_record(), std::optional<std::string>("1|/w|"));
  (*child)->kill_tree();
}

TEST_F(RestarterIntegration, AProgramThatCannotStartExitsOne) {
  RelaunchArgs a;
  a.start = (dir_ / "missing-program").string();
  std::ostringstream err;
  RestarterDeps deps;
  deps.err = &err;
  EXPECT_EQ(run_restarter(a, deps), 1);
  EXPECT_EQ(err.str().rfind("[vessarin] relaunch spawn failed: ", 0), 0u) << err.str();
  EXPECT_EQ(err.str().back(), '\n');
}

}  // namespace
}  // namespace vessarin::platform
