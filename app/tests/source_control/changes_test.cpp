// The change rows and the commit box in headless frames over a state whose
// jobs are held by the test: the letters, names, folders and texts as
// tables; which row is highlighted when one path is on both sides; the cap
// of 240 rows and "Show {} more {}"; the actions each kind of row offers and
// the confirmation they ask; the commit button's rules; the mark chips; and
// names that carry line breaks.
#include "source_control/changes.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "scm/status_snapshot.hpp"
#include "source_control/graph.hpp"
#include "source_control/header.hpp"
#include "source_control/sidebar.hpp"
#include "source_control/source_control_feature.hpp"
#include "support/fake_source_control_backend.hpp"
#include "support/headless_ui.hpp"
#include "ui/frame_report.hpp"
#include "ui/icons.hpp"

namespace vessarin::source_control {
namespace changes_test {

using app::testing::has_text;

// Status snapshots are built by hand with entry() and repo(), given to a SourceControl through
// show() and drawn by the sidebar into headless ImGui frames. The tests then read back the drawn
// texts, the vertex colours, the SourceControl's state and the queue of posted jobs. Jobs are
// collected but not run, so the queue's length tells whether an action started work. The first
// three tests need no frame and call the text and rule functions directly.
git::GitFileChange entry(std::string path, char index, char worktree) {
  git::GitFileChange c;
  c.path = path;
  c.git_path = std::move(path);
  c.index = index;
  c.working_tree = worktree;
  return c;
}

// A repository with no changes, whose top is the "/ws" workspace the fixture opens. Each call
// gives a fresh value, so assigning repo() again drops the entries a test has added.
git::GitStatusSnapshot repo() {
  git::GitStatusSnapshot s;
  s.is_repo = true;
  s.branch = "main";
  s.top = "/ws";
  return s;
}

TEST(ChangeRows, LettersNamesAndFolders) {
  struct Case {
    ChangeSectionKind kind;
    char index, worktree, letter;
  };
  // The section chooses the letter. Staged reads the index and Unstaged the working tree; the
  // other column is '.', so reading the wrong one would show. Untracked '?' becomes 'U', and a
  // conflict's 'U' becomes '!', which keeps the two apart.
  for (const Case& c : {Case{ChangeSectionKind::Conflicted, 'U', 'U', '!'}, Case{ChangeSectionKind::Staged, 'A', '.', 'A'},
                        Case{ChangeSectionKind::Unstaged, '.', 'D', 'D'}, Case{ChangeSectionKind::Untracked, '?', '?', 'U'}}) {
    EXPECT_EQ(change_letter(entry("x", c.index, c.worktree), c.kind), c.letter);
  }
  EXPECT_EQ(change_name("src/app/main.rs"), "main.rs");
  EXPECT_EQ(change_folder("src/app/main.rs"), "src/app");
  EXPECT_EQ(change_name("README.md"), "README.md");
  // A file at the root has an empty folder, not ".".
  EXPECT_EQ(change_folder("README.md"), "");
  // A backslash separates folders too.
  EXPECT_EQ(change_name("odd\\name.txt"), "name.txt");
  // A line break or tab becomes two visible characters, so a name can't split its row.
  EXPECT_EQ(shown_path("a\nb\tc.txt"), "a\\nb\\tc.txt");
  // Other control bytes become \x and two hex digits. In the input literal the escape ends at 'y'
  // because that is no hex digit; a letter from a to f there would be read as part of the byte.
  EXPECT_EQ(shown_path(std::string("x\x01y")), "x\\x01y");
  EXPECT_EQ(show_more_text(1, ChangeSectionKind::Untracked), "Show 1 more untracked");
  EXPECT_EQ(show_more_text(7, ChangeSectionKind::Staged), "Show 7 more staged changes");
  EXPECT_EQ(show_more_text(2, ChangeSectionKind::Conflicted), "Show 2 more merge conflicts");
}

TEST(ChangeRows, TheActionsEachKindOfRowOffers) {
  using K = ChangeRowAction::Kind;
  // The three flags are passed on to change_row_actions; `actions` and `discard` are what it must
  // answer.
  struct Case {
    ChangeSectionKind kind;
    bool untracked, rename, deleted;
    std::vector<std::pair<K, std::string_view>> actions;
    DiscardKind discard;
  };
  // Order counts, as the actions are compared by index: Stage comes before Discard. A deleted file
  // has its own hover text but is still a Restore, while a rename and an untracked file each have
  // their own discard kind.
  const std::vector<Case> cases = {
      {ChangeSectionKind::Staged, false, false, false, {{K::Unstage, "Unstage"}}, DiscardKind::Restore},
      {ChangeSectionKind::Untracked, true, false, false, {{K::Stage, "Stage"}, {K::Discard, "Delete untracked file"}},
       DiscardKind::DeleteUntracked},
      {ChangeSectionKind::Unstaged, false, true, false,
       {{K::Stage, "Stage"}, {K::Discard, "Undo rename and restore the old path"}}, DiscardKind::UndoRename},
      {ChangeSectionKind::Unstaged, false, false, true,
       {{K::Stage, "Stage"}, {K::Discard, "Restore deleted file from Git"}}, DiscardKind::Restore},
      {ChangeSectionKind::Unstaged, false, false, false,
       {{K::Stage, "Stage"}, {K::Discard, "Discard working-tree changes"}}, DiscardKind::Restore},
      {ChangeSectionKind::Conflicted, false, false, false,
       {{K::Stage, "Stage"}, {K::Discard, "Discard working-tree changes"}}, DiscardKind::Restore},
  };
  for (const Case& c : cases) {
    const auto got = change_row_actions(c.kind, c.untracked, c.rename, c.deleted);
    // Stops here on a different count, so the loop can't index past the expected actions.
    ASSERT_EQ(got.size(), c.actions.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.actions[i].first);
      EXPECT_EQ(got[i].hover, c.actions[i].second);
      // `discard` means something on Discard actions only; the Restore in the Staged case is a
      // filler that is not compared.
      if (got[i].kind == K::Discard) {
        EXPECT_EQ(got[i].discard, c.discard);
      }
    }
  }
  // The question names the last part of the path: "src/gone.txt" is asked about as gone.txt.
  EXPECT_EQ(discard_question({"src/gone.txt", "src/gone.txt", {}, DiscardKind::Restore}),
            "Discard changes in gone.txt? This restores the file from Git.");
  EXPECT_EQ(discard_question({"n.txt", "n.txt", {}, DiscardKind::DeleteUntracked}),
            "Delete n.txt? This removes the untracked file from disk.");
  // A rename is asked about under its new name, b.txt; the old path a.txt does not appear in the
  // text.
  EXPECT_EQ(discard_question({"b.txt", "b.txt", "a.txt", DiscardKind::UndoRename}),
            "Undo rename for b.txt? This restores the old path and removes the renamed path from the working tree.");
  EXPECT_EQ(discard_texts(DiscardKind::Restore).button, "Discard changes");
  EXPECT_EQ(discard_texts(DiscardKind::DeleteUntracked).button, "Delete file");
  EXPECT_EQ(discard_texts(DiscardKind::UndoRename).button, "Undo rename");
}

// The button is enabled when something is staged, the message has more than white space and no
// commit is running. Each disabled case breaks exactly one of these.
TEST(ChangeRows, TheCommitButtonsRules) {
  const std::string icon = ui::icon_text(ui::Icon::Check);
  struct Case {
    std::size_t staged;
    bool committing;
    std::string message, label;
    bool enabled;
  };
  // With nothing staged the label has no count. A blank message disables the button but keeps
  // "(2)", spaces around "fix" do no harm, and a running commit replaces icon and count alike. The
  // bytes e2 80 a6 are the UTF-8 ellipsis.
  for (const Case& c : {Case{0, false, "fix", icon + " Commit", false}, Case{2, false, "   \n ", icon + " Commit (2)", false},
                        Case{2, false, " fix ", icon + " Commit (2)", true},
                        Case{2, true, "fix", "Committing\xe2\x80\xa6", false}}) {
    const CommitButton b = commit_button_of(c.staged, c.committing, c.message);
    EXPECT_EQ(b.label, c.label);
    EXPECT_EQ(b.enabled, c.enabled) << c.label;
  }
  EXPECT_EQ(commit_hint(1), "Commit message (staged changes)\xe2\x80\xa6");
  EXPECT_EQ(commit_hint(0), "Stage changes to commit\xe2\x80\xa6");
}

class ChangesView : public ::testing::Test {
 protected:
  // The hooks are set after the services have taken the fake; both hold the same object, so they
  // still apply. Jobs posted while the workspace opens are dropped, which starts the tests with an
  // empty queue.
  ChangesView() {
    auto fake = std::make_shared<app::testing::FakeSourceControlBackend>();
    SourceControlServices s;
    s.backend = fake;
    fake->on_post = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    fake->on_read_status = [this](const stdfs::path&) { return snapshot; };
    sc = std::make_unique<SourceControl>(ui.ctx(), std::move(s));
    sc->open_workspace("/ws");
    jobs.clear();
  }
  // Releases the held jobs, and whatever they captured, while the SourceControl and the UI still
  // exist.
  ~ChangesView() override { jobs.clear(); }

