// The Source Control view in headless frames over a state whose jobs are
// held by the test: the four states and which error text means Git is
// missing, "Check again" re-detecting before it asks for a status, the one
// banner and its waiting line, the graph panel's heights and the hover
// card's arrow, the branch header's labels and looks as a table, and the
// picker's filter, rows, create mode and closing.
#include "source_control/sidebar.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "scm/status_snapshot.hpp"
#include "source_control/header.hpp"
#include "support/fake_source_control_backend.hpp"
#include "support/headless_ui.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::source_control {
namespace {

using app::testing::has_text;

// The path is copied before it is moved; the other way round `path` would be left without its
// text. A dot for the index and M for the working tree make an unstaged modification.
git::GitFileChange changed(std::string path) {
  git::GitFileChange c;
  c.path = path;
  c.git_path = std::move(path);
  c.index = '.';
  c.working_tree = 'M';
  return c;
}

// With an upstream set, the header offers a sync; tests that want "Publish" reset it.
git::GitStatusSnapshot repo_snapshot() {
  git::GitStatusSnapshot s;
  s.is_repo = true;
  s.branch = "main";
  s.upstream = "origin/main";
  s.top = "/ws";
  return s;
}

// No error text stands for a plain folder, while a text stands for a git that failed or is
// missing; sidebar_state_of tells these apart.
git::GitStatusSnapshot not_repo(std::optional<std::string> error) {
  git::GitStatusSnapshot s;
  s.error = std::move(error);
  return s;
}

// No threads here: posted jobs wait in `jobs` until the test runs or drops them. Answers come in
// through drain(), or straight from the test through apply_message, so each state in between can
// be held still and drawn.
class SidebarView : public ::testing::Test {
 protected:
  SidebarView() {
    auto fake = std::make_shared<app::testing::FakeSourceControlBackend>();
    SourceControlServices s;
    s.backend = fake;
    fake->on_post = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    // Writes to the same list as the re-detection below, so a test can check which of the two came
    // first.
    fake->on_read_status = [this](const stdfs::path&) {
      order.push_back("status");
      return snapshot;
    };
    s.now = [this] { return clock; };
    // Reads `commits` when the job runs, not when it is posted, so a test has to fill it before
    // run_jobs().
    fake->on_read_history = [this](const stdfs::path&) { return git::HistoryResult{true, {}, commits}; };
    fake->on_read_commit_files = [](const stdfs::path&, const std::string& hash) {
      // The file's name comes from the hash's first letter: "aaa1111" gives "top/a.txt" and
      // "bbb2222" gives "top/b.txt", so the row tells which commit it belongs to.
      return git::CommitFilesResult{true, {}, {git::CommitFileChange{"A", "top/" + hash.substr(0, 1) + ".txt", {}}}};
    };
    sc = std::make_unique<SourceControl>(ui.ctx(), std::move(s));
    services.open_link = [this](std::string_view link) { opened.emplace_back(link); };
    services.git_install_hint = "Install Git with your package manager.";
    services.git_download_url = "https://example.invalid/git";
    services.redetect_git = [this] { order.push_back("redetect"); };
    services.post = [this](std::function<void()> job) {
      // Throws before anything is queued, as a pool that cannot start a thread would.
      if (refuse_posts) throw std::runtime_error("no thread");
      jobs.push_back(std::move(job));
    };
  }
  // `jobs` is declared before `sc` and so would be destroyed after it. Clearing it here lets go of
  // what the held jobs captured while the state still exists.
  ~SidebarView() override { jobs.clear(); }

  void run_jobs() {
    // Each job is taken off the queue before it runs, as it may post another one; the loop then
    // runs that one too.
    while (!jobs.empty()) {
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
  // A status job's answer for the current request (applied directly while
  // no workspace is open).
  void show(git::GitStatusSnapshot s) {
    if (!sc->root()) return sc->apply_status(scm::make_status(std::move(s)));
    // The generation is read at this moment, so the message counts as the answer to the latest
    // request and not to an older one.
    sc->apply_message(scm::msg::Status{*sc->root(), scm::make_status(std::move(s)), sc->status_generation()});
  }
  void draw(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 700));
    ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw_source_control_sidebar(ctx, *sc, view, services);
    ImGui::End();
  }
  std::vector<std::string> frame() {
    ui.frame([this](ui::Context& ctx) { draw(ctx); });
    return ui.texts();
  }
  bool click(std::string_view word) {
    return ui.click_word(word, [this](ui::Context& ctx) { draw(ctx); });
  }
  // Opens a workspace whose first jobs are dropped: the test applies what
  // the jobs would have answered.
  void open_root() {
    // The status request made here stays unanswered until the test calls show().
    sc->open_workspace("/ws");
    jobs.clear();
  }

