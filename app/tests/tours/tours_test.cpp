// The guided tours without a window: the catalogue's look-ups and search,
// the agents' target keys and advance words, advancing and exiting (what is
// recorded), the spotlight's geometry, and the spotlight in headless frames
// over a real button: Next's rule and hover texts, a click in the hole, a
// control that is not drawn, the profile button standing in for its menu.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "settings/settings.hpp"
#include "support/headless_ui.hpp"
#include "tours/tour_overlay.hpp"
#include "tours/tour_state.hpp"

namespace vessarin::app::tours {
namespace {

// Walks the whole catalogue, so the ids come out in catalogue order and the search cases can
// compare content and order at once. A query without a match gives an empty vector.
std::vector<std::string> matching(std::string_view query) {
  std::vector<std::string> ids;
  for (const TourDef& t : tour_catalogue()) {
    if (tour_matches_query(t, query)) ids.emplace_back(t.id);
  }
  return ids;
}

TEST(TourCatalogue, HoldsTheThreeToursInOrderAndFindsIdsExactly) {
  ASSERT_EQ(tour_catalogue().size(), 3u);
  EXPECT_EQ(tour_catalogue()[0].id, "connect-model");
  EXPECT_EQ(tour_catalogue()[1].id, "find-your-way");
  EXPECT_EQ(tour_catalogue()[2].id, "memory-basics");
  EXPECT_EQ(tour_catalogue()[0].steps.size(), 4u);
  EXPECT_EQ(tour_catalogue()[1].steps.size(), 5u);
  EXPECT_EQ(tour_catalogue()[2].steps.size(), 2u);
  // Ids are compared case-sensitively, unlike search queries and agents' target keys.
  EXPECT_EQ(find_tour("Connect-Model"), nullptr);
  ASSERT_NE(find_tour("connect-model"), nullptr);
  EXPECT_EQ(find_tour("connect-model")->title, "Connect a model");
  const TourStep& hello = find_tour("find-your-way")->steps[4];
  EXPECT_NE(hello.body.find("Try: \"What can you help me with in this project?\""), std::string::npos);
}

// An empty query lists all the tours, and letter case is ignored. "BASICS" finds memory-basics
// through its id, but also find-your-way, whose id lacks the word, so the other texts must be
// searched too.
TEST(TourCatalogue, SearchMatchesTitlesDescriptionsCategoriesAndIds) {
  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {"", {"connect-model", "find-your-way", "memory-basics"}},
      {"BASICS", {"find-your-way", "memory-basics"}},
      {"memory-", {"memory-basics"}},
      {"setup", {"connect-model"}},
      {"grok", {"connect-model"}},
      {"nothing like this", {}},
      {std::string(10000, 'q'), {}},
  };
  // The 10000-character query is cut to 20 characters to keep a failure message readable. The cut
  // also works for the empty query, since substr accepts position 0 there.
  for (const Case& c : cases) EXPECT_EQ(matching(c.query), c.ids) << c.query.substr(0, 20);
}

// Both look-ups must accept an anchor's own key. The agents' look-up also takes aliases and
// ignores case, underscores for hyphens and a leading "tour-target-".
TEST(TourAnchors, KeysAndAgentTargetsAreOneEnumeration) {
  // The cast relies on the enumerators running from 0 to kTourAnchorCount - 1 without gaps, so a
  // new anchor is covered as soon as the count includes it.
  for (std::size_t i = 0; i < kTourAnchorCount; ++i) {
    const auto anchor = static_cast<TourAnchor>(i);
    EXPECT_EQ(tour_anchor_from_key(tour_anchor_key(anchor)), anchor);
    EXPECT_EQ(coach_target_from_key(tour_anchor_key(anchor)), anchor);
  }
  struct Case {
    std::string key;
    std::optional<TourAnchor> anchor;
  };
  // Words are matched whole: "chat-input" is the composer while "chat" is the panel, and
  // "account-manager-row" is the menu's entry while "account_manager" is the dialog. The bare
  // prefix "tour-target-" leaves no key and finds nothing.
  const std::vector<Case> cases = {
      {"Tour_Target_Sidebar_Files", TourAnchor::SidebarFiles},
      {"avatar", TourAnchor::ProfileButton},
      {"account-manager-row", TourAnchor::ProfileAccountManager},
      {"account_manager", TourAnchor::AccountManagerModal},
      {"settings-gear", TourAnchor::SettingsButton},
      {"board", TourAnchor::SidebarMissions},
      {"scm", TourAnchor::SidebarSourceControl},
      {"chat-input", TourAnchor::AgentComposer},
      {"chat", TourAnchor::AgentPanel},
      {"tours", TourAnchor::LearningCenter},
      {"../x", std::nullopt},
      {"", std::nullopt},
      {"tour-target-", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(coach_target_from_key(c.key), c.anchor) << c.key;
}

TEST(TourGuides, AdvanceWordsTitlesAndFilteredTexts) {
  struct Case {
    std::string word;
    int code;
  };
  // Code 0 waits for a click on the target, 1 waits for Next and 2 takes both. An empty or unknown
  // word falls back to 1, so a misspelt word still gives a step that Next can leave.
  for (const Case& c : std::vector<Case>{{"target-click", 0}, {"click", 0}, {"TARGET", 0}, {"either", 2},
                                         {"target-or-next", 2}, {"", 1}, {"next", 1}, {"whatever", 1}}) {
    EXPECT_EQ(guide_advance_from_word(c.word), c.code) << c.word;
  }
  EXPECT_EQ(guide_title("   "), "Guide");
  EXPECT_EQ(guide_title("Setup"), "Setup");
  // The fields are title, body, target, advance word and panel. The first step carries
  // bidirectional control characters, which could reorder the text on screen and are stripped,
  // plus an unknown target and a blank panel. Those two become empty instead of failing the guide,
  // and the missing advance word means Next.
  const std::vector<TourStep> steps = guide_steps(
      {{"Look \u202Ehere", "Body\u2066", std::string("../x"), std::nullopt, std::string("  ")},
       {"Two", "b", std::string("settings"), std::string("either"), std::string("settings")}});
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].title.find("\u202E"), std::string::npos);
  EXPECT_EQ(steps[0].body.find("\u2066"), std::string::npos);
  EXPECT_FALSE(steps[0].anchor);
  EXPECT_FALSE(steps[0].open_panel);
  EXPECT_EQ(steps[0].advance, TourAdvance::Next);
  EXPECT_EQ(steps[1].anchor, TourAnchor::SettingsButton);
  EXPECT_EQ(steps[1].advance, TourAdvance::Either);
  EXPECT_EQ(steps[1].open_panel, std::optional<std::string>("settings"));
}

// One state runs through the whole test, so each part relies on the one before it having ended or
// replaced its tour. Reordering the parts changes what the later checks see.
TEST(TourStateRules, StartingAdvancingAndExiting) {
  TourState s;
  // A failed start, by an unknown id or by an empty step list, returns false and leaves the state
  // inactive.
  EXPECT_FALSE(s.start_catalogue("no-such-tour"));
  EXPECT_FALSE(s.active());
  EXPECT_FALSE(s.start_guide("Guide", {}));
  EXPECT_FALSE(s.active());
  s.register_anchor(TourAnchor::SidebarFiles, ui::Rect{0, 0, 10, 10});
  EXPECT_TRUE(s.anchors.empty()) << "no anchors while no tour runs";

  ASSERT_TRUE(s.start_catalogue("find-your-way"));
  EXPECT_EQ(s.title, "Find your way around");
  // Entering a step queues the panel it wants open. Nothing takes the queue here, and after
  // advance() it holds only "missions", so a new step replaces the old request instead of adding
  // to it.
  EXPECT_EQ(s.pending_panels, std::vector<std::string>{"files"});
  s.register_anchor(TourAnchor::SidebarFiles, ui::Rect{0, 0, 10, 10});
  s.register_anchor(TourAnchor::SidebarMemory, ui::Rect{0, 0, 0, 10});
  EXPECT_TRUE(s.find_anchor(TourAnchor::SidebarFiles));
  EXPECT_FALSE(s.find_anchor(TourAnchor::SidebarMemory)) << "a rectangle without area is ignored";
  EXPECT_EQ(s.current_anchor(), TourAnchor::SidebarFiles);
  s.advance();
  EXPECT_EQ(s.step_index, 1u);
  EXPECT_EQ(s.pending_panels, std::vector<std::string>{"missions"});
  // Three advances lead from step 1 to step 4, the last of five. The next advance has no step to
  // go to and ends the tour.
  for (int i = 0; i < 3; ++i) s.advance();
  EXPECT_EQ(s.current_advance(), TourAdvance::Either);
  s.advance();
  EXPECT_FALSE(s.active());
  // Ending clears the index, anchors and pending panels, so the next tour starts from nothing.
  // Only last_ended outlives the tour, as the record for whoever reports it.
  EXPECT_EQ(s.step_index, 0u);
  EXPECT_TRUE(s.anchors.empty());
  EXPECT_TRUE(s.pending_panels.empty());
  // The record holds the id, whether the tour was completed and whether it came from the
  // catalogue.
  EXPECT_EQ(s.last_ended, (TourEnded{"find-your-way", true, true}));

  // Escape or Skip: not completed.
  ASSERT_TRUE(s.start_catalogue("memory-basics"));
  EXPECT_FALSE(s.last_ended) << "a start clears the last record";
  s.exit();
  EXPECT_EQ(s.last_ended, (TourEnded{"memory-basics", false, true}));

  // A guide that finishes is no catalogue tour.
  ASSERT_TRUE(s.start_guide("Guide", guide_steps({{"t", "b", std::nullopt, std::nullopt, std::nullopt}})));
  // A guide runs under the fixed id "agent-guide" whatever its title is, so records of different
  // guides carry the same id.
  EXPECT_EQ(s.active_id, std::optional<std::string>("agent-guide"));
  s.advance();
  EXPECT_EQ(s.last_ended, (TourEnded{"agent-guide", true, false}));
  EXPECT_FALSE(s.custom_steps);
  EXPECT_TRUE(s.title.empty());

  // A tour started during another replaces it without a record.
  s.last_ended.reset();
  // Neither 500 steps nor titles of 10240 characters make the start fail, and step_count() still
  // reports all 500. The later count of 4 then shows that the catalogue tour fully took the
  // guide's place.
  const GuideStepRequest long_title{std::string(10240, 'T'), "b", std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(s.start_guide("Guide", guide_steps(std::vector<GuideStepRequest>(500, long_title))));
  EXPECT_EQ(s.step_count(), 500u);
  ASSERT_TRUE(s.start_catalogue("connect-model"));
  EXPECT_FALSE(s.custom_steps);
  EXPECT_FALSE(s.last_ended);
  EXPECT_EQ(s.step_count(), 4u);
}

TEST(TourSpotlightGeometry, CardPlacementCases) {
  const ui::Rect screen{0, 0, 1200, 800};
  // Room on the right: the card sits right of the hole, centred on it.
  const ui::Rect left_hole{50, 300, 90, 340};
  // The hole's right edge at 90 plus a gap of 14 puts the card at x 104. Its half height of 84
  // below the hole's centre line at 320 gives a top of 236.
  const ui::Rect right_card = tour_card_rect(screen, left_hole);
  EXPECT_FLOAT_EQ(right_card.x0, 90 + 14);
  EXPECT_FLOAT_EQ(right_card.y0, 320 - 84);
  // Near the right edge: to its left.
  const ui::Rect right_hole{1150, 300, 1190, 340};
  // On the right the card would have to start at 1204, past the screen's edge at 1200. On the left
  // it ends at 1136, the same gap of 14 from the hole.
  const ui::Rect left_card = tour_card_rect(screen, right_hole);
  EXPECT_FLOAT_EQ(left_card.x1, 1150 - 14);
  // Full height with no room either side: right and left cover the hole
  // alike and lie as far from it, so the first of them (right) stays.
  const ui::Rect covered = tour_card_rect(screen, ui::Rect{100, 0, 1100, 800});
  // The card is pushed back inside a margin of 12: 1200 - 12 - 340 = 848. It therefore lies over
  // the hole, which is accepted when no side has room.
  EXPECT_FLOAT_EQ(covered.x0, 1200 - 12 - 340);
  EXPECT_FLOAT_EQ(covered.y0, 400 - 84);
  // No anchor: centred, its top 192 above the bottom.
  const ui::Rect centred = tour_card_rect(screen, std::nullopt);
  EXPECT_FLOAT_EQ(centred.x0, 600 - 170);
  EXPECT_FLOAT_EQ(centred.y0, 800 - 192);
  // A window smaller than the card: the top-left bound.
  const ui::Rect tiny{0, 0, 200, 200};
  const ui::Rect small = tour_card_rect(tiny, std::nullopt);
  // The card's width stops at 240 although only 176 lie between the margins. When both bounds
  // cannot hold, the top-left margin wins and the card runs off the right edge, so its start stays
  // visible.
  EXPECT_FLOAT_EQ(small.x0, 12);
  EXPECT_FLOAT_EQ(small.y0, 12);
  EXPECT_FLOAT_EQ(small.width(), 240);
}

TEST(TourSpotlightGeometry, TheLeastOverlapCandidateIsTaken) {
  // The hole fills the middle; only the right candidate (clamped to the
  // edge) leaves part of the card clear of it.
  const ui::Rect screen{0, 0, 800, 600};
  const ui::Rect hole{40, 0, 700, 600};
  const ui::Rect card = tour_card_rect(screen, hole);
  // With a card 340 wide this is x 448 to 788, so 88 of it lie beyond the hole's right edge at
  // 700.
  EXPECT_FLOAT_EQ(card.x0, 800 - 12 - tour_card_width(screen));
}

// The strips above and below take the full width, and those at the sides only the hole's rows.
// They cover 2000 + 6000 + 200 + 1400 = 9600, the screen's 10000 less the hole's 400, so no spot
// is dimmed twice.
TEST(TourSpotlightGeometry, DimPartsAroundTheHole) {
  const ui::Rect screen{0, 0, 100, 100};
  EXPECT_EQ(tour_dim_parts(screen, std::nullopt), std::vector<ui::Rect>{screen});
  const std::vector<ui::Rect> parts = tour_dim_parts(screen, ui::Rect{10, 20, 30, 40});
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0], (ui::Rect{0, 0, 100, 20}));
  EXPECT_EQ(parts[1], (ui::Rect{0, 40, 100, 100}));
  EXPECT_EQ(parts[2], (ui::Rect{0, 20, 10, 40}));
  EXPECT_EQ(parts[3], (ui::Rect{30, 20, 100, 40}));
  // A hole at the top-left corner leaves two parts.
  EXPECT_EQ(tour_dim_parts(screen, ui::Rect{0, 0, 30, 40}).size(), 2u);
  // The hole is the control grown by 6 on each side and then cut to the screen: 2 - 6 would be -4
  // and becomes 0, while 20 + 6 gives 26.
  EXPECT_EQ(tour_hole(screen, ui::Rect{2, 2, 20, 20}), (ui::Rect{0, 0, 26, 26}));
}

