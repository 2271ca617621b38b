// The Extensions dock in the real program under openbox, with a copy of the
// Pulse sample placed as a dock view in the per-user extensions folder: its
// tab on the agent seam opens the panel (the view's texts in the frame
// report), the header's undock button floats it as a FAB, a drag of the FAB
// onto the seam docks it again, and a click elsewhere closes it. Every step
// waits for the frame that handled it.
#include <gtest/gtest.h>

#include <string>

#include "extension_widgets/widget_lookups.hpp"
#include "extensions/folders.hpp"
#include "support/files.hpp"
#include "support/panel_screen.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

std::string glyph_text(char32_t cp) {
  std::string out;
  text::append_utf8(out, cp);
  return out;
}

// The Undock button's glyph in a dock panel's header.
constexpr char32_t kUndockGlyph = 0xE5DE;

class ExtensionDockWindow : public PanelScreenTest {
 protected:
  // The last frame's run equal to `text` (holding it, with `within`) right
  // of `min_x`, if it drew one.
  std::optional<ui::Rect> drawn(const std::string& text, float min_x = 0, bool within = false) const {
    const auto last = watch_.last();
    if (!last) return std::nullopt;
    for (const ReportedText& t : last->texts) {
      const bool match = within ? t.text.find(text) != std::string::npos : t.text == text;
      if (match && t.rect.x0 >= min_x) return t.rect;
    }
    return std::nullopt;
  }
  // Waits (nudging the window for frames) until `text` is drawn right of
  // `min_x`, or until it is gone when `present` is false.
  std::optional<ui::Rect> wait_drawn(const std::string& text, float min_x = 0, bool present = true,
                                     bool within = false) {
    std::optional<ui::Rect> at;
    const bool ok = vt::wait_until(
        [&] {
          nudge();
          at = drawn(text, min_x, within);
          return at.has_value() == present;
        },
        60s);
    if (!ok) return std::nullopt;
    return present ? at : std::optional<ui::Rect>(ui::Rect{});
  }
  bool shows(const std::string& part) {
    const auto last = watch_.last();
    return last && squeeze_spaces(last->all_text()).find(part) != std::string::npos;
  }
  bool wait_shows(const std::string& part, bool present = true) {
    return vt::wait_until(
        [&] {
          nudge();
          return shows(part) == present;
        },
        60s);
  }
  std::string last_text() const { return watch_.last() ? squeeze_spaces(watch_.last()->all_text()) : "(no frame)"; }
};

TEST_F(ExtensionDockWindow, TheTabOpensThePanelItFloatsDocksAgainAndAClickAwayClosesIt) {
  // The Pulse sample with its view placed on the dock, in the per-user folder.
  std::string pulse(extensions::pulse_sample_manifest());
  const std::string icon = R"("icon": "heartbeat",)";
  const std::size_t at = pulse.find(icon);
  ASSERT_NE(at, std::string::npos);
  pulse.insert(at + icon.size(), R"( "placement": "dock",)");
  vt::write_text(home_.path() / ".local" / "share" / "vessarin" / "extensions" / "pulse" / "extension.json", pulse);
  vt::write_text(home_.path() / "shop" / "notes.txt", "notes\n");

  ASSERT_NO_FATAL_FAILURE(start(home_.path() / "shop"));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());

  // The tab: the view's heartbeat glyph just left of the agent panel.
  const std::string heart = glyph_text(extension_widgets::named_icon_glyph("heartbeat"));
  const std::optional<ui::Rect> tab = wait_drawn(heart, 400);
  if (!tab) (void)x_->grab(artifacts_dir() / (name() + "-no-tab.png"));
  ASSERT_TRUE(tab) << "no dock tab: " << last_text();
  const int seam_x = static_cast<int>(tab->x1) + 6;
  click(static_cast<int>((tab->x0 + tab->x1) / 2), static_cast<int>((tab->y0 + tab->y1) / 2));
  ASSERT_TRUE(wait_shows("Open missions")) << "the panel did not open: " << last_text();

  // The header's Undock (the last of its three buttons, whose glyphs read as
  // one run) floats it as a FAB, still open.
  const std::optional<ui::Rect> buttons = wait_drawn(glyph_text(kUndockGlyph), 0, true, true);
  if (!buttons) (void)x_->grab(artifacts_dir() / (name() + "-no-undock.png"));
  ASSERT_TRUE(buttons) << "no Undock button: " << last_text();
  click(static_cast<int>(buttons->x1) - 7, static_cast<int>((buttons->y0 + buttons->y1) / 2));
  const std::optional<ui::Rect> fab = wait_drawn("PUL");
  if (!fab) (void)x_->grab(artifacts_dir() / (name() + "-no-fab.png"));
  ASSERT_TRUE(fab) << "no FAB: " << last_text();
  EXPECT_TRUE(wait_shows("Open missions")) << "the floated panel closed: " << last_text();

  // Dragged onto the seam and let go there: docked again, open, no FAB.
  FrameInput in = input();
  const int fx = static_cast<int>((fab->x0 + fab->x1) / 2), fy = static_cast<int>((fab->y0 + fab->y1) / 2);
  ASSERT_TRUE(in.move(fx, fy));
  ASSERT_TRUE(in.press());
  const int steps = 12;
  for (int i = 1; i <= steps; ++i) ASSERT_TRUE(in.move(fx + (seam_x - fx) * i / steps, fy));
  ASSERT_TRUE(in.release());
  ASSERT_TRUE(wait_drawn("PUL", 0, false)) << "the FAB stayed: " << last_text();
  ASSERT_TRUE(wait_drawn(heart, 400)) << "no tab after the drop: " << last_text();
  EXPECT_TRUE(wait_shows("Open missions")) << "the docked panel is not open: " << last_text();

  // A click in the editor area, away from the panel, closes it.
  click(200, 400);
  EXPECT_TRUE(wait_shows("Open missions", false)) << "the panel stayed open: " << last_text();
  EXPECT_TRUE(drawn(heart, 400)) << "the tab went: " << last_text();
}

}  // namespace
}  // namespace vessarin::app::testing