  // Draws until the history the graph panel asked for is applied.
  void load_graph() {
    (void)frame();
    // The frame above made the panel ask for the history. The job only produces the answer,
    // drain() applies it, and the last frame puts the rows in ui.texts().
    run_jobs();
    (void)sc->drain();
    (void)frame();
  }
  // Draws an exact number of frames, for behaviour that is counted in frames and not in time.
  void frames(int n) {
    for (int i = 0; i < n; ++i) (void)frame();
  }

  float width = 380;
  std::vector<git::LogCommit> commits;
  app::testing::HeadlessUi ui{1000, 700, app::testing::vessarin_fonts()};
  std::deque<std::function<void()>> jobs;
  std::vector<std::string> order;
  std::vector<std::string> opened;
  bool refuse_posts = false;
  // The answer of each status job that is run, and also the base that tests edit before they pass
  // it to show().
  git::GitStatusSnapshot snapshot = repo_snapshot();
  // The state reads its time from here, so waiting passes only when a test adds to it.
  std::chrono::steady_clock::time_point clock{std::chrono::hours(1)};
  std::unique_ptr<SourceControl> sc;
  SidebarServices services;
  SidebarUi view;
};

TEST(SidebarStates, TheSnapshotGivesOneOfFourStatesAndOnlyThePrefixMeansGitIsMissing) {
  const git::GitStatusSnapshot repo = repo_snapshot();
  struct Case {
    const git::GitStatusSnapshot* snapshot;
    git::GitStatusSnapshot value;
    SidebarState want;
  };
  const git::GitStatusSnapshot missing = not_repo("Git is not installed, or is not on PATH: spawn failed");
  // The same words, but after "fatal: ". The match has to be at the very beginning and in the same
  // case, so this one and the next are only Unavailable.
  const git::GitStatusSnapshot later = not_repo("fatal: Git is not installed, or is not on PATH");
  const git::GitStatusSnapshot cased = not_repo("git is not installed, or is not on PATH");
  const git::GitStatusSnapshot plain = not_repo(std::nullopt);
  const git::GitStatusSnapshot other = not_repo("fatal: bad object HEAD");
  EXPECT_EQ(sidebar_state_of(nullptr), SidebarState::Reading);
  EXPECT_EQ(sidebar_state_of(&repo), SidebarState::Repository);
  EXPECT_EQ(sidebar_state_of(&plain), SidebarState::NotRepository);
  EXPECT_EQ(sidebar_state_of(&missing), SidebarState::GitMissing);
  EXPECT_EQ(sidebar_state_of(&later), SidebarState::Unavailable);
  EXPECT_EQ(sidebar_state_of(&cased), SidebarState::Unavailable);
  EXPECT_EQ(sidebar_state_of(&other), SidebarState::Unavailable);
}

// Nothing has been shown yet, so the state has no status; without one neither the branch header
// nor the graph panel is drawn.
TEST_F(SidebarView, BeforeASnapshotOnlyTheReadingCardIsDrawn) {
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Reading git status..."));
  EXPECT_TRUE(has_text(texts, "Checking the working tree in the background."));
  EXPECT_FALSE(has_text(texts, "Publish"));
  EXPECT_FALSE(has_text(texts, "main"));
  EXPECT_FALSE(has_text(texts, "GRAPH"));
}

TEST_F(SidebarView, TheStatesShowTheirCardsAndGitsOwnErrorVerbatim) {
  show(not_repo(std::nullopt));
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Not a git repository"));
  EXPECT_TRUE(has_text(texts, "Initialize Git outside"));
  EXPECT_FALSE(has_text(texts, "GRAPH"));

  // The text says "not a git repository", yet the card is the one for an unavailable status: an
  // error whose beginning does not say Git is missing is shown as it is, not interpreted.
  show(not_repo("fatal: not a git repository: '/ws/.git' (HEAD is broken)"));
  texts = frame();
  EXPECT_TRUE(has_text(texts, "Git status unavailable"));
  EXPECT_TRUE(has_text(texts, "HEAD is broken"));

  show(not_repo("Git is not installed, or is not on PATH (spawn failed)"));
  texts = frame();
  EXPECT_TRUE(has_text(texts, "Git is not installed"));
  EXPECT_TRUE(has_text(texts, "Install Git with your package manager."));
  ASSERT_TRUE(click("Get"));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.invalid/git"}));
}

TEST_F(SidebarView, CheckAgainReDetectsGitOnThePoolBeforeItAsksForAStatus) {
  open_root();
  show(not_repo("Git is not installed, or is not on PATH"));
  (void)frame();
  // The click only queues the re-detection; the status is asked for in finish_git_recheck, once
  // that job has run. A read made earlier could still go by the old finding.
  ASSERT_TRUE(click("Check"));
  EXPECT_TRUE(view.rechecking);
  EXPECT_TRUE(order.empty()) << "the probe runs a process: never on the frame";
  run_jobs();
  ASSERT_EQ(order, (std::vector<std::string>{"redetect"}));
  finish_git_recheck(view, *sc);
  run_jobs();
  EXPECT_EQ(order, (std::vector<std::string>{"redetect", "status"}));
  EXPECT_FALSE(view.rechecking);

  // A pool that cannot start the probe leaves the button usable.
  refuse_posts = true;
  (void)frame();
  // The status read above was never drained, so the card for a missing Git is still drawn and its
  // button can be pressed again. The throwing post must not leave `rechecking` set.
  ASSERT_TRUE(click("Check"));
  EXPECT_FALSE(view.rechecking);
}

TEST_F(SidebarView, TheRetryButtonOfAnUnreadableStatusAsksForANewRead) {
  open_root();
  show(not_repo("fatal: bad object HEAD"));
  const auto texts = frame();
  ASSERT_TRUE(has_text(texts, "Git status unavailable"));
  // show() answered the request made on opening, so a read in flight after the click can only come
  // from the click.
  ASSERT_FALSE(sc->status_in_flight());
  ASSERT_TRUE(click(widgets::glyph_text(0xE094)));
  EXPECT_TRUE(sc->status_in_flight());
}

// The first argument is the phase: 0 pulls and uses the second number, 1 pushes and uses the
// third, 2 publishes and uses neither. A count of 0 is left out, and 1 takes the singular.
TEST(SyncTexts, TheProgressLabelAndTheWaitingLine) {
  EXPECT_EQ(sync_progress_label(0, 0, 3), "Pulling...");
  EXPECT_EQ(sync_progress_label(0, 1, 0), "Pulling 1 commit...");
  EXPECT_EQ(sync_progress_label(0, 4, 0), "Pulling 4 commits...");
  EXPECT_EQ(sync_progress_label(1, 4, 0), "Pushing...");
  EXPECT_EQ(sync_progress_label(1, 0, 2), "Pushing 2 commits...");
  EXPECT_EQ(sync_progress_label(2, 5, 5), "Publishing this branch...");
  // The second line comes from 15 seconds on. At 14, or with no waiting time known, the body is
  // the progress label alone.
  EXPECT_EQ(sync_banner_body(0, 2, 0, 14), "Pulling 2 commits...");
  EXPECT_EQ(sync_banner_body(0, 2, 0, std::nullopt), "Pulling 2 commits...");
  EXPECT_EQ(sync_banner_body(1, 0, 0, 15),
            "Pushing...\nStill waiting after 15 seconds. Vessarin will stop this remote operation after 90 seconds and "
            "show what to check.");
}

TEST_F(SidebarView, ASyncShowsOnlyItsPhaseUntilFifteenSecondsThenTheWaitingLine) {
  open_root();
  snapshot.behind = 1;
  show(snapshot);
  sc->start_sync(true);
  // With its job dropped the sync never finishes, so the elapsed time is the only thing that
  // changes below: 14 seconds, then 15.
  jobs.clear();
  clock += std::chrono::seconds(14);
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Syncing with remote"));
  EXPECT_TRUE(has_text(texts, "Pulling 1 commit..."));
  EXPECT_FALSE(has_text(texts, "Still waiting"));
  clock += std::chrono::seconds(1);
  texts = frame();
  EXPECT_TRUE(has_text(texts, "Still waiting after 15 seconds."));
}

TEST_F(SidebarView, OneBannerAtATimeAndANoticeOnACleanTreeIsOneLine) {
  open_root();
  show(snapshot);
  sc->apply_message(scm::msg::SyncFinished{true});  // "Already in sync with origin."
  jobs.clear();
  ASSERT_TRUE(sc->notice());
  EXPECT_EQ(banner_of(*sc, snapshot), BannerKind::NoticeRow);
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Already in sync with"));
  EXPECT_FALSE(has_text(texts, "Sync complete"));

  git::GitStatusSnapshot dirty = snapshot;
  // The notice is the same as before; one changed file is enough to turn the single line into a
  // card with a title.
  dirty.unstaged = {changed("a.txt")};
  show(dirty);
  EXPECT_EQ(banner_of(*sc, dirty), BannerKind::NoticeCard);
  texts = frame();
  EXPECT_TRUE(has_text(texts, "Sync complete"));

  // An error arrives beside the notice: only the error shows.
  sc->apply_message(scm::msg::Error{"fatal: could not read from remote"});
  // The notice is set again after the error, so the error wins by its kind and not by having come
  // last.
  sc->apply_message(scm::msg::SyncFinished{true});
  jobs.clear();
  ASSERT_TRUE(sc->notice());
  ASSERT_TRUE(sc->error_banner());
  texts = frame();
  EXPECT_TRUE(has_text(texts, "Source Control needs attention"));
  EXPECT_TRUE(has_text(texts, "could not read from remote"));
  EXPECT_FALSE(has_text(texts, "Sync complete"));
  ASSERT_TRUE(click("Dismiss"));
  EXPECT_FALSE(sc->error_banner());
  EXPECT_TRUE(sc->notice()) << "the error's Dismiss leaves the notice";

  // A running sync hides both.
  sc->apply_message(scm::msg::Error{"again"});
  // Error and notice are both set when this starts. The running sync comes before the error, and
  // the error before the notice.
  sc->start_sync(true);
  jobs.clear();
  texts = frame();
  EXPECT_TRUE(has_text(texts, "Syncing with remote"));
  EXPECT_FALSE(has_text(texts, "needs attention"));
  EXPECT_FALSE(has_text(texts, "Sync complete"));
}

TEST(GraphPanel, HeightsFollowTheHeightLeftAndNeverGoBelowNinety) {
  struct Case {
    float available, initial, max;
  };
  // The maximum is the available height less 72 and the initial height is half of it, neither
  // below 90. For 400 that gives 328 and 200; for 161 it gives 89 and 80.5, so both become 90.
  for (const Case& c : {Case{100, 90, 90}, Case{150, 90, 90}, Case{161, 90, 90},
                        Case{400, 200, 328}, Case{1000, 500, 928}, Case{0, 90, 90}}) {
    const GraphPanelHeights h = graph_panel_heights(c.available);
    EXPECT_FLOAT_EQ(h.min, 90) << c.available;
    EXPECT_FLOAT_EQ(h.max, c.max) << c.available;
    EXPECT_FLOAT_EQ(h.initial, c.initial) << c.available;
  }
}

TEST(GraphPanel, TheArrowStaysInsideTheCardAndASmallCardTakesItsMiddle) {
  EXPECT_FLOAT_EQ(hover_arrow_y(150, 100, 300), 150);
  // The arrow keeps 8 from either end of the card, so between 100 and 300 it may go from 108 to
  // 292.
  EXPECT_FLOAT_EQ(hover_arrow_y(90, 100, 300), 108);
  EXPECT_FLOAT_EQ(hover_arrow_y(400, 100, 300), 292);
  // A card of height 10 would have the bounds 108 and 102, which cross, so the arrow goes to the
  // middle, 105.
  EXPECT_FLOAT_EQ(hover_arrow_y(400, 100, 110), 105);
}

TEST(GraphPanel, AFileOfARootCommitHasNoParentRevision) {
  std::vector<git::HistoryRow> history(2);
  history[0].commit.hash = "bbbbbbb222";
  // A merge has more than one parent; its files are compared with the first.
  history[0].commit.parents = {"aaaaaaa111", "ccccccc333"};
  history[1].commit.hash = "aaaaaaa111";
  EXPECT_EQ(first_parent_of(history, "bbbbbbb222"), "aaaaaaa111");
  EXPECT_EQ(first_parent_of(history, "bbbb"), "aaaaaaa111") << "a hash's beginning finds it";
  EXPECT_EQ(first_parent_of(history, "aaaaaaa111"), std::nullopt);
  EXPECT_EQ(first_parent_of(history, "ffff"), std::nullopt);
  // An empty text is the beginning of every hash, so it has to be turned down or it would find the
  // first commit.
  EXPECT_EQ(first_parent_of(history, ""), std::nullopt);
}

// An empty list of parents makes a root commit.
git::LogCommit log_commit(std::string hash, std::vector<std::string> parents, std::string subject,
                          std::string author) {
  git::LogCommit c;
  c.hash = std::move(hash);
  c.parents = std::move(parents);
  c.subject = std::move(subject);
  c.author_name = std::move(author);
  c.absolute_date = "Mar 5, 2024 at 3:04 PM";
  return c;
}

// Starts from an open workspace with a repository status, without which the graph panel is not
// drawn.
class GraphFrames : public SidebarView {
 protected:
  void SetUp() override {
    open_root();
    show(snapshot);
  }
};

TEST_F(GraphFrames, ThePanelLoadsOnDemandAndSaysWhenThereAreNoCommits) {
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "GRAPH"));
  EXPECT_TRUE(has_text(texts, "Loading\xe2\x80\xa6"));
  EXPECT_TRUE(sc->history_in_flight()) << "the panel asked for the history";
  // `commits` is empty in this test, so the history is read successfully and holds nothing, which
  // must look different from still loading.
  run_jobs();
  (void)sc->drain();
  texts = frame();
  EXPECT_TRUE(has_text(texts, "No commits."));
}

