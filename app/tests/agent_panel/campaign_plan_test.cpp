// The campaign planning dialog and its plan: headless frames of each stage
// from fixture states (the "after" label sorted as texts, the buttons'
// enabled states and the one request each raises), the requests' effects
// (row removal with renumbering, re-draft, draft with its label and prompt,
// the title check, cancel, no project), the drafted plan's reader (object
// and array forms, missing and duplicate fields, dependency texts, bad
// input), the created campaign's confirmation, the run end without a plan,
// and the skill chip.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <string>

#include "mission_views/campaigns/plan_capture.hpp"
#include "mission_views/campaigns/plan_dialog.hpp"
#include "mission_views/campaigns/plan_dialog_host.hpp"
#include "mission_views/campaigns/skill_chip.hpp"
#include "chat_text/text_helpers.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::agent_panel::campaigns {
namespace {

using app::testing::has_text;
using app::testing::HeadlessUi;

// A text as the window's font draws it.
std::string shown(std::string_view s) { return chat_text::replace_unsupported_glyphs(s); }

// The dependencies are zero-based positions in the dialog's row list, while the dialog shows them
// counted from one. A row built with {0} is therefore drawn as "after #1". The verify gate is left
// empty.
PlanMissionRow row(std::string name, std::vector<std::size_t> deps = {}) {
  return PlanMissionRow{std::move(name), "desc of " + name, "", std::move(deps)};
}

// A plan that can be approved as it stands: the title is not blank, there is at least one row and
// each row has a name. Tests that expect a disabled button spoil one of these, so the cause of a
// failure is plain.
CampaignPlanDialog review_dialog() {
  CampaignPlanDialog d;
  d.open = true;
  d.stage = PlanStage::Review;
  d.goal = "Build a parser";
  d.title = "Parser";
  d.rows = {row("Lexer"), row("Grammar", {0}), row("Errors", {0, 1})};
  d.notes = {"verify inferred from Makefile"};
  return d;
}

// Draws the dialog in a headless window and gathers what it asks for. The dialog reports its
// clicks as the return value of a draw, so `last` is overwritten with each one, while `raised`
// keeps the non-empty ones and a request is not lost when a later draw returns nothing.
struct DialogFrame {
  HeadlessUi ui{800, 900, app::testing::vessarin_fonts()};
  CampaignPlanDialog dialog;
  bool busy = false;
  PlanDialogRequests last;
  std::vector<PlanDialogRequests> raised;
  // The lambda captures this, so state a test changes between frames is seen by the next draw. The
  // returned function must not outlive the struct or be used after the struct has been moved.
  std::function<void(ui::Context&)> fn() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(kPlanDialogWidth, 900));
      ImGui::Begin("plan_dialog_test", nullptr, ImGuiWindowFlags_NoDecoration);
      last = draw_campaign_plan_dialog(ctx, dialog, busy, "make check");
      // A default-constructed request set means that nothing was asked for, so an idle draw leaves
      // no entry.
      if (last != PlanDialogRequests{}) raised.push_back(last);
      ImGui::End();
    };
  }
  void frame() { ui.frame(fn()); }
  // The one request a click on the first (or last) `word` raised.
  std::optional<PlanDialogRequests> click(std::string_view word, bool last_word = false) {
    // Without this, back() could return a request left by an earlier click and a dead button would
    // seem to work.
    raised.clear();
    // An empty optional means the word could not be clicked, while an empty request set means the
    // click raised nothing. A test for a disabled button compares with the latter, so it fails if
    // the button's text is missing altogether.
    if (!ui.click_word(word, fn(), last_word)) return std::nullopt;
    if (raised.empty()) return PlanDialogRequests{};
    return raised.back();
  }
};

// Indices 9 and 1 become "#10" and "#2" and are then sorted as strings. "#10" comes first because
// '1' is below '2' in the second character, where a numeric sort would put #2 first.
TEST(PlanDialog, DependencyTextsSortAsTexts) {
  EXPECT_EQ(plan_dependency_text({9, 1}), "#10, #2");
  EXPECT_EQ(plan_dependency_text({0}), "#1");
  EXPECT_EQ(plan_dependency_text({}), "");
  EXPECT_EQ(plan_mission_count_label(3),
            "3 mission(s) \u2014 edit names, descriptions and verify gates; dependencies shown by #.");
}

