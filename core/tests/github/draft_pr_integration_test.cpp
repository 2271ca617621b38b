// Draft pull requests against a real bare repository as origin and a fake
// `gh` first on PATH: the branch must arrive on the remote before `gh` is
// asked, a refused or hanging push must keep `gh` from being asked at all.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "git/base/git_runner.hpp"
#include "git/base/git_test_repo.hpp"
#include "platform/process.hpp"
#include "support/fake_gh.hpp"
#include "support/files.hpp"
#include "support/stepped_clock.hpp"
#include "support/wait.hpp"
#include "tools/github/draft_pr.hpp"

namespace vessarin::tools::github {
namespace {

using git::testing::commit_file;
using git::testing::git_ok;
using vessarin::testing::FakeGh;
using vessarin::testing::read_text;
using vessarin::testing::SteppedClock;
using vessarin::testing::wait_until;
using vessarin::testing::write_text;

constexpr const char* kUrl = "https://github.com/o/r/pull/7";

// The mode matters as much as the text: git passes over a hook that is not executable, and a `gh`
// without the bit could not be started from PATH.
void make_executable(const std::filesystem::path& file, const std::string& script) {
  write_text(file, script);
  ::chmod(file.c_str(), 0755);
}

class DraftPr : public ::testing::Test {
 protected:
  // Leaves the clone on `feature/x` with one commit that origin does not have, so a test that
  // finds the branch on origin knows the call under test pushed it. `gh` is set up as installed
  // and signed in; a test that needs another state overrides single answers afterwards.
  DraftPr() {
    git::testing::isolate_git_config();
    gh.ready();
    // The progress text before the address makes the caller pick the URL out of the output instead
    // of returning the output whole.
    gh.answer("pr_create", "out", "Creating draft pull request for feature/x into main\n\n" + std::string(kUrl) + "\n");
    git_ok(repo.a, {"checkout", "-q", "-b", "feature/x"});
    commit_file(repo.a, "feature.txt", "new\n", "add the feature");
  }
  // Asks the bare repository by its path, not through the clone, so the answer shows what really
  // arrived and not what the clone's remote-tracking refs claim.
  std::string remote_refs() { return git_ok(repo.tmp.path(), {"ls-remote", repo.origin.string()}); }