TEST_F(GraphFrames, TheCardStaysWhileThePointerMovesOntoItAndGoesTenFramesAfterLeavingBoth) {
  commits = {log_commit("ccc3333", {"bbb2222"}, "third change", "Cyd Third"),
             log_commit("bbb2222", {"aaa1111"}, "second change", "Bea Second"),
             log_commit("aaa1111", {}, "first change", "Ann First")};
  load_graph();
  const auto rows = ui.word_centres("second");
  ASSERT_FALSE(rows.empty());
  ui.move(rows.front().x, rows.front().y);
  frames(2);
  // The author's name is drawn in the card and not in the row, so it shows whether the card is up.
  ASSERT_TRUE(has_text(ui.texts(), "Bea Second")) << "the hovered commit's card";
  // Onto the card, right of the panel.
  ui.move(width + 40, rows.front().y);
  // Twelve frames are more than the ten of grace, so it is the pointer on the card that keeps it
  // here and not the delay.
  frames(12);
  EXPECT_TRUE(has_text(ui.texts(), "Bea Second")) << "the pointer on the card keeps it";
  ui.move(990, 690);
  frames(10);
  EXPECT_TRUE(has_text(ui.texts(), "Bea Second")) << "ten frames of grace";
  // The eleventh frame away from both the row and the card is the first one without it.
  frames(1);
  EXPECT_FALSE(has_text(ui.texts(), "Bea Second"));
}

