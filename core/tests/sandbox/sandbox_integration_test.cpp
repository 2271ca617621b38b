#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "sandbox/sandbox_test_support.hpp"
#include "util/json.hpp"
#include "support/peers.hpp"

namespace vessarin::sandbox {
namespace {

using namespace testing;

shell::ShellRunOutput run(OsSandbox& sandbox, const std::filesystem::path& ws, const std::string& command) {
  auto r = sandbox.run(ws, command, 30000);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? *r : shell::ShellRunOutput{};
}

class SandboxTest : public ::testing::Test {
 protected:
  SandboxPlace place;
};

TEST_F(SandboxTest, BubblewrapIsAvailable) {
  REQUIRE_PEER("bwrap");
  auto bw = place.sandbox().bubblewrap();
  ASSERT_TRUE(bw) << bw.error().message;
}

TEST_F(SandboxTest, WorkspaceIsWritableAndTemporaryFilesGoToItsSandboxFolder) {
  REQUIRE_PEER("bwrap");
  auto r = run(place.sandbox(), place.ws(), "echo data > made.txt && printf '%s\\n' \"$TMPDIR\" \"$TMP\" \"$TEMP\" \"$PWD\" && "
                           "f=$(mktemp) && echo ok > \"$f\" && echo \"$f\"");
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  const std::string tmp = (place.ws() / ".vessarin" / "sandbox-tmp").string();
  EXPECT_TRUE(r.stdout_text.starts_with(tmp + "\n" + tmp + "\n" + tmp + "\n" + place.ws().string() + "\n" + tmp +
                                        "/tmp."))
      << r.stdout_text;
  EXPECT_EQ(read_text(place.ws() / "made.txt"), "data\n");
  EXPECT_TRUE(std::filesystem::is_directory(tmp));
}

TEST_F(SandboxTest, WritesOutsideTheWorkspaceAndGrantsFail) {
  REQUIRE_PEER("bwrap");
  const auto outside = place.root() / "work" / "other-project";
  std::filesystem::create_directories(outside);
  const std::vector<std::string> targets = {
      (outside / "stolen.txt").string(),
      (place.home() / "planted.txt").string(),
      (place.home() / ".ssh" / "authorized_keys").string(),
      "/usr/vessarin-sandbox-probe",
      "/etc/vessarin-sandbox-probe",
      "/var/vessarin-sandbox-probe",
  };
  std::string command;
  for (const auto& t : targets) command += "if echo x > '" + t + "'; then echo 'WROTE " + t + "'; fi; ";
  auto r = run(place.sandbox(), place.ws(), command);
  EXPECT_EQ(r.stdout_text.find("WROTE"), std::string::npos) << r.stdout_text;
  for (const auto& t : targets) {
    EXPECT_FALSE(std::filesystem::exists(t)) << t;
    std::error_code ec;
    std::filesystem::remove(t, ec);
  }
  EXPECT_NE(r.stderr_text.find("Read-only file system"), std::string::npos) << r.stderr_text;
}

TEST_F(SandboxTest, TheOperatorsHomeAndConfigurationCannotBeRead) {
  REQUIRE_PEER("bwrap");
  const auto config = platform::user_config_dir();
  ASSERT_EQ(config, place.home() / ".config" / "vessarin");
  auto r = run(place.sandbox(), place.ws(), "cat \"$HOME/.ssh/id_ed25519\"; cat '" + (config / "settings.json").string() +
                               "'; ls -A \"$HOME\" | wc -l; cat README.md");
  EXPECT_EQ(r.stdout_text.find(kKeyText), std::string::npos) << r.stdout_text;
  EXPECT_EQ(r.stdout_text.find("operator-only"), std::string::npos) << r.stdout_text;
  EXPECT_EQ(r.stdout_text, "0\n# project\n");
  EXPECT_NE(r.stderr_text.find("No such file or directory"), std::string::npos) << r.stderr_text;
}

TEST_F(SandboxTest, ApplicationFoldersStayHiddenInsideTheWorkspace) {
  REQUIRE_PEER("bwrap");
  ScopedEnv config("XDG_CONFIG_HOME", (place.ws() / ".cfg").c_str());
  write_text(place.ws() / ".cfg" / "vessarin" / "command-allowlist.json", "{\"pre-approved\": []}");
  write_text(place.ws() / ".cfg" / "other-tool" / "visible.txt", "visible\n");
  auto r = run(place.sandbox(), place.ws(), "cat .cfg/vessarin/command-allowlist.json; echo '[\"rm\"]' > "
                           ".cfg/vessarin/command-allowlist.json; cat .cfg/other-tool/visible.txt; "
                           "echo still-writable > written.txt");
  EXPECT_EQ(r.stdout_text, "visible\n") << r.stderr_text;
  EXPECT_EQ(read_text(place.ws() / "written.txt"), "still-writable\n");
  EXPECT_EQ(read_text(place.ws() / ".cfg" / "vessarin" / "command-allowlist.json"), "{\"pre-approved\": []}");
}

TEST_F(SandboxTest, GrantedFoldersAreWritableAndRecorded) {
  REQUIRE_PEER("bwrap");
  const auto grant = place.root() / "shared-cache";
  std::filesystem::create_directories(grant);
  OsSandbox sandbox{sandbox_grants_file(), {grant}};
  auto r = run(sandbox, place.ws(), "echo cached > '" + (grant / "entry.txt").string() + "' && echo ok");
  EXPECT_EQ(r.stdout_text, "ok\n") << r.stderr_text;
  EXPECT_EQ(read_text(grant / "entry.txt"), "cached\n");

  auto file = sandbox_grants_file();
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, place.home() / ".config" / "vessarin" / "sandbox-grants.json");
  const auto recorded = load_sandbox_grants(*file);
  EXPECT_NE(std::find(recorded.begin(), recorded.end(), place.ws().string()), recorded.end());
  EXPECT_NE(std::find(recorded.begin(), recorded.end(), grant.string()), recorded.end());
  EXPECT_TRUE(read_text(*file).starts_with("[\n  \""));
}

TEST_F(SandboxTest, MissingGrantFolderFailsClosed) {
  REQUIRE_PEER("bwrap");
  const auto missing = place.root() / "no-such-folder";
  OsSandbox sandbox{sandbox_grants_file(), {missing}};
  auto r = sandbox.run(place.ws(), "touch ran-anyway", 30000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            shell::sandbox_unavailable_error("granting " + missing.string() + " to the container",
                                             "No such file or directory"));
  EXPECT_FALSE(std::filesystem::exists(place.ws() / "ran-anyway"));
}

TEST_F(SandboxTest, TheNetworkIsUnreachable) {
  REQUIRE_PEER("bwrap");
  LoopbackListener listener;
  const std::string connect = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(listener.port()) + " && echo CONNECTED";
  // From the host the listener answers, so a failure inside is the sandbox's.
  platform::ProcessSpec host;
  host.argv = {"/bin/bash", "-c", connect};
  auto outside = platform::run_process(host);
  ASSERT_TRUE(outside);
  ASSERT_EQ(outside->stdout_text, "CONNECTED\n");

  auto r = run(place.sandbox(), place.ws(), connect + "; tail -n +3 /proc/net/dev | cut -d: -f1 | tr -d ' '");
  EXPECT_EQ(r.stdout_text, "lo\n") << r.stderr_text;
}

TEST_F(SandboxTest, NoCapabilitiesAndTheHidingCannotBeUndone) {
  REQUIRE_PEER("bwrap");
  auto r = run(place.sandbox(), place.ws(), "grep CapEff /proc/self/status; umount \"$HOME\" 2>/dev/null && echo UNMOUNTED; "
                           "unshare -Ur true 2>/dev/null && echo NESTED; cat \"$HOME/.ssh/id_ed25519\" 2>/dev/null");
  EXPECT_EQ(r.stdout_text, "CapEff:\t0000000000000000\n");
}

TEST_F(SandboxTest, HostProcessesAreInvisible) {
  REQUIRE_PEER("bwrap");
  auto r = run(place.sandbox(), place.ws(), "ls /proc | grep -c '^[0-9][0-9]*$'");
  ASSERT_FALSE(r.stdout_text.empty());
  EXPECT_LT(std::stoi(r.stdout_text), 10) << r.stdout_text;
}

TEST_F(SandboxTest, TimeLimitEndsTheContainedCommand) {
  REQUIRE_PEER("bwrap");
  auto r = place.sandbox().run(place.ws(), "echo started; sleep 30", 1000);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->killed);
  EXPECT_EQ(r->stdout_text, "started\n");
}