// A window with one button, the tour's anchor, and the spotlight over it.
class SpotlightFrames : public ::testing::Test {
 protected:
  // The size must agree with the host window and the overlay's rectangle in draw(), or the card
  // and dim positions checked below shift.
  testing::HeadlessUi ui_{1000, 700, testing::vessarin_fonts()};
  TourState state_;
  int clicks_ = 0;
  bool draw_button_ = true;
  std::optional<TourAnchor> button_anchor_ = TourAnchor::SidebarFiles;
  // Set by the last frame that drew the button, so a test must run frames() before it aims at the
  // button's centre.
  ui::Rect button_rect_;

  // The button registers its rectangle before the overlay is drawn in the same frame, so the hole
  // follows the control without lagging. The returned function captures the fixture and reads its
  // switches anew in each frame.
  std::function<void(ui::Context&)> draw() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1000, 700));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      if (draw_button_) {
        ImGui::SetCursorScreenPos(ImVec2(20, 200));
        if (ImGui::Button("Files item", ImVec2(40, 40))) ++clicks_;
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        button_rect_ = ui::Rect{a.x, a.y, b.x, b.y};
        if (button_anchor_) state_.register_anchor(*button_anchor_, button_rect_);
      }
      ImGui::End();
      (void)draw_tour_overlay(ctx, state_, ui::Rect{0, 0, 1000, 700});
    };
  }
  // Clearing the anchors first means that only controls drawn in this frame count; otherwise a
  // button that is no longer drawn would keep its hole. ImGui finds the hovered window from the
  // previous frame's windows, hence two frames by default.
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) {
      state_.anchors.clear();
      ui_.frame(draw());
    }
  }
  // Move, press and release each get a frame of their own, because an ImGui button must be hovered
  // before the press and reports its click on the release.
  void click_at(float x, float y) {
    ui_.move(x, y);
    frames(1);
    ui_.press();
    frames(1);
    ui_.release();
    frames(1);
  }
  // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // the test as well. If the word is found more than once, the last place is used.
  void hover_word(std::string_view word) {
    const std::vector<ImVec2> at = ui_.word_centres(word);
    ASSERT_FALSE(at.empty()) << word;
    ui_.move(at.back().x, at.back().y);
    frames(3);
  }
  void click_word(std::string_view word) {
    const std::vector<ImVec2> at = ui_.word_centres(word);
    ASSERT_FALSE(at.empty()) << word;
    click_at(at.back().x, at.back().y);
  }
  bool shows(std::string_view text) { return testing::has_text(ui_.texts(), text); }
  // The second step has no target and waits for Next, so moving on shows as index 1 with the guide
  // still active instead of as an ended guide. The words pass through guide_steps() as an agent's
  // would.
  void start_guide(const std::string& target, const std::string& advance) {
    const GuideStepRequest second{"Step two", "Body", std::nullopt, std::nullopt, std::nullopt};
    const GuideStepRequest first{"Step one", "Body", target, advance, std::nullopt};
    ASSERT_TRUE(state_.start_guide("Guide", guide_steps({first, second})));
  }
};