  FakeGh gh;
  git::testing::RemoteAndClones repo;
};

TEST_F(DraftPr, PushesTheBranchThenOpensTheDraftForIt) {
  // The spaces and the tab around the name must be gone before both uses: the push and the
  // `--head` argument compared below.
  auto made = create_draft_pull_request(repo.a, "  feature/x\t", "Ship the feature", {});
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(*made, kUrl);
  EXPECT_NE(remote_refs().find("refs/heads/feature/x"), std::string::npos);
  // -u set the upstream.
  EXPECT_EQ(git_ok(repo.a, {"config", "branch.feature/x.remote"}), "origin\n");
  // The whole list is compared, so a second `pr create` call would fail the test too.
  EXPECT_EQ(gh.calls_of("pr", "create"),
            (std::vector<std::vector<std::string>>{
                {"pr", "create", "--title=Ship the feature", "--head=feature/x", "--draft", "--fill"}}));
}

TEST_F(DraftPr, ABlankTitleLeavesTheTitleToTheCommits) {
  auto made = create_draft_pull_request(repo.a, "feature/x", "   ", {});
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(gh.calls_of("pr", "create").back(),
            (std::vector<std::string>{"pr", "create", "--head=feature/x", "--draft", "--fill"}));
}

TEST_F(DraftPr, ATitleWithLineBreaksIsOneArgument) {
  // This gh logs its arguments NUL-separated, so an argument's line breaks
  // stay inside it.
  const std::filesystem::path log = repo.tmp.path() / "argv0";
  // Replaces the fake's own `gh`, so it must also answer the two readiness commands that come
  // before `pr create`. The pattern `'--version '` ends in a space because `$2` is empty there and
  // `"$1 $2"` still puts the space in.
  make_executable(gh.bin() / "gh", "#!/bin/bash\n"
                                   "case \"$1 $2\" in\n"
                                   "  '--version ') echo 'gh version 2.23.0';;\n"
                                   "  'auth status') echo '  Logged in to github.com account octo (keyring)';;\n"
                                   "  'pr create') printf '%s\\0' \"$@\" > '" +
                                       log.string() + "'; echo " + kUrl + ";;\n"
                                   "esac\n");
  auto made = create_draft_pull_request(repo.a, "feature/x", "First line\nsecond line", {});
  ASSERT_TRUE(made) << made.error().message;
  const std::string logged = read_text(log);
  std::string expected;
  // `printf` repeats its format for each argument, so each one is followed by a NUL, the last
  // included. Had the title been split at its line break, an extra NUL would show up in the log.
  for (const char* arg : {"pr", "create", "--title=First line\nsecond line", "--head=feature/x", "--draft", "--fill"}) {
    expected += arg;
    expected += '\0';
  }
  EXPECT_EQ(logged, expected);
}

TEST_F(DraftPr, APushThePreReceiveHookRefusesIsReportedAndGhIsNeverAsked) {
  // The hook's non-zero exit makes origin refuse the push. Its stderr comes back through git, so
  // the message holds both the hook's own words and git's `pre-receive hook declined`.
  make_executable(repo.origin / "hooks" / "pre-receive", "#!/bin/sh\necho 'pushes are closed today' >&2\nexit 1\n");
  auto made = create_draft_pull_request(repo.a, "feature/x", "t", {});
  ASSERT_FALSE(made);
  const std::string& text = made.error().message;
  EXPECT_TRUE(text.starts_with("could not push branch `feature/x` to origin (git exited with code 1): ")) << text;
  EXPECT_NE(text.find("pushes are closed today"), std::string::npos) << text;
  EXPECT_NE(text.find("pre-receive hook declined"), std::string::npos) << text;
  EXPECT_EQ(remote_refs().find("refs/heads/feature/x"), std::string::npos);
  // No call at all, not even for the version or the sign-in: the push comes before the readiness
  // check.
  EXPECT_TRUE(gh.calls().empty());
}

TEST_F(DraftPr, ALongNameThatNamesNoBranchGivesThePushText) {
  // 10,000 letters break no naming rule, so the name gets past the check and it is git that fails
  // on it. The error repeats the name in full; only the test's failure output is shortened.
  const std::string name(10'000, 'a');
  auto made = create_draft_pull_request(repo.a, name, "t", {});
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().message.starts_with("could not push branch `" + name + "` to origin (git exited with code "))
      << made.error().message.substr(0, 200);
  EXPECT_TRUE(gh.calls().empty());
}

TEST_F(DraftPr, AGhFailureIsWrappedAndThePushedBranchStays) {
  // Adds to the answers from the constructor: the earlier standard output stays in place, yet the
  // error must quote standard error.
  gh.answer("pr_create", "err", "a pull request for branch \"feature/x\" into branch \"main\" already exists\n");
  gh.answer("pr_create", "rc", "1");
  auto made = create_draft_pull_request(repo.a, "feature/x", "", {});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message,
            "could not create draft PR with gh: gh pr create --head=feature/x --draft --fill failed with status 1: a "
            "pull request for branch \"feature/x\" into branch \"main\" already exists");
  // A failed `gh` does not undo the push, so a retry starts with the branch already on origin.
  EXPECT_NE(remote_refs().find("refs/heads/feature/x"), std::string::npos);
}

TEST_F(DraftPr, ASignedOutGhIsReportedBeforeThePullRequestCommand) {
  gh.answer("auth_status", "err", "You are not logged into any GitHub hosts. Run gh auth login to authenticate.\n");
  auto made = create_draft_pull_request(repo.a, "feature/x", "", {});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message,
            "could not create draft PR with gh: GitHub CLI is not authenticated; run `gh auth login --web "
            "--git-protocol https` first");
  EXPECT_TRUE(gh.calls_of("pr", "create").empty());
}

