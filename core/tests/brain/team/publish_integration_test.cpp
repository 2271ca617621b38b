// Exact-content publication against real git: a bare upstream in a temporary
// folder and a clone of it as the workspace.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "brain/team/outbox.hpp"
#include "brain/team/publish.hpp"
#include "brain/team/team_fixture.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::team {
namespace {

using testing::TeamWorkspace;
using testing::record_json;
using testing::trimmed;


// Default options deliver to the upstream. Switching that off limits a test to the commit, the
// index and the outbox, and a successful run then clears its proposals without any push.
PublishOptions local_only() {
  PublishOptions options;
  options.deliver = false;
  return options;
}

TEST(TeamPublish, CommitsExactlyTheStagedBytesAndKeepsTheOperatorsIndex) {
  REQUIRE_PEER("git");
  TeamWorkspace w;
  w.stage("mem_a", ".vessarin-team/mem_a.json", record_json("mem_a", "one"));
  w.stage("skill:s", ".vessarin-team/skills/s/SKILL.md", "# s\n", "skill");
  // Not staged for the team: an unrelated team file and the operator's work.
  vessarin::testing::write_text(w.ws / ".vessarin-team/loose.json", record_json("mem_loose", "loose"));
  // The operator's own file is added to the index before publishing, so the test can tell whether
  // the publication commit picks it up or drops it.
  vessarin::testing::write_text(w.ws / "other.txt", "operator\n");
  w.git_out(w.ws, {"add", "--", "other.txt"});
  const std::string before = trimmed(w.head());

  auto report = publish_to_team(w.ws, std::nullopt, local_only());
  ASSERT_TRUE(report.ok()) << report.error().message;
  EXPECT_EQ(report->summary, "Committed 2 team brain files locally.");
  EXPECT_EQ(report->files_committed, 2u);
  EXPECT_FALSE(report->pushed);
  // The parent of the new commit is the old HEAD, so both files went into a single commit on top
  // of it.
  EXPECT_EQ(trimmed(w.git_out(w.ws, {"rev-parse", "HEAD^"})), before);
  EXPECT_EQ(trimmed(w.git_out(w.ws, {"log", "-1", "--format=%s"})), "brain: share exact approved team content");
  // The commit holds the two staged paths and nothing else: `loose.json` was in the team folder
  // but not in the outbox, and `other.txt` was only in the operator's index.
  EXPECT_EQ(w.git_out(w.ws, {"diff-tree", "--no-commit-id", "--name-only", "-r", "HEAD"}),
            ".vessarin-team/mem_a.json\n.vessarin-team/skills/s/SKILL.md\n");
  EXPECT_EQ(w.git_out(w.ws, {"show", "HEAD:.vessarin-team/mem_a.json"}), record_json("mem_a", "one"));
  // The operator's staging stays, and no team path looks staged or reverted.
  EXPECT_EQ(w.git_out(w.ws, {"diff", "--cached", "--name-only"}), "other.txt\n");
  auto outbox = load_team_outbox(w.ws);
  ASSERT_TRUE(outbox.ok());
  // With delivery switched off, the local commit completes the work, so the proposals are used up.
  // When delivery was wanted but did not happen, they are kept.
  EXPECT_TRUE(outbox->proposals.empty());
  EXPECT_TRUE(w.leftovers().empty());

  // A plain commit afterwards keeps the shared files.
  w.git_out(w.ws, {"commit", "-q", "-m", "x"});
  EXPECT_EQ(w.git_out(w.ws, {"show", "HEAD:.vessarin-team/skills/s/SKILL.md"}), "# s\n");
  EXPECT_EQ(w.git_out(w.ws, {"diff-tree", "--no-commit-id", "--name-only", "-r", "HEAD"}), "other.txt\n");
}

TEST(TeamPublish, LeavesIndexEntriesTheOperatorChanged) {
  REQUIRE_PEER("git");
  TeamWorkspace w;
  // The file must already be in HEAD, so that the operator's later `git add` is a change to a
  // known entry.
  w.commit_file(".vessarin-team/mem_b.json", record_json("mem_b", "zero"));
  w.stage("mem_b", ".vessarin-team/mem_b.json", record_json("mem_b", "one"));
  // The operator stages an edit of their own to the same file.
  vessarin::testing::write_text(w.ws / ".vessarin-team/mem_b.json", record_json("mem_b", "two"));
  w.git_out(w.ws, {"add", "--", ".vessarin-team/mem_b.json"});
  // The working file goes back to "one" because publication checks it against the staged revision;
  // left at "two" it would be refused as changed.
  vessarin::testing::write_text(w.ws / ".vessarin-team/mem_b.json", record_json("mem_b", "one"));
  auto report = publish_to_team(w.ws, std::nullopt, local_only());
  ASSERT_TRUE(report.ok()) << report.error().message;
  EXPECT_EQ(report->files_committed, 1u);
  // A leading colon makes git read the index. HEAD now has "one" while the index still has "two",
  // so the operator's staged edit is not overwritten by the published content.
  EXPECT_EQ(w.git_out(w.ws, {"show", ":.vessarin-team/mem_b.json"}), record_json("mem_b", "two"));
}

TEST(TeamPublish, DeliversToTheUpstream) {
  REQUIRE_PEER("git");
  TeamWorkspace w;
  w.stage("mem_a", ".vessarin-team/mem_a.json", record_json("mem_a", "a"));
  w.stage("mem_b", ".vessarin-team/mem_b.json", record_json("mem_b", "b"));
  auto report = publish_to_team(w.ws, std::nullopt, PublishOptions{});
  ASSERT_TRUE(report.ok()) << report.error().message;
  EXPECT_EQ(report->summary, "Shared 2 team brain files with your team.");
  EXPECT_TRUE(report->pushed);
  // `ls-remote` prints the hash, a tab and the ref name, so this line proves that the upstream's
  // main is exactly the local HEAD.
  EXPECT_EQ(w.remote_main(), trimmed(w.head()) + "\trefs/heads/main\n");
  // Again, once the upstream ref has been fetched: nothing to commit, the
  // push of the same commit still succeeds.
  w.git_out(w.ws, {"fetch", "-q", "origin"});
  auto again = publish_to_team(w.ws, std::nullopt, PublishOptions{});
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(again->summary, "Team brain pushed \u2014 teammates are up to date.");
}

TEST(TeamPublish, SaysWhenThereIsNothingToShare) {
  REQUIRE_PEER("git");
  TeamWorkspace w;
  // This call comes before any team file exists, which gives a message of its own.
  EXPECT_EQ(publish_to_team(w.ws, std::nullopt, local_only())->summary, "No team brain in this project.");
  w.commit_file(".vessarin-team/mem_a.json", record_json("mem_a", "same"));
  // The staged bytes equal those in HEAD, so the resulting tree would be the same. No commit is
  // made, yet the proposal is cleared because its content is already there.
  w.stage("mem_a", ".vessarin-team/mem_a.json", record_json("mem_a", "same"));
  const std::string before = w.head();
  auto report = publish_to_team(w.ws, std::nullopt, local_only());
  ASSERT_TRUE(report.ok()) << report.error().message;
  EXPECT_EQ(report->summary, "Nothing new to share.");
  EXPECT_EQ(report->files_committed, 0u);
  EXPECT_EQ(w.head(), before);
  EXPECT_TRUE(load_team_outbox(w.ws)->proposals.empty());
  // The outbox is empty as in the first call, but the team folder now exists, so the answer is
  // "Nothing new to share." and not "No team brain in this project."
  EXPECT_EQ(publish_to_team(w.ws, std::nullopt, local_only())->summary, "Nothing new to share.");
  EXPECT_TRUE(w.leftovers().empty());
}

TEST(TeamPublish, RefusesABusyIndexAndLeavesItsLock) {
  REQUIRE_PEER("git");
  TeamWorkspace w;
  w.stage("mem_a", ".vessarin-team/mem_a.json", record_json("mem_a", "a"));
  // Git creates `index.lock` while it changes the index, so a file of that name means another
  // process is at work.
  vessarin::testing::write_text(w.ws / ".git/index.lock", "someone else's");
  auto report = publish_to_team(w.ws, std::nullopt, local_only());
  ASSERT_FALSE(report.ok());
  EXPECT_TRUE(report.error().message.starts_with("Publication requires an idle Git index: ")) << report.error().message;
  // The unchanged text shows that the lock was neither replaced nor removed. `leftovers()` is no
  // use here, as it would report this very file.
  EXPECT_EQ(*fs::read_file(w.ws / ".git/index.lock"), "someone else's");
  EXPECT_EQ(load_team_outbox(w.ws)->proposals.size(), 1u);
}

TEST(TeamPublish, RefusesContentReachedThroughALink) {
  REQUIRE_PEER("git");
  TeamWorkspace w;
  vessarin::testing::write_text(w.tmp.path() / "elsewhere/mem_a.json", record_json("mem_a", "outside"));
  std::filesystem::create_directories(w.ws / ".vessarin-team");
  // The link is a folder in the middle of the path and the file behind it is an ordinary one, so
  // looking at the last path component alone would not notice it.
  std::filesystem::create_directory_symlink(w.tmp.path() / "elsewhere", w.ws / ".vessarin-team/linked");
  // Staging reads through the link and succeeds; the refusal belongs to publication.
  ASSERT_TRUE(stage_team_proposal(w.ws, "mem_a", ".vessarin-team/linked/mem_a.json", "memory").ok());
  const std::string before = w.head();
  auto report = publish_to_team(w.ws, std::nullopt, local_only());
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error().message, "Symlinks cannot be published as team content");
  EXPECT_EQ(w.head(), before);
  EXPECT_TRUE(w.leftovers().empty());
}

