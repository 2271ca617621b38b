// The In mind cards: kind colours and chip texts, and the popup body drawn
// in headless frames.
#include <gtest/gtest.h>

#include <vector>

#include "chat_view/transcript/in_mind.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::agent_panel::transcript {
namespace {

TEST(InMindMemoryCard, KindColoursByFirstMatchingRule) {
  const ui::Color32 red = ui::Color32::rgb(208, 87, 87), green = ui::Color32::rgb(63, 174, 90),
                    violet = ui::Color32::rgb(198, 120, 221), amber = ui::Color32::rgb(216, 162, 0),
                    teal = ui::Color32::rgb(86, 182, 194);
  struct Case {
    const char* kind;
    const char* chip;
    ui::Color32 color;
  };
  const Case cases[] = {
      {"Warning", "WARNING", red},
      {"lesson", "LESSON", green},
      {"skill", "SKILL", violet},
      {"open-question", "OPEN-QUESTION", amber},
      {"deferred", "DEFERRED", amber},
      {"fact", "FACT", teal},
      {"handoff", "HANDOFF", teal},
      {"", "", teal},
      {"WARN-lesson", "WARN-LESSON", red},       // the first rule wins
      {"skill-lesson", "SKILL-LESSON", green},   // "lesson" is tested before "skill"
      {"Défer", "DéFER", teal},                  // only ASCII letters are folded; "défer" has no "defer"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(memory_kind_color(c.kind), c.color) << c.kind;
    EXPECT_EQ(memory_kind_chip_text(c.kind), c.chip) << c.kind;
  }
}

TEST(InMindPopup, TitleCountsTheMemories) {
  EXPECT_EQ(in_mind_popup_title(0), "In mind · 0 memories");
  EXPECT_EQ(in_mind_popup_title(3), "In mind · 3 memories");
}

TEST(InMindPopup, ListsEveryCardInA380PointColumnAndCapsTheListHeight) {
  app::testing::HeadlessUi h(900, 1200, app::testing::vessarin_fonts());
  std::vector<InMindMemory> memories;
  for (int i = 0; i < 40; ++i) memories.push_back({i % 2 ? "lesson" : "fact", "Memory text number " + std::to_string(i)});
  ImVec2 min, max;
  auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 1200));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::BeginGroup();
    draw_in_mind_popup(ctx, memories);
    ImGui::EndGroup();
    min = ImGui::GetItemRectMin();
    max = ImGui::GetItemRectMax();
    ImGui::End();
  };
  for (int i = 0; i < 3; ++i) h.frame(draw);
  EXPECT_NEAR(max.x - min.x, kInMindPopupWidth, 1.0f);
  // Title, 2 points, separator, and a list of at most 400 points.
  EXPECT_LE(max.y - min.y, kInMindListMaxHeight + 60);
  EXPECT_GT(max.y - min.y, kInMindListMaxHeight);

  // A short list is as high as its cards.
  memories.resize(1);
  for (int i = 0; i < 3; ++i) h.frame(draw);
  EXPECT_LT(max.y - min.y, 150);
  memories.clear();
  for (int i = 0; i < 3; ++i) h.frame(draw);
  EXPECT_LT(max.y - min.y, 60);
}

}  // namespace
}  // namespace vessarin::agent_panel::transcript