TEST_F(GraphFrames, ACommitClickExpandsItAndARootCommitsFileOpensWithNoParent) {
  commits = {log_commit("bbb2222", {"aaa1111"}, "second change", "Bea Second"),
             log_commit("aaa1111", {}, "first change", "Ann First")};
  load_graph();
  ASSERT_TRUE(click("first"));
  // The commit expands at once on the click; its files come from a job and can be drawn only after
  // run_jobs() and drain().
  EXPECT_EQ(sc->expanded_commit(), "aaa1111");
  run_jobs();
  (void)sc->drain();
  // Takes the pointer away from the graph before its rows are used again, so it no longer hovers
  // the commit.
  ui.move(990, 690);
  (void)frame();
  ASSERT_TRUE(has_text(ui.texts(), "top/a.txt"));
  ASSERT_TRUE(click("top/a.txt"));
  ASSERT_TRUE(sc->selected_change());
  EXPECT_EQ(sc->selected_change()->path, "top/a.txt");
  EXPECT_EQ(sc->selected_change()->revision, "aaa1111");
  // A root commit has nothing before it to compare with, so the parent is absent and not an empty
  // string.
  EXPECT_EQ(sc->selected_change()->parent, std::nullopt);
  EXPECT_TRUE(sc->show_review_requested());
  jobs.clear();  // the diff job: the diff's reading is the diff view's

  // The second commit's file compares with its first parent; a click on the
  // expanded commit again collapses it.
  ASSERT_TRUE(click("second"));
  run_jobs();
  (void)sc->drain();
  ui.move(990, 690);
  (void)frame();
  ASSERT_TRUE(click("top/b.txt"));
  EXPECT_EQ(sc->selected_change()->parent, "aaa1111");
  jobs.clear();
  // The same row toggles: the click above expanded this commit, and this one closes it, leaving
  // none expanded.
  ASSERT_TRUE(click("second"));
  EXPECT_EQ(sc->expanded_commit(), std::nullopt);
}

