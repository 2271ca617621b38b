// The composer's Git changes strip over a snapshot the test makes: the eight
// rows the sections share and the files left to the more link, the letters
// and their colours, the tooltips and the room kept for the controls; in
// headless frames the toggle opens the body, each click gives its one typed
// command, and a missing, unreadable or clean status says so.
#include "composer_tools/git_strip.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_composer_tools_host.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::agent_panel {
namespace {

using app::testing::has_text;

// Builds Git status snapshots by hand and checks the strip at two levels. The plan, letter,
// tooltip and summary functions are called directly with data, and the frame tests draw the strip
// from a fake status source that the panel and the fixture share. In those, show replaces the
// status, frame draws it and gives the texts, and click returns the commands the panel queued.
// Whether the strip is open lives in the UI memory under kGitStripId, which both the toggle and
// expand change.
git::GitFileChange strip_change(std::string path, char index, char working_tree,
                                std::optional<std::uint32_t> added = std::nullopt,
                                std::optional<std::uint32_t> removed = std::nullopt) {
  git::GitFileChange c;
  c.path = path;
  c.git_path = path;
  c.index = index;
  c.working_tree = working_tree;
  c.insertions = added;
  c.deletions = removed;
  return c;
}

// Names run from stem0.rs upwards and carry one added and one removed line apiece, so these rows
// also draw +1 and -1, which matters to tests that click on a count.
std::vector<git::GitFileChange> many(const std::string& stem, std::size_t n, char index, char working_tree) {
  std::vector<git::GitFileChange> out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(strip_change(stem + std::to_string(i) + ".rs", index, working_tree, 1, 1));
  }
  return out;
}

