// The Source Control view in the real program under a private Xvfb, read
// from its frame report: the activity bar's item shows it; a folder outside
// any repository shows git's own message; with no git on PATH the view says
// Git is not installed (a screenshot is kept); one commit behind a local bare
// upstream, Sync pulls and the arrows read 0 after the refresh; the picker,
// opened by the branch button, switches to a branch and creates one; a
// row's button stages a file, another's discard is confirmed, and a typed
// message is committed; a new repository shows no error card, and its first
// commit is made from the window and shown in the graph, while one whose
// only commit object is lost still shows the error card; a change row
// clicked shows its diff in the centre and Alt+Down moves to its next change
// (a screenshot); a changed line of snake_case names draws each underscore's
// ink under the baseline of its cell, on the removed and the added row.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "git/base/git_test_repo.hpp"
#include "main/shell/shell_state.hpp"
#include "support/files.hpp"
#include "support/side_bar_window.hpp"
#include "support/wait.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace source_control_gui_test {

std::string glyph(char32_t cp) {
  std::string out;
  text::append_utf8(out, cp);
  return out;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class SourceControlGui : public SideBarWindowTest {
 protected:
  SourceControlGui() : SideBarWindowTest("scm-gui-home") {}
  void SetUp() override {
    REQUIRE_PEER("git");
    git::testing::isolate_git_config();
    SideBarWindowTest::SetUp();
  }
  bool click_item(SidebarView view, const std::string& what) {
    const std::string item = glyph(activity_item_icon(view));
    return click_when([&](const ReportedText& t) { return t.text == item && t.rect.x1 < kActivityBarWidth; }, what);
  }
  // A fresh profile may open on Source Control: the Search view first, then
  // the activity bar's Source Control item.
  void open_view() {
    ASSERT_TRUE(click_item(SidebarView::Search, "the Search item"));
    ASSERT_TRUE(click_item(SidebarView::SourceControl, "the Source Control item"));
  }
  bool click_side(const std::function<bool(const std::string&)>& pick, const std::string& what) {
    return click_when([&](const ReportedText& t) { return t.rect.x0 > kActivityBarWidth && pick(t.text); }, what);
  }
  static std::function<bool(const std::string&)> holding(std::string needle) {
    return [needle = std::move(needle)](const std::string& text) { return text.find(needle) != std::string::npos; };
  }
  static std::function<bool(const std::string&)> exactly(std::string word) {
    return [word = std::move(word)](const std::string& text) { return text == word; };
  }
  // Clicks the button drawn as `icon` on the row whose text holds `name`.
  bool click_on_row(const std::string& name, char32_t icon, const std::string& what) {
    const std::string want = glyph(icon);
    std::optional<ui::Rect> at;
    const auto seen = watch_.wait_for([&](const ReportedFrame& f) {
      std::optional<float> row;
      for (const ReportedText& t : f.texts) {
        if (t.rect.x0 > kActivityBarWidth && t.text.find(name) != std::string::npos && t.text != want) {
          row = (t.rect.y0 + t.rect.y1) / 2;
        }
      }
      if (!row) return false;
      for (const ReportedText& t : f.texts) {
        if (t.text == want && std::abs((t.rect.y0 + t.rect.y1) / 2 - *row) < 10) at = t.rect;
      }
      return at.has_value();
    });
    if (!seen || !at) {
      ADD_FAILURE() << "never drawn: " << what;
      return false;
    }
    const auto before = watch_.input();
    if (!xdo_.click(*window_, static_cast<int>((at->x0 + at->x1) / 2), static_cast<int>((at->y0 + at->y1) / 2))) {
      return false;
    }
    return watch_.wait_for_input_past(before + 1).has_value();
  }
  std::string head_of(const stdfs::path& repo) {
    return trimmed(git::testing::git_ok(repo, {"rev-parse", "--abbrev-ref", "HEAD"}));
  }
  // Commits as the test's author (the program's own git sees only its HOME).
  void commit(const stdfs::path& repo, const std::string& file, const std::string& body, const std::string& message) {
    git::testing::git_ok(repo, {"-c", "user.name=Test", "-c", "user.email=test@example.invalid", "add", "-A"});
    vessarin::testing::write_text(repo / file, body);
    git::testing::git_ok(repo, {"add", file});
    git::testing::git_ok(repo, {"-c", "user.name=Test", "-c", "user.email=test@example.invalid", "commit", "-q", "-m",
                                message});
  }
};

TEST_F(SourceControlGui, TheActivityItemShowsTheViewAndAFolderOutsideARepositoryShowsGitsMessage) {
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(open_view());
  ASSERT_TRUE(watch_.wait_for(shows("Git status unavailable")))
      << "the view did not show: " << (watch_.last() ? watch_.last()->all_text() : std::string());
  EXPECT_TRUE(watch_.wait_for(shows("not a git repository")));
  (void)x_->grab(artifacts_dir() / "scm-no-repository.png");
}

TEST_F(SourceControlGui, WithNoGitOnPathTheViewSaysGitIsNotInstalled) {
  platform::EnvChanges env = isolated_env(home_.path());
  env.set["PATH"] = bin().string();
  app_ = start_vessarin_on(*x_, proj(), env, &watch_);
  ASSERT_NE(app_, nullptr);
  follow_ = FrameWatches::follow(app_->pid(), watch_);
  xdo_ = XDo(x_->display());
  window_ = xdo_.window_of_pid(app_->pid());
  ASSERT_TRUE(window_) << "no window";
  ASSERT_NO_FATAL_FAILURE(open_view());
  ASSERT_TRUE(watch_.wait_for(shows("Git is not installed"))) << "no Git-missing card";
  EXPECT_TRUE(watch_.wait_for(shows("Check again")));
  EXPECT_TRUE(watch_.wait_for(shows("Get Git")));
  EXPECT_TRUE(x_->grab(artifacts_dir() / "scm-git-missing.png"));
}

TEST_F(SourceControlGui, SyncPullsTheCommitBehindAndThePickerSwitchesAndCreates) {
  // proj is a clone one commit behind its bare origin, and knows it.
  const stdfs::path origin = home_.path() / "origin.git";
  const stdfs::path other = home_.path() / "other";
  stdfs::remove_all(proj());
  git::testing::git_ok(home_.path(), {"init", "-q", "--bare", origin.string()});
  git::testing::git_ok(home_.path(), {"clone", "-q", origin.string(), other.string()});
  git::testing::git_ok(other, {"checkout", "-q", "-b", "main"});
  commit(other, "shared.txt", "one\n", "first");
  git::testing::git_ok(other, {"push", "-q", "-u", "origin", "main"});
  git::testing::git_ok(home_.path(), {"clone", "-q", origin.string(), proj().string()});
  git::testing::git_ok(proj(), {"branch", "-q", "dev"});
  commit(other, "shared.txt", "two\n", "second");
  git::testing::git_ok(other, {"push", "-q", "origin", "main"});
  git::testing::git_ok(proj(), {"fetch", "-q"});

  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(open_view());
  const std::string down = glyph(0xE03E), up = glyph(0xE08E);
  ASSERT_TRUE(click_side(holding(down + "1"), "the Sync button"));
  ASSERT_TRUE(watch_.wait_for(shows("Pulled 1 commit from origin/main."))) << "no sync notice";
  ASSERT_TRUE(watch_.wait_for(shows(down + "0"))) << "the arrows after the refresh";
  EXPECT_EQ(vessarin::testing::read_text(proj() / "shared.txt"), "two\n");

  // The branch button opens the picker; a row switches.
  ASSERT_TRUE(click_side(holding(" main "), "the branch button"));
  ASSERT_TRUE(watch_.wait_for(shows("2 branches"))) << "no picker";
  ASSERT_TRUE(click_side(exactly("dev"), "the dev row"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return head_of(proj()) == "dev"; })) << head_of(proj());
  ASSERT_TRUE(watch_.wait_for(shows(" dev ")));
  (void)x_->grab(artifacts_dir() / "scm-switched.png");

  // And creates one from its name.
  ASSERT_TRUE(click_side(holding(" dev "), "the branch button"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    const std::string all = f.all_text();
    return all.find("Create new branch") != std::string::npos && all.find("Loading branches") == std::string::npos;
  }));
  ASSERT_TRUE(click_side(holding("Create new branch"), "Create new branch"));
  ASSERT_TRUE(watch_.wait_for(shows("new-branch-name")))
      << (watch_.last() ? watch_.last()->all_text() : std::string());
  ASSERT_TRUE(click_side(holding("new-branch-name"), "the name field"));
  ASSERT_TRUE(xdo_.type("topic/x"));
  ASSERT_TRUE(watch_.wait_for(shows("topic/x")));
  ASSERT_TRUE(click_side(exactly("Create branch"), "Create branch"));
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return head_of(proj()) == "topic/x"; })) << head_of(proj());
}

