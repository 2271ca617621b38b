// The review marks in headless frames: the file review block and two hunk
// review buttons drawn over one state's maps, as the diff view hosts them.
// One table of steps: an untouched block leaves nothing; a note of spaces
// keeps the hint and is dropped; Approve twice is no decision; Reject while
// approved switches; the two sides of a path keep their own marks; a second
// hunk's button moves the popup and a press on empty space closes it;
// "Clear" is offered only on a mark that says something.
#include "source_control/review_marks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "source_control/header.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::source_control {
namespace review_marks_test {

using app::testing::has_text;

// A file key is the side's word, a tab and the path; a hunk key adds another tab and the hunk's
// header line. So one path gives two file keys, and a hunk whose header changes gets a different
// key.
TEST(ReviewMarkModel, KeysEmptinessAndCounts) {
  EXPECT_EQ(file_review_key(true, "src/main.rs"), "staged\tsrc/main.rs");
  EXPECT_EQ(file_review_key(false, "src/main.rs"), "worktree\tsrc/main.rs");
  EXPECT_EQ(hunk_review_key(file_review_key(false, "a"), "@@ -1,4 +1,5 @@"), "worktree\ta\t@@ -1,4 +1,5 @@");
  ReviewMarks marks;
  ReviewMark& fresh = review_mark_entry(marks, "k");
  EXPECT_TRUE(fresh.empty());
  EXPECT_EQ(fresh.decision, ReviewDecision::None);
  // The note goes in through the returned reference and is read back through the map, so the entry
  // must be the stored one. Spaces, a newline and a tab still count as empty.
  fresh.note = " \n\t";
  EXPECT_TRUE(marks.at("k").empty());
  marks["a"] = {"", ReviewDecision::Rejected};
  marks["b"] = {"fix it", ReviewDecision::None};
  // The map holds three entries, but "k" has a blank note and no decision. A decision alone ("a")
  // or a note alone ("b") is enough to count, which gives 2.
  EXPECT_EQ(count_review_marks(marks), 2u);
  remove_review_mark(marks, "a");
  remove_review_mark(marks, "absent");
  EXPECT_EQ(marks.size(), 2u);  // "k" and "b"
  // The numbers are pinned: None is 2, so a zero reads as Approved and not as no decision.
  EXPECT_EQ(static_cast<int>(ReviewDecision::Approved), 0);
  EXPECT_EQ(static_cast<int>(ReviewDecision::Rejected), 1);
  EXPECT_EQ(static_cast<int>(ReviewDecision::None), 2);
  // The pointer stays 14 points inside the popup, or its middle when narrow.
  EXPECT_EQ(hunk_pointer_x(5, 0, 420), 14);
  EXPECT_EQ(hunk_pointer_x(500, 0, 420), 406);
  // A width of 20 would give the bounds 14 and 6, which cross, so the middle, 10, is taken. A
  // width of 420 gives 14 and 406, which is where 500 ended up.
  EXPECT_EQ(hunk_pointer_x(10, 0, 20), 10);
}

// Holds what outlasts a frame: the marks, the open hunk's key and the side. Each frame draws the
// blocks anew from them, so a test can read the effect of a click straight from these fields.
class ReviewBlocks : public ::testing::Test {
 protected:
  void draw(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("diff", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw_file_review(ctx, files, file_review_key(staged, "src/main.rs"));
    const std::string file = file_review_key(staged, "src/main.rs");
    for (int i = 0; i < 2; ++i) {
      ImGui::Dummy(ImVec2(1, 200));
      // Taken before the header text is drawn, since drawing moves the cursor; it is the row's top
      // left corner.
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const std::string header = i == 0 ? "@@ -1,4 +1,5 @@" : "@@ -20,3 +21,3 @@";
      ImGui::TextUnformatted(header.c_str());
      const ui::Rect row{at.x, at.y, at.x + 880, at.y + 24};
      // GetItemRectMax speaks of the last item drawn, so nothing may be drawn between the header's
      // text and this call.
      draw_hunk_review(ctx, hunks, open, hunk_review_key(file, header), row, ImGui::GetItemRectMax().x);
      ImGui::Dummy(ImVec2(1, 8));
    }
    ImGui::End();
  }
  std::vector<std::string> frame() {
    ui.frame([this](ui::Context& ctx) { draw(ctx); });
    return ui.texts();
  }
  bool click(std::string_view word, bool last = false) {
    return ui.click_word(word, [this](ui::Context& ctx) { draw(ctx); }, last);
  }
  // Looks the mark up with find, so that asking does not create an entry; null means that the side
  // has no mark.
  const ReviewMark* file_mark(bool side) const {
    auto it = files.find(file_review_key(side, "src/main.rs"));
    return it == files.end() ? nullptr : &it->second;
  }

  app::testing::HeadlessUi ui{1000, 700, app::testing::vessarin_fonts()};
  ReviewMarks files, hunks;
  // Both hunk blocks share this one key, so at most one popup can be open.
  std::optional<std::string> open;
  bool staged = false;
};

// The steps form one story: each starts from the marks, popup and side that the step before it
// left, so they cannot be reordered freely.
TEST_F(ReviewBlocks, TheStepsOfAReview) {
  const std::string hint = "Optional: leave blank for AI-only review, or add guidance for this file.";
  const std::string hunk1 = hunk_review_key(file_review_key(false, "src/main.rs"), "@@ -1,4 +1,5 @@");
  const std::string hunk2 = hunk_review_key(file_review_key(false, "src/main.rs"), "@@ -20,3 +21,3 @@");
  struct Step {
    std::string what;
    std::function<void()> act;
    std::function<void()> check;
  };
  const std::vector<Step> steps = {
      {"an untouched block leaves no mark", [&] { (void)frame(); },
       [&] {
         EXPECT_TRUE(files.empty());
         EXPECT_TRUE(has_text(ui.texts(), hint));
         EXPECT_FALSE(has_text(ui.texts(), "Clear"));
       }},
      {"a note of spaces keeps the hint and is dropped",
       [&] {
         ASSERT_TRUE(click("Optional"));  // the note's hint
         ui.text("   ");
         (void)frame();
         (void)frame();
       },
       [&] {
         EXPECT_TRUE(files.empty());
         EXPECT_TRUE(has_text(ui.texts(), hint));
       }},
      {"Approve marks the file", [&] { ASSERT_TRUE(click("Approve")); },
       [&] {
         ASSERT_NE(file_mark(false), nullptr);
         EXPECT_EQ(file_mark(false)->decision, ReviewDecision::Approved);
         EXPECT_TRUE(has_text(frame(), "File marked approved for the agent."));
         EXPECT_TRUE(has_text(ui.texts(), "Clear"));
       }},
      {"Approve again is no decision, and the empty mark goes", [&] { ASSERT_TRUE(click("Approve")); },
       [&] { EXPECT_EQ(file_mark(false), nullptr); }},
      {"Reject while approved switches",
       [&] {
         ASSERT_TRUE(click("Approve"));
         ASSERT_TRUE(click("Reject"));
       },
       [&] {
         ASSERT_NE(file_mark(false), nullptr);
         EXPECT_EQ(file_mark(false)->decision, ReviewDecision::Rejected);
         EXPECT_TRUE(has_text(frame(), "File marked rejected for the agent."));
       }},
      {"the staged side keeps its own mark",
       [&] {
         // The key drawn from now on starts with "staged", so the worktree mark is out of sight
         // but must stay in the map.
         staged = true;
         (void)frame();
       },
       [&] {
         EXPECT_EQ(file_mark(true), nullptr);
         EXPECT_TRUE(has_text(ui.texts(), hint));
         ASSERT_NE(file_mark(false), nullptr);
         EXPECT_EQ(file_mark(false)->decision, ReviewDecision::Rejected);
         // The next step presses "Clear", which is offered for the rejected worktree side and not
         // for the staged one.
         staged = false;
       }},
      {"Clear removes the mark",
       [&] {
         (void)frame();
         ASSERT_TRUE(click("Clear"));
       },
       [&] {
         EXPECT_TRUE(files.empty());
         EXPECT_FALSE(has_text(frame(), "Clear"));
       }},
      {"a hunk's button opens its popup", [&] { ASSERT_TRUE(click("Hunk")); },
       [&] {
         EXPECT_EQ(open, hunk1);
         EXPECT_TRUE(has_text(frame(), "Review only this diff hunk; blank feedback is ignored."));
         EXPECT_TRUE(hunks.empty()) << "the popup's untouched mark is dropped";
       }},
      {"the second hunk's button moves it",
       [&] {
         // The buttons are drawn in the diff's window, the popup after it.
         const std::vector<ImVec2> at = ui.word_centres("Hunk");
         // Two buttons and one word in the open popup; index 1 is the second hunk's button.
         ASSERT_EQ(at.size(), 3u);
         ui.click(at[1].x, at[1].y, [this](ui::Context& ctx) { draw(ctx); });
       },
       [&] { EXPECT_EQ(open, hunk2); }},
      {"a decision in the popup keeps a hunk mark",
       [&] {
         (void)frame();  // a popup sizes itself in its first frame, unseen
         // The file block has a "Reject" too, drawn earlier; without asking for the last match the
         // click would mark the file.
         ASSERT_TRUE(click("Reject", true));
       },
       [&] {
         ASSERT_EQ(hunks.count(hunk2), 1u);
         EXPECT_EQ(hunks.at(hunk2).decision, ReviewDecision::Rejected);
         // The file's mark was cleared some steps ago, so this "Clear" can only be the popup's.
         EXPECT_TRUE(has_text(frame(), "Clear"));
       }},
      {"a press on empty space closes it", [&] { ui.click(890, 690, [this](ui::Context& ctx) { draw(ctx); }); },
       [&] {
         EXPECT_FALSE(open);
         EXPECT_EQ(hunks.count(hunk2), 1u) << "closing keeps the mark";
         EXPECT_FALSE(has_text(frame(), "Review only this diff hunk; blank feedback is ignored."));
       }},
  };
  for (const Step& step : steps) {
    // An ASSERT inside a step's lambda returns from that lambda alone, so the check and the later
    // steps still run; the trace names the step a failure came from.
    SCOPED_TRACE(step.what);
    step.act();
    step.check();
  }
}

}  // namespace review_marks_test
}  // namespace vessarin::source_control
