// The transcript's campaign card: its state and texts from the card entry,
// the rows' buttons with their enabled states and hover texts, the slider's
// value adaptor, and headless frames of the card: the review card of a
// serial campaign, shipping, no missions, the approach controls, a running
// campaign, and the slot that keeps the later click.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <limits>
#include <string>

#include "chat_view/campaigns/campaign_card.hpp"
#include "chat_text/text_helpers.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::agent_panel::campaigns {
namespace {

using app::testing::has_text;
using app::testing::HeadlessUi;

// Every card under test has the id "qst_c1", so a test marks it as shipping, conducted or live by
// putting that same string in the matching list. `review` becomes `finished`, which is what makes
// the card a review card.
chat_text::CampaignCardRecord record(std::uint64_t missions, bool review) {
  chat_text::CampaignCardRecord r;
  r.id = "qst_c1";
  r.started = true;
  r.finished = review;
  r.title = "Dark mode";
  r.goal = "Add a dark-mode toggle";
  r.mission_count = missions;
  return r;
}

// Runs the record through the real campaign_card_inputs, so state and title come from the
// production rules. The id lists decide the state: a conductor of "qst_c1" makes the card running,
// while "qst_other" leaves it as it was.
CampaignCardInputs inputs(std::uint64_t missions, bool review, bool isolation = false,
                          std::vector<std::string> shipping = {}, std::optional<std::string> conductor = {},
                          std::vector<std::string> live = {}) {
  const chat_text::CampaignCardRecord r = record(missions, review);
  // The isolation flag and the 3 are handed over twice, here for the finish label and again in the
  // return below. Change both places together, or the label and the card's controls would describe
  // different settings.
  CampaignCardSettings settings{isolation, 3, nullptr};
  // A review card gets the serial label (both flags false) whatever `isolation` says; a card not
  // yet in review derives its label from the settings. A test that needs another review label
  // overwrites `in.finish` after this call.
  const brain::missions::FinishLabel finish =
      review ? brain::missions::campaign_finish_label(r.id, false, false) : campaign_card_finish(r, settings);
  return campaign_card_inputs(r, shipping, conductor, live, finish, isolation, 3);
}

// Holds what one drawn card needs between frames. `in` is read anew at each draw, so assigning it
// changes the next frame.
struct CardFrame {
  HeadlessUi ui{800, 600, app::testing::vessarin_fonts()};
  // Receives the request of a clicked button. Nothing in this struct clears it, so a test that
  // expects a second click resets it first.
  std::optional<CampaignRequest> slot;
  CampaignCardInputs in;
  // Returned as a function because click_word needs the same drawing code to run its own frames.
  // The lambda captures `this`, so the CardFrame must stay in place for as long as the function is
  // used.
  std::function<void(ui::Context&)> fn() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      // Position and size are set before Begin on each frame, so the layout does not depend on
      // where ImGui would put a new window.
      ImGui::SetNextWindowSize(ImVec2(700, 600));
      ImGui::Begin("campaign_card_test", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_transcript_campaign_card(ctx, in, slot);
      ImGui::End();
    };
  }
  void frame() { ui.frame(fn()); }
  std::vector<std::string> texts() const { return ui.texts(); }
};

