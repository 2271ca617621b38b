// The chat display popup through the real program on a private Xvfb: a
// click on the composer's chat display button opens it, a click on "Focus"
// writes `chat_focus_mode` true into settings.json (read back with jq), and
// the popup stays open for "Monospace", which writes `chat_font`.
#include <gtest/gtest.h>

#include <string>

#include "support/panel_screen.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

// The chat display button, the rightmost of the composer's action row, in
// screen points of the maximised window.
constexpr int kDisplayButtonX = 1837;
constexpr int kDisplayButtonY = 1006;
// "Focus" in the popup the button opens (it opens at the pointer and is
// kept inside the window).
constexpr int kFocusX = 1678;
constexpr int kFocusY = 865;
constexpr int kMonospaceX = 1772;
constexpr int kMonospaceY = 986;

class ChatDisplayGui : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
};

TEST_F(ChatDisplayGui, ChoosingFocusWritesTheSetting) {
  REQUIRE_PEER("jq");
  stdfs::create_directories(shop());
  start(shop());
  wait_ready();
  EXPECT_EQ(settings_jq(".chat_focus_mode"), "false\n");
  click(kDisplayButtonX, kDisplayButtonY);
  ASSERT_TRUE(wait_for_text("Monospace")) << "the chat display popup did not open";
  (void)x_->grab(artifacts_dir() / (name() + "-popup.png"));
  click(kFocusX, kFocusY);
  std::string value;
  EXPECT_TRUE(eventually([&] { return (value = settings_jq(".chat_focus_mode")) == "true\n"; })) << value;
  (void)x_->grab(artifacts_dir() / (name() + "-focus.png"));
  // The popup stays open: "Monospace" in its font row is chosen next.
  click(kMonospaceX, kMonospaceY);
  EXPECT_TRUE(eventually([&] { return settings_jq(".chat_font") == "\"monospace\"\n"; }));
  EXPECT_EQ(settings_jq(".chat_font"), "\"monospace\"\n");
  EXPECT_EQ(settings_jq(".chat_font_size"), "12\n");
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