// Drafting needs a goal with something besides white space and a panel that is not busy. Approval
// needs a title that is not blank, at least one row, a name in each row and a panel that is not
// busy.
TEST(PlanDialog, WhenDraftAndApproveAreEnabled) {
  CampaignPlanDialog d;
  for (const char* goal : {"", "   ", "\t\n"}) {
    d.goal = goal;
    EXPECT_FALSE(plan_draft_enabled(d, false)) << goal;
  }
  d.goal = " x ";
  EXPECT_TRUE(plan_draft_enabled(d, false));
  EXPECT_FALSE(plan_draft_enabled(d, true));

  struct Case {
    std::string title;
    std::vector<PlanMissionRow> rows;
    bool busy;
    bool enabled;
  };
  // The first case meets all the conditions. The others break one each, in order: the title, the
  // empty list, a blank name in the second row after a good first one, and the busy panel.
  const std::vector<Case> cases = {
      {"T", {row("a")}, false, true},  {"  ", {row("a")}, false, false}, {"T", {}, false, false},
      {"T", {row("a"), row(" ")}, false, false}, {"T", {row("a")}, true, false},
  };
  for (const Case& c : cases) {
    d.title = c.title;
    d.rows = c.rows;
    EXPECT_EQ(plan_approve_enabled(d, c.busy), c.enabled) << c.title << " " << c.rows.size() << " " << c.busy;
  }
}

TEST(PlanDialogFrames, TheDescribeStage) {
  DialogFrame f;
  // The stage is not set, so this also relies on a new dialog starting in the describe stage.
  f.dialog.open = true;
  f.dialog.goal = "   ";
  f.frame();
  EXPECT_TRUE(has_text(f.ui.texts(), "Plan Mode"));
  EXPECT_TRUE(has_text(f.ui.texts(), "Describe what you want built."));
  EXPECT_TRUE(has_text(f.ui.texts(), "What do you want to build?"));
  // A goal of blanks: Draft plan raises nothing.
  EXPECT_EQ(f.click("Draft"), PlanDialogRequests{});
  f.dialog.goal = "Add dark mode";
  f.busy = true;
  // The texts come from the frame drawn last, so a changed state has to be drawn before it can be
  // checked.
  f.frame();
  // The expected text goes through the same glyph replacement as the drawn one. The em dash would
  // otherwise fail to match if the font lacks it.
  EXPECT_TRUE(has_text(f.ui.texts(), shown("(agent is busy \u2014 wait for the current run)")));
  EXPECT_EQ(f.click("Draft"), PlanDialogRequests{});
  f.busy = false;
  f.frame();
  EXPECT_FALSE(has_text(f.ui.texts(), "agent is busy"));
  // The whole request set is compared, so this also proves that the click raised no second request
  // alongside the draft.
  EXPECT_EQ(f.click("Draft"), (PlanDialogRequests{.draft_requested = true}));
  EXPECT_EQ(f.click("Cancel"), (PlanDialogRequests{.cancel_requested = true}));
}

// The error line is drawn in the drafting stage too, and Cancel still works there, so the user can
// leave the dialog while the agent is at work.
TEST(PlanDialogFrames, TheErrorLineAndTheDraftingStage) {
  DialogFrame f;
  f.dialog.stage = PlanStage::Drafting;
  f.dialog.goal = "  Add dark mode  ";
  f.dialog.error = "Something went wrong";
  f.frame();
  EXPECT_TRUE(has_text(f.ui.texts(), "Something went wrong"));
  EXPECT_TRUE(has_text(f.ui.texts(), shown("Drafting your campaign plan\u2026")));
  EXPECT_TRUE(has_text(f.ui.texts(), "Add dark mode"));
  EXPECT_EQ(f.click("Cancel"), (PlanDialogRequests{.cancel_requested = true}));
}