  // Shows `s` after one frame whose jobs are dropped: the graph's history
  // load stays in flight, so from here on the jobs held are those the rows
  // start.
  void show(git::GitStatusSnapshot s) {
    // The message carries the root and status generation that the SourceControl holds now, so it
    // arrives as the answer to the current request.
    sc->apply_message(scm::msg::Status{*sc->root(), scm::make_status(std::move(s)), sc->status_generation()});
    (void)frame();
    jobs.clear();
  }
  void draw(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    // As tall as the headless display, so that short lists fit without scrolling.
    ImGui::SetNextWindowSize(ImVec2(420, 1800));
    ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw_source_control_sidebar(ctx, *sc, view, services);
    // ImGui wants End() for every Begin(), whatever Begin() returned.
    ImGui::End();
  }
  // Draws one frame and returns its texts. After a change of state, call it before looking up
  // words: ui.texts() and word_centres() tell of frames already drawn.
  std::vector<std::string> frame() {
    ui.frame([this](ui::Context& ctx) { draw(ctx); });
    return ui.texts();
  }
  // `last` picks the last place where the word is drawn instead of the first, for words that
  // appear more than once.
  bool click(std::string_view word, bool last = false) {
    return ui.click_word(word, [this](ui::Context& ctx) { draw(ctx); }, last);
  }
  // The vertical spans of the last frame's vertices in `colour`.
  std::vector<std::pair<float, float>> filled_in(ui::Color32 colour) const {
    std::vector<std::pair<float, float>> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      // Starting crossed over leaves lo above hi in a list without a matching vertex, and the
      // check after the loop skips that list.
      float lo = 1e9f, hi = -1e9f;
      for (const ImDrawVert& v : list->VtxBuffer) {
        // The whole packed colour must match, alpha included.
        if (v.col != colour.packed()) continue;
        lo = std::min(lo, v.pos.y);
        hi = std::max(hi, v.pos.y);
      }
      // One span for each draw list, not for each shape: fills at 100 to 120 and 140 to 160 in one
      // list come back as 100 to 160.
      if (lo <= hi) out.emplace_back(lo, hi);
    }
    return out;
  }
  // The place of the first drawn text equal to `text` as a whole, or nothing when it isn't drawn.
  std::optional<ui::Rect> text_rect(std::string_view text) const {
    for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts, false)) {
      if (t.text == text) return t.rect;
    }
    return std::nullopt;
  }

  // Members are destroyed from the last to the first: `sc` goes before the `ui` whose context it
  // was given, and `jobs` outlives the hook that pushes into it.
  std::deque<std::function<void()>> jobs;
  git::GitStatusSnapshot snapshot = repo();
  app::testing::HeadlessUi ui{1000, 1800, app::testing::vessarin_fonts()};
  std::unique_ptr<SourceControl> sc;
  SidebarServices services;
  SidebarUi view;
};

