// The run-end checkpoint on real git: the mission's checkpoint event, then a
// snapshot commit on refs/heads/halvicor/checkpoint made through a private
// index, while the operator's HEAD, branch, index and working tree stay as
// they were; each failing step ends it silently.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "brain/missions/workspace_checkpoint.hpp"
#include "git/base/git_test_repo.hpp"
#include "support/fake_mission_board.hpp"
#include "support/scoped_env.hpp"
#include "util/fs.hpp"

namespace vessarin::brain::missions {
namespace {

namespace stdfs = std::filesystem;
using git::testing::git_ok;
using vessarin::testing::ScopedEnv;
using vessarin::testing::write_text;

// What the operator sees of the repository: HEAD, the branch, the index file's
// bytes and the status.
struct OperatorView {
  // The index is kept as raw bytes, so even a rewrite that only refreshes git's cached file times
  // counts as a change.
  std::string head, branch, index, status;
  bool operator==(const OperatorView&) const = default;
};
// GoogleTest finds this by name when a comparison fails. The index is binary, so only its size is
// printed; two views whose indexes differ at equal length print the same text.
void PrintTo(const OperatorView& v, std::ostream* os) {
  *os << "HEAD " << v.head << ", branch " << v.branch << ", index of " << v.index.size() << " bytes, status \""
      << v.status << "\"";
}

// The members are public because the prepare lambdas in one test reach them through a
// WorkspaceCheckpoint reference, which protected access would refuse from inside the derived test
// class.
class WorkspaceCheckpoint : public ::testing::Test {
 public:
  void SetUp() override {
    git::testing::isolate_git_config();
    // TMPDIR already points here, set by a member initialiser. The folder has to exist before
    // leftover_index walks it, since directory_iterator throws on a missing path.
    stdfs::create_directories(tmp_);
    repo_ = dir_.path() / "repo";
    stdfs::create_directories(repo_);
    // A claimed mission is the default; the test for a run without one resets this.
    board_.claimed = "qst_1";
  }