TEST(PlanDialogFrames, TheReviewStageRowsAndButtons) {
  DialogFrame f;
  f.dialog = review_dialog();
  // Index 9 points past the three rows. The label is still drawn as "#10", so the drawing code
  // must not use a dependency to look up a row without a range check.
  f.dialog.rows[2].depends_on = {9, 1};
  f.frame();
  EXPECT_TRUE(has_text(f.ui.texts(), "Campaign title:"));
  EXPECT_TRUE(has_text(f.ui.texts(), "3 mission(s)"));
  EXPECT_TRUE(has_text(f.ui.texts(), "#1"));
  EXPECT_TRUE(has_text(f.ui.texts(), "#3"));
  EXPECT_TRUE(has_text(f.ui.texts(), "after #1"));
  EXPECT_TRUE(has_text(f.ui.texts(), "after #10, #2"));
  EXPECT_TRUE(has_text(f.ui.texts(), "Planner notes:"));
  EXPECT_TRUE(has_text(f.ui.texts(), "- verify inferred from Makefile"));
  EXPECT_TRUE(has_text(f.ui.texts(), "Approve & Run"));
  // "Remove" on row 2 raises its index.
  const auto centres = f.ui.word_centres("Remove");
  // One button for each of the three rows. The count must hold before centres[1] is read below.
  ASSERT_EQ(centres.size(), 3u);
  f.raised.clear();
  // click() reaches only the first or last match, so the middle button is hit by its coordinates.
  // That also bypasses the clearing in click(), which is why `raised` is emptied by hand just
  // before.
  f.ui.click(centres[1].x, centres[1].y, f.fn());
  ASSERT_FALSE(f.raised.empty());
  // The row shown as #2 is raised as index 1. The field is optional, so removing row 0 can be told
  // from no removal at all.
  EXPECT_EQ(f.raised.back(), (PlanDialogRequests{.remove_row = std::size_t{1}}));
  // The last "Approve" on the screen is the one clicked here, not the first.
  EXPECT_EQ(f.click("Approve", true), (PlanDialogRequests{.approve_requested = true}));
  EXPECT_EQ(f.click("Re-draft"), (PlanDialogRequests{.redraft_requested = true}));
  EXPECT_EQ(f.click("Cancel"), (PlanDialogRequests{.cancel_requested = true}));
}

// Each variant starts from the approvable fixture and spoils one condition. Only the busy panel is
// also checked against Re-draft, which must then raise nothing.
TEST(PlanDialogFrames, ApproveIsDisabledForABlankTitleAnUnnamedRowOrABusyPanel) {
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    DialogFrame f;
    f.dialog = review_dialog();
    if (variant == 0) f.dialog.title = "  ";
    if (variant == 1) f.dialog.rows[1].name = "";
    if (variant == 2) f.busy = true;
    f.frame();
    EXPECT_EQ(f.click("Approve", true), PlanDialogRequests{});
    if (variant == 2) {
      EXPECT_EQ(f.click("Re-draft"), PlanDialogRequests{});
    }
  }
}

TEST(PlanDialogFrames, TwoHundredRowsDrawThroughTheScrollArea) {
  DialogFrame f;
  f.dialog = review_dialog();
  f.dialog.rows.clear();
  // Row i depends on its own index, so the last row would show "#200" both as its number and in
  // its "after" label. One search for that text then covers both.
  for (int i = 0; i < 200; ++i) f.dialog.rows.push_back(row("m" + std::to_string(i), {static_cast<std::size_t>(i)}));
  f.frame();
  EXPECT_TRUE(has_text(f.ui.texts(), "200 mission(s)"));
  EXPECT_TRUE(has_text(f.ui.texts(), "#1"));
  // The last row lies far below the 900 pixel window, so its text must not reach the frame. The
  // count label holds "200" without the sign and does not disturb the search.
  EXPECT_FALSE(has_text(f.ui.texts(), "#200"));
}

