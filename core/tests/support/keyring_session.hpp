// Keyring peer tests run their body twice: the outer test starts a private
// D-Bus session with an unlocked gnome-keyring and a temporary home, and runs
// this same test binary inside it (filtered to the suite) with a marker set;
// the inner run, seeing the marker, does the real work against the keyring.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::testing {

// Runs a keyring tool (secret-tool) to its end, `input` on its standard input.
inline platform::ProcessResult run_keyring_tool(std::vector<std::string> argv,
                                                std::optional<std::string> input = std::nullopt) {
  platform::ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.stdin_payload = std::move(input);
  spec.timeout = std::chrono::seconds(30);
  auto r = platform::run_process(spec);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? std::move(r).value() : platform::ProcessResult{};
}

// What secret-tool finds for the service and account, or none.
inline std::optional<std::string> keyring_lookup(const std::string& service, const std::string& account) {
  auto r = run_keyring_tool({"secret-tool", "lookup", "service", service, "account", account});
  if (!r.success()) return std::nullopt;
  std::string out = r.stdout_text;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Printed by the inner shell when the keyring could not be started.
inline constexpr const char* kKeyringUnavailable = "KEYRING-UNAVAILABLE";

// Runs `filter` of this binary inside a private keyring session with
// `child_marker` set, and checks that its one test passed (a keyring that
// cannot start is an unavailable peer). Call it last in the outer test.
inline void run_suite_in_private_keyring(const std::string& child_marker, const std::string& filter,
                                         std::chrono::seconds timeout) {
  REQUIRE_PEER("dbus-run-session");
  REQUIRE_PEER("gnome-keyring-daemon");
  REQUIRE_PEER("secret-tool");
  TempDir home;
  const std::filesystem::path run_dir = home.path() / "run";
  std::filesystem::create_directories(run_dir);
  ::chmod(run_dir.c_str(), 0700);

  // The keyring gets a password on standard input so it is created unlocked
  // with no prompt; the test binary then runs inside the same private bus.
  const std::string script =
      "printf %s vessarin-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 "
      "|| { echo " + std::string(kKeyringUnavailable) + "; exit 0; }; exec \"$0\" --gtest_filter=" + filter;
  platform::ProcessSpec spec;
  spec.argv = {"dbus-run-session", "--", "/bin/sh", "-c", script,
               std::filesystem::read_symlink("/proc/self/exe").string()};
  spec.env.remove = {"DBUS_SESSION_BUS_ADDRESS"};
  spec.env.set = {{"HOME", home.path().string()},
                  {"XDG_DATA_HOME", (home.path() / "data").string()},
                  {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                  {"XDG_RUNTIME_DIR", run_dir.string()},
                  {child_marker, "1"}};
  spec.timeout = timeout;
  spec.merge_stderr = true;
  auto r = platform::run_process(spec);
  ASSERT_TRUE(r) << r.error().message;
  if (r->stdout_text.find(kKeyringUnavailable) != std::string::npos) {
    PEER_UNAVAILABLE("the keyring could not be started or did not keep a secret-tool entry; output:\n" +
                     r->stdout_text);
  }
  EXPECT_TRUE(r->success()) << r->stdout_text;
  EXPECT_NE(r->stdout_text.find("[  PASSED  ] 1 test"), std::string::npos) << r->stdout_text;
  EXPECT_EQ(r->stdout_text.find("SKIPPED"), std::string::npos) << r->stdout_text;
}

}  // namespace vessarin::testing
