// The mission card: its window of plan steps, the gate texts, the outcome
// line, and headless frames of its header and body (the plan, the gates and
// their remove buttons, "Show on board" that leaves the fold alone, the
// completion summary).
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "mission_views/mission_card.hpp"
#include "chat_text/notice_records.hpp"
#include "chat_text/text_helpers.hpp"
#include "support/headless_ui.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::agent_panel {
namespace {

using app::testing::has_text;
using app::testing::HeadlessUi;
using brain::rpg::TodoItem;
using brain::rpg::TodoStatus;

std::vector<TodoItem> todos(std::size_t n, std::optional<std::size_t> in_progress, std::size_t done_before = 0) {
  std::vector<TodoItem> out;
  for (std::size_t i = 0; i < n; ++i) {
    TodoItem t;
    t.text = "step " + std::to_string(i);
    t.status = i < done_before ? TodoStatus::Done : TodoStatus::Pending;
    // Set after the Done/Pending choice, so the step in progress wins even when its index lies
    // below `done_before`. An index of `n` or more marks no step.
    if (in_progress && *in_progress == i) t.status = TodoStatus::InProgress;
    out.push_back(t);
  }
  return out;
}

// A window is a half-open range of at most five steps. It starts one step before the current one
// and is shifted to stay inside the plan: step 4 of 12 gives {3, 8}, step 0 gives {0, 5}, and step
// 5 of 6 gives {1, 6} so that five steps still show.
TEST(MissionCard, TheWindowOfSteps) {
  struct Case {
    std::size_t n;
    std::optional<std::size_t> current;
    std::pair<std::size_t, std::size_t> window;
  };
  const std::vector<Case> cases = {
      {0, std::nullopt, {0, 0}}, {5, 2, {0, 5}},  {8, 4, {3, 8}},  {12, 4, {3, 8}},
      {12, 0, {0, 5}},           {12, std::nullopt, {0, 5}}, {6, 5, {1, 6}}, {1000, 999, {995, 1000}},
  };
  for (const Case& c : cases) EXPECT_EQ(step_window(c.n, c.current), c.window) << c.n;
}

TEST(MissionCard, TheCurrentStep) {
  EXPECT_EQ(current_step(todos(4, 2, 1)), std::optional<std::size_t>(2));
  EXPECT_EQ(current_step(todos(4, std::nullopt, 1)), std::optional<std::size_t>(1));
  EXPECT_EQ(current_step(todos(4, std::nullopt, 4)), std::nullopt);
  EXPECT_EQ(current_step({}), std::nullopt);
}

TEST(MissionCard, Texts) {
  EXPECT_EQ(gate_count_text(1), "1 gate");
  EXPECT_EQ(gate_count_text(2), "2 gates");
  // Four characters over the limit of 56, so the label has to be cut; the spaces around the gate
  // are trimmed before the cut and don't count towards it.
  const std::string gate(60, 'g');
  const std::string label = gate_label("  " + gate + " ");
  EXPECT_EQ(label, "$ " + chat_text::truncate_chars(gate, 56));
  // The line above would also hold if truncate_chars returned its input whole; the ellipsis proves
  // that a cut took place.
  EXPECT_NE(label.find("\u2026"), std::string::npos);
  EXPECT_EQ(gate_label(" make test "), "$ make test");
  EXPECT_TRUE(mission_card_done("DONE"));
  EXPECT_TRUE(mission_card_done("Done"));
  EXPECT_FALSE(mission_card_done("in progress"));
  EXPECT_EQ(chat_text::level_ups_text(1), "1 level up");
  EXPECT_EQ(chat_text::level_ups_text(2), "2 level ups");

  // The pair holds the short line and the full text. With no outcomes both are the trimmed
  // summary, and with neither there is no line at all.
  MissionCompletion c;
  EXPECT_FALSE(outcome_line(c));
  c.summary = " All green ";
  EXPECT_EQ(outcome_line(c), std::make_optional(std::make_pair(std::string("All green"), std::string("All green"))));
  // An outcome with a blank title is passed over, so the second one supplies the line; its details
  // follow the title in the full text, one per line.
  c.outcomes.push_back(MissionOutcome{"  ", {}});
  c.outcomes.push_back(MissionOutcome{" Parser shipped ", {"one", "two"}});
  EXPECT_EQ(outcome_line(c),
            std::make_optional(std::make_pair(std::string("Parser shipped"), std::string("Parser shipped\none\ntwo"))));
}

// One card with its input and what its frames report. The function from fn() captures `this`, so
// the Card must outlive each frame that runs it and must not be moved in between.
struct Card {
  MissionCardView view;
  MissionCardRequests requests;
  MissionCardDrawn drawn;
  std::function<void(ui::Context&)> fn() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(700, 700));
      ImGui::Begin("mission_card_test", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
      // `drawn` is replaced on each frame, while `requests` is handed in by reference and never
      // reset here: a test that looks at a second click clears it first.
      drawn = draw_mission_card(ctx, view, MissionCardColors{ui::Color32::rgb(90, 140, 255), ui::Color32::rgb(0, 0, 0)},
                                requests);
      ImGui::End();
    };
  }
};