TEST_F(ChangesView, APathOnBothSidesShowsTwiceAndOnlyTheSelectedSideIsHighlighted) {
  auto s = repo();
  s.staged.push_back(entry("both.txt", 'M', '.'));
  s.unstaged.push_back(entry("both.txt", '.', 'M'));
  show(s);
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Staged changes"));
  EXPECT_TRUE(has_text(texts, "Changes"));
  // Must hold before the two centres are indexed below.
  ASSERT_EQ(ui.word_centres("both.txt").size(), 2u);
  // Staged changes are drawn above Changes, so the first centre is the staged row's.
  const float staged_y = ui.word_centres("both.txt")[0].y;
  const float unstaged_y = ui.word_centres("both.txt")[1].y;
  ASSERT_TRUE(click("both.txt", true));  // the working-tree row
  ASSERT_TRUE(sc->selected_change());
  // The path is the same on both rows, so only the side tells which one was selected.
  EXPECT_FALSE(sc->selected_change()->staged);
  (void)frame();
  // Both rows have status M and would be filled in the same colour, so it is the fill's position
  // that shows which row is highlighted. filled_in() compares exactly, hence the highlight's alpha
  // of 41.
  ui::Color32 fill = status_kind_color('M');
  fill.a = 41;
  const auto spans = filled_in(fill);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_TRUE(spans[0].first <= unstaged_y && unstaged_y <= spans[0].second);
  // If both rows were filled in one draw list, there would still be one span, but it would cover
  // the staged row too and fail here.
  EXPECT_FALSE(spans[0].first <= staged_y && staged_y <= spans[0].second);
  // Without `last` the first match is clicked, the staged row.
  ASSERT_TRUE(click("both.txt"));
  EXPECT_TRUE(sc->selected_change()->staged);
}