TEST(HeaderLabels, TheSyncButtonAsATable) {
  struct Case {
    const char* name;
    std::optional<std::string> upstream;
    std::uint32_t ahead, behind;
    SyncFacts sync;
    std::string label, hover;
    bool amber, enabled;
  };
  const std::string down = widgets::glyph_text(0xE03E), up = widgets::glyph_text(0xE08E);
  // Amber means commits to move or a sync in progress, so a branch without an upstream stays plain
  // even when it is 3 ahead. While syncing, the button is disabled, and from 15 seconds its hover
  // text becomes the waiting line.
  const std::vector<Case> cases = {
      {"no upstream", std::nullopt, 3, 0, {}, "Publish", "Publish branch to origin", false, true},
      {"both 0", "origin/main", 0, 0, {}, down + "0 " + up + "0", "Sync (pull, then push)", false, true},
      {"ahead 2", "origin/main", 2, 0, {}, down + "0 " + up + "2", "Sync (pull, then push)", true, true},
      {"behind 3 ahead 1", "origin/main", 1, 3, {}, down + "3 " + up + "1", "Sync (pull, then push)", true, true},
      {"syncing 14 s", "origin/main", 0, 2, {true, 0, 2, 0, 14}, "    Syncing", "Pulling 2 commits...", true, false},
      {"syncing 15 s", "origin/main", 0, 2, {true, 0, 2, 0, 15}, "    Syncing",
       "Still waiting \xe2\x80\x94 Vessarin will stop this sync after 90 seconds and explain how to recover.", true,
       false},
      {"publishing", std::nullopt, 0, 0, {true, 2, 0, 0, 1}, "    Syncing", "Publishing this branch...", true, false},
  };
  for (const Case& c : cases) {
    git::GitStatusSnapshot s = repo_snapshot();
    s.upstream = c.upstream;
    s.ahead = c.ahead;
    s.behind = c.behind;
    // The button is worked out from the snapshot and the sync facts alone, so these cases need no
    // window.
    const SyncButton b = sync_button_of(s, c.sync);
    EXPECT_EQ(b.label, c.label) << c.name;
    EXPECT_EQ(b.hover, c.hover) << c.name;
    EXPECT_EQ(b.amber, c.amber) << c.name;
    EXPECT_EQ(b.enabled, c.enabled) << c.name;
    EXPECT_EQ(b.spinner, c.sync.syncing) << c.name;
  }
  EXPECT_EQ(branch_button_label(std::nullopt),
            widgets::glyph_text(0xE278) + " detached " + widgets::glyph_text(0xE136));
  // The literal is split because a hex escape runs on over hex digits: the "a" of "ature" would be
  // read as part of it.
  EXPECT_EQ(branch_button_label("f\xc3\xa9"
                                "ature"),
            widgets::glyph_text(0xE278) +
                " f\xc3\xa9"
                "ature " +
                widgets::glyph_text(0xE136));
}