TEST_F(SourceControlGui, ARowStagesOneFileAnotherIsDiscardedAfterTheQuestionAndTheMessageIsCommitted) {
  git::testing::git_ok(home_.path(), {"init", "-q", "-b", "main", proj().string()});
  // The program's git commits as the repository's own author.
  git::testing::git_ok(proj(), {"config", "user.name", "Test"});
  git::testing::git_ok(proj(), {"config", "user.email", "test@example.invalid"});
  commit(proj(), "keep.txt", "keep\n", "first");
  commit(proj(), "drop.txt", "drop\n", "second");
  vessarin::testing::write_text(proj() / "keep.txt", "keep\nmore\n");
  vessarin::testing::write_text(proj() / "drop.txt", "drop\nnoise\n");

  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(open_view());
  ASSERT_TRUE(watch_.wait_for(shows("Stage changes to commit"))) << "no commit box";
  ASSERT_TRUE(click_on_row("keep.txt", 0xE3D4, "keep.txt's Stage"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    return git::testing::git_ok(proj(), {"diff", "--cached", "--name-only"}) == "keep.txt\n";
  }));
  ASSERT_TRUE(watch_.wait_for(shows("Staged changes")));

  ASSERT_TRUE(click_on_row("drop.txt", 0xE4F6, "drop.txt's discard"));
  ASSERT_TRUE(watch_.wait_for(shows("Discard changes in drop.txt?"))) << "no question";
  EXPECT_EQ(vessarin::testing::read_text(proj() / "drop.txt"), "drop\nnoise\n") << "nothing before the answer";
  ASSERT_TRUE(click_side(exactly("Discard changes"), "the confirm button"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return vessarin::testing::read_text(proj() / "drop.txt") == "drop\n"; }));

  ASSERT_TRUE(click_side(holding("Commit message (staged changes)"), "the message field"));
  ASSERT_TRUE(xdo_.type("Keep one more line"));
  ASSERT_TRUE(watch_.wait_for(shows("Keep one more line")));
  ASSERT_TRUE(click_side(holding("Commit (1)"), "the commit button"));
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    return trimmed(git::testing::git_ok(proj(), {"log", "-1", "--format=%s"})) == "Keep one more line";
  }));
  // Nothing staged is left: the box asks for changes again.
  ASSERT_TRUE(watch_.wait_for(shows("Stage changes to commit")));
  (void)x_->grab(artifacts_dir() / "scm-committed.png");
}