TEST_F(ChangesView, SectionsStopAt240RowsUntilTheOperatorAsksForTheRest) {
  auto s = repo();
  // One more than the cap: 240 rows are drawn and 1 is left out.
  for (int i = 0; i < 241; ++i) s.untracked.push_back(entry("new" + std::to_string(i) + ".txt", '?', '?'));
  show(s);
  auto texts = frame();
  EXPECT_EQ(sc->change_rows_drawn(), 240u);
  EXPECT_EQ(sc->change_rows_left_out(), 1u);
  EXPECT_TRUE(has_text(texts, "Show 1 more untracked"));
  // The full number of entries is still shown while the rows are capped.
  EXPECT_TRUE(has_text(texts, "241"));
  ASSERT_TRUE(click("Show"));
  texts = frame();
  // This counts the rows the cap lets through, not those visible: new200.txt is among the 241 and
  // yet is not in the frame, as checked below.
  EXPECT_EQ(sc->change_rows_drawn(), 241u);
  EXPECT_EQ(sc->change_rows_left_out(), 0u);
  EXPECT_FALSE(has_text(texts, "Show 1 more"));
  // Only the rows in view are drawn.
  EXPECT_LT(ui.word_centres("new200.txt").size(), 1u);
}

TEST_F(ChangesView, ThePerformancePanelsCacheRowCountsTheRowsDrawnAndLeftOut) {
  auto s = repo();
  for (int i = 0; i < 300; ++i) s.untracked.push_back(entry("u" + std::to_string(i) + ".txt", '?', '?'));
  show(s);
  (void)frame();
  // 300 entries are 240 drawn and 60 left out. The other counters stay at 0, as no diff is opened
  // here.
  EXPECT_EQ(scm_cache_row(*sc), "SCM cache 0 diff rows 0 change rows 240/+60 stats 0 avatars 0");
}

