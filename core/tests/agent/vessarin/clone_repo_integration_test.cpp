// CloneRepo over a real git: a repository served by `git daemon` on loopback
// lands and asks the desktop to open it; URLs and destinations that must not
// reach git are refused before git starts (a logging git stands first on
// PATH); a remote that never answers is ended at the limit or at stop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "agent/vessarin/dispatcher.hpp"
#include "support/files.hpp"
#include "support/loopback_git.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_output_print.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin::agent::vessarin {
namespace clone_repo_test {

namespace stdfs = std::filesystem;
using tools::ToolOutput;

using ::vessarin::testing::SilentListener;

// PATH with a folder in front for the test's life.
struct PathInFront {
  std::string old;
  explicit PathInFront(const stdfs::path& dir) {
    const char* p = std::getenv("PATH");
    old = p ? p : "";
    ::setenv("PATH", (dir.string() + ":" + old).c_str(), 1);
  }
  ~PathInFront() { ::setenv("PATH", old.c_str(), 1); }
};

struct Fixture {
  testing::TempDir dir{"vessarin-clone"};
  ManualClock clock{1'800'000'000'000};
  BrainToolServices services;
  RunContext ctx;
  Fixture() {
    services.memory.clock = &clock;
    ctx.workspace_root = dir.path() / "ws";
    ctx.project_root = ctx.workspace_root;
    stdfs::create_directories(ctx.workspace_root);
  }
  ToolOutput clone(const Json& args) {
    return dispatch_brain_tool("CloneRepo", args, tools::call_context_without_run(ctx), services);
  }
  // A git that logs its arguments before running the real one.
  stdfs::path logging_git() {
    const stdfs::path bin = dir.path() / "bin";
    stdfs::create_directories(bin);
    const auto real = testing::find_program("git");
    testing::write_text(bin / "git", "#!/bin/sh\necho \"$@\" >> '" + (dir.path() / "git.log").string() +
                                         "'\nexec '" + real->string() + "' \"$@\"\n");
    stdfs::permissions(bin / "git", stdfs::perms::owner_all);
    return bin;
  }
  bool git_ran() const { return stdfs::exists(dir.path() / "git.log"); }
};

TEST(CloneRepo, MissingAndRelativeArgumentsNeverStartGit) {
  REQUIRE_PEER("git");
  Fixture f;
  PathInFront path(f.logging_git());
  EXPECT_EQ(f.clone({{"dest", "/tmp/x"}}), ToolOutput::error("CloneRepo: missing url"));
  EXPECT_EQ(f.clone({{"url", "git://127.0.0.1/r"}, {"dest", "  "}}), ToolOutput::error("CloneRepo: missing dest"));
  EXPECT_EQ(f.clone({{"url", "git://127.0.0.1/r"}, {"dest", "repo"}}),
            ToolOutput::error("CloneRepo: dest must be an absolute path (got repo). Use e.g. /home/me/dev/repo."));
  const std::string dest = (f.dir.path() / "out").string();
  for (const char* url : {"--upload-pack=x", "ext::sh -c x", "file:///etc", "/etc", "-c"}) {
    const ToolOutput out = f.clone({{"url", url}, {"dest", dest}});
    EXPECT_FALSE(out.ok) << url;
    EXPECT_TRUE(out.text.starts_with("Repository URL must be")) << out.text;
  }
  EXPECT_FALSE(f.git_ran());
  EXPECT_FALSE(stdfs::exists(dest));
}

TEST(CloneRepo, ExistingDestinationIsRefused) {
  REQUIRE_PEER("git");
  Fixture f;
  const stdfs::path dest = f.dir.path() / "taken";
  stdfs::create_directories(dest);
  EXPECT_EQ(f.clone({{"url", "git://127.0.0.1:1/r"}, {"dest", dest.string()}}),
            ToolOutput::error("Destination already exists: " + dest.string()));
}

TEST(CloneRepo, ClonesFromGitDaemonAndAsksToOpenIt) {
  REQUIRE_PEER("git");
  Fixture f;
  const stdfs::path served = f.dir.path() / "served";
  ASSERT_TRUE(::vessarin::testing::make_served_repo(served / "proj.git"));
  ::vessarin::testing::GitDaemon daemon(served);
  const bool up = daemon.up();
  const std::uint16_t port = daemon.port();
  PathInFront path(f.logging_git());
  f.ctx.open_workspace_request = std::make_shared<SharedSlot<Json>>();
  const std::string url = "git://127.0.0.1:" + std::to_string(port) + "/proj.git";
  const stdfs::path dest = f.dir.path() / "nested" / "deeper" / "proj";
  const ToolOutput out = up ? f.clone({{"url", " " + url + " "}, {"dest", dest.string()}}) : ToolOutput{};
  daemon.stop();
  ASSERT_TRUE(up) << "git daemon did not start";
  EXPECT_EQ(out, ToolOutput::success("Cloned " + url + " into " + dest.string() + ". Opening it in Vessarin now."));
  EXPECT_TRUE(stdfs::exists(dest / ".git"));
  auto request = f.ctx.open_workspace_request->take();
  ASSERT_TRUE(request);
  EXPECT_EQ(*request, Json({{"path", dest.string()}}));
  EXPECT_EQ(testing::read_text(f.dir.path() / "git.log"),
            "-c protocol.ext.allow=never -c protocol.file.allow=never clone -- " + url + " " + dest.string() + "\n");

  // Without a desktop the clone still lands and says so.
  f.ctx.open_workspace_request.reset();
  const ToolOutput again = f.clone({{"url", url}, {"dest", dest.string()}});
  EXPECT_EQ(again, ToolOutput::error("Destination already exists: " + dest.string()));
}

TEST(CloneRepo, ASilentRemoteIsEndedAtTheLimit) {
  REQUIRE_PEER("git");
  Fixture f;
  SilentListener silent;
  f.services.clone_limit_ms = 60'000;
  const std::string dest = (f.dir.path() / "never").string();
  auto pending = std::async(std::launch::async, [&] {
    return f.clone({{"url", "git://127.0.0.1:" + std::to_string(silent.port) + "/r"}, {"dest", dest}});
  });
  // Time passes only on the test's clock: the run ends once it has passed the limit.
  while (pending.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) f.clock.sleep_ms(61'000);
  const ToolOutput out = pending.get();
  EXPECT_EQ(out, ToolOutput::error("git clone stopped after 60 seconds without finishing. Check your network, "
                                   "remote permissions, or Git credential helper, then retry."));
}

TEST(CloneRepo, AStoppedRunEndsTheClone) {
  REQUIRE_PEER("git");
  Fixture f;
  SilentListener silent;
  const std::string dest = (f.dir.path() / "never").string();
  auto pending = std::async(std::launch::async, [&] {
    return f.clone({{"url", "git://127.0.0.1:" + std::to_string(silent.port) + "/r"}, {"dest", dest}});
  });
  // Stops once the clone has called the remote, so git is running.
  EXPECT_TRUE(::vessarin::testing::wait_until([&] { return silent.has_caller(); }));
  f.ctx.cancel.cancel();
  const ToolOutput out = pending.get();
  EXPECT_EQ(out, ToolOutput::error("git clone was stopped before it finished."));
}

}  // namespace clone_repo_test
}  // namespace vessarin::agent::vessarin