// An empty plan shows a placeholder in place of step rows, and the header leaves out the count
// instead of showing "0/0".
TEST(MissionCardFrames, APlanWithoutTodosIsBeingLaidOut) {
  HeadlessUi ui(800, 800, app::testing::vessarin_fonts());
  Card card;
  card.view.mission_id = "m1";
  card.view.title = "Parser";
  card.view.status = "active";
  ui.frame(card.fn());
  EXPECT_TRUE(card.drawn.expanded);
  EXPECT_TRUE(has_text(ui.texts(), "MISSION"));
  EXPECT_TRUE(has_text(ui.texts(), "Laying out the plan\u2026"));
  EXPECT_FALSE(has_text(ui.texts(), "0/0"));
  EXPECT_TRUE(card.drawn.step_rows.empty());
}

// The current step is reported as `now_step` and left out of `step_rows`, so a full window lists
// four rows. `more` counts the steps outside the window on both sides: for step 4 of 12 the window
// is 3 to 7, leaving 3 before and 4 after, which makes 7.
TEST(MissionCardFrames, PlanWindowsAndTheMoreLine) {
  struct Case {
    std::size_t n;
    std::optional<std::size_t> current;
    std::vector<std::size_t> rows;
    std::optional<std::size_t> more;
  };
  const std::vector<Case> cases = {
      {5, 2, {0, 1, 3, 4}, std::nullopt},
      {8, 4, {3, 5, 6, 7}, 3},
      {12, 4, {3, 5, 6, 7}, 7},
      {12, 0, {1, 2, 3, 4}, 7},
      {1000, 10, {10 - 1, 11, 12, 13}, 995},
  };
  HeadlessUi ui(800, 800, app::testing::vessarin_fonts());
  for (const Case& c : cases) {
    Card card;
    card.view.mission_id = "m" + std::to_string(c.n);
    card.view.status = "active";
    card.view.todos = todos(c.n, c.current);
    ui.frame(card.fn());
    EXPECT_EQ(card.drawn.step_rows, c.rows) << c.n;
    EXPECT_EQ(card.drawn.more, c.more) << c.n;
    EXPECT_EQ(card.drawn.now_step, c.current) << c.n;
    if (c.more) {
      EXPECT_TRUE(has_text(ui.texts(), "+" + std::to_string(*c.more) + " more on the board"));
    }
  }
}