TEST_F(SourceControlGui, ANewRepositoryShowsNoErrorAndItsFirstCommitIsMadeFromTheWindow) {
  git::testing::git_ok(home_.path(), {"init", "-q", "-b", "trunk", proj().string()});
  git::testing::git_ok(proj(), {"config", "user.name", "Test"});
  git::testing::git_ok(proj(), {"config", "user.email", "test@example.invalid"});
  vessarin::testing::write_text(proj() / "hello.txt", "hello\n");
  // The program writes its own tool settings into the project; this test's
  // one file is the only change.
  vessarin::testing::write_text(proj() / ".git" / "info" / "exclude", ".mcp.json\n");

  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(open_view());
  // The history's answer comes after any error a job sent, so once the
  // graph says "No commits." an error card would already be drawn.
  const auto fresh = watch_.wait_for([](const ReportedFrame& f) {
    const std::string all = f.all_text();
    return all.find(" trunk ") != std::string::npos && all.find("Untracked") != std::string::npos &&
           all.find("hello.txt") != std::string::npos && all.find("No commits.") != std::string::npos;
  });
  ASSERT_TRUE(fresh) << "no new repository: " << (watch_.last() ? watch_.last()->all_text() : std::string());
  EXPECT_EQ(fresh->all_text().find("Source Control needs attention"), std::string::npos) << fresh->all_text();
  EXPECT_EQ(fresh->all_text().find("does not have any commits"), std::string::npos) << fresh->all_text();
  EXPECT_EQ(fresh->all_text().find("Publish"), std::string::npos) << "no remote to publish to";
  (void)x_->grab(artifacts_dir() / "scm-new-repository.png");

  // The section's "Stage all" is the "+" just right of its title (the key
  // hints in the centre draw "+" at the same height).
  std::optional<ui::Rect> stage_all;
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    const auto title = text_rect(f, [](const ReportedText& t) {
      return t.text == "Untracked" && t.rect.x0 > kActivityBarWidth;
    });
    if (!title) return false;
    stage_all = text_rect(f, [&](const ReportedText& t) {
      return t.text == "+" && t.rect.x0 > title->x1 && t.rect.x0 < title->x1 + 40 &&
             std::abs((t.rect.y0 + t.rect.y1) / 2 - (title->y0 + title->y1) / 2) < 10;
    });
    return stage_all.has_value();
  })) << "no Stage all beside Untracked";
  const auto before_stage = watch_.input();
  ASSERT_TRUE(xdo_.click(*window_, static_cast<int>((stage_all->x0 + stage_all->x1) / 2),
                         static_cast<int>((stage_all->y0 + stage_all->y1) / 2)));
  ASSERT_TRUE(watch_.wait_for_input_past(before_stage + 1));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    return git::testing::git_ok(proj(), {"diff", "--cached", "--name-only"}) == "hello.txt\n";
  }));
  ASSERT_TRUE(click_side(holding("Commit message (staged changes)"), "the message field"));
  ASSERT_TRUE(xdo_.type("Say hello"));
  ASSERT_TRUE(watch_.wait_for(shows("Say hello")));
  ASSERT_TRUE(click_side(holding("Commit (1)"), "the commit button"));
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    return trimmed(git::testing::git_ok(proj(), {"log", "--format=%s"})) == "Say hello";
  }));
  // The box is empty again, so the subject drawn now is the graph's one row.
  const auto committed = watch_.wait_for([](const ReportedFrame& f) {
    const std::string all = f.all_text();
    return all.find("Stage changes to commit") != std::string::npos && all.find("Say hello") != std::string::npos &&
           all.find("No commits.") == std::string::npos && all.find(" trunk ") != std::string::npos;
  });
  ASSERT_TRUE(committed) << "no history after the commit: "
                         << (watch_.last() ? watch_.last()->all_text() : std::string());
  EXPECT_EQ(committed->all_text().find("Source Control needs attention"), std::string::npos)
      << committed->all_text();
  (void)x_->grab(artifacts_dir() / "scm-first-commit.png");
}