TEST(GitStripPlan, TheSectionsShareEightRowsInTheirOrder) {
  struct Case {
    std::string name;
    git::GitStatusSnapshot snapshot;
    // The sections expected in drawing order, with the rows given to each; a section that gets no
    // rows is left out.
    std::vector<std::pair<GitSectionKind, std::size_t>> rows;
    std::size_t more;
  };
  git::GitStatusSnapshot twelve;
  twelve.unstaged = many("w", 12, '.', 'M');
  // There are 3 + 10 + 2 + 1 = 16 changes for 8 rows. Conflicts take 3, staged files take the
  // remaining 5, and the working tree and untracked lists get no section at all, which leaves 16 -
  // 8 = 8 for the link.
  git::GitStatusSnapshot conflicts_first;
  conflicts_first.conflicted = many("c", 3, 'U', 'U');
  conflicts_first.staged = many("s", 10, 'M', '.');
  conflicts_first.unstaged = many("w", 2, '.', 'M');
  conflicts_first.untracked = many("u", 1, '?', '?');
  git::GitStatusSnapshot huge;
  huge.unstaged = many("w", 20'000, '.', 'M');
  huge.untracked = many("u", 5, '?', '?');
  git::GitStatusSnapshot few;
  few.staged = many("s", 2, 'A', '.');
  few.untracked = many("u", 1, '?', '?');
  const std::vector<Case> cases = {
      {"twelve working-tree changes", twelve, {{GitSectionKind::WorkingTree, 8}}, 4},
      {"conflicts then staged", conflicts_first, {{GitSectionKind::Conflicts, 3}, {GitSectionKind::Staged, 5}}, 8},
      {"twenty thousand", huge, {{GitSectionKind::WorkingTree, 8}}, 20'005 - 8},
      {"all shown", few, {{GitSectionKind::Staged, 2}, {GitSectionKind::Untracked, 1}}, 0},
  };
  for (const Case& c : cases) {
    const GitStripPlan plan = git_strip_plan(c.snapshot);
    ASSERT_EQ(plan.sections.size(), c.rows.size()) << c.name;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(plan.sections[i].kind, c.rows[i].first) << c.name;
      EXPECT_EQ(plan.sections[i].rows, c.rows[i].second) << c.name;
      // The count is the full length of the section's list, not the rows shown: the staged section
      // above has 5 rows but counts 10.
      EXPECT_EQ(plan.sections[i].count, git_section_list(c.snapshot, c.rows[i].first).size()) << c.name;
    }
    EXPECT_EQ(plan.more, c.more) << c.name;
  }
}

TEST(GitStripRows, LettersColoursTooltipsAndRoom) {
  struct Case {
    git::GitFileChange entry;
    GitSectionKind kind;
    char letter;
    ui::Color32 colour;
  };
  const ui::Color32 red = ui::Color32::rgb(208, 87, 87), green = ui::Color32::rgb(63, 174, 90),
                    blue = ui::Color32::rgb(74, 158, 214), amber = ui::Color32::rgb(216, 162, 0),
                    grey = ui::Color32::rgb(160, 160, 160);
  // The section decides which status column is read: index A with working tree M gives A under
  // Staged. A conflict shows ! because U already stands for untracked, and T has no colour of its
  // own, so it falls to grey.
  const std::vector<Case> cases = {
      {strip_change("a", '.', '?'), GitSectionKind::WorkingTree, 'U', green},
      {strip_change("a", '.', 'M'), GitSectionKind::WorkingTree, 'M', amber},
      {strip_change("a", '.', 'D'), GitSectionKind::WorkingTree, 'D', red},
      {strip_change("a", 'R', '.'), GitSectionKind::Staged, 'R', blue},
      {strip_change("a", 'A', 'M'), GitSectionKind::Staged, 'A', green},
      {strip_change("a", 'U', 'U'), GitSectionKind::Conflicts, '!', red},
      {strip_change("a", '?', '?'), GitSectionKind::Untracked, 'U', green},
      {strip_change("a", 'T', '.'), GitSectionKind::Staged, 'T', grey},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(git_strip_letter(c.entry, c.kind), c.letter);
    EXPECT_EQ(git_letter_colour(git_strip_letter(c.entry, c.kind)), c.colour) << c.letter;
  }
  git::GitFileChange renamed = strip_change("new/path", 'R', '.');
  renamed.orig_path = "old/path";
  EXPECT_EQ(git_row_tooltip(renamed), "new/path (from old/path)");
  // A newline in a file name is written as a backslash and an n, which keeps the tooltip on one
  // line.
  EXPECT_EQ(git_row_tooltip(strip_change("a\nb", '.', 'M')), "a\\nb");
  // Counts of zero on both sides take no more room than missing counts; one count above zero, as
  // in 3 and 0, is enough for the wider room.
  EXPECT_EQ(git_controls_room(strip_change("a", '.', 'M', 0, 0)), kGitControlsPlain);
  EXPECT_EQ(git_controls_room(strip_change("a", '.', 'M')), kGitControlsPlain);
  EXPECT_EQ(git_controls_room(strip_change("a", '.', 'M', 3, 0)), kGitControlsWithCounts);
}

TEST(GitStripSummary, TheHeaderCountsEveryListAndTheCountedLines) {
  git::GitStatusSnapshot s;
  s.is_repo = true;
  // Lines add up over the lists: 3 + 2 = 5 added and 1 + 2 = 3 removed. The untracked file has no
  // counts, so it adds to the three changed files but not to the lines.
  s.unstaged = {strip_change("a", '.', 'M', 3, 1)};
  s.untracked = {strip_change("b", '?', '?')};
  s.staged = {strip_change("c", 'M', '.', 2, 2)};
  const tool_cards::ChangesSummaryData d = git_strip_summary(&s, std::filesystem::path("/ws"));
  EXPECT_EQ(d.changed_files, 3u);
  EXPECT_EQ(d.branch, "HEAD") << "detached";
  ASSERT_TRUE(d.line_counts);
  EXPECT_EQ(*d.line_counts, std::make_pair(5u, 3u));
  // A null snapshot, the state before a status has arrived, must give an empty summary and not be
  // dereferenced.
  EXPECT_EQ(git_strip_summary(nullptr, std::nullopt).changed_files, 0u);
}

class FakeGitStatus final : public GitStatusView {
 public:
  scm::SharedStatus git_status() const override { return status; }
  // Null until show is called, which the strip draws as still loading.
  scm::SharedStatus status;
};

class GitStripFrames : public ::testing::Test {
 protected:
  GitStripFrames() {
    // The panel gets the same shared object the fixture keeps, so a later show reaches the strip
    // without touching the panel again. The members declared further down are already built when
    // this body runs.
    panel.composer.git_status_view = view;
    snapshot.is_repo = true;
    snapshot.branch = "main";
    // One level above the /repo/ws workspace passed to the strip, so the tests can tell paths
    // joined to the repository top from paths joined to the workspace.
    snapshot.top = "/repo";
  }
  // Takes the snapshot by value and moves that copy, so a test can pass the fixture's snapshot and
  // still use it afterwards.
  void show(git::GitStatusSnapshot s) { view->status = scm::make_status(std::move(s)); }
  void draw(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(560, 600));
    ImGui::Begin("composer_host", nullptr, ImGuiWindowFlags_NoDecoration);
    PanelComposerToolsHost host(panel);
    draw_composer_git_strip(host, ctx, std::filesystem::path("/repo/ws"), 540, ui::Color32::rgb(80, 160, 255));
    ImGui::End();
  }
  std::vector<std::string> frame() {
    // Drawn twice before the texts are read, so the result describes the strip after a first frame
    // has already laid it out.
    ui.frame([this](ui::Context& c) { draw(c); });
    ui.frame([this](ui::Context& c) { draw(c); });
    return ui.texts();
  }
  bool expand() {
    // Writes to the slot the toggle flips, so tests of the body do not depend on where the toggle
    // button sits.
    ui.ctx().memory().get_or_insert(ui::text_id(kGitStripId), false) = true;
    return true;
  }
  // Clicks `word` (the last one drawn when asked) and gives the commands it pushed.
  std::vector<app::AppCommand> click(std::string_view word, bool last = false) {
    // The word has to be on screen before it can be clicked. Commands queued until then are thrown
    // away, so the returned list holds just what the click caused.
    frame();
    (void)panel.commands->take_all();
    EXPECT_TRUE(ui.click_word(word, [this](ui::Context& c) { draw(c); }, last)) << word;
    return panel.commands->take_all();
  }

  app::testing::HeadlessUi ui{560, 600, app::testing::vessarin_fonts()};
  // Created from the context of ui, so ui must stay declared before panel.
  AgentPanel panel = AgentPanel::create(ui.ctx());
  std::shared_ptr<FakeGitStatus> view = std::make_shared<FakeGitStatus>();
  git::GitStatusSnapshot snapshot;
};