TEST_F(SpotlightFrames, ATargetStepDisablesNextUntilTheControlIsClicked) {
  start_guide("files", "target");
  frames();
  EXPECT_TRUE(shows("Step one"));
  EXPECT_TRUE(shows("1 / 2"));
  ASSERT_NO_FATAL_FAILURE(hover_word("Next"));
  EXPECT_TRUE(shows("Click the highlighted control to continue"));
  ASSERT_NO_FATAL_FAILURE(click_word("Next"));
  EXPECT_EQ(state_.step_index, 0u) << "a disabled Next does nothing";
  // The hole lets the click through: the button takes it and the step moves on.
  click_at((button_rect_.x0 + button_rect_.x1) / 2, (button_rect_.y0 + button_rect_.y1) / 2);
  // The two counts are separate proofs: clicks_ shows that the button got the click, and the step
  // index that the overlay noticed it too.
  EXPECT_EQ(clicks_, 1);
  EXPECT_EQ(state_.step_index, 1u);
}

// On a target step only a completed click in the hole advances: pressed and
// released inside it (edges included) without dragging past the threshold.
TEST_F(SpotlightFrames, OnlyACompletedClickInTheHoleAdvances) {
  struct Case {
    const char* name;
    std::vector<ImVec2> path;  // pressed at the first point, released at the last
    bool advances;
    int control_clicks;  // -1: not checked
  };
  // The button is at (20, 200)-(60, 240); the hole is it grown by 6.
  const std::vector<Case> cases = {
      {"a press on the dim dragged into the hole", {{600, 220}, {40, 220}}, false, 0},
      {"a press and release in the hole", {{40, 220}}, true, 1},
      {"a press and release on the hole's edge", {{14, 220}}, true, 0},
      {"a drag inside the hole past the threshold", {{22, 202}, {40, 220}, {58, 238}}, false, -1},
      {"a press in the hole released on the dim", {{40, 220}, {600, 220}}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new state, as one that advanced would leave the guide at step 1.
    state_ = TourState{};
    clicks_ = 0;
    start_guide("files", "target");
    frames();
    ui_.move(c.path.front().x, c.path.front().y);
    frames(1);
    ui_.press();
    frames(1);
    // Each later point gets its own frame with the button held, so the drag is seen while it
    // happens. A path of one point skips this and is a plain click.
    for (std::size_t i = 1; i < c.path.size(); ++i) {
      ui_.move(c.path[i].x, c.path[i].y);
      frames(1);
    }
    ui_.release();
    frames(1);
    // Further frames catch a step that would move on late, after the release has been handled.
    frames(2);
    EXPECT_EQ(state_.step_index, c.advances ? 1u : 0u);
    EXPECT_TRUE(state_.active());
    if (c.control_clicks >= 0) {
      EXPECT_EQ(clicks_, c.control_clicks);
    }
    // Parks the pointer on the dim, clear of the hole and the card, so the next case does not
    // begin hovering either.
    ui_.move(900, 20);
    frames(1);
  }
}

// The card's shadow is its own area without inputs, painted after the ring
// and before the card, and it reaches past the card's bottom edge.
TEST_F(SpotlightFrames, TheCardHasItsShadowBetweenTheRingAndTheCard) {
  start_guide("files", "target");
  frames(3);
  ImGuiWindow* ring = ImGui::FindWindowByName("##vessarin_tour_ring");
  ImGuiWindow* shadow = ImGui::FindWindowByName("##vessarin_tour_card_shadow");
  ImGuiWindow* card = ImGui::FindWindowByName("##vessarin_tour_card");
  ASSERT_NE(ring, nullptr);
  ASSERT_NE(shadow, nullptr);
  ASSERT_NE(card, nullptr);
  // FindWindowByName also returns windows from earlier frames, so being found does not yet mean
  // that the shadow was drawn in this one.
  EXPECT_TRUE(shadow->Active);
  EXPECT_NE(shadow->Flags & ImGuiWindowFlags_NoInputs, 0);
  EXPECT_LT(ring->BeginOrderWithinContext, shadow->BeginOrderWithinContext);
  EXPECT_LT(shadow->BeginOrderWithinContext, card->BeginOrderWithinContext);
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  // Gives a window's place in ImGui's back-to-front display list. It is checked besides the Begin
  // order because focusing a window can raise it without changing the order of the Begin calls.
  const auto order = [&](const ImGuiWindow* w) {
    for (int i = 0; i < g.Windows.Size; ++i) {
      if (g.Windows[i] == w) return i;
    }
    return -1;
  };
  EXPECT_LT(order(ring), order(shadow));
  EXPECT_LT(order(shadow), order(card));
  EXPECT_LE(shadow->Pos.x, card->Pos.x);
  EXPECT_LE(shadow->Pos.y, card->Pos.y);
  EXPECT_GE(shadow->Pos.x + shadow->Size.x, card->Pos.x + card->Size.x);
  EXPECT_GT(shadow->Pos.y + shadow->Size.y, card->Pos.y + card->Size.y + 4);
  EXPECT_GT(shadow->DrawList->VtxBuffer.Size, 0);
}

TEST_F(SpotlightFrames, OnANextStepAClickInTheHoleOnlyReachesTheControl) {
  start_guide("files", "next");
  frames();
  click_at((button_rect_.x0 + button_rect_.x1) / 2, (button_rect_.y0 + button_rect_.y1) / 2);
  EXPECT_EQ(clicks_, 1);
  EXPECT_EQ(state_.step_index, 0u);
  // The dim takes a click outside the hole: the window behind gets nothing.
  click_at(700, 100);
  EXPECT_EQ(state_.step_index, 0u);
  ASSERT_NO_FATAL_FAILURE(hover_word("Next"));
  EXPECT_TRUE(shows("Continue"));
  ASSERT_NO_FATAL_FAILURE(click_word("Next"));
  EXPECT_EQ(state_.step_index, 1u);
  frames();
  // The last step labels its button Finish, and clicking it completes the guide.
  EXPECT_TRUE(shows("Finish"));
  ASSERT_NO_FATAL_FAILURE(click_word("Finish"));
  EXPECT_FALSE(state_.active());
  EXPECT_EQ(state_.last_ended, (TourEnded{"agent-guide", true, false}));
}

TEST_F(SpotlightFrames, AControlNotDrawnDimsTheWindowAndLetsNextContinue) {
  draw_button_ = false;
  start_guide("files", "target");
  frames();
  EXPECT_TRUE(shows("That control isn't on screen right now"));
  // A window that was never begun is not found, so the single dim part really covers the whole
  // screen and no hole was cut.
  EXPECT_EQ(ImGui::FindWindowByName("##vessarin_tour_dim_1"), nullptr);
  ImGuiWindow* dim = ImGui::FindWindowByName("##vessarin_tour_dim_0");
  ASSERT_NE(dim, nullptr);
  EXPECT_FLOAT_EQ(dim->Size.x, 1000);
  EXPECT_FLOAT_EQ(dim->Size.y, 700);
  ImGuiWindow* card = ImGui::FindWindowByName("##vessarin_tour_card");
  ASSERT_NE(card, nullptr);
  EXPECT_FLOAT_EQ(card->Pos.y, 700 - 192);
  ASSERT_NO_FATAL_FAILURE(hover_word("Next"));
  // Next is usable here even though the step waits for its target; with the control absent, the
  // guide could not move on otherwise.
  EXPECT_TRUE(shows("Target not visible \u2014 continue without it"));
  ASSERT_NO_FATAL_FAILURE(click_word("Next"));
  EXPECT_EQ(state_.step_index, 1u);
}

TEST_F(SpotlightFrames, TheProfileButtonStandsInForItsClosedMenu) {
  // Only the profile button is registered, while the step's own anchor, the menu's entry, stays
  // absent. The ring has to fall back to the button.
  button_anchor_ = TourAnchor::ProfileButton;
  ASSERT_TRUE(state_.start_catalogue("connect-model"));
  state_.advance();  // "Open Account Manager": the menu's entry
  frames();
  ImGuiWindow* ring = ImGui::FindWindowByName("##vessarin_tour_ring");
  ASSERT_NE(ring, nullptr);
  EXPECT_TRUE(ring->Active);
  EXPECT_FALSE(shows("That control isn't on screen right now"));
  // The ring's window starts 11 left of the button, at x 9: 6 for the hole's margin and 5 more
  // outside it.
  EXPECT_NEAR(ring->Pos.x, button_rect_.x0 - 11, 0.5f);
}

TEST_F(SpotlightFrames, EscapeExitsWithoutRecordingCompletion) {
  ASSERT_TRUE(state_.start_catalogue("memory-basics"));
  frames();
  ui_.key(ui::Key::Escape);
  frames(1);
  EXPECT_FALSE(state_.active());
  // Leaving early still writes a record, with completed false but the catalogue flag true.
  EXPECT_EQ(state_.last_ended, (TourEnded{"memory-basics", false, true}));
}

}  // namespace
}  // namespace vessarin::app::tours
