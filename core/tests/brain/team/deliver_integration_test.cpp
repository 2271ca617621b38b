// Guarded delivery against real git: every unproven condition leaves the
// upstream as it was, and the temporary push repository never outlives a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "brain/team/deliver.hpp"
#include "brain/team/team_fixture.hpp"
#include "support/scoped_env.hpp"
#include "util/text.hpp"

namespace vessarin::team {
namespace {

namespace stdfs = std::filesystem;
using testing::TeamWorkspace;
using testing::trimmed;


// Looks only at the direct entries of temp, by the name prefix that the delivery code itself
// exports.
bool push_folders_left(const stdfs::path& temp) {
  for (const auto& entry : stdfs::directory_iterator(temp)) {
    if (entry.path().filename().string().starts_with(kPushFolderPrefix)) return true;
  }
  return false;
}

// A commit off the base that the branch does not contain.
std::string side_commit(TeamWorkspace& w) {
  // commit-tree writes a commit without touching the branch or the working files. Its parent is
  // HEAD~1, so the workspace needs a commit on top of the base before this is called.
  const std::string side = trimmed(w.git_out(w.ws, {"commit-tree", "HEAD~1^{tree}", "-p", "HEAD~1", "-m", "side"}));
  // The upstream learns the commit under another branch, then someone moves
  // its main there.
  w.git_out(w.ws, {"push", "-q", "origin", side + ":refs/heads/side"});
  // update-ref sets the branch directly, with no fast-forward check as in a push. It needs the
  // commit to be in the origin already, hence the push before it.
  w.git_out(w.origin, {"update-ref", "refs/heads/main", side});
  return side;
}

TEST(TeamDelivery, LeavesTheUpstreamAloneWhenAnyConditionFails) {
  REQUIRE_PEER("git");
  struct Case {
    const char* name;
    std::function<void(TeamWorkspace&)> arrange;
  };
  // Each entry spoils one thing in a workspace that could otherwise deliver. Some settings are
  // harmless in effect and must still stop the delivery: the insteadOf rule matches no URL in use,
  // and the pushurl and the second URL repeat the origin's own path.
  const Case cases[] = {
      {"no upstream", [](TeamWorkspace& w) { w.git_out(w.ws, {"branch", "--unset-upstream"}); }},
      {"detached HEAD", [](TeamWorkspace& w) { w.git_out(w.ws, {"checkout", "-q", "--detach"}); }},
      {"remote dot", [](TeamWorkspace& w) { w.git_out(w.ws, {"config", "branch.main.remote", "."}); }},
      {"insteadOf",
       [](TeamWorkspace& w) { w.git_out(w.ws, {"config", "url.file:///nowhere/.insteadOf", "nothing:"}); }},
      {"pushurl",
       [](TeamWorkspace& w) { w.git_out(w.ws, {"config", "remote.origin.pushurl", w.origin.string()}); }},
      {"ext URL", [](TeamWorkspace& w) { w.git_out(w.ws, {"config", "remote.origin.url", "ext::sh -c true"}); }},
      {"dash URL", [](TeamWorkspace& w) { w.git_out(w.ws, {"config", "remote.origin.url", "-uoops"}); }},
      {"two URLs",
       [](TeamWorkspace& w) { w.git_out(w.ws, {"config", "--add", "remote.origin.url", w.origin.string()}); }},
      {"shallow", [](TeamWorkspace& w) { vessarin::testing::write_text(w.ws / ".git/shallow", w.head()); }},
      {"grafts", [](TeamWorkspace& w) { vessarin::testing::write_text(w.ws / ".git/info/grafts", w.head()); }},
      {"moved remote",
       [](TeamWorkspace& w) { (void)side_commit(w); }},
      {"not a fast-forward",
       [](TeamWorkspace& w) {
         // Moves the tracking ref along with the origin, so the two agree. What is left is that
         // the branch does not contain the commit, unlike in the case above, where the tracking
         // ref is out of date.
         w.git_out(w.ws, {"update-ref", "refs/remotes/origin/main", side_commit(w)});
       }},
      {"unrelated commit", [](TeamWorkspace& w) { w.commit_file("src/main.cpp", "int main() {}\n"); }},
  };
  for (const Case& c : cases) {
    // A fresh workspace for each case, because the arranged faults stay in its git configuration
    // and refs.
    TeamWorkspace w;
    // A commit that could be delivered, so there is something to push if a check lets the case
    // through.
    w.commit_file(".vessarin-team/mem_a.json", "a\n");
    c.arrange(w);
    // Read after the arranging, since two of the cases move the origin's main themselves.
    const std::string remote = w.remote_main();
    const stdfs::path temp = w.tmp.path() / "temp";
    stdfs::create_directories(temp);
    // Sends temporary folders to a directory that starts out empty, so a push repository left
    // behind is easy to find.
    vessarin::testing::ScopedEnv tmpdir("TMPDIR", temp.string());
    TeamDeliveryResult result = deliver_team_commit(w.ws);
    EXPECT_TRUE(std::holds_alternative<DeliveryPending>(result)) << c.name;
    EXPECT_EQ(w.remote_main(), remote) << c.name;
    EXPECT_FALSE(push_folders_left(temp)) << c.name;
  }
}

TEST(TeamDelivery, PushesTeamOnlyCommitsAndTheUnchangedHead) {
  REQUIRE_PEER("git");
  TeamWorkspace w;
  const stdfs::path temp = w.tmp.path() / "temp";
  stdfs::create_directories(temp);
  vessarin::testing::ScopedEnv tmpdir("TMPDIR", temp.string());
  // Nothing to push yet: the push of the same commit succeeds.
  EXPECT_TRUE(std::holds_alternative<DeliveryPushed>(deliver_team_commit(w.ws)));
  w.commit_file(".vessarin-team/mem_a.json", "a\n");
  // Two commits are now waiting, and one delivery has to bring both.
  w.commit_file(".vessarin-team/skills/s/SKILL.md", "# s\n");
  // A local tag never follows the push.
  w.git_out(w.ws, {"tag", "local-only"});
  EXPECT_TRUE(std::holds_alternative<DeliveryPushed>(deliver_team_commit(w.ws)));
  // The remote's answer is the commit id, a tab, the ref name and a newline.
  EXPECT_EQ(w.remote_main(), trimmed(w.head()) + "\trefs/heads/main\n");
  EXPECT_EQ(w.git_out(w.origin, {"tag"}), "");
  // The tracking ref followed the push, so the next publication goes out
  // without a fetch in between.
  EXPECT_EQ(trimmed(w.git_out(w.ws, {"rev-parse", "@{upstream}"})), trimmed(w.head()));
  w.commit_file(".vessarin-team/mem_b.json", "b\n");
  EXPECT_TRUE(std::holds_alternative<DeliveryPushed>(deliver_team_commit(w.ws)));
  EXPECT_EQ(w.remote_main(), trimmed(w.head()) + "\trefs/heads/main\n");
  // Checked once after three deliveries, so a folder left by any of them would be found.
  EXPECT_FALSE(push_folders_left(temp));
}

TEST(TeamDelivery, ReportsARefusedPushAsFailed) {
  REQUIRE_PEER("git");
  TeamWorkspace w;
  // A pre-receive hook that exits with a non-zero code makes git refuse the whole push, and what
  // it writes to stderr is sent back to the pushing side.
  vessarin::testing::write_text(w.origin / "hooks/pre-receive", "#!/bin/sh\necho no thanks >&2\nexit 1\n");
  // Git ignores a hook that is not executable; without this the push would be accepted.
  stdfs::permissions(w.origin / "hooks/pre-receive", stdfs::perms::owner_all);
  w.commit_file(".vessarin-team/mem_a.json", "a\n");
  const std::string remote = w.remote_main();
  const stdfs::path temp = w.tmp.path() / "temp";
  stdfs::create_directories(temp);
  vessarin::testing::ScopedEnv tmpdir("TMPDIR", temp.string());
  TeamDeliveryResult result = deliver_team_commit(w.ws);
  const auto* failed = std::get_if<DeliveryFailed>(&result);
  // get_if gives null for any other outcome, so the test has to stop here before the text is read.
  ASSERT_NE(failed, nullptr);
  // The reason given by the remote must reach the caller, not just the fact that the push failed.
  EXPECT_NE(failed->text.find("no thanks"), std::string::npos) << failed->text;
  // Trimming changes nothing, so the text comes without blank space or newlines at its ends.
  EXPECT_EQ(failed->text, trimmed(failed->text));
  EXPECT_EQ(w.remote_main(), remote);
  EXPECT_FALSE(push_folders_left(temp));
}

}  // namespace
}  // namespace vessarin::team