TEST(PlanRequests, RemovingARowRenumbersTheOthers) {
  CampaignPlanDialog d = review_dialog();
  // Row 1 is "Grammar". "Errors" depended on {0, 1}: the 1 named the removed row and is dropped,
  // and the 0 lies before it and stays.
  plan_remove_row(d, 1);
  ASSERT_EQ(d.rows.size(), 2u);
  EXPECT_EQ(d.rows[1].name, "Errors");
  EXPECT_EQ(d.rows[1].depends_on, (std::vector<std::size_t>{0}));
  // Out of range: nothing.
  plan_remove_row(d, 5);
  EXPECT_EQ(d.rows.size(), 2u);
  // Later indices come down by one.
  CampaignPlanDialog e;
  // Removing index 1 treats three kinds of dependency differently: lower ones stay, equal ones go
  // and higher ones drop by one. So {0, 2} becomes {0, 1} and {1, 2} becomes {1}.
  e.rows = {row("a"), row("b"), row("c", {0, 2}), row("d", {1, 2})};
  plan_remove_row(e, 1);
  EXPECT_EQ(e.rows[1].depends_on, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(e.rows[2].depends_on, (std::vector<std::size_t>{1}));
}

TEST(PlanRequests, DraftLabelAndPrompt) {
  const std::string goal(200, 'g');
  // The blanks around the goal are trimmed before the cut; otherwise they would use up some of the
  // 60 characters.
  const std::string label = plan_draft_label("  " + goal + "  ");
  EXPECT_EQ(label, "Plan: " + chat_text::ellipsize_middle(goal, 60));
  EXPECT_NE(label.find("\u2026"), std::string::npos);
  // Skips the six bytes of "Plan: " so that just the shortened goal is counted.
  const std::string cut = label.substr(6);
  // Counts characters rather than bytes by leaving out UTF-8 continuation bytes, which have the
  // form 10xxxxxx. The ellipsis takes three bytes but counts once, so 59 letters and the ellipsis
  // make 60.
  EXPECT_EQ(std::count_if(cut.begin(), cut.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }),
            60);
  EXPECT_EQ(plan_draft_label("Dark mode"), "Plan: Dark mode");
  const std::string prompt = plan_draft_prompt("  Dark mode  ");
  EXPECT_TRUE(prompt.starts_with("[plan-mode draft] You are in PLAN MODE. The operator's intention:\n\nDark mode\n\n"
                                 "Break this into a concrete campaign of missions for the Vessarin swarm."));
  // The prompt names the same tool that capture_plan_tool_result looks for. If one of the two
  // names changes alone, the drafted plan is no longer picked up.
  EXPECT_TRUE(prompt.ends_with("Call ONLY CampaignDraft \u2014 do not implement anything and do not call any other tool."));
}

// The steps share one project and run in sequence, so a later step starts from the state the
// earlier ones left unless it sets the dialog anew.
TEST(PlanRequests, TheRequestsInTheirOrder) {
  ProjectSession project;
  PanelServices svc;
  const std::optional<std::filesystem::path> ws = std::filesystem::path("/tmp/no-such-project-for-plan");
  // A reference into the visible chat, so that what apply_plan_requests does to the project can be
  // read through d.
  CampaignPlanDialog& d = project.visible.plan;
  // Draft: a blank goal does nothing.
  d = CampaignPlanDialog{};
  d.open = true;
  d.goal = "   ";
  // The handler checks the goal itself and does not rely on the button having been disabled.
  apply_plan_requests(svc, project, ws, {.draft_requested = true});
  EXPECT_EQ(d.stage, PlanStage::Describe);
  EXPECT_FALSE(project.visible.prompts.pending_kickoff);
  // A goal: Drafting, the kickoff, the error gone.
  d.goal = " Dark mode ";
  d.error = "old";
  apply_plan_requests(svc, project, ws, {.draft_requested = true});
  EXPECT_EQ(d.stage, PlanStage::Drafting);
  EXPECT_FALSE(d.error);
  ASSERT_TRUE(project.visible.prompts.pending_kickoff);
  // The kickoff carries two texts: a short label for display and the full prompt. Both are built
  // from the trimmed goal.
  EXPECT_EQ(project.visible.prompts.pending_kickoff->display, "Plan: Dark mode");
  EXPECT_EQ(project.visible.prompts.pending_kickoff->prompt, plan_draft_prompt("Dark mode"));
  // Re-draft: back to Describe, the goal kept.
  d.stage = PlanStage::Review;
  d.error = "old";
  apply_plan_requests(svc, project, ws, {.redraft_requested = true});
  EXPECT_EQ(d.stage, PlanStage::Describe);
  EXPECT_FALSE(d.error);
  // The goal comes back with its blanks, as typed. Trimming applies to the label and the prompt,
  // not to the dialog's own text.
  EXPECT_EQ(d.goal, " Dark mode ");
  // Approve without a title: the error, the dialog stays open.
  d = review_dialog();
  d.title = "   ";
  apply_plan_requests(svc, project, ws, {.approve_requested = true});
  EXPECT_EQ(d.error, std::optional<std::string>(std::string(kPlanTitleMissing)));
  EXPECT_TRUE(d.open);
  EXPECT_EQ(d.stage, PlanStage::Review);
  // Cancel closes and keeps everything.
  apply_plan_requests(svc, project, ws, {.cancel_requested = true});
  EXPECT_FALSE(d.open);
  EXPECT_EQ(d.rows.size(), 3u);
  // Reopening clears the error, shows the stage as left.
  open_plan_dialog(d);
  EXPECT_TRUE(d.open);
  EXPECT_FALSE(d.error);
  EXPECT_EQ(d.stage, PlanStage::Review);
  // No project: the dialog closes.
  apply_plan_requests(svc, project, std::nullopt, {.approve_requested = true});
  EXPECT_FALSE(d.open);
}