TEST(MissionCardFrames, GatesShowCutAndRaiseTheirRemoval) {
  HeadlessUi ui(800, 800, app::testing::vessarin_fonts());
  Card card;
  card.view.mission_id = "m1";
  card.view.status = "active";
  // The 0 is an engaged optional, so step 0 is in progress; std::nullopt would mean that no step
  // is.
  card.view.todos = todos(2, 0);
  card.view.gates = {"cargo test", std::string(60, 'x')};
  ui.frame(card.fn());
  EXPECT_TRUE(has_text(ui.texts(), "2 gates"));
  EXPECT_TRUE(has_text(ui.texts(), "$ cargo test"));
  EXPECT_TRUE(has_text(ui.texts(), gate_label(std::string(60, 'x'))));
  EXPECT_EQ(card.drawn.gate_rows, 2u);
  // The remove button sits just left of the gate's "$".
  const std::vector<ImVec2> dollars = ui.word_centres("$");
  // Stops the test here if a gate is missing, as the click below indexes the second "$".
  ASSERT_EQ(dollars.size(), 2u);
  ui.click(dollars[1].x - 16, dollars[1].y, card.fn());
  // The request carries the gate's whole text, not the cut label on screen, so gates that look
  // alike once cut can still be told apart.
  EXPECT_EQ(card.requests.remove_gate, std::optional<std::string>(std::string(60, 'x')));
  EXPECT_FALSE(card.requests.toggled);
}

TEST(MissionCardFrames, ShowOnBoardKeepsTheFoldAndTheHeaderToggles) {
  HeadlessUi ui(800, 800, app::testing::vessarin_fonts());
  Card card;
  card.view.mission_id = "m9";
  card.view.title = "Parser";
  card.view.status = "active";
  card.view.todos = todos(3, 1, 1);
  // Set by hand to match the one Done step above; the header's "1/3" is checked against it.
  card.view.todos_done = 1;
  card.view.route_label = "Copilot auto -> a-very-long-model-name";
  ui.frame(card.fn());
  EXPECT_TRUE(has_text(ui.texts(), "1/3"));
  ASSERT_TRUE(ui.click_word("Show", card.fn()));
  EXPECT_TRUE(card.requests.show_on_board);
  EXPECT_FALSE(card.requests.toggled);
  EXPECT_TRUE(card.drawn.expanded);
  // Clears the "Show on board" request, so that `toggled` below can only come from the click on
  // the title.
  card.requests = {};
  ASSERT_TRUE(ui.click_word("Parser", card.fn()));
  EXPECT_TRUE(card.requests.toggled);
  EXPECT_FALSE(card.drawn.expanded);
  // The fold is kept in the UI context under the mission's id, not in the view, so cards sharing
  // an id in one context share their fold.
  EXPECT_FALSE(mission_card_expanded(ui.ctx(), "m9"));
  ui.frame(card.fn());
  // Collapsed with a current step: the step in the header, no body.
  EXPECT_TRUE(has_text(ui.texts(), "step 1"));
  EXPECT_FALSE(has_text(ui.texts(), "Now  step 1"));
}

TEST(MissionCardFrames, ADoneMissionShowsItsCompletion) {
  HeadlessUi ui(800, 800, app::testing::vessarin_fonts());
  Card card;
  card.view.mission_id = "m2";
  card.view.title = "Parser";
  card.view.status = "DONE";
  // One step done and two pending give "2 left". current_step would name step 1 here, but a done
  // mission draws no "Now" line.
  card.view.todos = todos(3, std::nullopt, 1);
  MissionCompletion c;
  c.summary = "Shipped";
  // The awards are summed, 40 + 10 = 50 XP, and each true flag counts as one level up, hence "2
  // level ups".
  c.xp_awards = {{40, true}, {10, true}};
  c.outcomes = {{"Parser merged", {}}};
  c.recalled = 2;
  c.linked = 1;
  card.view.completion = c;
  ui.frame(card.fn());
  EXPECT_TRUE(has_text(ui.texts(), "DONE"));
  EXPECT_TRUE(has_text(ui.texts(), "Complete"));
  EXPECT_TRUE(has_text(ui.texts(), "+50 XP"));
  EXPECT_TRUE(has_text(ui.texts(), "2 level ups"));
  EXPECT_TRUE(has_text(ui.texts(), "recalled 2 - linked 1"));
  EXPECT_TRUE(has_text(ui.texts(), "Parser merged"));
  EXPECT_TRUE(has_text(ui.texts(), "2 left"));
  EXPECT_FALSE(has_text(ui.texts(), "Now  "));
}

}  // namespace
}  // namespace vessarin::agent_panel
