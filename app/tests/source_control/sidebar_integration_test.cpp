// The Source Control view in headless frames over real git on the blocking
// pool, with a local bare repository as origin: Fetch then Sync pulls the
// commit the branch is behind and the arrows read 0 after the refresh; the
// picker switches to a listed branch and creates one from a padded name; in
// a workspace inside its repository, a file of an expanded commit outside
// the workspace opens its diff.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "git/base/git_test_repo.hpp"
#include "source_control/header.hpp"
#include "source_control/sidebar.hpp"
#include "support/fake_source_control_backend.hpp"
#include "support/headless_ui.hpp"
#include "support/scoped_env.hpp"
#include "support/wait.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::source_control {
namespace {

using app::testing::has_text;
using git::testing::commit_file;
using git::testing::git_ok;
using vessarin::testing::read_text;
using vessarin::testing::ScopedEnv;
using vessarin::testing::wait_until;
using vessarin::testing::write_text;

// Git ends its output with a line break, so "main\n" becomes "main". Only the end is touched, and
// the test for empty comes first because back() needs a character.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class SidebarGit : public ::testing::Test {
 protected:
  // The repositories are made last, once git's configuration is isolated. That is why `remote` is
  // an optional and not a plain member, which would be built before SetUp.
  void SetUp() override {
    REQUIRE_PEER("git");
    git::testing::isolate_git_config();
    remote.emplace();
  }
  void TearDown() override {
    // The state goes first, then the wait lets the jobs already posted finish, so that none still
    // works in the temporary repositories when `remote` is destroyed after this.
    sc.reset();
    (void)wait_until([&] { return jobs_running->load() == 0; });
  }

  void open(const stdfs::path& root) {
    SourceControlServices s = window_source_control_services();
    s.network_limit = std::chrono::milliseconds(5'000);
    auto fake = std::make_shared<app::testing::FakeSourceControlBackend>(s.backend);
    s.backend = fake;
    // The count goes up before the job is handed to the real pool, so zero means nothing queued as
    // well as nothing running. The job holds its own share of the counter and does not reach into
    // the fixture.
    fake->on_post = [real = fake->under(), running = jobs_running](std::function<void()> job) {
      ++*running;
      real->post([job = std::move(job), running] {
        job();
        --*running;
      });
    };
    // A second open() in one test replaces the earlier state here, with a fresh wrapper around the
    // backend.
    sc.emplace(ui.ctx(), std::move(s));
    sc->open_workspace(root);
    ASSERT_TRUE(frames_until([&] { return settled(); }));
  }
  // A finished read is not enough: a refresh may still be waiting behind it, or the watcher may
  // still be starting. The last term makes sure there is a status, which snapshot() dereferences.
  bool settled() const {
    return !sc->watcher_starting() && !sc->status_in_flight() && !sc->status_refresh_pending() && sc->status();
  }
  void draw(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(380, 760));
    ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw_source_control_sidebar(ctx, *sc, view, services);
    ImGui::End();
  }
  // Frames (each after the state's drain, as the window's logic pass) until `done`.
  template <class Done>
  bool frames_until(Done&& done) {
    // Job results reach the state in drain(), on this thread, and the drawing may ask for more
    // work. Thus each round applies, draws and only then tests, and `done` sees the texts of the
    // frame just drawn.
    return wait_until([&] {
      (void)sc->drain();
      ui.frame([this](ui::Context& ctx) { draw(ctx); });
      return done();
    });
  }
  bool click(std::string_view word, bool last = false) {
    (void)sc->drain();
    return ui.click_word(word, [this](ui::Context& ctx) { draw(ctx); }, last);
  }
  bool shows(std::string_view text) {
    return frames_until([&] { return has_text(ui.texts(), text); });
  }
  // Needs a status, which open() waits for. The reference belongs to the current status, so ask
  // again after each drain and do not keep it.
  const git::GitStatusSnapshot& snapshot() const { return sc->status()->git(); }
  std::string head_of(const stdfs::path& repo) { return trimmed(git_ok(repo, {"rev-parse", "--abbrev-ref", "HEAD"})); }

  // Git takes the commit identity from these variables, as the isolated configuration need not
  // have one. They stand before `remote`, so they are set before the first commit is made.
  ScopedEnv author_name{"GIT_AUTHOR_NAME", "Test"};
  ScopedEnv author_email{"GIT_AUTHOR_EMAIL", "test@example.invalid"};
  ScopedEnv committer_name{"GIT_COMMITTER_NAME", "Test"};
  ScopedEnv committer_email{"GIT_COMMITTER_EMAIL", "test@example.invalid"};
  std::optional<git::testing::RemoteAndClones> remote;
  app::testing::HeadlessUi ui{1000, 760, app::testing::vessarin_fonts()};
  std::shared_ptr<std::atomic<int>> jobs_running = std::make_shared<std::atomic<int>>(0);
  std::optional<SourceControl> sc;
  SidebarServices services;
  SidebarUi view;
};

