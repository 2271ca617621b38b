// The hand-off row and the findings list in headless frames: what a clean
// tree with notes shows, no row at all without changes, notes or findings,
// the singular counts, the severity badge and colours, the three actions'
// hand-offs (the last one wins, none on a clean tree), a finding opening only
// a change of the snapshot; and the feature giving the hand-off to the agent
// side and taking the findings back.
#include "source_control/handoff.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "scm/status_snapshot.hpp"
#include "settings/settings.hpp"
#include "source_control/sidebar.hpp"
#include "source_control/source_control_feature.hpp"
#include "support/fake_source_control_backend.hpp"
#include "support/fake_window_facts.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::source_control {
namespace {

using app::testing::has_text;

// The path is copied first and moved second, so both fields hold it. No line counts are set.
git::GitFileChange handoff_change(std::string path, char index, char worktree) {
  git::GitFileChange c;
  c.path = path;
  c.git_path = std::move(path);
  c.index = index;
  c.working_tree = worktree;
  return c;
}

// The base of the snapshots here: a repository at the root the fixture opens, with no changes.
// Tests add entries to the lists they need.
git::GitStatusSnapshot clean_repo() {
  git::GitStatusSnapshot s;
  s.is_repo = true;
  s.branch = "main";
  s.top = "/ws";
  return s;
}

// Has no missions or campaigns for any workspace, so a hand-off built with it gets no linked work
// from this source.
class CountingContext final : public scm_handoff::LinkedContextSource {
 public:
  std::vector<brain::rpg::Quest> missions(const stdfs::path&) override { return {}; }
  std::vector<brain::campaign::Campaign> campaigns_newest_first(const stdfs::path&) override { return {}; }
};

// Draws the sidebar over a SourceControl whose jobs are held and not run. Status does not come
// from the backend's read but through show(), which puts a snapshot straight into the state.
class HandoffRow : public ::testing::Test {
 protected:
  HandoffRow() {
    auto fake = std::make_shared<app::testing::FakeSourceControlBackend>();
    SourceControlServices s;
    s.backend = fake;
    fake->on_post = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    fake->on_read_status = [this](const stdfs::path&) { return snapshot; };
    fake->on_read_history = [](const stdfs::path&) { return git::HistoryResult{true, {}, {}}; };
    sc = std::make_unique<SourceControl>(ui.ctx(), std::move(s));
    services.linked_context = std::make_shared<CountingContext>();
    sc->open_workspace("/ws");
    // Opening the workspace posted jobs; they are dropped so that no late reply can replace the
    // snapshot a test shows.
    jobs.clear();
  }
  // Drops the held jobs while sc still exists. Left to the members' order, sc would be destroyed
  // before the queue.
  ~HandoffRow() override { jobs.clear(); }

  // Applies a status message as a worker's reply would arrive, with the current root and
  // generation so that it belongs to the open workspace. root() is read without a check, so a
  // workspace must be open, which the constructor sees to. The snapshot is copied to the field
  // before s is moved.
  void show(git::GitStatusSnapshot s) {
    snapshot = s;
    sc->apply_message(scm::msg::Status{*sc->root(), scm::make_status(std::move(s)), sc->status_generation()});
  }
  void draw(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(420, 700));
    ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw_source_control_sidebar(ctx, *sc, view, services);
    ImGui::End();
  }
  // Runs no jobs: anything the drawing posts stays in the queue.
  std::vector<std::string> frame() {
    ui.frame([this](ui::Context& ctx) { draw(ctx); });
    return ui.texts();
  }
  bool click(std::string_view word) {
    return ui.click_word(word, [this](ui::Context& ctx) { draw(ctx); });
  }

  app::testing::HeadlessUi ui{1000, 700, app::testing::vessarin_fonts()};
  std::deque<std::function<void()>> jobs;
  git::GitStatusSnapshot snapshot = clean_repo();
  std::unique_ptr<SourceControl> sc;
  SidebarServices services;
  SidebarUi view;
};

TEST_F(HandoffRow, ACleanTreeWithTwoNotesShowsOnlyTheCountAndItsTwoButtons) {
  show(clean_repo());
  // A mark's key is the side and the path with a tab between them; a hunk's key adds another tab
  // and the hunk header. This mark has a decision without text and the next has text without a
  // decision, and both count as notes.
  review_mark_entry(sc->file_marks(), "worktree\ta.rs") = ReviewMark{"", ReviewDecision::Rejected};
  review_mark_entry(sc->hunk_marks(), "staged\tb.rs\t@@ -1 +1 @@") = ReviewMark{"why", ReviewDecision::None};
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "2 notes"));
  EXPECT_TRUE(has_text(texts, "Send notes"));
  EXPECT_TRUE(has_text(texts, "Clear"));
  EXPECT_FALSE(has_text(texts, "Ask AI"));
  EXPECT_FALSE(has_text(texts, "Review"));
  // Neither path is changed any more: nothing is handed off.
  sc->set_agent_handoff(scm_handoff::AgentHandoff{"old", "old"});
  // An older hand-off is waiting, so this shows more than nothing being added: when no note
  // belongs to a present change, sending also clears what was waiting.
  ASSERT_TRUE(click("Send"));
  EXPECT_FALSE(sc->pending_agent_handoff());
  EXPECT_EQ(handoff_note_count(*sc), 2u) << "the marks stay";
  (void)frame();
  // Clear empties the file marks and the hunk marks together.
  ASSERT_TRUE(click("Clear"));
  EXPECT_TRUE(sc->file_marks().empty());
  EXPECT_TRUE(sc->hunk_marks().empty());
}