// An ssh origin whose ssh never answers: the script and the sleep it starts
// write their ids, so the test can see the whole group gone.
class HangingSshOrigin : public DraftPr {
 protected:
  // The script logs its own id and that of a background `sleep`, then waits, so git is left with a
  // transport that never speaks. Two processes are needed to show that the whole group is ended
  // and not just the direct child. With the variant fixed to `simple`, git does not run the
  // command an extra time to find out its kind, which would log more ids.
  HangingSshOrigin() {
    make_executable(ssh, "#!/bin/bash\necho $$ >> '" + pids.string() + "'\nsleep 100000 &\necho $! >> '" +
                             pids.string() + "'\nwait\n");
    ::setenv("GIT_SSH_COMMAND", ssh.c_str(), 1);
    ::setenv("GIT_SSH_VARIANT", "simple", 1);
    git_ok(repo.a, {"remote", "set-url", "origin", "ssh://git@example.invalid/o/r.git"});
  }
  // The variables belong to the whole test process, so leaving them set would make later tests use
  // a script whose folder is gone.
  ~HangingSshOrigin() override {
    ::unsetenv("GIT_SSH_COMMAND");
    ::unsetenv("GIT_SSH_VARIANT");
  }
  // Safe to poll before the script has run: a file that does not exist yet reads as an empty list.
  std::vector<int> started() {
    std::vector<int> out;
    std::ifstream in(pids);
    for (int pid = 0; in >> pid;) out.push_back(pid);
    return out;
  }
  // Exactly two ids means that ssh was started once. Ended processes may take a moment to
  // disappear, hence the wait for each. A failed ASSERT here leaves only this helper, not the test
  // that called it.
  void expect_all_gone() {
    const std::vector<int> ids = started();
    ASSERT_EQ(ids.size(), 2u);
    for (int pid : ids) {
      EXPECT_TRUE(wait_until([pid] { return !platform::process_alive(pid); })) << "process " << pid << " outlived the push";
    }
    EXPECT_TRUE(gh.calls().empty());
  }

  // These initialisers use `repo` from the base class, which is complete before the members of
  // this class are built.
  std::filesystem::path ssh = repo.tmp.path() / "ssh-that-hangs";
  std::filesystem::path pids = repo.tmp.path() / "ssh-pids";
  SteppedClock clock{0};  // stands still until the test moves it
};

TEST_F(HangingSshOrigin, ThePushEndsAtItsLimitWithItsProcessGroupGone) {
  // The push blocks the main thread, so the clock has to be moved from a second one. `finished`
  // lets that thread stop waiting if the push returns early, and the expectation then reports it.
  std::atomic<bool> finished{false};
  std::thread advance([&] {
    // Once ssh runs, move to just short of the limit, let the push look at
    // the clock a few more times, then past it.
    wait_until([&] { return started().size() == 2; });
    clock.advance_ms(kDraftPushLimitMs - 1);
    // Taken after the clock was moved, so three more readings show that the push saw a time 1 ms
    // short of its limit and carried on. The last step of 2 ms puts the clock 1 ms past the limit.
    const std::int64_t seen = clock.readings();
    wait_until([&] { return finished.load() || clock.readings() >= seen + 3; });
    EXPECT_FALSE(finished.load()) << "ended before its limit";
    clock.advance_ms(2);
  });
  auto made = create_draft_pull_request(repo.a, "feature/x", "t", GhCallBounds{&clock, {}});
  finished = true;
  advance.join();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind, ErrorKind::TimedOut);
  EXPECT_EQ(made.error().message,
            "git push -u origin feature/x stopped after 90 seconds without finishing. Check your network, VPN, remote "
            "permissions, or Git credential helper, then retry Sync.");
  expect_all_gone();
}

TEST_F(HangingSshOrigin, TheCallersStopFlagEndsThePush) {
  // The clock stands still in this test, so the limit cannot be what ends the push. Cancelling
  // `stop` after the call has begun must still reach the bounds that were passed in, and the error
  // kind tells this end from a timeout.
  CancelFlag stop;
  std::thread stopper([&] {
    wait_until([&] { return started().size() == 2; });
    stop.cancel();
  });
  auto made = create_draft_pull_request(repo.a, "feature/x", "t", GhCallBounds{&clock, stop});
  stopper.join();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(made.error().message, "git push -u origin feature/x was stopped before it finished.");
  expect_all_gone();
}

}  // namespace
}  // namespace vessarin::tools::github
