// The change rows over real git on the blocking pool, in headless frames of
// the Source Control view: undoing a working-tree rename leaves the old path
// as committed and nothing of the new one; in a workspace inside its
// repository, Stage and Discard on rows of a folder outside the workspace
// act on those files; Stage all stages every entry of a capped section; a
// name with a line break is shown escaped and staged by its real name; a
// discard confirmed after the file's deletion was committed elsewhere shows
// git's answer.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "git/base/git_test_repo.hpp"
#include "source_control/changes.hpp"
#include "source_control/header.hpp"
#include "source_control/sidebar.hpp"
#include "support/fake_source_control_backend.hpp"
#include "support/headless_ui.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "ui/frame_report.hpp"
#include "ui/icons.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::source_control {
namespace changes_integration_test {

using app::testing::has_text;
using git::testing::commit_file;
using git::testing::git_ok;
using vessarin::testing::read_text;
using vessarin::testing::ScopedEnv;
using vessarin::testing::wait_until;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// Runs the change rows against a real repository: a test prepares files with git, opens the panel,
// clicks an icon or button in the drawn side bar, and then checks the panel's snapshot, git's own
// output or the files on disk. Jobs pass through a counting backend to the real pool, so a click
// has no effect to check until frames_until() has drained the answer. The tests wait for settled()
// together with the expected change, because a snapshot from before the action may still be
// installed.
class ChangesGit : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("git");
    git::testing::isolate_git_config();
    git_ok(tmp.path(), {"init", "-q", "-b", "main", repo.string()});
  }
  void TearDown() override {
    // Without the panel nothing new is posted; jobs still running may be using the repository, so
    // they get time to finish before `tmp` is removed.
    sc.reset();
    (void)wait_until([&] { return jobs_running->load() == 0; });
  }

  void open(const stdfs::path& root) {
    SourceControlServices s = window_source_control_services();
    auto fake = std::make_shared<app::testing::FakeSourceControlBackend>(s.backend);
    s.backend = fake;
    // The count covers a job from before it is posted until after it ran. Jobs share ownership of
    // the counter, so a late one still has it to count down.
    fake->on_post = [real = fake->under(), running = jobs_running](std::function<void()> job) {
      ++*running;
      real->post([job = std::move(job), running] {
        job();
        --*running;
      });
    };
    sc.emplace(ui.ctx(), std::move(s));
    sc->open_workspace(root);
    ASSERT_TRUE(frames_until([&] { return settled(); }));
  }
  bool settled() const {
    return !sc->watcher_starting() && !sc->status_in_flight() && !sc->status_refresh_pending() && sc->status() &&
           jobs_running->load() <= 1;  // the history load may still run
  }
  void draw(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(420, 1400));
    ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw_source_control_sidebar(ctx, *sc, view, services);
    ImGui::End();
  }
  template <class Done>
  bool frames_until(Done&& done) {
    // Drains before drawing and asks last, so that a condition on the drawn text sees the newest
    // answers.
    return wait_until([&] {
      (void)sc->drain();
      ui.frame([this](ui::Context& ctx) { draw(ctx); });
      return done();
    });
  }
  bool click(std::string_view word, bool last = false) {
    (void)sc->drain();
    ui.frame([this](ui::Context& ctx) { draw(ctx); });
    return ui.click_word(word, [this](ui::Context& ctx) { draw(ctx); }, last);
  }
  // Clicks `icon` on the row whose text holds `name`.
  bool click_on_row(std::string_view name, char32_t icon) {
    (void)sc->drain();
    ui.frame([this](ui::Context& ctx) { draw(ctx); });
    std::optional<float> row_y;
    for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts, false)) {
      // Takes the middle of the text's height; if several texts hold the name, the last one drawn
      // wins.
      if (t.text.find(name) != std::string::npos) row_y = (t.rect.y0 + t.rect.y1) / 2;
    }
    if (!row_y) return false;
    for (const ImVec2& at : ui.word_centres(widgets::glyph_text(icon))) {
      // The same icon may be drawn on many rows, so only one within 10 pixels of the name's middle
      // counts: for a row at 200, an icon at 205 is clicked and one at 222 is passed over.
      if (std::abs(at.y - *row_y) < 10) {
        ui.click(at.x, at.y, [this](ui::Context& ctx) { draw(ctx); });
        return true;
      }
    }
    return false;
  }
  bool shows(std::string_view text) {
    return frames_until([&] { return has_text(ui.texts(), text); });
  }
  // Dereferences the status unchecked, so it may be called only once open() has waited for one. A
  // later status may replace it; call again instead of keeping the reference.
  const git::GitStatusSnapshot& snapshot() const { return sc->status()->git(); }
  static bool lists(const std::vector<git::GitFileChange>& list, std::string_view path) {
    // Compares the path from the top of the repository, such as "other/g.txt", also when the
    // workspace is a folder inside it.
    return std::any_of(list.begin(), list.end(), [&](const git::GitFileChange& c) { return c.git_path == path; });
  }

  ScopedEnv author_name{"GIT_AUTHOR_NAME", "Test"};
  ScopedEnv author_email{"GIT_AUTHOR_EMAIL", "test@example.invalid"};
  ScopedEnv committer_name{"GIT_COMMITTER_NAME", "Test"};
  ScopedEnv committer_email{"GIT_COMMITTER_EMAIL", "test@example.invalid"};
  TempDir tmp;
  stdfs::path repo = tmp.path() / "repo";
  app::testing::HeadlessUi ui{1000, 1400, app::testing::vessarin_fonts()};
  std::shared_ptr<std::atomic<int>> jobs_running = std::make_shared<std::atomic<int>>(0);
  std::optional<SourceControl> sc;
  SidebarServices services;
  SidebarUi view;
};