TEST_F(SidebarGit, FetchThenSyncPullsTheCommitBehindAndTheArrowsReadZeroAfter) {
  commit_file(remote->a, "shared.txt", "two\n", "second");
  // The push moves origin, not b's own record of origin/main, so b still counts itself 0 behind
  // until it fetches.
  git_ok(remote->a, {"push", "-q", "origin", "main"});
  open(remote->b);
  const std::string down = widgets::glyph_text(0xE03E), up = widgets::glyph_text(0xE08E);
  ASSERT_TRUE(shows(down + "0")) << "in sync as far as b knows";
  // Fetch is the header's first icon with the circular arrows.
  ASSERT_TRUE(click(widgets::glyph_text(0xE094)));
  ASSERT_TRUE(frames_until([&] { return snapshot().behind == 1; }));
  ASSERT_TRUE(shows(down + "1"));
  ASSERT_TRUE(click(down + "1"));
  // Read with no drain since the click: the flag is set by the click itself, not by the job's
  // answer.
  EXPECT_TRUE(sc->syncing());
  // The end of the sync alone would still allow the old status with 1 behind; the refresh that
  // follows has to be applied as well.
  ASSERT_TRUE(frames_until([&] { return !sc->syncing() && settled() && snapshot().behind == 0; }));
  EXPECT_EQ(read_text(remote->b / "shared.txt"), "two\n");
  EXPECT_TRUE(shows("Pulled 1 commit from origin/main."));
  EXPECT_TRUE(has_text(ui.texts(), down + "0"));
  EXPECT_TRUE(has_text(ui.texts(), up + "0"));
}

TEST_F(SidebarGit, ThePickerSwitchesToAListedBranchAndCreatesOneFromAPaddedName) {
  git_ok(remote->b, {"branch", "dev"});
  open(remote->b);
  ASSERT_TRUE(shows("main"));
  ASSERT_TRUE(click("main"));
  ASSERT_TRUE(view.picker.open);
  ASSERT_TRUE(frames_until([&] { return !sc->branches_loading(); }));
  ASSERT_TRUE(shows("2 branches"));
  ASSERT_TRUE(click("dev"));
  EXPECT_FALSE(view.picker.open);
  // Git's HEAD moves in the job, the snapshot only with the refresh after it. The next click looks
  // for "dev" on the branch button, so both must have arrived.
  ASSERT_TRUE(frames_until([&] { return head_of(remote->b) == "dev" && settled() && snapshot().branch == "dev"; }));

  ASSERT_TRUE(click("dev"));  // the branch button now
  ASSERT_TRUE(frames_until([&] { return !sc->branches_loading(); }));
  ASSERT_TRUE(shows("Create new branch"));
  ASSERT_TRUE(click("Create"));
  ASSERT_TRUE(view.picker.create_mode);
  // Git allows no spaces in a branch name, so the create works only if the padding is cut off
  // first.
  view.picker.new_name = "  topic/x ";
  ASSERT_TRUE(shows("Cancel"));
  ASSERT_TRUE(click("branch", /*last=*/true));  // "Create branch"
  EXPECT_FALSE(view.picker.open);
  ASSERT_TRUE(frames_until([&] { return head_of(remote->b) == "topic/x"; }));
  EXPECT_TRUE(shows("topic/x"));
  EXPECT_FALSE(sc->error_banner());
}

TEST_F(SidebarGit, InAWorkspaceInsideItsRepositoryAFileOutsideTheWorkspaceOpens) {
  const stdfs::path top = remote->b;
  stdfs::create_directories(top / "sub");
  commit_file(top, "sub/f.txt", "f\n", "sub file");
  commit_file(top, "other/g.txt", "g\n", "outside file");
  open(top / "sub");
  ASSERT_TRUE(shows("outside"));
  ASSERT_TRUE(click("outside"));
  ASSERT_TRUE(shows("other/g.txt"));
  // Rests the pointer outside the side bar, which is 380 wide, so that it no longer holds up the
  // commit's hover card when the file is clicked.
  ui.move(990, 750);
  ASSERT_TRUE(click("other/g.txt"));
  ASSERT_TRUE(sc->selected_change());
  // The path counts from the top of the repository, not from the workspace "sub".
  EXPECT_EQ(sc->selected_change()->path, "other/g.txt");
  ASSERT_TRUE(frames_until([&] { return sc->diff_body() != nullptr; }));
  // The streamed text is evaluated only when the check fails, and then there is a message to
  // dereference.
  EXPECT_FALSE(sc->diff_message()) << *sc->diff_message();
}

TEST_F(SidebarGit, ABrokenHeadAndAFolderOutsideAnyRepositoryShowGitsOwnError) {
  write_text(remote->b / ".git" / "HEAD", "garbage\n");
  open(remote->b);
  ASSERT_TRUE(shows("Git status unavailable"));
  ASSERT_TRUE(snapshot().error);
  // This prefix is what selects the card for a missing Git, so an error from a Git that did run
  // must not begin with it.
  EXPECT_FALSE(snapshot().error->starts_with(kGitMissingPrefix));

  const stdfs::path plain = remote->tmp.path() / "plain";
  stdfs::create_directories(plain);
  open(plain);
  // A folder outside any repository: git's own message, verbatim.
  EXPECT_TRUE(shows("not a git repository"));
  EXPECT_TRUE(has_text(ui.texts(), "Git status unavailable"));
}

TEST_F(SidebarGit, WithoutGitOnPathTheViewSaysGitIsNotInstalled) {
  // Made after SetUp, which itself needs git to build the repositories, and before open(), so that
  // the first status read already finds none.
  git::testing::WithoutGitOnPath no_git(remote->tmp.path() / "empty-bin");
  open(remote->b);
  EXPECT_TRUE(shows("Git is not installed"));
  EXPECT_TRUE(has_text(ui.texts(), "Check again"));
}

}  // namespace
}  // namespace vessarin::source_control