TEST(CampaignCard, StateOrderTitlesAndCounts) {
  struct Case {
    bool shipping, review, running;
    CampaignCardState state;
  };
  // Rows with several flags set prove the precedence: shipping beats review, and review beats
  // running. The last row shows that shipping alone is enough, without the review flag.
  const std::vector<Case> cases = {
      {true, true, true, CampaignCardState::Shipping}, {false, true, true, CampaignCardState::Review},
      {false, false, true, CampaignCardState::Running}, {false, false, false, CampaignCardState::Ready},
      {true, false, false, CampaignCardState::Shipping},
  };
  for (const Case& c : cases) EXPECT_EQ(campaign_card_state(c.shipping, c.review, c.running), c.state);
  EXPECT_EQ(campaign_state_word(CampaignCardState::Ready), "ready");
  EXPECT_EQ(campaign_state_word(CampaignCardState::Running), "running");
  EXPECT_EQ(campaign_state_word(CampaignCardState::Review), "review");
  EXPECT_EQ(campaign_state_word(CampaignCardState::Shipping), "shipping");
  EXPECT_EQ(campaign_state_colour(CampaignCardState::Review), ui::Color32::rgb(90, 209, 230));
  EXPECT_EQ(campaign_state_colour(CampaignCardState::Ready), ui::Color32::rgb(57, 217, 138));
  // Only a count of exactly 1 takes the singular; zero is plural.
  EXPECT_EQ(campaign_mission_count_text(0), "0 missions");
  EXPECT_EQ(campaign_mission_count_text(1), "1 mission");
  EXPECT_EQ(campaign_mission_count_text(12), "12 missions");

  EXPECT_EQ(campaign_card_title(inputs(2, true, false, {"qst_c1"})), "Shipping campaign");
  EXPECT_EQ(campaign_card_title(inputs(2, true)), "Ready for review");
  EXPECT_EQ(campaign_card_title(inputs(2, false, false, {}, std::string("qst_c1"))), "Campaign in progress");
  // The live list alone makes the campaign running, with no conductor on it. The next line is the
  // opposite case: a conductor busy with another campaign does not count for this one.
  EXPECT_EQ(campaign_card_title(inputs(2, false, false, {}, std::nullopt, {"qst_c1"})), "Campaign in progress");
  EXPECT_EQ(campaign_card_title(inputs(2, false, false, {}, std::string("qst_other"))), "Campaign");
  // The review card never counts as having no missions.
  EXPECT_FALSE(inputs(0, true).no_missions);
  EXPECT_TRUE(inputs(0, false).no_missions);
}