TEST(HeaderLabels, PublishIsLeftOutOnlyForABranchWithoutCommitsAndWithoutARemote) {
  struct Case {
    const char* name;
    bool unborn;
    std::optional<bool> has_remote;
    SyncFacts sync;
    bool shown;
  };
  // "Publish" is hidden only if three things hold: no commits yet, remotes read and found to be
  // none, and no sync running. Remotes that are not read yet count as possible, so the button
  // stays.
  const std::vector<Case> cases = {
      {"new, no remote", true, false, {}, false},
      {"new, a remote", true, true, {}, true},
      {"new, remotes unread", true, std::nullopt, {}, true},
      {"committed", false, std::nullopt, {}, true},
      {"new, publishing", true, false, {true, 2, 0, 0, 1}, true},
  };
  for (const Case& c : cases) {
    git::GitStatusSnapshot s = repo_snapshot();
    s.upstream.reset();
    s.unborn = c.unborn;
    s.has_remote = c.has_remote;
    const SyncButton b = sync_button_of(s, c.sync);
    EXPECT_EQ(b.shown, c.shown) << c.name;
    // During a sync the label is the progress one, so "Publish" is expected only otherwise.
    if (!c.sync.syncing) {
      EXPECT_EQ(b.label, "Publish") << c.name;
    }
  }
}