TEST(TeamPublish, RefusesWhenTheBranchMovesMeanwhile) {
  REQUIRE_PEER("git");
  // The branch is moved at two moments, each in a fresh workspace, because different checks catch
  // them: at `HeadRead` the publisher's own later look at HEAD, at `TreeChecked` only git's
  // comparison with the expected old value.
  for (PublishStep step : {PublishStep::HeadRead, PublishStep::TreeChecked}) {
    TeamWorkspace w;
    w.stage("mem_a", ".vessarin-team/mem_a.json", record_json("mem_a", "a"));
    std::string moved;
    PublishOptions options = local_only();
    // The hook runs inside `publish_to_team` and captures by reference, so `moved` and `step` must
    // outlive that call.
    options.after_step = [&](PublishStep at) {
      if (at != step) return;
      // Another writer moves the branch without the index.
      moved = trimmed(w.git_out(w.ws, {"commit-tree", "HEAD^{tree}", "-p", "HEAD", "-m", "elsewhere"}));
      // The new commit has the same tree as its parent, and neither index nor working files
      // change. The moved ref is therefore the only sign of the other writer.
      w.git_out(w.ws, {"update-ref", "refs/heads/main", moved});
    };
    auto report = publish_to_team(w.ws, std::nullopt, options);
    ASSERT_FALSE(report.ok());
    if (step == PublishStep::HeadRead) {
      EXPECT_EQ(report.error().message, "HEAD changed during publication; retry");
    } else {
      // git itself refuses the update whose expected old value is gone.
      EXPECT_EQ(report.error().message, "Could not prepare publication ref transaction");
    }
    // The other writer's commit is still the tip, so the refused publication did not overwrite it,
    // and the proposal stays in the outbox for a retry.
    EXPECT_EQ(trimmed(w.head()), moved);
    EXPECT_TRUE(w.leftovers().empty());
    EXPECT_EQ(load_team_outbox(w.ws)->proposals.size(), 1u);
  }
}