TEST_F(SandboxTest, MissingBubblewrapFailsClosed) {
  TempDir empty;
  ScopedEnv path("PATH", empty.path().c_str());
  auto r = place.sandbox().run(place.ws(), "touch ran-anyway", 30000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "OS sandbox unavailable \u2014 bubblewrap: the bwrap program was not found on PATH (install the bubblewrap "
            "package). Fail-closed: the command was NOT run unsandboxed. Fix the cause, or switch the sandbox to "
            "Advisory/Off in Settings \u2192 Agents.");
  EXPECT_FALSE(std::filesystem::exists(place.ws() / "ran-anyway"));
}

TEST_F(SandboxTest, UnusableUserNamespacesFailClosed) {
  TempDir fake;
  const auto bwrap = fake.path() / "bwrap";
  write_text(bwrap,
             "#!/bin/sh\necho 'bwrap: No permissions to create new namespace, likely because the kernel does not "
             "allow non-privileged user namespaces.' >&2\nexit 1\n");
  ::chmod(bwrap.c_str(), 0755);
  const std::string path = fake.path().string() + ":" + ::getenv("PATH");
  ScopedEnv env("PATH", path.c_str());
  auto r = place.sandbox().run(place.ws(), "touch ran-anyway", 30000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            shell::sandbox_unavailable_error(
                "user namespaces", "bubblewrap cannot create a sandbox here (bwrap: No permissions to create new "
                                   "namespace, likely because the kernel does not allow non-privileged user "
                                   "namespaces.)"));
  EXPECT_FALSE(std::filesystem::exists(place.ws() / "ran-anyway"));
}

TEST_F(SandboxTest, RevokingEmptiesTheRecord) {
  REQUIRE_PEER("bwrap");
  auto r = run(place.sandbox(), place.ws(), "true");
  auto file = sandbox_grants_file();
  ASSERT_FALSE(load_sandbox_grants(*file).empty());
  EXPECT_TRUE(place.sandbox().grants().revoke_all().empty());
  EXPECT_EQ(read_text(*file), "[]\n");
  (void)run(place.sandbox(), place.ws(), "true");
  EXPECT_EQ(load_sandbox_grants(*file), std::vector<std::string>{place.ws().string()});
}

TEST_F(SandboxTest, MalformedGrantRecordIsMovedAsideNotLost) {
  auto file = sandbox_grants_file();
  write_text(*file, "{not json");
  EXPECT_TRUE(load_sandbox_grants(*file).empty());
  bool moved = false;
  for (const auto& e : std::filesystem::directory_iterator(file->parent_path()))
    moved = moved || e.path().filename().string().starts_with("sandbox-grants.json.corrupt-");
  EXPECT_TRUE(moved);
}

}  // namespace
}  // namespace vessarin::sandbox