TEST_F(ChangesView, AHundredThousandUntrackedAreCapped) {
  auto s = repo();
  s.untracked.reserve(100'000);
  for (int i = 0; i < 100'000; ++i) s.untracked.push_back(entry("f" + std::to_string(i), '?', '?'));
  show(s);
  const auto texts = frame();
  EXPECT_EQ(sc->change_rows_drawn(), 240u);
  // 100,000 less the 240 drawn; the link's text gives the number without separators.
  EXPECT_EQ(sc->change_rows_left_out(), 99'760u);
  EXPECT_TRUE(has_text(texts, "Show 99760 more untracked"));
}

TEST_F(ChangesView, NamesFoldersConflictsAndEscapedLineBreaks) {
  auto s = repo();
  s.unstaged.push_back(entry("src/app/main.rs", '.', 'M'));
  s.unstaged.push_back(entry("root.txt", '.', 'M'));
  s.unstaged.push_back(entry("odd\nname.txt", '.', 'M'));
  s.conflicted.push_back(entry("both.c", 'U', 'U'));
  auto renamed = entry("new.txt", '.', 'R');
  // The old path is set in both its forms, as entry() does for the path itself.
  renamed.orig_path = renamed.git_orig_path = "old.txt";
  s.unstaged.push_back(renamed);
  show(s);
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "main.rs"));
  EXPECT_TRUE(has_text(texts, "src/app"));
  EXPECT_TRUE(has_text(texts, "odd\\nname.txt"));
  EXPECT_TRUE(has_text(texts, "from old.txt"));
  EXPECT_TRUE(has_text(texts, "!"));
  EXPECT_TRUE(has_text(texts, "Merge conflicts"));
  // The letter, the name, then the folder (none for the root file).
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "M main.rs  src/app"), 1);
  // std::count compares whole lines, so a folder after the name, even an empty one with its two
  // spaces, would make this 0.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "M root.txt"), 1);
}

TEST_F(ChangesView, ADeletedFileAsksBeforeItIsRestoredAndCancelForgetsIt) {
  auto s = repo();
  s.unstaged.push_back(entry("docs/gone.md", '.', 'D'));
  show(s);
  (void)frame();
  const std::string discard = ui::icon_text(ui::Icon::X);
  // The row's X only opens the question; the discard waits in pending_discard().
  ASSERT_TRUE(click(discard));
  ASSERT_TRUE(sc->pending_discard());
  EXPECT_EQ(sc->pending_discard()->kind, DiscardKind::Restore);
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Discard changes in gone.md? This restores the file from Git."));
  EXPECT_TRUE(has_text(texts, "Discard changes"));
  EXPECT_TRUE(jobs.empty()) << "nothing runs before the confirmation";
  ASSERT_TRUE(click("Cancel"));
  EXPECT_FALSE(sc->pending_discard());
  EXPECT_TRUE(jobs.empty());
  // Confirmed, it starts the job and the question goes.
  (void)frame();  // the rows move up once the question is gone
  ASSERT_TRUE(click(discard));
  (void)frame();
  // The question's own text begins with "Discard" as well, so the last match is taken to reach the
  // button.
  ASSERT_TRUE(click("Discard", true));
  EXPECT_FALSE(sc->pending_discard());
  EXPECT_EQ(jobs.size(), 1u);
}

TEST_F(ChangesView, AnUntrackedRowOffersStageAndDeleteAStagedRowOnlyUnstage) {
  auto s = repo();
  s.untracked.push_back(entry("n.txt", '?', '?'));
  show(s);
  (void)frame();
  // The single plus is the row's own Stage.
  EXPECT_EQ(ui.word_centres(ui::icon_text(ui::Icon::Plus)).size(), 1u);
  ASSERT_TRUE(click(ui::icon_text(ui::Icon::X)));
  ASSERT_TRUE(sc->pending_discard());
  EXPECT_EQ(sc->pending_discard()->kind, DiscardKind::DeleteUntracked);
  EXPECT_TRUE(has_text(frame(), "Delete n.txt? This removes the untracked file from disk."));
  ASSERT_TRUE(click(ui::icon_text(ui::Icon::Plus)));
  // Exactly one job also shows that the delete question, still open, has started nothing.
  EXPECT_EQ(jobs.size(), 1u) << "Stage starts its job at once";

  // A new snapshot replaces the untracked file, and show() empties the queue, so the count below
  // starts from zero again.
  s = repo();
  s.staged.push_back(entry("s.txt", 'M', '.'));
  show(s);
  (void)frame();
  EXPECT_TRUE(ui.word_centres(ui::icon_text(ui::Icon::Plus)).empty());
  EXPECT_TRUE(ui.word_centres(ui::icon_text(ui::Icon::X)).empty());
  ASSERT_EQ(ui.word_centres(ui::icon_text(ui::Icon::Minus)).size(), 2u) << "Unstage all and the row's Unstage";
  // The last minus is the row's; the first belongs to the section.
  ASSERT_TRUE(click(ui::icon_text(ui::Icon::Minus), true));
  EXPECT_EQ(jobs.size(), 1u);
}