// Converting a NaN or an out-of-range double to a 32-bit integer is undefined in C++, so the
// adaptor must settle those values itself: NaN becomes 0, and 1e12 or infinity stops at the
// largest int32. In range, the fraction is dropped, so 8.9 is stored as 8.
TEST(CampaignCard, SliderValueAdaptor) {
  struct Case {
    double value;
    std::int32_t stored;
  };
  const std::vector<Case> cases = {
      {std::nan(""), 0},
      {1e12, std::numeric_limits<std::int32_t>::max()},
      {-1e12, std::numeric_limits<std::int32_t>::min()},
      {4, 4},
      {8.9, 8},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(slider_value_as_i32(c.value), c.stored) << c.value;
}

TEST(CampaignCard, ReviewButtonsOfASerialCampaign) {
  const auto buttons = campaign_review_buttons(inputs(3, true));
  // Stops the test here on a wrong count, because the lines below index up to buttons[3].
  ASSERT_EQ(buttons.size(), 4u);
  EXPECT_NE(buttons[0].label.find("Launch test"), std::string::npos);
  EXPECT_TRUE(buttons[0].enabled);
  EXPECT_NE(buttons[1].label.find("Commit / finalize"), std::string::npos);
  EXPECT_EQ(buttons[1].hover, "Run the final Grade gate, commit/finalize the campaign on local main, and close it");
  EXPECT_NE(buttons[2].label.find("Open panel"), std::string::npos);
  EXPECT_EQ(buttons[2].action, CampaignCardAction::Focus);
  EXPECT_NE(buttons[3].label.find("Draft PR"), std::string::npos);
  EXPECT_FALSE(buttons[3].enabled);
  EXPECT_EQ(buttons[3].hover,
            "No integration branch \u2014 serial campaigns edit local main, so there is nothing to open a PR from");
}

// Labels not looked up yet (the host's lookup job has not answered): the
// finish button reads "Reading…" and waits, as does Draft PR.
TEST(CampaignCard, AReviewCardWithoutItsLabelsWaitsForThem) {
  CampaignCardInputs in = inputs(3, true);
  // Clears the label that inputs() filled in; an empty label is how the card knows the lookup is
  // still pending. Launch test does not depend on it and stays enabled.
  in.finish = {};
  const auto buttons = campaign_review_buttons(in);
  ASSERT_EQ(buttons.size(), 4u);
  EXPECT_TRUE(buttons[0].enabled);
  EXPECT_EQ(buttons[1].label, "Reading\u2026");
  EXPECT_FALSE(buttons[1].enabled);
  EXPECT_FALSE(buttons[3].enabled);
}

TEST(CampaignCard, ShippingDisablesLaunchAndFinishOnly) {
  CampaignCardInputs in = inputs(3, true, false, {"qst_c1"});
  // Swaps the serial label for one with an integration branch. With the serial label Draft PR
  // would be off for its own reason, and the test could not show that shipping leaves it alone.
  in.finish = brain::missions::campaign_finish_label(in.id, true, true);
  const auto buttons = campaign_review_buttons(in);
  EXPECT_FALSE(buttons[0].enabled);
  EXPECT_FALSE(buttons[1].enabled);
  EXPECT_NE(buttons[1].label.find("Shipping\u2026"), std::string::npos);
  EXPECT_EQ(buttons[1].hover, "Final Grade gate is running. Wait for chat + this card to update.");
  EXPECT_TRUE(buttons[2].enabled);
  EXPECT_TRUE(buttons[3].enabled);
  EXPECT_EQ(buttons[3].hover, "Push the campaign integration branch and open a draft pull request");
}

TEST(CampaignCard, StartRowInItsThreeForms) {
  const auto ready = campaign_start_buttons(inputs(2, false));
  EXPECT_NE(ready[0].label.find("Start campaign"), std::string::npos);
  EXPECT_TRUE(ready[0].enabled);
  EXPECT_EQ(ready[0].hover, "Start the Conductor on this campaign from chat");
  const auto none = campaign_start_buttons(inputs(0, false));
  EXPECT_EQ(none[0].label, "No missions to start");
  EXPECT_FALSE(none[0].enabled);
  EXPECT_EQ(none[0].hover, "This campaign has no missions. Delete it and create the plan again.");
  const auto working = campaign_start_buttons(inputs(2, false, false, {}, std::string("qst_c1")));
  EXPECT_NE(working[0].label.find("Working\u2026"), std::string::npos);
  EXPECT_FALSE(working[0].enabled);
  // Open panel is the same in each form, so even a campaign with nothing to start can still be
  // opened.
  for (const auto* row : {&ready, &none, &working}) {
    ASSERT_EQ(row->size(), 2u);
    EXPECT_TRUE((*row)[1].enabled);
    EXPECT_EQ((*row)[1].hover, "Open the campaign panel and zoom the blueprint to this campaign");
  }
}

TEST(CampaignCardFrames, ASerialReviewCardOffersCommitAndADisabledDraftPr) {
  CardFrame f;
  f.in = inputs(3, true);
  f.frame();
  EXPECT_TRUE(has_text(f.texts(), "Ready for review"));
  EXPECT_TRUE(has_text(f.texts(), "review"));
  EXPECT_TRUE(has_text(f.texts(), "Dark mode"));
  EXPECT_TRUE(has_text(f.texts(), "Add a dark-mode toggle"));
  EXPECT_TRUE(has_text(f.texts(), "3 missions"));
  EXPECT_TRUE(has_text(f.texts(), "bytes on: main"));
  EXPECT_TRUE(has_text(f.texts(), "serial"));
  EXPECT_TRUE(has_text(f.texts(), "Commit / finalize"));
  EXPECT_FALSE(has_text(f.texts(), "Fmt + check running"));
  // The disabled Draft PR records nothing; Open panel records Focus.
  ASSERT_TRUE(f.ui.click_word("PR", f.fn()));
  // The disabled button is tried first, while the slot is still empty; after the Open panel click
  // a leftover Focus would hide the result.
  EXPECT_FALSE(f.slot);
  ASSERT_TRUE(f.ui.click_word("panel", f.fn()));
  ASSERT_TRUE(f.slot);
  // Compares the whole request, so it also pins the unused flag and number at false and 0.
  EXPECT_EQ(*f.slot, (CampaignRequest{CampaignCardAction::Focus, "qst_c1", false, 0}));
}

TEST(CampaignCardFrames, ShippingShowsTheAmberLineAndLaunchRecordsNothing) {
  CardFrame f;
  // The finish label here is still the plain serial one, so the "Shipping…" button text below
  // comes from the shipping list and not from the label.
  f.in = inputs(3, true, false, {"qst_c1"});
  f.frame();
  EXPECT_TRUE(has_text(f.texts(), "Shipping campaign"));
  EXPECT_TRUE(has_text(f.texts(), "Fmt + check running. The card updates when ship finishes."));
  EXPECT_TRUE(has_text(f.texts(), "Shipping\u2026"));
  ASSERT_TRUE(f.ui.click_word("test", f.fn()));
  EXPECT_FALSE(f.slot);
}

TEST(CampaignCardFrames, NoMissionsWarnsAndOffersNoApproach) {
  CardFrame f;
  f.in = inputs(0, false);
  f.frame();
  EXPECT_TRUE(has_text(f.texts(), "This campaign has no missions, so it cannot start."));
  EXPECT_TRUE(has_text(f.texts(), "No missions to start"));
  EXPECT_FALSE(has_text(f.texts(), "Approach"));
  EXPECT_FALSE(has_text(f.texts(), "Parallel agents"));
  // "start" is the last word of the disabled "No missions to start" button, so the click must
  // leave the slot empty.
  ASSERT_TRUE(f.ui.click_word("start", f.fn()));
  EXPECT_FALSE(f.slot);
}

TEST(CampaignCardFrames, IsolationOffHidesTheSliderAndTheCheckboxRecordsTheNewValue) {
  CardFrame f;
  f.in = inputs(2, false, false);
  f.frame();
  EXPECT_TRUE(has_text(f.texts(), "Approach"));
  EXPECT_TRUE(has_text(f.texts(), "Parallel agents (worktree isolation)"));
  EXPECT_FALSE(has_text(f.texts(), "Concurrency"));
  ASSERT_TRUE(f.ui.click_word("Parallel", f.fn()));
  ASSERT_TRUE(f.slot);
  EXPECT_EQ(f.slot->action, CampaignCardAction::SetParallel);
  // The flag carries the value asked for, true, while `in` still says false. The card does not
  // change its own input; the test plays the host and rebuilds `in` below.
  EXPECT_TRUE(f.slot->flag);
  // The setting changed: the next frame shows the concurrency row.
  f.in = inputs(2, false, true);
  // Without this reset the SetParallel request would still fill the slot, and the later check that
  // Start recorded something could pass on it.
  f.slot.reset();
  f.frame();
  EXPECT_TRUE(has_text(f.texts(), "Concurrency"));
  EXPECT_TRUE(has_text(f.texts(), "bytes on: campaign-qst_c1"));
  EXPECT_TRUE(has_text(f.texts(), "isolated"));
  // Start records the campaign's start.
  ASSERT_TRUE(f.ui.click_word("campaign", f.fn(), true));
  ASSERT_TRUE(f.slot);
  EXPECT_EQ(*f.slot, (CampaignRequest{CampaignCardAction::Start, "qst_c1", false, 0}));
}

TEST(CampaignCardFrames, ARunningCampaignSaysSoAndCannotStart) {
  CardFrame f;
  // Running through the live list only, with no conductor. Isolation is on and there are missions,
  // so it is the running state that hides the approach controls.
  f.in = inputs(2, false, true, {}, std::nullopt, {"qst_c1"});
  f.frame();
  EXPECT_TRUE(has_text(f.texts(), "Campaign in progress"));
  EXPECT_TRUE(has_text(f.texts(), "running"));
  // The expected note goes through the glyph replacement as well, since the drawn text may differ
  // from the raw constant.
  EXPECT_TRUE(has_text(f.texts(), chat_text::replace_unsupported_glyphs(kCampaignWorkingNote)));
  EXPECT_TRUE(has_text(f.texts(), "Working\u2026"));
  EXPECT_FALSE(has_text(f.texts(), "Approach"));
  ASSERT_TRUE(f.ui.click_word("Working\u2026", f.fn()));
  EXPECT_FALSE(f.slot);
}

TEST(CampaignCardFrames, TheLaterClickOfAFrameReplacesTheEarlier) {
  CardFrame f;
  f.in = inputs(3, true);
  // Stands for a click made earlier on another campaign's card. The different id shows that the
  // new request replaces the whole value, not just its action.
  f.slot = CampaignRequest{CampaignCardAction::Start, "qst_earlier", false, 0};
  f.frame();
  ASSERT_TRUE(f.ui.click_word("test", f.fn()));
  ASSERT_TRUE(f.slot);
  EXPECT_EQ(*f.slot, (CampaignRequest{CampaignCardAction::LaunchTest, "qst_c1", false, 0}));
}

TEST(CampaignCardFrames, ACardOfADeletedCampaignOrWithPrivateGlyphsStillDraws) {
  CardFrame f;
  chat_text::CampaignCardRecord r = record(0, false);
  r.title = "";
  r.goal = "\uE0F2\uF8FF goal";
  // Calls campaign_card_inputs directly, because inputs() would supply a finish label. The empty
  // label `{}` is what leaves out the "bytes on" placement, and the blank title forces the
  // fallback to the id.
  f.in = campaign_card_inputs(r, {}, std::nullopt, {}, {}, false, 0);
  f.frame();
  // The title falls back to the id; no placement without labels.
  EXPECT_TRUE(has_text(f.texts(), "qst_c1"));
  EXPECT_TRUE(has_text(f.texts(), "No missions to start"));
  EXPECT_FALSE(has_text(f.texts(), "bytes on"));
}

}  // namespace
}  // namespace vessarin::agent_panel::campaigns
