// Source control in a whole App, in headless frames with real git: an open
// workspace is watched and its status follows an edit, the edit restarts the
// file index, opening the panel by name asks for a fresh status, another
// view's request to open a file's change selects it and loads its diff (in a
// workspace inside its repository too), a warm project's return resets the
// state and closing the project lets it go, and asking for the commit
// history refreshes the status and loads the history.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "git/base/git_test_repo.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "source_control/source_control_feature.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/peers.hpp"
#include "support/settings_change.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vessarin::app {
namespace {

using testing::HeadlessUi;
using testing::ScopedTempHome;
using vessarin::git::testing::git_ok;
using vessarin::testing::wait_until;
using vessarin::testing::write_text;

// Leaves a clean tree with exactly one commit, subject "a", which the history test counts on. The
// git configuration is isolated before the first git call so that the user's own settings stay out
// of it.
void make_scm_repo(const stdfs::path& repo) {
  git::testing::isolate_git_config();
  stdfs::create_directories(repo);
  git_ok(repo, {"init", "-q"});
  write_text(repo / "a.txt", "a\n");
  git_ok(repo, {"add", "-A"});
  git_ok(repo, {"commit", "-q", "-m", "a"});
}

// One App over two repositories, of which a test opens one or both. Member order matters: `app_`
// is declared last, so it is destroyed first, while the UI context it was created with and the
// temporary folders still exist.
class AppSourceControl : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("git");
    ui_.emplace(1280, 800, testing::vessarin_fonts());
    repo_ = projects_.path() / "proj";
    other_ = projects_.path() / "other";
    make_scm_repo(repo_);
    make_scm_repo(other_);
    app_ = App::create(ui_->ctx(), LaunchArgs{{home_.path().string()}});
    ASSERT_TRUE(app_);
    frame();
  }
  // Logic runs before drawing inside the same headless frame. Tests drive time only through this
  // call, so whatever is checked between two calls was done by the call under test and not by a
  // logic pass.
  void frame() {
    ui_->frame([&](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    });
  }
  source_control::SourceControl& sc() { return app_->feature<source_control::SourceControlFeature>().state(); }
  // Frames until the state watches `root` and has applied its status.
  bool frames_until_following(const stdfs::path& root) {
    // The root alone is not enough: the status must be loaded and no job in flight, so that
    // counters read next start from a settled state. `status()` is tested before it is
    // dereferenced.
    return wait_until([&] {
      frame();
      return sc().root() == std::make_optional(root) && sc().watcher() && !sc().status_in_flight() && sc().status() &&
             sc().status()->git().is_repo;
    });
  }

  ScopedTempHome home_{"scm-app"};
  vessarin::testing::TempDir projects_{"scm-app-projects"};
  std::optional<HeadlessUi> ui_;
  stdfs::path repo_, other_;
  std::unique_ptr<App> app_;
};

TEST_F(AppSourceControl, AnEditInTheWorkspaceRefreshesTheStatusAndRestartsTheFileIndex) {
  app_->projects().open_workspace(repo_);
  ASSERT_TRUE(frames_until_following(repo_));
  // The first indexing run has to finish before its generation is noted, or the comparison at the
  // end could not be tied to the edit.
  ASSERT_TRUE(wait_until([&] {
    frame();
    return !app_->projects().active_project().file_index.indexing();
  }));
  const std::uint64_t index_jobs = app_->projects().active_project().file_index.generation();
  write_text(repo_ / "new.txt", "new\n");
  auto lists_new = [&] {
    for (const git::GitFileChange& c : sc().status()->git().untracked) {
      if (c.path == "new.txt") return true;
    }
    return false;
  };
  // New results come in with frames, so each try draws one. Waiting for the listed file as well as
  // an idle state rules out stopping on the status from before the write.
  ASSERT_TRUE(wait_until([&] {
    frame();
    return !sc().status_in_flight() && lists_new();
  }));
  // Greater, not exactly one more: a single write may be noticed as several changes and restart
  // the index more than once.
  EXPECT_GT(app_->projects().active_project().file_index.generation(), index_jobs);
  EXPECT_FALSE(sc().files_changed()) << "the logic pass took the flag";
}