TEST_F(SourceControlGui, ARepositoryWhoseOnlyCommitIsLostStillShowsTheErrorCard) {
  git::testing::git_ok(home_.path(), {"init", "-q", "-b", "main", proj().string()});
  commit(proj(), "a.txt", "a\n", "first");
  const std::string hash = trimmed(git::testing::git_ok(proj(), {"rev-parse", "HEAD"}));
  ASSERT_TRUE(stdfs::remove(proj() / ".git" / "objects" / hash.substr(0, 2) / hash.substr(2)));

  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(open_view());
  ASSERT_TRUE(watch_.wait_for(shows("Git status unavailable")))
      << "no error card: " << (watch_.last() ? watch_.last()->all_text() : std::string());
  EXPECT_TRUE(watch_.wait_for(shows("bad object")));
}

TEST_F(SourceControlGui, AChangeRowShowsItsDiffInTheCentreAndAltDownMovesToTheNextChange) {
  git::testing::git_ok(home_.path(), {"init", "-q", "-b", "main", proj().string()});
  std::string before, after;
  for (int i = 1; i <= 80; ++i) {
    before += "line " + std::to_string(i) + "\n";
    after += (i == 5 || i == 60 ? "edited " : "line ") + std::to_string(i) + "\n";
  }
  commit(proj(), "notes.txt", before, "first");
  vessarin::testing::write_text(proj() / "notes.txt", after);

  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(open_view());
  ASSERT_TRUE(watch_.wait_for(shows("Stage changes to commit"))) << "no commit box";
  ASSERT_TRUE(click_side(holding("notes.txt"), "the notes.txt row"));
  ASSERT_TRUE(watch_.wait_for(shows("Change 1 of 2")))
      << "no diff: " << (watch_.last() ? watch_.last()->all_text() : std::string());
  EXPECT_TRUE(watch_.wait_for(shows("edited 5")));
  EXPECT_TRUE(watch_.wait_for(shows("working tree")));
  ASSERT_TRUE(xdo_.chord("alt", "Down"));
  ASSERT_TRUE(watch_.wait_for(shows("Change 2 of 2")))
      << "Alt+Down did not move: " << (watch_.last() ? watch_.last()->all_text() : std::string());
  EXPECT_TRUE(watch_.wait_for(shows("edited 60")));
  EXPECT_TRUE(x_->grab(artifacts_dir() / "scm-diff-next-change.png"));
}

// The ink extent [x0, x1] of the word `word` on the run `t`, when the run's
// words are cut as its text is.
std::optional<std::pair<float, float>> word_extent(const ReportedText& t, const std::string& word) {
  std::vector<std::string> names;
  std::istringstream in(t.text);
  for (std::string w; in >> w;) names.push_back(w);
  if (names.size() != t.words.size()) return std::nullopt;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == word) return t.words[i];
  }
  return std::nullopt;
}