  void init_repo_with_commit() {
    git_ok(repo_, {"init", "-q"});
    git::testing::commit_file(repo_, "a.txt", "one\n", "first");
  }
  // Strips the trailing line ends so that a printed hash can be compared or extended, as in first
  // + "^". Line breaks inside the output stay: "a.txt\nb.txt\n" becomes "a.txt\nb.txt".
  std::string git(const stdfs::path& dir, std::vector<std::string> args) {
    std::string out = git_ok(dir, std::move(args));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  // Runs git directly instead of through git_ok because an absent ref is an expected answer here:
  // rev-parse then exits with a failure and prints nothing, and the result is "".
  std::string checkpoint_ref() {
    platform::ProcessSpec spec;
    spec.argv = {"git", "rev-parse", "--verify", "--quiet", std::string(kCheckpointRef)};
    spec.cwd = repo_;
    auto run = platform::run_process(spec);
    if (!run || !run->success()) return "";
    std::string out = run->stdout_text;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  OperatorView view() {
    OperatorView v;
    v.head = git(repo_, {"rev-parse", "HEAD"});
    v.branch = git(repo_, {"rev-parse", "--abbrev-ref", "HEAD"});
    // An index that cannot be read counts as empty, so one that vanished or appeared between two
    // views still shows as a difference.
    v.index = fs::read_file(repo_ / ".git" / "index").value_or("");
    v.status = git(repo_, {"status", "--porcelain"});
    return v;
  }
  WorkspaceCheckpointRequest request(std::string final_text = "Added b.") {
    WorkspaceCheckpointRequest r;
    r.workspace_root = repo_;
    r.project_root = repo_;
    r.session_id = "ses-1";
    r.edits_made = true;
    // b.txt is listed twice on purpose, and a.txt is listed even in tests that never change it.
    // The list does not bound the snapshot: other tests expect files in it that are not named
    // here.
    r.edited_files = {"b.txt", "b.txt", "a.txt"};
    r.final_text = std::move(final_text);
    return r;
  }
  // Looks for the private index by its name prefix. This works only while TMPDIR points at tmp_,
  // where the temporary file is expected.
  bool leftover_index() const {
    for (const auto& entry : stdfs::directory_iterator(tmp_)) {
      if (entry.path().filename().string().starts_with("halvicor-ckpt-")) return true;
    }
    return false;
  }

  // Declaration order matters from here on: tmp_ is derived from dir_, and tmpdir_ takes its value
  // from tmp_. Destruction runs in reverse, so the environment members go before the folder does.
  vessarin::testing::TempDir dir_{"vessarin-checkpoint"};
  stdfs::path tmp_ = dir_.path() / "tmp";
  ScopedEnv tmpdir_{"TMPDIR", tmp_.string()};
  // The test's own status reads must not refresh the operator's index either.
  ScopedEnv optional_locks_{"GIT_OPTIONAL_LOCKS", "0"};
  // Git refuses to commit without an identity; giving it through the environment means that no
  // config file has to supply one.
  ScopedEnv author_{"GIT_AUTHOR_NAME", "Agent"};
  ScopedEnv author_email_{"GIT_AUTHOR_EMAIL", "agent@example.invalid"};
  ScopedEnv committer_{"GIT_COMMITTER_NAME", "Agent"};
  ScopedEnv committer_email_{"GIT_COMMITTER_EMAIL", "agent@example.invalid"};
  stdfs::path repo_;
  relaunch::testing::FakeBoard board_;
  // Declared after board_, which its initialiser uses. Tests change board_ later and expect the
  // checkpointer to see the change.
  WorkspaceCheckpointer checkpointer_{board_};
};

TEST_F(WorkspaceCheckpoint, SnapshotsChainOnTheSideBranchAndLeaveTheOperatorsRepositoryAlone) {
  init_repo_with_commit();
  const std::string first_head = git(repo_, {"rev-parse", "HEAD"});
  write_text(repo_ / "a.txt", "two\n");
  write_text(repo_ / "b.txt", "new\n");
  // Taken after the edits, so the expected status is a modified a.txt and an untracked b.txt.
  // Staging either file in the operator's index would change both the status and the index bytes.
  const OperatorView before = view();

  // The uneven spaces and the final newline show that the event and the commit subject both carry
  // the collapsed summary.
  checkpointer_.commit_workspace_checkpoint(request("  Added   b.\n"));
  ASSERT_EQ(board_.checkpoints.size(), 1u);
  EXPECT_EQ(board_.checkpoints[0].id, "qst_1");
  EXPECT_EQ(board_.checkpoints[0].summary, "Added b.");
  EXPECT_EQ(board_.checkpoints[0].next_action, "");
  EXPECT_EQ(board_.checkpoints[0].evidence, 0u);

  const std::string first = checkpoint_ref();
  ASSERT_FALSE(first.empty());
  // No checkpoint ref existed before this call, so the chain starts at the operator's HEAD.
  EXPECT_EQ(git(repo_, {"rev-parse", first + "^"}), first_head);
  EXPECT_EQ(git(repo_, {"log", "-1", "--format=%s", first}), "checkpoint: Added b.");
  EXPECT_EQ(git(repo_, {"show", first + ":b.txt"}), "new");
  EXPECT_EQ(git(repo_, {"show", first + ":a.txt"}), "two");
  EXPECT_EQ(view(), before);
  EXPECT_FALSE(leftover_index());

  // The second snapshot's parent is the first, not HEAD.
  write_text(repo_ / "c.txt", "more\n");
  // Taken anew because the untracked c.txt has already changed the status since the first view.
  const OperatorView before_second = view();
  checkpointer_.commit_workspace_checkpoint(request());
  const std::string second = checkpoint_ref();
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  EXPECT_EQ(git(repo_, {"rev-parse", second + "^"}), first);
  EXPECT_EQ(view(), before_second);

  // Nothing changed since: the event, no commit.
  checkpointer_.commit_workspace_checkpoint(request());
  EXPECT_EQ(checkpoint_ref(), second);
  EXPECT_EQ(board_.checkpoints.size(), 3u);
  EXPECT_FALSE(leftover_index());
}

// b.txt is left uncommitted so that there is something to snapshot; the silence must then come
// from the one condition each request lacks.
TEST_F(WorkspaceCheckpoint, LeavesNoTraceWithoutEditsSessionOrClaimedMission) {
  init_repo_with_commit();
  write_text(repo_ / "b.txt", "new\n");
  auto no_edits = request();
  no_edits.edits_made = false;
  auto no_session = request();
  no_session.session_id.clear();
  for (const auto& r : {no_edits, no_session}) checkpointer_.commit_workspace_checkpoint(r);
  // Reset only after the loop, so the two earlier requests still had a claimed mission and each
  // case lacks exactly one thing.
  board_.claimed.reset();
  checkpointer_.commit_workspace_checkpoint(request());
  EXPECT_TRUE(board_.checkpoints.empty());
  EXPECT_EQ(checkpoint_ref(), "");
}

TEST_F(WorkspaceCheckpoint, WithoutSomethingToSnapshotOnlyTheEventIsRecorded) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; the fixture is
    // handed in instead.
    void (*prepare)(WorkspaceCheckpoint&);
  };
  // In the first case the tree equals HEAD's although the request reports edits, so the decision
  // rests on the content and not on edits_made alone.
  const Case cases[] = {
      {"undone edits", [](WorkspaceCheckpoint& t) { t.init_repo_with_commit(); }},
      {"not a repository", [](WorkspaceCheckpoint& t) { write_text(t.repo_ / "b.txt", "new\n"); }},
      {"no commits yet",
       [](WorkspaceCheckpoint& t) {
         git_ok(t.repo_, {"init", "-q"});
         write_text(t.repo_ / "b.txt", "new\n");
       }},
      {"git missing",
       [](WorkspaceCheckpoint& t) {
         // The repository has to be built before PATH is replaced, as building it runs git too.
         t.init_repo_with_commit();
         write_text(t.repo_ / "b.txt", "new\n");
         ::setenv("PATH", (t.dir_.path() / "no-programs").c_str(), 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's .git along with its files; otherwise "not a repository" would
    // inherit one.
    stdfs::remove_all(repo_);
    stdfs::create_directories(repo_);
    board_.checkpoints.clear();
    {
      // Sets PATH to its current value only to have it put back at the end of the block. The last
      // case overwrites it with setenv, and checkpoint_ref below needs to find git again.
      ScopedEnv path{"PATH", std::string(::getenv("PATH"))};
      c.prepare(*this);
      checkpointer_.commit_workspace_checkpoint(request());
    }
    EXPECT_EQ(board_.checkpoints.size(), 1u);
    // Without a .git here there is no ref to ask for, and git would go on searching the parent
    // folders for a repository.
    if (stdfs::exists(repo_ / ".git")) {
      EXPECT_EQ(checkpoint_ref(), "");
    }
    EXPECT_FALSE(leftover_index());
  }
}

// The event and the commit do not depend on each other: a board told to fail the event must not
// cost the run its snapshot.
TEST_F(WorkspaceCheckpoint, AFailedEventStillSnapshots) {
  init_repo_with_commit();
  write_text(repo_ / "b.txt", "new\n");
  board_.fail_checkpoint = true;
  checkpointer_.commit_workspace_checkpoint(request());
  EXPECT_FALSE(checkpoint_ref().empty());
}

TEST_F(WorkspaceCheckpoint, SnapshotsADetachedHeadAndLeavesAHeldIndexLockAlone) {
  init_repo_with_commit();
  git::testing::commit_file(repo_, "a.txt", "two\n", "second");
  // HEAD now stands on the first commit while the branch stays on the second, so the parent check
  // below tells the two apart.
  git_ok(repo_, {"checkout", "-q", "--detach", "HEAD~1"});
  write_text(repo_ / "b.txt", "new\n");
  // Git takes this file as a sign that another process is writing the index, and commands that
  // update the regular index fail while it exists. It is written after the checkout, which needs
  // the lock itself.
  write_text(repo_ / ".git" / "index.lock", "held by another git\n");
  const std::string head = git(repo_, {"rev-parse", "HEAD"});

  checkpointer_.commit_workspace_checkpoint(request());
  const std::string snapshot = checkpoint_ref();
  ASSERT_FALSE(snapshot.empty());
  EXPECT_EQ(git(repo_, {"rev-parse", snapshot + "^"}), head);
  EXPECT_EQ(git(repo_, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(fs::read_file(repo_ / ".git" / "index.lock").value_or(""), "held by another git\n");
}

// Only workspace_root moves to sub; outer.txt lies beside it, so a snapshot limited to the
// workspace folder would miss that file.
TEST_F(WorkspaceCheckpoint, AWorkspaceInsideItsRepositorySnapshotsTheWholeTree) {
  init_repo_with_commit();
  stdfs::create_directories(repo_ / "sub");
  write_text(repo_ / "sub" / "inner.txt", "inner\n");
  write_text(repo_ / "outer.txt", "outer\n");
  auto r = request();
  r.workspace_root = repo_ / "sub";
  checkpointer_.commit_workspace_checkpoint(r);
  const std::string snapshot = checkpoint_ref();
  ASSERT_FALSE(snapshot.empty());
  EXPECT_EQ(git(repo_, {"show", snapshot + ":outer.txt"}), "outer");
  EXPECT_EQ(git(repo_, {"show", snapshot + ":sub/inner.txt"}), "inner");
}

// A worktree does not ignore the program's folder; its logs and brain stay
// out of the snapshot.
TEST_F(WorkspaceCheckpoint, TheProgramsOwnFolderStaysOutOfTheSnapshot) {
  init_repo_with_commit();
  write_text(repo_ / ".vessarin" / "logs" / "agent.log", "log\n");
  write_text(repo_ / ".vessarin" / "brain" / "notes.md", "brain\n");
  write_text(repo_ / "b.txt", "new\n");
  checkpointer_.commit_workspace_checkpoint(request());
  const std::string snapshot = checkpoint_ref();
  ASSERT_FALSE(snapshot.empty());
  // The exact listing makes any extra path fail: a.txt comes from the first commit, b.txt from the
  // edit, and nothing from .vessarin.
  EXPECT_EQ(git(repo_, {"ls-tree", "-r", "--name-only", snapshot}), "a.txt\nb.txt");
  // Nor when the project's own ignore file names the folder.
  write_text(repo_ / ".gitignore", ".vessarin/\n");
  checkpointer_.commit_workspace_checkpoint(request());
  const std::string ignored = checkpoint_ref();
  // The new .gitignore is itself a change to the tree, so a second commit is due even though no
  // other file changed.
  ASSERT_NE(ignored, snapshot);
  EXPECT_EQ(git(repo_, {"ls-tree", "-r", "--name-only", ignored}), ".gitignore\na.txt\nb.txt");
}

}  // namespace
}  // namespace vessarin::brain::missions