TEST_F(GitStripFrames, TheToggleOpensTheBodyAndTheStatesSaySo) {
  auto texts = frame();
  EXPECT_FALSE(has_text(texts, "Loading Git status...")) << "collapsed: the header only";
  // The toggle is the strip's first button: the caret at its left.
  const bool& expanded = ui.ctx().memory().get_or_insert(ui::text_id(kGitStripId), false);
  ui.click(14, 14, [this](ui::Context& c) { draw(c); });
  EXPECT_TRUE(expanded);
  EXPECT_TRUE(has_text(frame(), "Loading Git status..."));
  // The snapshot's defaults already mean no repository; the fixture's own snapshot has is_repo set
  // and empty lists, which is the clean state shown after it.
  git::GitStatusSnapshot not_repo;
  show(not_repo);
  EXPECT_TRUE(has_text(frame(), "Not a Git repository."));
  show(snapshot);
  EXPECT_TRUE(has_text(frame(), "No Git changes."));
}

TEST_F(GitStripFrames, EachClickGivesItsOneCommand) {
  expand();
  snapshot.unstaged = {strip_change("src/edit.rs", '.', 'M', 4, 2), strip_change("src/gone.rs", '.', 'D', 0, 9)};
  snapshot.staged = {strip_change("src/ready.rs", 'M', '.', 1, 0)};
  snapshot.conflicted = {strip_change("src/fight.rs", 'U', 'U')};
  // One conflict, one staged and two working tree files use four of the eight rows. Four untracked
  // files fit in the rest, and 12 - 4 = 8 go to the link.
  snapshot.untracked = many("new", 12, '?', '?');
  show(snapshot);
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Conflicts"));
  EXPECT_TRUE(has_text(texts, "Working tree"));
  EXPECT_TRUE(has_text(texts, "8 more in Source Control")) << ::testing::PrintToString(texts);
  EXPECT_TRUE(has_text(texts, "+4"));

  struct Case {
    std::string word;
    bool last;
    app::AppCommand want;
  };
  // A modified file opens in the editor, while a deleted or conflicted one opens its diff. The
  // last field of ShowFileDiff is true for the staged file alone. The untracked rows also show +1,
  // but the staged section is drawn above them, so the first match is src/ready.rs.
  const std::vector<Case> cases = {
      {"src/edit.rs", false, app::cmd::OpenFile{"/repo/src/edit.rs", {}, {}, {}}},
      {"src/gone.rs", false, app::cmd::ShowFileDiff{"/repo/src/gone.rs", false}},
      {"src/fight.rs", false, app::cmd::ShowFileDiff{"/repo/src/fight.rs", false}},
      {"+1", false, app::cmd::ShowFileDiff{"/repo/src/ready.rs", true}},
      {"-9", false, app::cmd::ShowFileDiff{"/repo/src/gone.rs", false}},
      {"Preview", false, app::cmd::ShowFileDiff{"/repo/new0.rs", false}},
      {"more", false, app::cmd::ShowSourceControl{}},
  };
  for (const Case& c : cases) {
    const std::vector<app::AppCommand> got = click(c.word, c.last);
    // Exactly one command is required, so a click on a count or on Preview must not also trigger
    // the row beneath it. The check also guards the use of got[0].
    ASSERT_EQ(got.size(), 1u) << c.word;
    EXPECT_EQ(got[0], c.want) << c.word << " gave " << app::command_name(got[0]);
  }
}

TEST_F(GitStripFrames, TwentyThousandChangesDrawEightRows) {
  expand();
  snapshot.unstaged = many("w", 20'000, '.', 'M');
  show(snapshot);
  const auto texts = frame();
  std::size_t rows = 0;
  // A drawn row puts its .rs path on screen once, so counting such texts counts rows. The rest,
  // 20,000 - 8 = 19,992, appear as a number in the link.
  for (const std::string& t : texts) rows += t.find(".rs") != std::string::npos ? 1 : 0;
  EXPECT_EQ(rows, 8u);
  EXPECT_TRUE(has_text(texts, "19992 more in Source Control"));
  EXPECT_TRUE(has_text(texts, "20000"));
}

TEST_F(GitStripFrames, WithoutASourceNoStripIsDrawn) {
  panel.composer.git_status_view.reset();
  // Opened on purpose: with a source and no status an open strip would say it is loading, so the
  // missing text shows that the strip itself is absent and not just collapsed.
  expand();
  EXPECT_FALSE(has_text(frame(), "Loading Git status..."));
}

}  // namespace
}  // namespace vessarin::agent_panel