// Whether a pixel is clearly not the colour `ground` (text drawn over it).
bool ink(const ui::RgbaImage& shot, int x, int y, Rgb ground) {
  const Rgb c = pixel(shot, x, y);
  return std::max({std::abs(c.r - ground.r), std::abs(c.g - ground.g), std::abs(c.b - ground.b)}) > 24;
}

TEST_F(SourceControlGui, TheDiffDrawsTheUnderscoresOfALine) {
  git::testing::git_ok(home_.path(), {"init", "-q", "-b", "main", proj().string()});
  commit(proj(), "names.txt", "keep\nsnake_case_name = 0\nkeep too\n", "first");
  vessarin::testing::write_text(proj() / "names.txt", "keep\nsnake_case_name = 1\nkeep too\n");

  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(open_view());
  ASSERT_TRUE(watch_.wait_for(shows("Stage changes to commit"))) << "no commit box";
  ASSERT_TRUE(click_side(holding("names.txt"), "the names.txt row"));
  // Both rows of the change, in the centre (right of the side bar's files).
  const auto centre_row = [](const ReportedFrame& f, const std::string& line) -> std::optional<ReportedText> {
    std::optional<ReportedText> row;
    for (const ReportedText& t : f.texts) {
      if (t.text.find(line) != std::string::npos && (!row || t.rect.x0 > row->rect.x0)) row = t;
    }
    return row;
  };
  const auto diff = watch_.wait_for([&](const ReportedFrame& f) {
    return shows("Change 1 of 1")(f) && centre_row(f, "snake_case_name = 0") && centre_row(f, "snake_case_name = 1");
  });
  ASSERT_TRUE(diff) << "no diff of the line: " << (watch_.last() ? watch_.last()->all_text() : std::string());

  // Each row's underscores are the 6th and 11th characters of its first
  // word; a monospaced word of 15 glyphs splits its ink into 15 cells.
  struct Cell {
    std::string line;
    int x0 = 0, x1 = 0;  // the middle half of the underscore's cell
    int top = 0, bottom = 0;  // the run's ink box
  };
  std::vector<Cell> cells;
  for (const std::string line : {"snake_case_name = 0", "snake_case_name = 1"}) {
    const auto row = centre_row(*diff, line);
    ASSERT_TRUE(row);
    const auto word = word_extent(*row, "snake_case_name");
    ASSERT_TRUE(word) << "the run's words: " << row->text;
    const float advance = (word->second - word->first) / 15;
    for (const int index : {5, 10}) {
      const float left = word->first + advance * static_cast<float>(index);
      cells.push_back(Cell{line, static_cast<int>(diff->x + left + advance * 0.25f),
                           static_cast<int>(diff->x + left + advance * 0.75f),
                           static_cast<int>(diff->y + row->rect.y0), static_cast<int>(diff->y + row->rect.y1)});
    }
  }
  // Under the baseline (the bottom quarter of the run's ink box) each cell
  // shows a line of ink across its middle; the cell's upper half is bare,
  // so the cell is the underscore's and not a letter's.
  std::string why;
  const bool drawn = vessarin::testing::wait_until(
      [&] {
        const auto shot = x_->grab();
        if (!shot) return false;
        for (const Cell& c : cells) {
          const Rgb ground = pixel(*shot, (c.x0 + c.x1) / 2, c.top + 1);
          int upper_ink = 0;
          for (int y = c.top; y < (c.top + c.bottom) / 2; ++y)
            for (int x = c.x0; x <= c.x1; ++x) upper_ink += ink(*shot, x, y, ground) ? 1 : 0;
          int widest = 0;
          for (int y = c.bottom - (c.bottom - c.top) / 4 - 1; y <= c.bottom + 1; ++y) {
            int across = 0;
            for (int x = c.x0; x <= c.x1; ++x) across += ink(*shot, x, y, ground) ? 1 : 0;
            widest = std::max(widest, across);
          }
          if (upper_ink > 0 || widest < c.x1 - c.x0 + 1) {
            why = c.line + ": ink above " + std::to_string(upper_ink) + ", widest ink under the baseline " +
                  std::to_string(widest) + " of " + std::to_string(c.x1 - c.x0 + 1) + " pixels at x " +
                  std::to_string(c.x0) + ", y " + std::to_string(c.top) + "-" + std::to_string(c.bottom);
            return false;
          }
        }
        return true;
      },
      std::chrono::seconds(20));
  (void)x_->grab(artifacts_dir() / "scm-diff-underscores.png");
  EXPECT_TRUE(drawn) << why;
}

}  // namespace source_control_gui_test
}  // namespace vessarin::app::testing
