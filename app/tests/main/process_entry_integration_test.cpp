// The real program's process entry: restarter mode with its exit codes and
// messages, the per-user folder migration line, and the error without a display.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/window_test_support.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

struct RunOutcome {
  int code = -1;
  std::string err;
  std::chrono::milliseconds elapsed{0};
};

class ProcessEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = dir_.path() / "fake vessarin.sh";
    record_ = dir_.path() / "started";
    std::ofstream(script_) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" << record_.string()
                           << ".tmp\"\nmv \"" << record_.string() << ".tmp\" \"" << record_.string() << "\"\n";
    stdfs::permissions(script_, stdfs::perms::owner_all);
  }

  RunOutcome run(std::vector<std::string> args, platform::EnvChanges env = {}) {
    platform::ProcessSpec spec;
    spec.argv = {vessarin_binary().string()};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    platform::EnvChanges base = isolated_env(home_.path());
    for (auto& [k, v] : env.set) base.set[k] = v;
    spec.env = base;
    spec.timeout = 60s;
    auto r = platform::run_process(spec);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    RunOutcome out;
    if (!r.ok()) return out;
    out.code = r->exit_code.value_or(-1);
    out.err = r->stderr_text;
    out.elapsed = r->elapsed;
    return out;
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
};

TEST_F(ProcessEntry, RelaunchWithoutStartExitsTwo) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--relaunch"},
           {"--workspace", "/w", "--relaunch", "--start"},
           {"--relaunch", "--start", ""},
           {"--relaunch", "--wait-pid", "1", "--workspace", "/w"}}) {
    RunOutcome r = run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "[vessarin] --relaunch is missing --start\n");
    EXPECT_LT(r.elapsed, 5s) << "nothing is waited for";
  }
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
  RunOutcome r = run({"--relaunch", "--wait-pid", "-1", "--start", script_.string()});
  EXPECT_EQ(r.code, 0);
  EXPECT_LT(r.elapsed, 5s);
  EXPECT_EQ(started_record(), std::optional<std::string>("0|"));
}

TEST_F(ProcessEntry, RelaunchWaitsForTheOldProcess) {
  platform::ChildProcess::Options o;
  o.argv = {"sleep", "1"};
  o.pipe_stdin = false;
  auto old = platform::ChildProcess::spawn(o);
  ASSERT_TRUE(old.ok());
  RunOutcome r = run({"--relaunch", "--wait-pid", "+" + std::to_string((*old)->pid()), "--start", script_.string()});
  EXPECT_EQ(r.code, 0);
  EXPECT_GE(r.elapsed, 600ms);
  EXPECT_LT(r.elapsed, 10s);
  EXPECT_TRUE(started_record());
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