TEST(HeaderLabels, TheFilterIgnoresAsciiCaseAndTheSpacesAround) {
  const std::vector<std::string> branches = {"main", "feature/login", "FEAT-12", "defeat", "f\xc3\xa9" "at", "fix"};
  using Idx = std::vector<std::size_t>;
  // The answer is positions in the full list, in its order. " Feat " becomes "feat" and may stand
  // anywhere in the name, so "defeat" matches too; the accented name has another character in
  // between and does not.
  EXPECT_EQ(filter_branches(branches, " Feat "), (Idx{1, 2, 3}));
  EXPECT_EQ(filter_branches(branches, "   "), (Idx{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(filter_branches(branches, ""), (Idx{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(filter_branches(branches, "\xc3\xa9"), (Idx{4})) << "other characters compare exactly";
  EXPECT_EQ(filter_branches(branches, "\xc3\x89"), Idx{});
  EXPECT_EQ(filter_branches(branches, "zzz"), Idx{});
  EXPECT_EQ(branch_to_create("  topic/x "), "topic/x");
  // A blank name gives no value at all, which is how the picker knows that there is nothing to
  // create.
  EXPECT_EQ(branch_to_create("   "), std::nullopt);
  EXPECT_EQ(branch_to_create(""), std::nullopt);
}

class PickerFrames : public SidebarView {
 protected:
  void SetUp() override {
    open_root();
    show(snapshot);
  }
  void open_picker() {
    (void)frame();
    ASSERT_TRUE(click("main"));
    ASSERT_TRUE(view.picker.open);
  }
  void list(std::vector<std::string> names) {
    // Drops the real listing job, so the names sent on the next line are its only answer.
    jobs.clear();
    sc->apply_message(scm::msg::Branches{std::move(names)});
  }
};

TEST_F(PickerFrames, TheBranchButtonListsAndThePickerShowsLoadingThenTheRows) {
  open_picker();
  EXPECT_TRUE(sc->branches_loading());
  EXPECT_FALSE(jobs.empty()) << "the listing is a job";
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Loading branches..."));
  list({"main", "feature/login", "FEAT-12", "defeat"});
  texts = frame();
  EXPECT_TRUE(has_text(texts, "4 branches"));
  EXPECT_TRUE(has_text(texts, "feature/login"));
  EXPECT_TRUE(has_text(texts, widgets::glyph_text(0xE182) + " main")) << "the current branch is marked";

  // The current branch's row does nothing and leaves the popup open.
  ASSERT_TRUE(click(widgets::glyph_text(0xE182)));
  EXPECT_TRUE(view.picker.open);
  // Another branch's row closes the picker at once, without waiting for the switch, which is only
  // a queued job so far.
  ASSERT_TRUE(click("defeat"));
  EXPECT_FALSE(view.picker.open) << "a switch closes the picker";
  ASSERT_FALSE(jobs.empty()) << "the switch is a job";
}

TEST_F(PickerFrames, TheEmptyTextsAndTheFilter) {
  open_picker();
  // An empty answer is still an answer: the loading ends and the picker says that there are no
  // branches.
  list({});
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "No branches found"));
  list({"main", "feature/login"});
  view.picker.filter = "zzz";
  texts = frame();
  EXPECT_TRUE(has_text(texts, "No branches match this search"));
  view.picker.filter = " LOGIN ";
  texts = frame();
  EXPECT_TRUE(has_text(texts, "feature/login"));
  // The current branch gets no exception: it is filtered out like the others.
  EXPECT_FALSE(has_text(texts, widgets::glyph_text(0xE182) + " main"));
}

TEST_F(PickerFrames, CreateModeTrimsTheNameAndSpacesAloneStay) {
  open_picker();
  list({"main"});
  (void)frame();
  ASSERT_TRUE(click("Create"));
  ASSERT_TRUE(view.picker.create_mode);
  // Written straight into the picker's state, which the next frame draws from, instead of being
  // typed.
  view.picker.new_name = "   ";
  (void)frame();
  const auto centres = ui.word_centres("branch");
  ASSERT_FALSE(centres.empty());
  // "Create branch" is the last "branch" drawn in the popup.
  ui.click(centres.back().x, centres.back().y, [this](ui::Context& ctx) { draw(ctx); });
  EXPECT_TRUE(view.picker.create_mode) << "a blank name stays in create mode";
  EXPECT_TRUE(view.picker.open);
  // Empties the queue so that a job found at the end must come from the create.
  jobs.clear();
  view.picker.new_name = "  topic/x ";
  (void)frame();
  const auto again = ui.word_centres("branch");
  ui.click(again.back().x, again.back().y, [this](ui::Context& ctx) { draw(ctx); });
  EXPECT_FALSE(view.picker.create_mode);
  EXPECT_TRUE(view.picker.new_name.empty());
  EXPECT_FALSE(view.picker.open);
  EXPECT_FALSE(jobs.empty()) << "the create is a job";
}

TEST_F(PickerFrames, TheButtonWhileOpenClosesAndRelistsAndEscapeOrAnOutsideClickClose) {
  open_picker();
  list({"main", "dev"});
  (void)frame();
  // The button lies outside the popup, so this press could close the picker as an outside click
  // and then open it again as a button press. It has to end up closed.
  ASSERT_TRUE(click("main"));
  EXPECT_FALSE(view.picker.open) << "the button closes an open picker";
  EXPECT_TRUE(sc->branches_loading()) << "and lists again";
  ASSERT_TRUE(click("main"));
  ASSERT_TRUE(view.picker.open);
  // The names known from before are not shown while the new listing is under way.
  EXPECT_TRUE(has_text(frame(), "Loading branches..."));
  list({"main", "dev"});
  // The key takes effect in the next frame, so one has to be drawn before the check.
  ui.key(ui::Key::Escape);
  (void)frame();
  EXPECT_FALSE(view.picker.open);
  ASSERT_TRUE(click("main"));
  ASSERT_TRUE(view.picker.open);
  (void)frame();
  ui.click(990, 690, [this](ui::Context& ctx) { draw(ctx); });
  EXPECT_FALSE(view.picker.open) << "a click outside closes it";
}

TEST_F(PickerFrames, AFailedListingShowsTheErrorCardAndEndsTheLoading) {
  open_picker();
  jobs.clear();
  sc->apply_message(scm::msg::Error{"fatal: bad ref"});
  // The failed listing sends no names, so the error itself must end the loading; otherwise the
  // picker would go on saying "Loading branches...".
  EXPECT_FALSE(sc->branches_loading());
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Source Control needs attention"));
  EXPECT_TRUE(has_text(texts, "No branches found"));
}

TEST_F(PickerFrames, FiveThousandBranchesDrawOnlyTheRowsInView) {
  std::vector<std::string> many;
  for (int i = 0; i < 5000; ++i) many.push_back("branch-\xc3\xa9-" + std::to_string(i));
  open_picker();
  list(many);
  const auto texts = frame();
  // The count covers the whole list, while rows outside the view are not drawn at all: the first
  // name is among the frame's texts and the last is not.
  EXPECT_TRUE(has_text(texts, "5000 branches"));
  EXPECT_TRUE(has_text(texts, "branch-\xc3\xa9-0"));
  EXPECT_FALSE(has_text(texts, "branch-\xc3\xa9-4999"));
}

TEST_F(SidebarView, ANarrowSideBarStillShowsTheHeaderAndTheGraph) {
  // Under a third of the usual 380, and set before the first frame, as draw() reads it each time.
  width = 120;
  open_root();
  show(snapshot);
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "main"));
  EXPECT_TRUE(has_text(texts, "GRAPH"));
}

TEST_F(SidebarView, AHundredKilobyteErrorKeepsItsBeginningAndTheGraphInView) {
  open_root();
  show(snapshot);
  std::string huge = "fatal: remote said ";
  // Whole pieces are added until the text reaches 100,000 bytes. Each has a character of two
  // bytes, so cutting at any byte count could split one.
  for (int i = 0; huge.size() < 100'000; ++i) huge += "line " + std::to_string(i) + " \xc3\xa9 ";
  sc->apply_message(scm::msg::Error{huge});
  jobs.clear();
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "fatal: remote said"));
  EXPECT_FALSE(has_text(texts, "line 9000 "));
  // The banner has to limit its height, or so long a text would push the panel below it out of the
  // window.
  EXPECT_TRUE(has_text(texts, "GRAPH"));
}

}  // namespace
}  // namespace vessarin::source_control