TEST_F(ChangesGit, UndoingAWorkingTreeRenameLeavesTheOldPathAsCommittedAndNothingOfTheNew) {
  commit_file(repo, "a.txt", "one\ntwo\nthree\nfour\n", "first");
  stdfs::rename(repo / "a.txt", repo / "b.txt");
  // One added line leaves the file similar enough for git to pair it with the deleted a.txt, and
  // gives the undo an edit to throw away.
  write_text(repo / "b.txt", "one\ntwo\nthree\nfour\nfive\n");
  // Intent to add: b.txt gets an index entry without its content. Otherwise it would be untracked,
  // and git would list a deletion and a new file, not a rename.
  git_ok(repo, {"add", "-N", "b.txt"});
  open(repo);
  ASSERT_TRUE(shows("from a.txt")) << "git lists the rename in the working tree";
  ASSERT_TRUE(click_on_row("b.txt", ui::code_point(ui::Icon::X)));
  // The question is cut at the side bar's width.
  ASSERT_TRUE(shows("Undo rename for b.txt? This restores the old path"));
  ASSERT_TRUE(sc->pending_discard());
  EXPECT_EQ(sc->pending_discard()->kind, DiscardKind::UndoRename);
  EXPECT_EQ(sc->pending_discard()->orig_path, "a.txt");
  // The question itself begins with "Undo", so the click asks for the last match, not the first.
  ASSERT_TRUE(click("Undo", true));
  ASSERT_TRUE(frames_until([&] { return settled() && !has_changes(snapshot()); })) << "a clean status";
  EXPECT_EQ(read_text(repo / "a.txt"), "one\ntwo\nthree\nfour\n");
  EXPECT_FALSE(stdfs::exists(repo / "b.txt"));
  // Empty output also rules out a leftover index entry for b.txt, which a check of the files on
  // disk would miss.
  EXPECT_EQ(git_ok(repo, {"status", "--porcelain"}), "");
  EXPECT_FALSE(sc->error_banner());
  EXPECT_TRUE(shows("Working tree clean."));
}

