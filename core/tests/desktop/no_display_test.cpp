// Without an X display every desktop operation fails cleanly with a text that
// says X11 is needed, and key chords are checked before any display is used.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "desktop/desktop.hpp"
#include "platform/x11/input.hpp"
#include "platform/x11/screen.hpp"

namespace vessarin::desktop {
namespace {

class NoDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    save("DISPLAY", display_);
    save("WAYLAND_DISPLAY", wayland_);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    session.release();
    ctx.sandbox_mode = agent::SandboxMode::Off;
    ctx.operator_channel = true;
    ctx.pending_image = std::make_shared<agent::SharedSlot<std::string>>();
  }
  void TearDown() override {
    restore("DISPLAY", display_);
    restore("WAYLAND_DISPLAY", wayland_);
    session.release();
  }
  static void save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) {
      setenv(name, slot->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::optional<std::string> display_;
  std::optional<std::string> wayland_;
  ControlSession session;
  std::unique_ptr<DesktopBackend> desktop = make_x11_desktop_backend();
  DesktopToolContext ctx;
};

TEST_F(NoDisplayTest, EveryPathSaysX11IsRequired) {
  const std::string needle = "Wayland-only sessions are not supported";
  const DesktopToolResult shot = computer_control(Json::parse(R"({"action":"screenshot"})"), ctx, session, *desktop);
  EXPECT_TRUE(shot.is_error);
  EXPECT_NE(shot.text.find(needle), std::string::npos) << shot.text;
  EXPECT_NE(shot.text.find("DISPLAY is not set"), std::string::npos) << shot.text;
  EXPECT_FALSE(ctx.pending_image->has_value());

  const DesktopToolResult typed = computer_control(Json::parse(R"({"action":"type","text":"hi"})"), ctx, session, *desktop);
  EXPECT_TRUE(typed.is_error);
  EXPECT_NE(typed.text.find(needle), std::string::npos) << typed.text;

  const DesktopToolResult operator_shot = screenshot_tool(Json::parse(R"({"window":"x"})"), nullptr, *desktop);
  EXPECT_TRUE(operator_shot.is_error);
  EXPECT_NE(operator_shot.text.find(needle), std::string::npos) << operator_shot.text;

  auto v = platform::x11::virtual_screen_rect();
  ASSERT_FALSE(v.ok());
  EXPECT_NE(v.error().message.find(needle), std::string::npos);
  EXPECT_FALSE(platform::x11::move_cursor(1, 1).ok());
}

TEST_F(NoDisplayTest, WaylandOnlySessionIsNamed) {
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  auto r = platform::x11::capture_focused_monitor();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("Wayland session"), std::string::npos) << r.error().message;
  EXPECT_NE(r.error().message.find("Wayland-only sessions are not supported"), std::string::npos);
}

TEST_F(NoDisplayTest, UnreachableDisplayIsNamed) {
  setenv("DISPLAY", ":4093", 1);
  auto r = platform::x11::virtual_screen_rect();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("cannot open the X display \":4093\""), std::string::npos) << r.error().message;
  EXPECT_NE(r.error().message.find("Wayland-only sessions are not supported"), std::string::npos);
}

TEST_F(NoDisplayTest, BadChordsAreRefusedBeforeTheDisplay) {
  EXPECT_EQ(computer_control(Json::parse(R"({"action":"key","keys":"ctrl++"})"), ctx, session, *desktop).text, "unknown key 'ctrl'");
  EXPECT_EQ(computer_control(Json::parse(R"({"action":"key","keys":"hyper+a"})"), ctx, session, *desktop).text,
            "unknown modifier 'hyper'");
  EXPECT_EQ(computer_control(Json::parse(R"({"action":"key","keys":"f25"})"), ctx, session, *desktop).text, "unknown key 'f25'");
}

}  // namespace
}  // namespace vessarin::desktop