// The object form may leave fields out, may give null for the verify command and may carry unknown
// keys, which are ignored. The array form goes by position: goal, missions, notes, and within a
// mission name, description, verify command.
TEST(PlanCapture, TheObjectAndArrayForms) {
  const auto object = read_drafted_plan(
      R"({"goal":"Dark mode","missions":[{"name":"Toggle","description":"add it","verifyCommand":"make check",)"
      R"("dependsOn":[]},{"name":"Persist","verifyCommand":null,"dependsOn":[0],"modelRoute":"x","notes":["n"]}],)"
      R"("notes":["one note"],"extra":1})");
  ASSERT_TRUE(object) << object.error().message;
  EXPECT_EQ(object->goal, "Dark mode");
  ASSERT_EQ(object->missions.size(), 2u);
  EXPECT_EQ(object->missions[0], (PlanMissionRow{"Toggle", "add it", "make check", {}}));
  // The missing description and the null verifyCommand both read as empty strings. The mission's
  // own modelRoute and notes leave no trace in the row.
  EXPECT_EQ(object->missions[1], (PlanMissionRow{"Persist", "", "", {0}}));
  EXPECT_EQ(object->notes, (std::vector<std::string>{"one note"}));
  const auto array = read_drafted_plan(R"( ["Dark mode", [["Toggle", "add it", "make check"], ["Persist"]], ["one note"]] )");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(array->goal, "Dark mode");
  ASSERT_EQ(array->missions.size(), 2u);
  EXPECT_EQ(array->missions[0].verify, "make check");
  EXPECT_EQ(array->notes, (std::vector<std::string>{"one note"}));
}

TEST(PlanCapture, ErrorsNameTheField) {
  struct Case {
    const char* text;
    const char* needle;
  };
  // An empty needle is found in any string, so the last two cases check just that reading fails. A
  // repeated key is refused rather than letting the later value win.
  const std::vector<Case> cases = {
      {R"({"goal":"g","missions":[{"description":"no name"}]})", "missing field `name`"},
      {R"({"goal":"g"})", "missing field `missions`"},
      {R"({"goal":"g","goal":"h","missions":[]})", "duplicate field `goal`"},
      {R"({"missions":[{"name":"a","name":"b"}]})", "duplicate field `name`"},
      {R"("just text")", "invalid type"},
      {R"({"missions":[]} trailing)", ""},
      {"The plan is: first do X", ""},
  };
  for (const Case& c : cases) {
    const auto r = read_drafted_plan(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().message.find(c.needle), std::string::npos) << c.text << " -> " << r.error().message;
  }
}