TEST_F(ChangesGit, InAWorkspaceInsideItsRepositoryRowsActOnFilesOutsideTheWorkspace) {
  stdfs::create_directories(repo / "sub");
  stdfs::create_directories(repo / "other");
  write_text(repo / "sub" / "s.txt", "s\n");
  commit_file(repo, "other/g.txt", "g\n", "g");
  commit_file(repo, "other/h.txt", "h\n", "h");
  write_text(repo / "other" / "g.txt", "g changed\n");
  write_text(repo / "other" / "h.txt", "h changed\n");
  open(repo / "sub");
  ASSERT_TRUE(shows("g.txt  other"));
  ASSERT_TRUE(click_on_row("g.txt", ui::code_point(ui::Icon::Plus)));
  ASSERT_TRUE(frames_until([&] { return settled() && lists(snapshot().staged, "other/g.txt"); }));
  // Lists the index alone: g.txt was staged, and h.txt, changed in the same folder, was not.
  EXPECT_EQ(git_ok(repo, {"diff", "--cached", "--name-only"}), "other/g.txt\n");

  ASSERT_TRUE(click_on_row("h.txt", ui::code_point(ui::Icon::X)));
  ASSERT_TRUE(shows("Discard changes in h.txt? This restores the file from Git."));
  ASSERT_TRUE(click("Discard", true));
  ASSERT_TRUE(frames_until([&] { return settled() && !lists(snapshot().unstaged, "other/h.txt"); }));
  EXPECT_EQ(read_text(repo / "other" / "h.txt"), "h\n");
  EXPECT_EQ(read_text(repo / "other" / "g.txt"), "g changed\n") << "the staged file is left alone";
}

TEST_F(ChangesGit, StageAllStagesEveryEntryOfACappedSection) {
  commit_file(repo, "base.txt", "base\n", "base");
  // One file more than the section draws: 241 - 240 = 1, hence "Show 1 more untracked".
  for (int i = 0; i < 241; ++i) write_text(repo / ("n" + std::to_string(i) + ".txt"), "x\n");
  open(repo);
  ASSERT_TRUE(shows("Show 1 more untracked"));
  ASSERT_TRUE(click("+"));
  // The section was not expanded, so reaching 241 shows that staging goes by the whole list and
  // not by the rows drawn.
  ASSERT_TRUE(frames_until([&] { return settled() && snapshot().staged.size() == 241; }))
      << snapshot().staged.size();
  EXPECT_TRUE(snapshot().untracked.empty());
}

TEST_F(ChangesGit, ANameWithALineBreakIsShownEscapedAndStagedByItsRealName) {
  commit_file(repo, "base.txt", "base\n", "base");
  // A real line break in the name. The row shows it as a backslash and an "n", which is what the
  // clicks below look for, while the snapshot and git keep the real character.
  write_text(repo / "odd\nname.txt", "x\n");
  open(repo);
  ASSERT_TRUE(shows("odd\\nname.txt"));
  ASSERT_TRUE(click_on_row("odd\\nname.txt", ui::code_point(ui::Icon::Plus)));
  ASSERT_TRUE(frames_until([&] { return settled() && lists(snapshot().staged, "odd\nname.txt"); }));
  // With -z git prints names raw and ends them with a zero byte; without it the name would come
  // out quoted and the search for a real line break would fail.
  EXPECT_NE(git_ok(repo, {"diff", "--cached", "--name-only", "-z"}).find("odd\nname.txt"), std::string::npos);
}

TEST_F(ChangesGit, ADiscardConfirmedAfterTheDeletionWasCommittedElsewhereShowsGitsAnswer) {
  commit_file(repo, "gone.txt", "g\n", "g");
  commit_file(repo, "kept.txt", "k\n", "k");
  // Removed from disk but still in the index, so the row is an unstaged deletion that a discard
  // would undo by restoring the file.
  stdfs::remove(repo / "gone.txt");
  open(repo);
  ASSERT_TRUE(click_on_row("gone.txt", ui::code_point(ui::Icon::X)));
  ASSERT_TRUE(shows("Discard changes in gone.txt?"));
  // Meanwhile, outside the window, the deletion is committed.
  git_ok(repo, {"rm", "-q", "--cached", "gone.txt"});
  // Now neither the index nor HEAD holds gone.txt, so the discard that is still waiting for its
  // answer has nothing to restore from.
  git_ok(repo, {"commit", "-q", "-m", "drop gone"});
  ASSERT_TRUE(click("Discard", true));
  ASSERT_TRUE(frames_until([&] { return sc->error_banner().has_value(); }));
  // The banner must name the file, which tells git's refusal of this path from some other error.
  EXPECT_NE(sc->error_banner()->find("gone.txt"), std::string::npos) << *sc->error_banner();
  EXPECT_TRUE(shows("Source Control needs attention"));
  EXPECT_FALSE(stdfs::exists(repo / "gone.txt"));
}

}  // namespace changes_integration_test
}  // namespace vessarin::source_control
