// The "Prompt queue" window in the real program on a private Xvfb: the
// composer's queue button opens it at its default place, its close button
// closes it, and opened again it is back at that place; a draft made with
// "New draft" lands in the project's drafts file.
#include <gtest/gtest.h>

#include <string>

#include "support/files.hpp"
#include "support/panel_screen.hpp"

namespace vessarin::app::testing {
namespace prompt_queue_gui {

namespace vt = ::vessarin::testing;

class PromptQueueGui : public PanelScreenTest {
 protected:
  // The queue button's glyph in the composer's action row.
  std::optional<ui::Rect> queue_button() const {
    const auto last = watch_.last();
    if (!last) return std::nullopt;
    for (const ReportedText& t : last->texts) {
      if (t.text.find("\uE34C") != std::string::npos && t.rect.y0 > 900) return t.rect;
    }
    return std::nullopt;
  }
  // The window's title (the button's hover text starts with the same words).
  static std::optional<ui::Rect> title_in(const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (t.text == "Prompt queue") return t.rect;
    }
    return std::nullopt;
  }
  std::optional<ui::Rect> run_containing(const std::string& text) const {
    const auto last = watch_.last();
    if (!last) return std::nullopt;
    for (const ReportedText& t : last->texts) {
      if (t.text.find(text) != std::string::npos) return t.rect;
    }
    return std::nullopt;
  }
  std::optional<ui::Rect> open_window() {
    nudge();
    const std::optional<ui::Rect> button = queue_button();
    if (!button) return std::nullopt;
    click(static_cast<int>((button->x0 + button->x1) / 2), static_cast<int>((button->y0 + button->y1) / 2));
    const auto frame = watch_.wait_for([](const ReportedFrame& f) { return title_in(f).has_value(); }, 30s);
    if (!frame) return std::nullopt;
    // The window takes its width in its first frames: the title settles after.
    nudge();
    nudge();
    return watch_.last() ? title_in(*watch_.last()) : std::nullopt;
  }
};

TEST_F(PromptQueueGui, TheQueueButtonOpensTheWindowAtItsPlaceAgainAfterAClose) {
  const stdfs::path shop = home_.path() / "shop";
  stdfs::create_directories(shop);
  start(shop);
  wait_ready();
  const std::optional<ui::Rect> first = open_window();
  ASSERT_TRUE(first) << "the queue button did not open the window";
  EXPECT_TRUE(wait_for_text("Agent is idle"));
  EXPECT_TRUE(wait_for_text("No drafts yet"));

  // "New draft": the drafts file holds it after the frame.
  const std::optional<ui::Rect> new_draft = run_containing("New draft");
  ASSERT_TRUE(new_draft);
  click(static_cast<int>((new_draft->x0 + new_draft->x1) / 2), static_cast<int>((new_draft->y0 + new_draft->y1) / 2));
  ASSERT_TRUE(eventually([&] {
    return vt::read_text(shop / ".vessarin" / "prompt-drafts.json").find("\"id\": 1") != std::string::npos;
  })) << "the new draft was not saved";

  // The close button sits at the title strip's right end: the strip spans
  // the window less its padding, centred on the title.
  const int close_x = static_cast<int>((first->x0 + first->x1) / 2 + 280 - 8 - 18);
  const int close_y = static_cast<int>((first->y0 + first->y1) / 2);
  // The pointer rests on the button a frame before it presses, as a hand's does.
  move(close_x - 1, close_y);
  move(close_x, close_y);
  click(close_x, close_y);
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return !title_in(f); }, 30s))
      << "the window did not close";
  const std::optional<ui::Rect> again = open_window();
  ASSERT_TRUE(again) << "the window did not open again";
  EXPECT_EQ(again->x0, first->x0);
  EXPECT_EQ(again->y0, first->y0);
  // The draft is still listed.
  EXPECT_TRUE(wait_for_text("Write a prompt to run later"));
  stop();
}

}  // namespace prompt_queue_gui
}  // namespace vessarin::app::testing