TEST(PlanCapture, DependenciesBecomeIndices) {
  const auto plan = read_drafted_plan(
      R"({"missions":[{"name":"Build API"},{"name":"Client","dependsOn":["0","Build API","x","7",-1,1.5,0]},)"
      R"({"name":"Docs","dependsOn":["2","Client",1,99]}]})");
  ASSERT_TRUE(plan) << plan.error().message;
  // With three missions, "0" is read as an index, "Build API" is looked up by name and the number
  // 0 is taken as it is. The unknown "x", the out-of-range "7", -1 and 1.5 are dropped. Repeats
  // are kept, which gives three zeros.
  EXPECT_EQ(plan->missions[1].depends_on, (std::vector<std::size_t>{0, 0, 0}));
  // "2" is in range (a cycle the validation refuses at approval); 99 is not.
  EXPECT_EQ(plan->missions[2].depends_on, (std::vector<std::size_t>{2, 1, 1}));
}

TEST(PlanCapture, AThousandMissionsAreRead) {
  std::string text = R"({"goal":"big","missions":[)";
  // The comma is left out before the first mission, so the text stays valid JSON.
  for (int i = 0; i < 1000; ++i) text += (i ? "," : "") + std::string(R"({"name":"m)") + std::to_string(i) + R"("})";
  text += "]}";
  const auto plan = read_drafted_plan(text);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->missions.size(), 1000u);
}

// The return value tells whether the result was taken for the dialog, not whether the plan was
// good: an unreadable plan returns true as well. A stage other than drafting or a failed call
// returns false.
TEST(PlanCapture, ADraftFillsTheDialogOnlyWhileDrafting) {
  ChatChannel chat;
  const std::string result = R"({"goal":"  Dark mode everywhere  ","missions":[{"name":"Toggle"}],"notes":["n"]})";
  // Not awaiting a plan: nothing changes.
  EXPECT_FALSE(capture_plan_tool_result(chat, "CampaignDraft", result, true));
  EXPECT_TRUE(chat.plan.rows.empty());
  chat.plan.stage = PlanStage::Drafting;
  chat.plan.goal = "my goal";
  // A failed call changes nothing.
  EXPECT_FALSE(capture_plan_tool_result(chat, "CampaignDraft", result, false));
  EXPECT_TRUE(capture_plan_tool_result(chat, "CampaignDraft", result, true));
  EXPECT_EQ(chat.plan.stage, PlanStage::Review);
  // The empty title is filled from the plan's goal with its outer blanks removed.
  EXPECT_EQ(chat.plan.title, "Dark mode everywhere");
  EXPECT_EQ(chat.plan.rows.size(), 1u);
  EXPECT_EQ(chat.plan.notes, (std::vector<std::string>{"n"}));
  // A typed title stays; a blank goal falls back to the dialog's, cut to 60.
  chat.plan.stage = PlanStage::Drafting;
  chat.plan.title = "Mine";
  EXPECT_TRUE(capture_plan_tool_result(chat, "CampaignDraft", R"({"missions":[]})", true));
  EXPECT_EQ(chat.plan.title, "Mine");
  chat.plan.stage = PlanStage::Drafting;
  chat.plan.title = "";
  chat.plan.goal = std::string(100 * 1024, 'w');
  // The plan's goal is blank, so the title comes from the dialog's goal of 102400 letters and must
  // be shortened to stay usable in a title field.
  EXPECT_TRUE(capture_plan_tool_result(chat, "CampaignDraft", R"({"goal":" ","missions":[]})", true));
  EXPECT_EQ(chat.plan.title, chat_text::ellipsize_middle(chat.plan.goal, 60));
  // An unreadable plan: the error, back to Describe, the earlier rows kept.
  chat.plan.stage = PlanStage::Drafting;
  chat.plan.rows = {row("kept")};
  // The mission has no name, so the whole plan is refused. The rows are replaced only after a
  // successful read, so "kept" survives.
  EXPECT_TRUE(capture_plan_tool_result(chat, "CampaignDraft", R"({"missions":[{}]})", true));
  EXPECT_EQ(chat.plan.stage, PlanStage::Describe);
  ASSERT_TRUE(chat.plan.error);
  EXPECT_TRUE(chat.plan.error->starts_with("Couldn't read the drafted plan: "));
  EXPECT_NE(chat.plan.error->find("missing field `name`"), std::string::npos);
  EXPECT_EQ(chat.plan.rows.size(), 1u);
}

