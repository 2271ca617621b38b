// The "Prompt queue" window in the real program on a private Xvfb: the
// composer's queue button opens it at its default place, its close button
// closes it, and opened again it is back at that place; a draft made with
// "New draft" lands in the project's drafts file, and forty keys typed into
// it are written after the pause, not key by key; a drag of its title strip
// to the screen's corner leaves 120 x 60 points of it on screen, and
// that corner still takes it back.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "support/files.hpp"
#include "support/panel_screen.hpp"
#include "support/wait.hpp"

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


// Forty keys typed into a draft: the drafts file holds them once the typing
// paused, written (renamed into place) a few times at most, never per key.
TEST_F(PromptQueueGui, FortyKeysInADraftAreWrittenAfterThePauseNotPerKey) {
  const stdfs::path shop = home_.path() / "shop";
  stdfs::create_directories(shop / ".vessarin");
  start(shop);
  wait_ready();
  ASSERT_TRUE(open_window()) << "the queue button did not open the window";
  ASSERT_TRUE(wait_for_text("No drafts yet"));
  const std::optional<ui::Rect> new_draft = run_containing("New draft");
  ASSERT_TRUE(new_draft);
  click(static_cast<int>((new_draft->x0 + new_draft->x1) / 2), static_cast<int>((new_draft->y0 + new_draft->y1) / 2));
  const stdfs::path file = shop / ".vessarin" / "prompt-drafts.json";
  ASSERT_TRUE(vt::wait_for_file(file));
  ASSERT_TRUE(eventually([&] { return vt::read_text(file).find("\"id\": 1") != std::string::npos; }));
  // Every write from here on is a rename into the folder.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (shop / ".vessarin").c_str(), IN_MOVED_TO), 0);
  ASSERT_TRUE(wait_for_text("Write a prompt to run later"));
  const std::optional<ui::Rect> field = run_containing("Write a prompt to run later");
  ASSERT_TRUE(field);
  click(static_cast<int>(field->x0) + 20, static_cast<int>((field->y0 + field->y1) / 2));
  const std::string typed = "forty keys typed into one prompt draft!!";
  ASSERT_EQ(typed.size(), 40u);
  ASSERT_NO_FATAL_FAILURE(type(typed));
  ASSERT_TRUE(eventually([&] { return vt::read_text(file).find(typed) != std::string::npos; }))
      << "the typed text never reached the drafts file";
  std::size_t writes = 0;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::string(event->name) == "prompt-drafts.json") ++writes;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  EXPECT_GE(writes, 1u);
  // The keys come 150 ms apart, well inside the pause: a loaded machine may
  // split the typing once or twice, never key by key.
  EXPECT_LT(writes, 10u) << writes << " writes for 40 keys";
  stop();
}

TEST_F(PromptQueueGui, ADragToTheScreensCornerLeavesAGrabbableCornerOnScreen) {
  const stdfs::path shop = home_.path() / "shop";
  stdfs::create_directories(shop);
  start(shop);
  wait_ready();
  const std::optional<ui::Rect> first = open_window();
  ASSERT_TRUE(first) << "the queue button did not open the window";
  const auto shown = watch_.last();
  ASSERT_TRUE(shown);
  const float width = shown->width, height = shown->height;
  // The window is 560 points wide with the title centred on its strip.
  const float title_cx = (first->x0 + first->x1) / 2, title_cy = (first->y0 + first->y1) / 2;
  const float left = title_cx - 280;
  const float strip_dy = title_cy - (height / 2 - 180);  // the strip's middle below the window's top
  ASSERT_NEAR(left, width / 2 - 210, 2.0f) << "the window did not open at its default place";

  // Grab the strip left of the title and pull it to the screen's
  // bottom-right corner, in steps as a hand moves: unclamped, all but a
  // sliver of the window would leave the screen.
  const int grab_x = static_cast<int>(left + 30), grab_y = static_cast<int>(title_cy);
  ASSERT_TRUE(input().move(grab_x, grab_y));
  ASSERT_TRUE(input().move(grab_x + 1, grab_y));
  ASSERT_TRUE(input().press());
  const int end_x = static_cast<int>(width) - 2, end_y = static_cast<int>(height) - 2;
  for (int step = 1; step <= 12; ++step) {
    ASSERT_TRUE(input().move(grab_x + 1 + (end_x - grab_x - 1) * step / 12, grab_y + (end_y - grab_y) * step / 12));
  }
  ASSERT_TRUE(input().release());

  // 120 x 60 points stay on screen: the strip's left end sits there, and
  // grabbing it brings the window back by the drag.
  const int corner_x = static_cast<int>(width - 120 + 30), corner_y = static_cast<int>(height - 60 + strip_dy);
  ASSERT_TRUE(input().move(corner_x, corner_y));
  ASSERT_TRUE(input().move(corner_x - 1, corner_y));
  ASSERT_TRUE(input().press());
  for (int step = 1; step <= 10; ++step) ASSERT_TRUE(input().move(corner_x - 1 - 40 * step, corner_y - 40 * step));
  ASSERT_TRUE(input().release());
  const float back_left = width - 120 - 400;
  const auto back = watch_.wait_for([&](const ReportedFrame& f) {
    const std::optional<ui::Rect> t = title_in(f);
    return t && std::abs((t->x0 + t->x1) / 2 - (back_left + 280)) <= 2.0f;
  }, 30s);
  ASSERT_TRUE(back) << "the window's corner left on screen did not take it back; its title is at "
                    << [&] {
                         const auto f = watch_.last();
                         const std::optional<ui::Rect> t = f ? title_in(*f) : std::nullopt;
                         return t ? std::to_string(t->x0) + "," + std::to_string(t->y0) + " - " +
                                        std::to_string(t->x1) + "," + std::to_string(t->y1)
                                  : std::string("nowhere");
                       }() << " on a screen of " << width << " x " << height << ", window left was " << left;
  const std::optional<ui::Rect> title = title_in(*back);
  EXPECT_NEAR((title->y0 + title->y1) / 2, height - 60 - 400 + strip_dy, 2.0f);
  stop();
}

}  // namespace prompt_queue_gui
}  // namespace vessarin::app::testing
