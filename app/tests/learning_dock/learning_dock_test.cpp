// The Learning dock's list without a window and in headless frames: the
// search with its category headings, a running tour's disabled card, a
// finished tour's Replay, a click that asks for the tour, no match.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "learning_dock/learning_dock.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::app::learning_dock {
namespace {

// A heading sits on the first row of its category in the result, not on a fixed tour, so it is
// checked again for each search. The queries come in lower and upper case, and both must match.
TEST(LearningRows, TheSearchKeepsTheCatalogueOrderUnderItsHeadings) {
  const std::vector<LearningRow> all = learning_rows("");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].heading, std::optional<std::string>("SETUP"));
  EXPECT_EQ(all[1].heading, std::optional<std::string>("BASICS"));
  EXPECT_FALSE(all[2].heading) << "the second Basics tour shares the heading";
  const std::vector<LearningRow> setup = learning_rows("setup");
  ASSERT_EQ(setup.size(), 1u);
  EXPECT_EQ(setup[0].tour->id, "connect-model");
  EXPECT_EQ(setup[0].heading, std::optional<std::string>("SETUP"));
  const std::vector<LearningRow> memory = learning_rows("MEMORY");
  ASSERT_EQ(memory.size(), 1u);
  EXPECT_EQ(memory[0].heading, std::optional<std::string>("BASICS"));
  // A very long query must simply end in no rows.
  EXPECT_TRUE(learning_rows(std::string(10240, 'x')).empty());
}

// The GUI test finds the dock on screen by "LRN" and "LEARNING" and compares the dropped anchor
// with 0.4, so a change to these values has to be made there too.
TEST(LearningLook, IdsAndTexts) {
  const dockable_overlay::SeamDockableLook l = learning_dock_look();
  EXPECT_EQ(l.panel_id, "learning_dockable_popper_v1");
  EXPECT_EQ(l.anchor_grip_id, "learning_agent_dock_anchor_v1");
  EXPECT_EQ(l.handle_text, "L");
  EXPECT_EQ(l.fab_text, "LRN");
  EXPECT_EQ(l.opening_text, "LEARN");
  EXPECT_EQ(l.heading, "LEARNING");
  EXPECT_EQ(l.header_note, "guided tours");
  EXPECT_TRUE(l.header_note_monospace);
  EXPECT_FLOAT_EQ(l.default_anchor, 0.4f);
}

class LearningBodyFrames : public ::testing::Test {
 protected:
  testing::HeadlessUi ui_{600, 900, testing::vessarin_fonts()};
  LearningBody body_;
  std::vector<std::string> completed_;
  std::optional<std::string> running_;
  // The returned function reads body_, completed_ and running_ when a frame is drawn, so a test
  // may change them between frames without asking for a new one.
  std::function<void(ui::Context&)> draw() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 900));
      // The window fills the 600 by 900 surface; NoSavedSettings keeps ImGui from restoring a
      // stored position or size for it.
      ImGui::Begin("dock", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      draw_learning_body(ctx, body_, 400, completed_, running_);
      ImGui::End();
    };
  }
  // Draws several frames by default, as ImGui places some items from sizes measured in the frame
  // before.
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) ui_.frame(draw());
  }
  bool shows(std::string_view t) { return testing::has_text(ui_.texts(), t); }
};

TEST_F(LearningBodyFrames, CardsSayStartReplayOrInProgress) {
  // One finished and one running tour leave the third untouched, so all three button texts show at
  // once.
  completed_ = {"memory-basics"};
  running_ = "find-your-way";
  frames();
  EXPECT_TRUE(shows("Search tours"));
  EXPECT_TRUE(shows("SETUP"));
  EXPECT_TRUE(shows("BASICS"));
  EXPECT_TRUE(shows("Start tour"));
  EXPECT_TRUE(shows("Replay"));
  EXPECT_TRUE(shows("In progress"));
  EXPECT_TRUE(shows("5 steps"));
  // The running tour's button is disabled: a click asks for nothing.
  ASSERT_TRUE(ui_.click_word("In", draw()));
  // One more frame gives a wrongly accepted click time to set pending_tour. It must still be empty
  // here, so the value checked after the next click can only come from Replay.
  frames(1);
  EXPECT_FALSE(body_.pending_tour);
  ASSERT_TRUE(ui_.click_word("Replay", draw()));
  EXPECT_EQ(body_.pending_tour, std::optional<std::string>("memory-basics"));
}

TEST_F(LearningBodyFrames, ASearchWithoutAMatchSaysSo) {
  // Sets the query directly, without typing into the search field.
  body_.query = "nothing like it";
  frames();
  EXPECT_TRUE(shows("No tours match."));
  EXPECT_FALSE(shows("Start tour"));
}

}  // namespace
}  // namespace vessarin::app::learning_dock