TEST_F(ChangesView, CommitStaysDisabledWithoutStagedEntriesOrWithABlankMessage) {
  auto s = repo();
  s.unstaged.push_back(entry("a.txt", '.', 'M'));
  show(s);
  // With a message in place, the missing staged entry is the only thing that disables the button.
  sc->commit_message() = "message";
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, ui::icon_text(ui::Icon::Check) + " Commit"));
  // click() is true because the word was found, even on a disabled button; committing() tells
  // whether the press did anything.
  ASSERT_TRUE(click("Commit"));
  EXPECT_FALSE(sc->committing());

  s.staged.push_back(entry("b.txt", 'A', '.'));
  // show() takes its snapshot by value, so `s` can be extended and shown again.
  show(s);
  // Now a file is staged, and the blank message alone holds the commit back.
  sc->commit_message() = "   ";
  texts = frame();
  EXPECT_TRUE(has_text(texts, ui::icon_text(ui::Icon::Check) + " Commit (1)"));
  ASSERT_TRUE(click("Commit"));
  EXPECT_FALSE(sc->committing());
  EXPECT_TRUE(jobs.empty());

  sc->commit_message() = std::string(100'000, 'x');  // a 100 KB message is committed as it is
  (void)frame();
  ASSERT_TRUE(click("Commit"));
  EXPECT_TRUE(sc->committing());
  EXPECT_EQ(jobs.size(), 1u);
  // The commit's job is held and never run, so the commit stays in progress and the label with it.
  EXPECT_TRUE(has_text(frame(), "Committing\xe2\x80\xa6"));
}

TEST_F(ChangesView, MarkChipsAndCommentShowOnlyForMarksThatSaySomething) {
  auto s = repo();
  s.unstaged.push_back(entry("a.txt", '.', 'M'));
  s.unstaged.push_back(entry("b.txt", '.', 'M'));
  s.staged.push_back(entry("a.txt", 'M', '.'));
  show(s);
  // Blanks are no comment and None is no decision, so this mark draws no chip.
  sc->file_marks()[file_review_key(false, "b.txt")] = ReviewMark{"  ", ReviewDecision::None};
  auto texts = frame();
  EXPECT_FALSE(has_text(texts, "approved"));
  EXPECT_FALSE(has_text(texts, "comment"));
  // One mark can draw two chips, here "rejected" and "comment". The key's first part is the side,
  // true for staged, so a.txt carries a separate mark on each of its rows.
  sc->file_marks()[file_review_key(false, "a.txt")] = ReviewMark{"look again", ReviewDecision::Rejected};
  sc->file_marks()[file_review_key(true, "a.txt")] = ReviewMark{"", ReviewDecision::Approved};
  texts = frame();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "rejected"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "approved"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "comment"), 1);
  // The chips sit on their own side's rows.
  const auto rejected = text_rect("rejected");
  ASSERT_TRUE(rejected);
  // y grows downwards, so the larger value is the lower row.
  EXPECT_GT(rejected->y0, text_rect("approved")->y0) << "Changes come after Staged changes";
  // A mark whose file left the status is kept until it is sent or cleared.
  sc->file_marks()[file_review_key(false, "vanished.txt")] = ReviewMark{"", ReviewDecision::Approved};
  (void)frame();
  EXPECT_EQ(sc->file_marks().count(file_review_key(false, "vanished.txt")), 1u);
}

TEST_F(ChangesView, ACleanTreeSaysSo) {
  show(repo());
  EXPECT_TRUE(has_text(frame(), "Working tree clean."));
  EXPECT_EQ(sc->change_rows_drawn(), 0u);
}

}  // namespace changes_test
}  // namespace vessarin::source_control