TEST(PlanCapture, ARunEndingWhileDraftingSaysNoPlanCame) {
  ChatChannel chat;
  // A run that ends when no plan is awaited must not put an error in the dialog.
  finish_plan_on_run_end(chat);
  EXPECT_FALSE(chat.plan.error);
  chat.plan.stage = PlanStage::Drafting;
  finish_plan_on_run_end(chat);
  // Going back to the describe stage lets the user reword the goal; staying in the drafting stage
  // would leave the dialog waiting for a run that is over.
  EXPECT_EQ(chat.plan.stage, PlanStage::Describe);
  EXPECT_EQ(chat.plan.error, std::optional<std::string>(
                                 "The agent finished without drafting a plan. Try rephrasing your intention or making "
                                 "it more concrete."));
}

TEST(PlanCapture, TheCreatedCampaignsConfirmation) {
  struct Case {
    const char* text;
    std::optional<CreatedCampaign> created;
  };
  // The id may stand before "created" or at the end. Refused are a count of zero, an empty id, an
  // unclosed quote, a different opening, a count in words and a count of 23 digits, which must not
  // wrap into a small number.
  const std::vector<Case> cases = {
      {"Campaign \"Dark mode\" (id qst_1) created with 3 missions.", CreatedCampaign{"qst_1", "Dark mode", 3}},
      {"Campaign \"A\" created with 12 missions (id qst_9).", CreatedCampaign{"qst_9", "A", 12}},
      {"Campaign \"A\" (id qst_1) created with 0 missions.", std::nullopt},
      {"Campaign \"A\" (id ) created with 2 missions.", std::nullopt},
      {"Campaign \"A (id qst_1) created with 2 missions.", std::nullopt},
      {"Created campaign \"A\" (id qst_1) with 2 missions.", std::nullopt},
      {"Campaign \"A\" (id qst_1) created with many missions.", std::nullopt},
      {"Campaign \"A\" (id qst_1) created with 99999999999999999999999 missions.", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_created_campaign(c.text), c.created) << c.text;
  }
  ChatChannel chat;
  EXPECT_TRUE(capture_plan_tool_result(chat, "CampaignPlan", cases[0].text, true));
  EXPECT_EQ(chat.report.created_campaign, cases[0].created);
  // A result that is not a confirmation is not taken and leaves the campaign recorded earlier in
  // place.
  EXPECT_FALSE(capture_plan_tool_result(chat, "CampaignPlan", "Saved.", true));
  EXPECT_EQ(chat.report.created_campaign, cases[0].created);
}

TEST(SkillChip, ShowsWhileASkillIsSetAndTheCrossClearsIt) {
  HeadlessUi ui(800, 300, app::testing::vessarin_fonts());
  std::optional<SelectedSkill> skill;
  bool cleared = false;
  auto fn = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 300));
    ImGui::Begin("skill_chip_test", nullptr, ImGuiWindowFlags_NoDecoration);
    // The result is accumulated with |= because a click may be followed by draws that return
    // false, and plain assignment would lose it.
    cleared |= draw_skill_chip(ctx, skill, ui::Color32::rgb(90, 140, 255));
    ImGui::End();
  };
  ui.frame(fn);
  EXPECT_FALSE(has_text(ui.texts(), "skill attached"));
  // Without a skill the chip takes no height, so the layout around it has no gap.
  EXPECT_EQ(skill_chip_height(skill), 0.0f);
  skill = SelectedSkill{"code-review", "Review the code."};
  ui.frame(fn);
  EXPECT_TRUE(has_text(ui.texts(), "/code-review"));
  EXPECT_TRUE(has_text(ui.texts(), shown("skill attached \u2014 type your request")));
  ASSERT_TRUE(ui.click_word("\u00d7", fn));
  EXPECT_TRUE(cleared);
  // The test never resets the skill itself, so the draw call must have emptied it through the
  // reference.
  EXPECT_FALSE(skill);
  ui.frame(fn);
  EXPECT_FALSE(has_text(ui.texts(), "/code-review"));
}

}  // namespace
}  // namespace vessarin::agent_panel::campaigns