TEST(TeamPublish, ReportsAFailedDeliveryAndKeepsTheProposals) {
  REQUIRE_PEER("git");
  TeamWorkspace w;
  // A `pre-receive` hook that exits with 1 makes the upstream reject the whole push, and git
  // passes the hook's error output back to the pusher.
  vessarin::testing::write_text(w.origin / "hooks/pre-receive", "#!/bin/sh\necho refused by hook >&2\nexit 1\n");
  // Git skips a hook that is not executable; without this permission the push would succeed.
  std::filesystem::permissions(w.origin / "hooks/pre-receive", std::filesystem::perms::owner_all);
  w.stage("mem_a", ".vessarin-team/mem_a.json", record_json("mem_a", "a"));
  auto report = publish_to_team(w.ws, std::nullopt, PublishOptions{});
  ASSERT_FALSE(report.ok());
  EXPECT_TRUE(report.error().message.starts_with(
      "Exact content is committed locally; delivery failed, proposals retained for retry: "))
      << report.error().message;
  EXPECT_NE(report.error().message.find("refused by hook"), std::string::npos) << report.error().message;
  EXPECT_EQ(load_team_outbox(w.ws)->proposals.size(), 1u);
  // The call reports an error although the commit was made: a failed delivery does not undo it.
  EXPECT_EQ(trimmed(w.git_out(w.ws, {"log", "-1", "--format=%s"})), "brain: share exact approved team content");
}

TEST(TeamPublish, PendingDeliveryKeepsTheCommitLocal) {
  REQUIRE_PEER("git");
  TeamWorkspace w;
  // The remote stays configured, but `main` no longer tracks a branch on it, so there is no
  // upstream to push to.
  w.git_out(w.ws, {"branch", "--unset-upstream"});
  w.stage("mem_a", ".vessarin-team/mem_a.json", record_json("mem_a", "a"));
  const std::string remote = w.remote_main();
  auto report = publish_to_team(w.ws, std::nullopt, PublishOptions{});
  ASSERT_TRUE(report.ok()) << report.error().message;
  EXPECT_EQ(report->summary,
            "Committed 1 team brain files locally; delivery pending (no safe upstream or unrelated history).");
  EXPECT_EQ(w.remote_main(), remote);
  // Pending delivery counts as success, unlike a rejected push, but both keep the proposal so that
  // a later call can deliver it.
  EXPECT_EQ(load_team_outbox(w.ws)->proposals.size(), 1u);
}

}  // namespace
}  // namespace vessarin::team
