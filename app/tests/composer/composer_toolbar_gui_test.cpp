// The composer's toolbar in the real program on a private Xvfb: after a run
// on the loopback script server whose stream reports its token use, the
// session usage chip shows the chat's total on the screen (read by
// tesseract); then "+" opens the add menu and "Rewind..." the rewind dialog
// on that chat. In a repository with changes, "+" then "Review changes"
// shows the Change Review with a card for each changed file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "support/chat_stream.hpp"
#include "support/files.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

class ComposerToolbarGui : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  // Clicks "+" (left of the run-settings chip, whose text starts with its
  // glyph: 8 points of the chip's inset, 6 of gap and half the 32-point
  // button), then the menu's entry `entry`.
  void pick_from_add_menu(const std::string& entry) {
    const auto frame = wait_for_text("\uE434");
    ASSERT_TRUE(frame);
    std::optional<ui::Rect> chip;
    for (const ReportedText& t : frame->texts) {
      if (t.text.find("\uE434") != std::string::npos && t.rect.y0 > 900) chip = t.rect;
    }
    ASSERT_TRUE(chip);
    click(static_cast<int>(chip->x0) - 30, static_cast<int>((chip->y0 + chip->y1) / 2));
    const auto menu = wait_for_text(entry);
    if (!menu) (void)x_->grab(artifacts_dir() / (name() + "-menu.png"));
    ASSERT_TRUE(menu) << "the add menu did not open";
    std::optional<std::pair<int, int>> at;
    for (const ReportedText& t : menu->texts) {
      if (t.text.find(entry) != std::string::npos) {
        at = {static_cast<int>((t.rect.x0 + t.rect.x1) / 2), static_cast<int>((t.rect.y0 + t.rect.y1) / 2)};
      }
    }
    ASSERT_TRUE(at);
    click(at->first, at->second);
  }
};

// A reply that ends with the provider's token count for the turn.
std::string reply_with_usage(const std::string& text, int prompt, int completion) {
  const nlohmann::json usage = {
      {"prompt_tokens", prompt}, {"completion_tokens", completion}, {"total_tokens", prompt + completion}};
  return vt::cc_text(text) + vt::cc_finish("stop") +
         vt::cc_line({{"choices", nlohmann::json::array()}, {"usage", usage}}) + vt::cc_done();
}

TEST_F(ComposerToolbarGui, TheUsageChipShowsTheSessionTotalAndRewindOpensTheDialog) {
  vt::ScriptServer server;
  vt::ScriptedResponse reply = vt::sse_response(reply_with_usage("Done.", 3600, 400));
  reply.path = "/v1/chat/completions";
  server.add(reply);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  stdfs::create_directories(shop());
  // Without the sandbox chip the usage chip has the room beside the
  // run-settings chip in the pane's width.
  write_settings(R"("sandbox_enabled": false, "sandbox_mode": "off")");

  start(shop());
  ASSERT_NO_FATAL_FAILURE(send_from_composer_until_done("say done"));
  using namespace panel_screen;
  std::string read;
  EXPECT_TRUE(wait_for_block(kPaneX0, 900, kPaneX1, Xvfb::kHeight - 10, {"Session:", "4k", "tok"}, "usage", &read))
      << read;

  // The add button sits left of the run-settings chip, whose text starts
  // with its glyph: 8 points of the chip's inset, 6 of gap and half the
  // 32-point button.
  const auto frame = wait_for_text("\uE434");
  ASSERT_TRUE(frame);
  std::optional<ui::Rect> chip;
  for (const ReportedText& t : frame->texts) {
    if (t.text.find("\uE434") != std::string::npos && t.rect.y0 > 900) chip = t.rect;
  }
  ASSERT_TRUE(chip);
  const int plus_x = static_cast<int>(chip->x0) - 30;
  const int plus_y = static_cast<int>((chip->y0 + chip->y1) / 2);
  click(plus_x, plus_y);
  const auto menu = wait_for_text("Rewind...");
  if (!menu) (void)x_->grab(artifacts_dir() / (name() + "-menu.png"));
  ASSERT_TRUE(menu) << "the add menu did not open";
  std::optional<std::pair<int, int>> rewind_at;
  for (const ReportedText& t : menu->texts) {
    if (t.text.find("Rewind...") != std::string::npos) {
      rewind_at = {static_cast<int>((t.rect.x0 + t.rect.x1) / 2), static_cast<int>((t.rect.y0 + t.rect.y1) / 2)};
    }
  }
  ASSERT_TRUE(rewind_at);
  click(rewind_at->first, rewind_at->second);
  EXPECT_TRUE(wait_for_text("Rewind - conversation and files")) << "the rewind dialog did not open";
  (void)x_->grab(artifacts_dir() / (name() + "-rewind.png"));
  stop();
}

TEST_F(ComposerToolbarGui, ReviewChangesShowsTheChangeReviewWithACardPerFile) {
  REQUIRE_PEER("git");
  vt::ScriptServer server;
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  stdfs::create_directories(shop());
  vt::write_text(shop() / "notes.txt", "first line of the notes\n");
  ASSERT_NO_FATAL_FAILURE(init_staged_repository(shop()));
  vt::write_text(shop() / "draft.md", "# Draft\n");
  write_settings(R"("sandbox_enabled": false, "sandbox_mode": "off")");

  start(shop());
  ASSERT_NO_FATAL_FAILURE(pick_from_add_menu("Review changes"));
  EXPECT_TRUE(wait_for_text("read-only diff cockpit")) << "the Change Review did not show";
  EXPECT_TRUE(wait_for_text("Expand a file to inspect"));
  EXPECT_TRUE(wait_for_text("notes.txt"));
  EXPECT_TRUE(wait_for_text("draft.md"));
  // The staged card opens on its preview; "Open full diff" shows the file.
  const auto review = wait_for_text("staged");
  ASSERT_TRUE(review);
  std::optional<ui::Rect> card;
  for (const ReportedText& t : review->texts) {
    if (t.text == "notes.txt" && t.rect.x0 > 400 && !card) card = t.rect;
  }
  ASSERT_TRUE(card) << "no card for notes.txt";
  click(static_cast<int>(card->x0 + 6), static_cast<int>((card->y0 + card->y1) / 2));
  EXPECT_TRUE(wait_for_text("first line of the notes")) << "the preview did not open";
  (void)x_->grab(artifacts_dir() / (name() + "-review.png"));
  ASSERT_TRUE(wait_for_text("Open full diff"));
  click_run("Open full diff");
  EXPECT_TRUE(wait_for_text("File review controls")) << "the full diff did not open";
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