TEST_F(HandoffRow, ACleanTreeWithoutNotesOrFindingsShowsNoRow) {
  show(clean_repo());
  // A note of spaces with no decision does not count, so a leftover entry like this cannot bring
  // the row up on a clean tree.
  review_mark_entry(sc->file_marks(), "worktree\ta.rs") = ReviewMark{"   ", ReviewDecision::None};
  const auto texts = frame();
  for (const std::string_view word : {"Send notes", "Ask AI", "Findings", "Review"}) {
    EXPECT_FALSE(has_text(texts, word)) << word;
  }
}

TEST_F(HandoffRow, OneNoteAndOneFindingTakeNoSuffixAndTheBadgeIsUpperCase) {
  git::GitStatusSnapshot s = clean_repo();
  s.unstaged = {handoff_change("src/a.rs", '.', 'M')};
  show(s);
  // Approving without a word is a note as well, which gives the count of one.
  review_mark_entry(sc->file_marks(), "worktree\tsrc/a.rs") = ReviewMark{"", ReviewDecision::Approved};
  sc->set_review_findings({scm_handoff::Finding{"src/a.rs", "High", "Off by one", "detail", 12}});
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "1 note")) ;
  EXPECT_FALSE(has_text(texts, "1 notes"));
  EXPECT_TRUE(has_text(texts, "1 item"));
  EXPECT_FALSE(has_text(texts, "1 items"));
  EXPECT_TRUE(has_text(texts, "HIGH"));
  EXPECT_TRUE(has_text(texts, "Off by one"));
  EXPECT_TRUE(has_text(texts, "src/a.rs:12"));
  EXPECT_TRUE(has_text(texts, "Ask AI"));
  const ui::Visuals& v = ui.ctx().visuals();
  // The colour goes by the exact lower-case word, so "High" gets the weak colour even though its
  // badge reads HIGH. "low" has no colour of its own and shares the weak one.
  EXPECT_EQ(finding_severity_color(v, "High"), v.weak_text_color());
  EXPECT_EQ(finding_severity_color(v, "high"), kSeverityHigh);
  EXPECT_EQ(finding_severity_color(v, "medium"), kSeverityMedium);
  EXPECT_EQ(finding_severity_color(v, "low"), v.weak_text_color());
}

TEST_F(HandoffRow, AskAiLeavesTheReviewRequestAndTheLastHandoffWins) {
  git::GitStatusSnapshot s = clean_repo();
  s.unstaged = {handoff_change("src/a.rs", '.', 'M')};
  show(s);
  (void)frame();
  ASSERT_TRUE(click("Ask"));
  const auto menu = frame();
  ASSERT_TRUE(has_text(menu, "Review with AI"));
  ASSERT_TRUE(has_text(menu, "Draft PR notes"));
  // Of the two menu entries, only "Review with AI" contains this word.
  ASSERT_TRUE(click("with"));
  ASSERT_TRUE(sc->pending_agent_handoff());
  EXPECT_EQ(sc->pending_agent_handoff()->label, "Review with AI");
  // The prompt has to name the review-findings block, the fenced form in which the answer is asked
  // for.
  EXPECT_NE(sc->pending_agent_handoff()->prompt.find("```review-findings\n"), std::string::npos);
  EXPECT_FALSE(has_text(frame(), "Draft PR notes")) << "the menu closed";

  CountingContext context;
  // Called directly instead of through the menu. The review request from the click has not been
  // taken yet, so this replaces it.
  request_pr_notes(*sc, s, context);
  EXPECT_EQ(sc->pending_agent_handoff()->label, "Prepare PR with AI") << "a new hand-off replaces an untaken one";
  // Building from a clean snapshot leaves nothing pending, so the PR notes set just before are
  // dropped too.
  request_ai_review(*sc, clean_repo(), context);
  EXPECT_FALSE(sc->pending_agent_handoff()) << "a clean tree builds no request";
}