TEST_F(AppSourceControl, OpeningTheSourceControlPanelByNameAsksForAFreshStatus) {
  app_->projects().open_workspace(repo_);
  ASSERT_TRUE(frames_until_following(repo_));
  const std::uint64_t jobs = sc().counters().status_jobs;
  app_->agent_side().open_panel_by_name("source-control");
  // No frame runs between the call and the check, so the request is made by opening the panel
  // itself.
  EXPECT_EQ(sc().counters().status_jobs, jobs + 1);
  const std::uint64_t folded = sc().counters().requests_folded;
  // The counter-check: showing another panel neither starts a status job nor folds a request into
  // a running one.
  app_->agent_side().open_panel_by_name("files");
  EXPECT_EQ(sc().counters().status_jobs, jobs + 1);
  EXPECT_EQ(sc().counters().requests_folded, folded);
}

// Frames until the selected change's diff has rows.
bool frames_until_diff_rows(const std::function<void()>& frame, source_control::SourceControl& sc) {
  return wait_until([&] {
    frame();
    return sc.diff_body() && !sc.diff_body()->rows.empty();
  });
}

// Matches part of the row's text, and only in rows of kind Added, so the same words on an
// unchanged or removed line do not count.
bool has_added_row(const scm::DiffBody& body, std::string_view text) {
  for (const git::DiffRow& row : body.rows) {
    if (row.kind == git::DiffRow::Kind::Added && row.text.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(AppSourceControl, AChangeOpenedFromAnotherViewIsSelectedAfterAFreshStatusAndItsDiffShows) {
  app_->projects().open_workspace(repo_);
  ASSERT_TRUE(frames_until_following(repo_));
  write_text(repo_ / "a.txt", "a\nsecond\n");
  // A request either starts a job or is folded into one already running, and the edit just made
  // may have started one. The sum of both counters therefore grows by one either way: from 3 jobs
  // and 0 folded it becomes 4 and 0, or 3 and 1.
  const std::uint64_t jobs = sc().counters().status_jobs;
  const std::uint64_t folded = sc().counters().requests_folded;
  app_->commands().push(cmd::ShowFileDiff{"a.txt", false});
  app_->run_commands();
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::SourceControl);
  EXPECT_TRUE(app_->shell().sidebar_visible);
  EXPECT_EQ(sc().counters().status_jobs + sc().counters().requests_folded, jobs + folded + 1)
      << "one fresh status asked for";
  // Still before any further frame: the selection comes from the command itself and does not wait
  // for the fresh status or the diff.
  ASSERT_TRUE(sc().selected_change());
  EXPECT_EQ(sc().selected_change()->path, "a.txt");
  EXPECT_FALSE(sc().selected_change()->staged);
  EXPECT_TRUE(sc().show_review_requested());
  ASSERT_TRUE(frames_until_diff_rows([&] { frame(); }, sc()));
  EXPECT_TRUE(has_added_row(*sc().diff_body(), "second"));
  EXPECT_FALSE(sc().diff_message());
}

TEST_F(AppSourceControl, AskingForTheCommitHistoryRefreshesTheStatusAndTheHistory) {
  app_->projects().open_workspace(repo_);
  ASSERT_TRUE(frames_until_following(repo_));
  const std::uint64_t status_jobs = sc().counters().status_jobs + sc().counters().requests_folded;
  const std::uint64_t history_jobs = sc().counters().history_jobs;
  app_->commands().push(cmd::ShowCommitHistory{});
  app_->run_commands();
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::SourceControl);
  EXPECT_EQ(sc().counters().status_jobs + sc().counters().requests_folded, status_jobs + 1);
  // The history may load at once or be marked to reload later, so a pending reload counts as one
  // job here.
  EXPECT_GE(sc().counters().history_jobs + (sc().history_reload_pending() ? 1 : 0), history_jobs + 1);
  ASSERT_TRUE(wait_until([&] {
    frame();
    return sc().history() && !sc().history_in_flight();
  }));
  ASSERT_EQ(sc().history()->size(), 1u);
  EXPECT_EQ(sc().history()->front().commit.subject, "a");
  // The logic pass mirrors the setting (off by default) before each drain.
  EXPECT_FALSE(sc().show_commit_avatars());
  EXPECT_TRUE(sc().avatars().empty());
  // The changed setting reaches the source control state only through the next logic pass, hence a
  // frame before each check.
  testing::change_settings(*app_, [](settings::Settings& s) { s.show_commit_avatars = true; });
  frame();
  EXPECT_TRUE(sc().show_commit_avatars());
  testing::change_settings(*app_, [](settings::Settings& s) { s.show_commit_avatars = false; });
  frame();
  EXPECT_FALSE(sc().show_commit_avatars());
}

TEST_F(AppSourceControl, AFileOfAWorkspaceInsideItsRepositoryOpensByItsPathBelowTheTop) {
  stdfs::create_directories(repo_ / "sub");
  write_text(repo_ / "sub" / "f.txt", "one\n");
  git_ok(repo_, {"add", "-A"});
  git_ok(repo_, {"commit", "-q", "-m", "sub"});
  // The file is committed first and then changed, so it is a tracked file with one added line,
  // "two", rather than an untracked one.
  write_text(repo_ / "sub" / "f.txt", "one\ntwo\n");
  const stdfs::path sub = repo_ / "sub";
  app_->projects().open_workspace(sub);
  ASSERT_TRUE(frames_until_following(sub));
  // The command names the file relative to the open workspace, while the selection holds the path
  // from the repository's top: "f.txt" under `sub` becomes "sub/f.txt".
  app_->commands().push(cmd::ShowFileDiff{"f.txt", false});
  app_->run_commands();
  ASSERT_TRUE(sc().selected_change());
  EXPECT_EQ(sc().selected_change()->path, "sub/f.txt");
  ASSERT_TRUE(frames_until_diff_rows([&] { frame(); }, sc()));
  EXPECT_TRUE(has_added_row(*sc().diff_body(), "two"));
}

TEST_F(AppSourceControl, AChangeAskedForWithoutAProjectIsDropped) {
  app_->projects().open_workspace(repo_);
  ASSERT_TRUE(frames_until_following(repo_));
  app_->projects().close_project();
  // Noted after closing, so that only what the command does could move the counter.
  const std::uint64_t jobs = sc().counters().status_jobs;
  app_->commands().push(cmd::ShowFileDiff{"a.txt", true});
  app_->run_commands();
  EXPECT_FALSE(sc().selected_change());
  EXPECT_EQ(sc().counters().status_jobs, jobs);
  // A frame without a project must also run through after the dropped command.
  frame();
}

TEST_F(AppSourceControl, AWarmProjectsReturnResetsTheStateAndClosingLetsGo) {
  app_->projects().open_workspace(repo_);
  ASSERT_TRUE(frames_until_following(repo_));
  app_->projects().open_workspace(other_);
  ASSERT_TRUE(frames_until_following(other_));
  // Taken once the second project has settled, so the next switch should add exactly one watcher.
  const std::uint64_t watchers = sc().watcher_generation();
  app_->projects().open_workspace(repo_);  // warm: swapped back in without a fresh open
  // Checked before any frame: the switch itself moves the root and replaces the watcher, and the
  // status follows in later frames.
  EXPECT_EQ(sc().root(), std::make_optional(repo_));
  EXPECT_EQ(sc().watcher_generation(), watchers + 1);
  ASSERT_TRUE(frames_until_following(repo_));
  // Shows that the status belongs to the returned project and is not left over from the other one.
  // The expected path is resolved first because a temporary folder may be reached through a
  // symlink.
  EXPECT_EQ(sc().status()->git().top, stdfs::weakly_canonical(repo_));

  app_->projects().close_project();
  // Closing clears root, watcher and status at once, and the frame afterwards runs with nothing to
  // follow.
  EXPECT_FALSE(sc().root());
  EXPECT_FALSE(sc().watcher());
  EXPECT_FALSE(sc().status());
  frame();
}

}  // namespace
}  // namespace vessarin::app
