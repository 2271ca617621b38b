// The real program's process entry: restarter mode with its exit codes and
// messages, the per-user folder migration line, and the error without a display.
// The old process a restarter waits for is one the test holds until it
// releases it, so whether the restarter waited shows in what happened first,
// not in how long it took.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/restarter.hpp"
#include "support/window_test_support.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

struct RunOutcome {
  int code = -1;
  std::string err;
};

// A restarter that waited for a process that never ends would be held for its
// own whole limit before going on. Half of that limit bounds the runs that
// must not wait at all: far beyond any start of the program, and still short
// of what waiting would take.
constexpr std::chrono::milliseconds kShortOfTheWaitLimit{platform::kRestarterWaitLimitMs / 2};

class ProcessEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = dir_.path() / "fake vessarin.sh";
    record_ = dir_.path() / "started";
    // The program the restarter starts records its arguments, and whether
    // the test had released the old process by then (it leaves `released_`
    // first).
    std::ofstream(script_) << "#!/bin/sh\n{ printf '%s|' \"$#\" \"$@\"; [ -e \"" << released_.string()
                           << "\" ] && printf 'released|'; } > \"" << record_.string() << ".tmp\"\nmv \""
                           << record_.string() << ".tmp\" \"" << record_.string() << "\"\n";
    stdfs::permissions(script_, stdfs::perms::owner_all);
  }

  // Runs the program to its end, or until `limit` passes (a failure).
  RunOutcome run(std::vector<std::string> args, std::chrono::milliseconds limit = 60s) {
    platform::ProcessSpec spec;
    spec.argv = {vessarin_binary().string()};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    // Nothing written beforehand: some modes must touch no per-user folder.
    spec.env = isolated_env(home_.path(), HomeStart::FreshInstall);
    spec.timeout = limit;
    auto r = platform::run_process(spec);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    RunOutcome out;
    if (!r.ok()) return out;
    EXPECT_FALSE(r->timed_out) << "the program was still running: it waited";
    out.code = r->exit_code.value_or(-1);
    out.err = r->stderr_text;
    return out;
  }
  // A process that lives until the test releases it (closes its input).
  static std::unique_ptr<platform::ChildProcess> hold() {
    platform::ChildProcess::Options o;
    o.argv = {"cat"};
    o.pipe_stdin = true;
    auto child = platform::ChildProcess::spawn(std::move(o));
    EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().message);
    return child.ok() ? std::move(*child) : nullptr;
  }

  // What the started program recorded, once its record is there (it
  // renames the finished record into place).
  std::optional<std::string> started_record() {
    if (!vessarin::testing::wait_for_file(record_)) return std::nullopt;
    std::ifstream in(record_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  TempDir dir_{"entry"};
  TempDir home_{"entry-home"};
  stdfs::path script_;
  stdfs::path record_;
  stdfs::path released_ = dir_.path() / "released";
};

TEST_F(ProcessEntry, RelaunchWithoutStartExitsTwo) {
  // Nothing is waited for, not even an old process that lives on.
  const auto old = hold();
  ASSERT_NE(old, nullptr);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--relaunch"},
           {"--workspace", "/w", "--relaunch", "--start"},
           {"--relaunch", "--start", ""},
           {"--relaunch", "--wait-pid", std::to_string(old->pid()), "--workspace", "/w"}}) {
    RunOutcome r = run(args, kShortOfTheWaitLimit);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "[vessarin] --relaunch is missing --start\n");
  }
  EXPECT_TRUE(old->running());
  // Restarter mode touches no per-user folder.
  EXPECT_FALSE(stdfs::exists(home_.path() / ".config"));
}

TEST_F(ProcessEntry, RelaunchStartsTheProgramDetachedWithTheWorkspaceFlagsInAnyOrder) {
  RunOutcome r = run({"--start", script_.string(), "--wait-pid", "abc", "--relaunch", "--workspace", "/my ws"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(started_record(), std::optional<std::string>("1|/my ws|"));
}

TEST_F(ProcessEntry, ANegativePidIsNoPid) {
  // Read as a pid, -1 would name every process (or, without its sign, the
  // first one): both live as long as the restarter would wait.
  RunOutcome r = run({"--relaunch", "--wait-pid", "-1", "--start", script_.string()}, kShortOfTheWaitLimit);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(started_record(), std::optional<std::string>("0|"));
}

TEST_F(ProcessEntry, RelaunchWaitsForTheOldProcess) {
  const auto old = hold();
  ASSERT_NE(old, nullptr);
  platform::ChildProcess::Options o;
  o.argv = {vessarin_binary().string(), "--relaunch", "--wait-pid", "+" + std::to_string(old->pid()), "--start",
            script_.string()};
  o.env = isolated_env(home_.path());
  o.pipe_stdin = false;
  auto restarter = platform::ChildProcess::spawn(std::move(o));
  ASSERT_TRUE(restarter.ok()) << restarter.error().message;
  // The restarter sleeps between its looks at the old process; one that did
  // not wait would have started the program instead.
  const int pid = (*restarter)->pid();
  ASSERT_TRUE(vessarin::testing::wait_until(
      [&] { return vessarin::testing::process_sleeps(pid) || stdfs::exists(record_); }));
  ASSERT_FALSE(stdfs::exists(record_)) << "the program started while the old process lived";
  // Released: the program starts once the restarter sees the old process gone.
  std::ofstream(released_) << "";
  old->close_stdin();
  ASSERT_TRUE(old->wait(60s));
  ASSERT_TRUE((*restarter)->wait(kShortOfTheWaitLimit)) << "the restarter did not see the old process end";
  EXPECT_EQ((*restarter)->exit_code(), std::optional<int>(0));
  EXPECT_EQ(started_record(), std::optional<std::string>("0|released|"));
}

TEST_F(ProcessEntry, RelaunchOfAMissingProgramExitsOne) {
  RunOutcome r = run({"--relaunch", "--start", (dir_.path() / "nope").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("[vessarin] relaunch spawn failed: ", 0), 0u) << r.err;
}

TEST_F(ProcessEntry, WithoutADisplayTheWindowFailsClearly) {
  // The former product's settings are carried over before the window opens.
  const stdfs::path former = home_.path() / ".config" / "kestro";
  stdfs::create_directories(former);
  std::ofstream(former / "settings.json") << "{}";
  RunOutcome r = run({});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("[vessarin] no display to open the window on: DISPLAY is not set"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("[vessarin] migrated 1 file(s) from the previous Vessarin config (0 already present); "
                       "originals left untouched at [\"" +
                       former.string() + "\"]\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(stdfs::exists(home_.path() / ".config" / "vessarin" / ".migrated-from-halvicor"));
  EXPECT_TRUE(stdfs::exists(home_.path() / ".config" / "vessarin" / "settings.json"));

  // The second start finds the marker and says nothing about migration.
  RunOutcome again = run({});
  EXPECT_EQ(again.err.find("migrated"), std::string::npos) << again.err;
}

}  // namespace
}  // namespace vessarin::app::testing