TEST_F(HandoffRow, AFindingOpensOnlyAChangeOfTheSnapshot) {
  git::GitStatusSnapshot s = clean_repo();
  s.staged = {handoff_change("src/a.rs", 'M', '.')};
  show(s);
  // The first path is in no list of the snapshot. Findings are text from outside the state, so a
  // path is looked up among the changes before it is opened.
  sc->set_review_findings({scm_handoff::Finding{"../outside.rs", "high", "Escapes", "d", std::nullopt},
                           scm_handoff::Finding{"src/a.rs", "low", "Inside", "d", 3}});
  (void)frame();
  ASSERT_TRUE(click("Escapes"));
  EXPECT_FALSE(sc->selected_change()) << "a path outside the snapshot opens nothing";
  ASSERT_TRUE(click("Inside"));
  ASSERT_TRUE(sc->selected_change());
  EXPECT_EQ(sc->selected_change()->path, "src/a.rs");
  // A finding names no side. The file is changed only in the index here, so the staged diff opens.
  EXPECT_TRUE(sc->selected_change()->staged);
}

TEST_F(HandoffRow, TenThousandFindingsDrawAWindowOfRows) {
  git::GitStatusSnapshot s = clean_repo();
  show(s);
  std::vector<scm_handoff::Finding> many;
  for (int i = 0; i < 10'000; ++i) many.push_back({"f" + std::to_string(i) + ".rs", "low", "t", "d", std::nullopt});
  sc->set_review_findings(std::move(many));
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "10000 items"));
  // The count covers the whole list, but rows outside the visible part are not drawn, so the last
  // finding's path is missing from the frame.
  EXPECT_FALSE(has_text(texts, "f9999.rs"));
  // There are no notes here, so this click reaches the Clear that empties the findings.
  ASSERT_TRUE(click("Clear"));
  EXPECT_TRUE(sc->review_findings().empty());
}

// Stands in for the agent: delivered keeps the hand-offs in the order they came, and waiting is
// the answer a test lays out for the feature to fetch.
class RecordingAgentSide final : public AgentSide {
 public:
  void deliver(scm_handoff::AgentHandoff handoff) override { delivered.push_back(std::move(handoff)); }
  std::optional<std::vector<scm_handoff::Finding>> take_review_findings() override {
    // Hands the answer over and leaves nullopt, so it is given once. nullopt means no answer; an
    // empty list is an answer without findings.
    return std::exchange(waiting, std::nullopt);
  }
  std::vector<scm_handoff::AgentHandoff> delivered;
  std::optional<std::vector<scm_handoff::Finding>> waiting;
};

// Runs the whole feature without a window. A test sets up the state or the agent, calls logic() as
// one step of the app, and looks at the agent, the state and the commands left behind.
class HandoffFeature : public ::testing::Test {
 protected:
  void SetUp() override {
    app::FeatureSetup setup{places_, handlers_};
    feature_.install(setup);
  }
  app::testing::HeadlessUi ui_{800, 600, app::testing::vessarin_fonts()};
  settings::Settings settings_ = settings::Settings::defaults();
  app::testing::FakeWindowFacts window_{settings_};
  app::Registry places_;
  app::CommandHandlers handlers_;
  app::CommandList commands_;
  std::shared_ptr<RecordingAgentSide> agent_ = std::make_shared<RecordingAgentSide>();
  // Declared last because it is built from members above it; it is also destroyed before them.
  SourceControlFeature feature_{ui_.ctx(), commands_, window_, nullptr, {}, {}, agent_};
};

TEST_F(HandoffFeature, TheStepGivesTheHandoffAwayOnceAndTakesFindingsEvenWhenEmpty) {
  feature_.state().set_agent_handoff(scm_handoff::AgentHandoff{"first", "one"});
  feature_.state().set_agent_handoff(scm_handoff::AgentHandoff{"Review with AI", "two"});
  // Both hand-offs were set before this step. The state holds one at a time, so the second
  // replaced the first and one delivery is made.
  feature_.logic(ui_.ctx());
  ASSERT_EQ(agent_->delivered.size(), 1u) << "the last of a frame's hand-offs wins";
  EXPECT_EQ(agent_->delivered[0].label, "Review with AI");
  EXPECT_FALSE(feature_.state().pending_agent_handoff());
  // The first step took the hand-off out of the state, so this one has nothing to deliver.
  feature_.logic(ui_.ctx());
  EXPECT_EQ(agent_->delivered.size(), 1u);

  agent_->waiting = std::vector<scm_handoff::Finding>{{"a.rs", "high", "t", "d", 1}};
  feature_.logic(ui_.ctx());
  EXPECT_EQ(feature_.state().review_findings().size(), 1u);
  // New findings also bring the source control side bar forward, through a command and not by a
  // direct call.
  const auto* shown = commands_.find<app::cmd::ShowSideBarView>();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->view, app::SidebarView::SourceControl);
  EXPECT_TRUE(feature_.state().show_review_requested() || commands_.find<app::cmd::ShowCentreView>() != nullptr);
  // An optional that holds an empty list, not nullopt, so the step treats it as an answer and the
  // one finding from before goes away.
  agent_->waiting = std::vector<scm_handoff::Finding>{};
  feature_.logic(ui_.ctx());
  EXPECT_TRUE(feature_.state().review_findings().empty()) << "an empty answer replaces the list";
}

}  // namespace
}  // namespace vessarin::source_control
