// The operator's message block drawn in headless frames: "you", the text,
// then the image strip and the file chips, each click stored in the caller's
// slot for it (replacing what the slot held).
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "chat_parts/chat_images.hpp"
#include "chat_view/transcript/message_row.hpp"
#include "sessions/transcript.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::agent_panel::transcript {
namespace {

TEST(PromptBubbleBody, TheClickedImageAndChipGoToTheirTwoSlots) {
  app::testing::HeadlessUi h(600, 400, app::testing::vessarin_fonts());
  sessions::TranscriptEntry entry;
  entry.text = "Look at these";
  entry.documents.resize(1);
  entry.documents[0].name = "notes.md";
  entry.documents[0].text = std::make_shared<const std::string>("the notes");
  std::vector<ImageAttachment> images(1);
  images[0].name = "shot.png";
  images[0].texture.id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(7));
  images[0].texture.width = 200;
  images[0].texture.height = 100;
  // Each slot holds an earlier pick: a click replaces it.
  std::optional<ImageAttachment> image_clicked = ImageAttachment{{}, "", "earlier.png"};
  sessions::AttachedDocument earlier;
  earlier.name = "earlier.md";
  std::optional<sessions::AttachedDocument> document_clicked = earlier;
  auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("bubble", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_prompt_bubble_body(ctx, entry, images, image_clicked, document_clicked);
    ImGui::End();
  };
  h.frame(draw);
  EXPECT_TRUE(app::testing::has_text(h.texts(), "you"));
  EXPECT_TRUE(app::testing::has_text(h.texts(), "Look at these"));
  // Nothing clicked: the slots keep what they held.
  EXPECT_EQ(image_clicked->name, "earlier.png");
  EXPECT_EQ(document_clicked->name, "earlier.md");

  ASSERT_TRUE(h.click_word("notes.md", draw));
  ASSERT_TRUE(document_clicked);
  EXPECT_EQ(document_clicked->name, "notes.md");
  EXPECT_EQ(image_clicked->name, "earlier.png") << "a chip's click leaves the image slot";

  // The image sits between the text and the chips.
  const std::vector<ImVec2> chip = h.word_centres("notes.md");
  ASSERT_FALSE(chip.empty());
  const float pad = ImGui::GetStyle().WindowPadding.x;
  for (float y = chip[0].y - 12; y > pad && image_clicked->name != "shot.png"; y -= 6) h.click(pad + 40, y, draw);
  ASSERT_TRUE(image_clicked);
  EXPECT_EQ(image_clicked->name, "shot.png");
  EXPECT_EQ(document_clicked->name, "notes.md");
}

TEST(PromptBubbleBody, AnEmptyTextDrawsOnlyYouAndTheAttachments) {
  app::testing::HeadlessUi h(600, 400, app::testing::vessarin_fonts());
  sessions::TranscriptEntry entry;
  entry.documents.resize(1);
  entry.documents[0].name = "only.md";
  std::optional<ImageAttachment> image_clicked;
  std::optional<sessions::AttachedDocument> document_clicked;
  h.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("bubble", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_prompt_bubble_body(ctx, entry, {}, image_clicked, document_clicked);
    ImGui::End();
  });
  EXPECT_TRUE(app::testing::has_text(h.texts(), "you"));
  EXPECT_TRUE(app::testing::has_text(h.texts(), "only.md"));
  EXPECT_FALSE(image_clicked);
  EXPECT_FALSE(document_clicked);
}

}  // namespace
}  // namespace vessarin::agent_panel::transcript
