#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "desktop/desktop.hpp"
#include "desktop/overlay_avoid.hpp"
#include "desktop/fake_desktop.hpp"
#include "platform/desktop_image.hpp"
#include "util/encoding.hpp"

namespace vessarin::desktop {
namespace {

using desktop_test::FakeDesktop;
using desktop_test::FakeWindow;

class ComputerControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.release();
    ctx.sandbox_mode = agent::SandboxMode::Off;
    ctx.operator_channel = true;
    ctx.pending_image = std::make_shared<agent::SharedSlot<std::string>>();
  }
  void TearDown() override { session.release(); }

  DesktopToolResult run(const char* json) { return computer_control(Json::parse(json), ctx, session, fake); }
  std::string text(const char* json) { return run(json).text; }

  ControlSession session;
  FakeDesktop fake;
  DesktopToolContext ctx;
};

TEST_F(ComputerControlTest, ScreenshotOfA1440pMonitorIsShrunkAndAttached) {
  const DesktopToolResult r = run(R"({"action":"screenshot"})");
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(r.text,
            "Screenshot captured (1920x1080 of 2560x1440 monitor, focused monitor) — it is attached to your NEXT turn "
            "as an image. The x/y coordinates you give for clicks/scrolls/zoom are in this 1920x1080 space (top-left = "
            "0,0). Describe what you see, then act. When small toolbar/icon chrome is illegible, use action=\"zoom\" "
            "with a region in this same space. After zoom, click in the crop image (do not map back here). Use "
            "ComputerControl for your own vision; Screenshot is for the operator only.");
  std::optional<std::string> url = ctx.pending_image->peek();
  ASSERT_TRUE(url.has_value());
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(url->rfind(prefix, 0), 0u);
  auto png = encoding::base64_decode(url->substr(prefix.size()));
  ASSERT_TRUE(png.has_value());
  auto img = platform::decode_image(*png);
  ASSERT_TRUE(img.ok());
  EXPECT_EQ(img->width, 1920u);
  EXPECT_EQ(img->height, 1080u);
  EXPECT_EQ(session.last_capture(), (CaptureGeometry{0, 0, 2560, 1440, 0, 0, 2560, 1440, 1920, 1080}));
  EXPECT_TRUE(session.active());
  ASSERT_TRUE(session.action_note().has_value());
  EXPECT_EQ(session.action_note()->action, "screenshot");
}

TEST_F(ComputerControlTest, NativeMonitorAndNoDisplayChannel) {
  fake.virtual_screen = {0, 0, 1920, 1080};
  fake.focused_monitor = {0, 0, 1920, 1080};
  ctx.pending_image.reset();
  const DesktopToolResult r = run(R"({"action":" screenshot\t"})");
  ASSERT_FALSE(r.is_error);
  EXPECT_EQ(r.text.rfind("Screenshot captured (1920x1080 native, ", 0), 0u) << r.text;
  EXPECT_NE(r.text.find(" bytes), but this context has no display channel to show it to you."), std::string::npos);
}

TEST_F(ComputerControlTest, CaptureFailurePassesItsText) {
  fake.capture_error = "desktop capture (XGetImage) failed";
  const DesktopToolResult r = run(R"({"action":"screenshot"})");
  EXPECT_TRUE(r.is_error);
  EXPECT_EQ(r.text, "desktop capture (XGetImage) failed");
}

TEST_F(ComputerControlTest, ClicksMapImagePixelsToTheScreen) {
  ASSERT_FALSE(run(R"({"action":"screenshot"})").is_error);
  fake.calls.clear();
  const DesktopToolResult r = run(R"({"action":"left_click","x":960,"y":540})");
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(r.text,
            "left_click at (960, 540). Take one ComputerControl screenshot next to confirm; the image arrives on your "
            "next turn.");
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"move_cursor 1280,720", "sleep 32", "click left"}));

  fake.calls.clear();
  ASSERT_FALSE(run(R"({"action":"move","x":1919,"y":1079})").is_error);
  ASSERT_FALSE(run(R"({"action":"right_click","x":50000,"y":0})").is_error);
  ASSERT_FALSE(run(R"({"action":"double_click","x":1.9,"y":2})").is_error);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"move_cursor 2559,1439", "move_cursor 2559,0", "sleep 32",
                                                  "click right", "move_cursor 1,3", "sleep 32", "click left",
                                                  "sleep 80", "click left"}));
}

TEST_F(ComputerControlTest, ImagePointMapping) {
  const CaptureGeometry g{0, 0, 2560, 1440, 0, 0, 2560, 1440, 1920, 1080};
  EXPECT_EQ(map_image_point(g, 960, 540), (ScreenPoint{1280, 720}));
  EXPECT_EQ(map_image_point(g, 1919, 0), (ScreenPoint{2559, 0}));
  EXPECT_EQ(map_image_point(g, 5000, 5000), (ScreenPoint{2559, 1439}));
  EXPECT_EQ(map_image_point(g, -20, -1), (ScreenPoint{0, 0}));
  const CaptureGeometry crop{0, 0, 2560, 1440, 100, 200, 300, 100, 300, 100};
  EXPECT_EQ(map_image_point(crop, 0, 0), (ScreenPoint{100, 200}));
  EXPECT_EQ(map_image_point(crop, 299, 99), (ScreenPoint{399, 299}));
  const CaptureGeometry empty{0, 0, 1, 1, 5, 5, 0, 0, 0, 0};
  EXPECT_EQ(map_image_point(empty, 10, 10), (ScreenPoint{5, 5}));
}

TEST_F(ComputerControlTest, PointerActionsNeedCoordinatesAndAScreenshot) {
  EXPECT_EQ(text(R"({"action":"left_click","x":5})"),
            "ComputerControl left_click: requires `x` and `y` screen coordinates (read them from your latest "
            "screenshot).");
  EXPECT_EQ(text(R"({"action":"move","x":-1,"y":4})"),
            "ComputerControl move: requires `x` and `y` screen coordinates (read them from your latest screenshot).");
  EXPECT_EQ(text(R"({"action":"scroll","y":4})"), "ComputerControl scroll: requires `x` and `y`.");
  EXPECT_EQ(text(R"({"action":"left_click","x":"5","y":4})"),
            "ComputerControl left_click: requires `x` and `y` screen coordinates (read them from your latest "
            "screenshot).");
  const DesktopToolResult r = run(R"({"action":"left_click","x":5,"y":4})");
  EXPECT_TRUE(r.is_error);
  EXPECT_EQ(r.text,
            "ComputerControl input requires a screenshot from this control session — take action=\"screenshot\" "
            "first");
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(ComputerControlTest, LayoutChangeRefusesPointerInput) {
  ASSERT_FALSE(run(R"({"action":"screenshot"})").is_error);
  fake.virtual_screen = {0, 0, 1280, 1440};  // a monitor was unplugged
  fake.calls.clear();
  const DesktopToolResult r = run(R"({"action":"left_click","x":10,"y":10})");
  EXPECT_TRUE(r.is_error);
  EXPECT_EQ(r.text,
            "ComputerControl display layout changed since the screenshot; take action=\"screenshot\" again before "
            "moving, clicking, or scrolling");
  EXPECT_TRUE(fake.calls.empty());
  // Focus moving to another monitor is not a layout change.
  fake.virtual_screen = {0, 0, 2560, 1440};
  fake.focused_monitor = {1280, 0, 1280, 1440};
  EXPECT_FALSE(run(R"({"action":"move","x":10,"y":10})").is_error);
}

TEST_F(ComputerControlTest, ReleaseStartsANewSessionWithoutCoordinates) {
  ASSERT_FALSE(run(R"({"action":"screenshot"})").is_error);
  session.release();
  EXPECT_FALSE(session.active());
  EXPECT_FALSE(session.action_note().has_value());
  EXPECT_FALSE(session.last_capture().has_value());
  EXPECT_EQ(text(R"({"action":"left_click","x":5,"y":4})"),
            "ComputerControl input requires a screenshot from this control session — take action=\"screenshot\" "
            "first");
  ASSERT_FALSE(run(R"({"action":"screenshot"})").is_error);
  EXPECT_FALSE(run(R"({"action":"left_click","x":5,"y":4})").is_error);
}

TEST_F(ComputerControlTest, ScreenshotOfANamedWindowKeepsItsTitleUntilAFullCaptureOrRelease) {
  fake.windows[7] = FakeWindow{"Calculator", {10, 10, 200, 200}};
  struct Row {
    const char* json;
    std::optional<std::string> target;
  };
  const Row rows[] = {
      {R"({"action":"screenshot","window":"Calculator"})", "Calculator"},
      {R"({"action":"left_click","x":5,"y":4})", "Calculator"},
      {R"({"action":"screenshot"})", std::nullopt},
      {R"({"action":"screenshot","window":"Calculator"})", "Calculator"},
      {R"({"action":"screenshot","window":"No such window"})", std::nullopt},
  };
  for (const Row& row : rows) {
    ASSERT_FALSE(run(row.json).is_error) << row.json;
    EXPECT_EQ(session.target_title(), row.target) << row.json;
    EXPECT_TRUE(session.has_current_activity());
  }
  ASSERT_FALSE(run(R"({"action":"screenshot","window":"Calculator"})").is_error);
  session.release();
  EXPECT_EQ(session.target_title(), std::nullopt);
  EXPECT_FALSE(session.has_current_activity());
}

TEST_F(ComputerControlTest, ScrollTypeKeyAndWait) {
  ASSERT_FALSE(run(R"({"action":"screenshot"})").is_error);
  fake.calls.clear();
  EXPECT_EQ(text(R"({"action":"scroll","x":0,"y":0,"amount":-2})"), "Scrolled -2 at (0, 0).");
  EXPECT_EQ(text(R"({"action":"scroll","x":3,"y":4})"), "Scrolled 3 at (3, 4).");
  EXPECT_EQ(text(R"({"action":"type","text":"é😀 x"})"),
            "Typed 4 character(s). Take one ComputerControl screenshot next to confirm; the image arrives on your next "
            "turn.");
  EXPECT_EQ(text(R"({"action":"key","keys":"Ctrl + S"})"),
            "Pressed Ctrl + S. Take one ComputerControl screenshot next to confirm; the image arrives on your next "
            "turn.");
  EXPECT_EQ(text(R"({"action":"wait","seconds":30})"), "Waited 10s.");
  EXPECT_EQ(text(R"({"action":"wait","seconds":-5})"), "Waited 0s.");
  EXPECT_EQ(text(R"({"action":"wait"})"), "Waited 1s.");
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"move_cursor 0,0", "wheel -2", "move_cursor 4,5", "wheel 3",
                                                  "type é😀 x", "key Ctrl + S", "sleep 10000", "sleep 0",
                                                  "sleep 1000"}));
  EXPECT_EQ(text(R"({"action":"type","text":""})"), "ComputerControl type: requires `text`.");
  EXPECT_EQ(text(R"({"action":"type","text":5})"), "ComputerControl type: requires `text`.");
  EXPECT_EQ(text(R"({"action":"key"})"), "ComputerControl key: requires `keys` (e.g. \"ctrl+s\", \"enter\").");
}

TEST_F(ComputerControlTest, GatesComeFirst) {
  for (auto mode : {agent::SandboxMode::Advisory, agent::SandboxMode::Os}) {
    ctx.sandbox_mode = mode;
    const DesktopToolResult r = run(R"({"action":"screenshot"})");
    EXPECT_TRUE(r.is_error);
    EXPECT_EQ(r.text,
              "ComputerControl is unavailable while the OS sandbox is on — a contained process can't drive the "
              "desktop. Turn the sandbox off to use it.");
  }
  ctx.sandbox_mode = agent::SandboxMode::Off;
  EXPECT_EQ(text(R"({})"),
            "ComputerControl: missing `action` "
            "(screenshot|zoom|left_click|right_click|double_click|move|type|key|scroll|wait).");
  EXPECT_EQ(text(R"({"action":"Screenshot"})"),
            "ComputerControl: unknown action `Screenshot` "
            "(use screenshot|zoom|left_click|right_click|double_click|move|type|key|scroll|wait).");
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(ComputerControlTest, SubAgentsMayOnlyLookAndWait) {
  ctx.operator_channel = false;
  EXPECT_FALSE(run(R"({"action":"screenshot"})").is_error);
  EXPECT_FALSE(run(R"({"action":"zoom","region":{"x":0,"y":0,"width":10,"height":10}})").is_error);
  EXPECT_FALSE(run(R"({"action":"wait","seconds":0})").is_error);
  for (const char* action : {"move", "type", "key", "scroll", "left_click", "right_click", "double_click", "Screenshot",
                             "dance"}) {
    const Json args = {{"action", action}, {"x", 1}, {"y", 1}};
    const DesktopToolResult r = computer_control(args, ctx, session, fake);
    EXPECT_TRUE(r.is_error);
    EXPECT_EQ(r.text, std::string("ComputerControl: the `") + action +
                          "` input action needs an interactive operator session; it is refused in a headless/sub-agent "
                          "context. (Screenshots are allowed.)");
  }
}

TEST_F(ComputerControlTest, ZoomCropsInImageSpaceAndBecomesTheNewSpace) {
  ASSERT_FALSE(run(R"({"action":"screenshot"})").is_error);
  fake.calls.clear();
  const DesktopToolResult r = run(R"({"action":"zoom","region":{"x":-10,"y":-10,"width":100,"height":50}})");
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(r.text,
            "Zoom crop attached to your NEXT turn (120x53 image of previous region x=0, y=0, width=90, height=40). "
            "Click/move/scroll in THIS 120x53 image (top-left = 0,0) — do not map back to the previous screenshot. A "
            "new screenshot resets to the focused monitor.");
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"capture_rect 0,0 120x53"}));
  EXPECT_EQ(session.last_capture(), (CaptureGeometry{0, 0, 2560, 1440, 0, 0, 120, 53, 120, 53}));

  // Clicks now land in the crop.
  fake.calls.clear();
  ASSERT_FALSE(run(R"({"action":"left_click","x":0,"y":0})").is_error);
  EXPECT_EQ(fake.calls.front(), "move_cursor 0,0");

  // Top-level coordinates work too, in the crop's space.
  fake.calls.clear();
  ASSERT_FALSE(run(R"({"action":"zoom","x":10,"y":10,"width":20.7,"height":20})").is_error);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"capture_rect 10,10 20x20"}));
}

TEST_F(ComputerControlTest, ZoomOverTheBudgetIsResized) {
  fake.virtual_screen = {0, 0, 7680, 4320};
  fake.focused_monitor = {0, 0, 7680, 4320};
  ctx.pending_image.reset();
  ASSERT_FALSE(run(R"({"action":"screenshot"})").is_error);
  // 600x400 image pixels are a 2397x1597 screen crop: over the budget.
  const DesktopToolResult r = run(R"({"action":"zoom","region":{"x":0,"y":0,"width":600,"height":400}})");
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(fake.calls.back(), "capture_rect 0,0 2397x1597");
  const auto [tw, th] = platform::fit_vision_budget(2397, 1597);
  EXPECT_LT(tw, 2397u);
  const std::string size = std::to_string(tw) + "x" + std::to_string(th);
  EXPECT_EQ(r.text.rfind("Zoom crop captured (" + size + ", ", 0), 0u) << r.text;
  EXPECT_NE(r.text.find(" bytes of region x=0, y=0, 600x400), but this context has no display channel to show it "
                        "to you. Clicks now use this crop until the next screenshot."),
            std::string::npos)
      << r.text;
  EXPECT_EQ(session.last_capture(), (CaptureGeometry{0, 0, 7680, 4320, 0, 0, 2397, 1597, tw, th}));
}

TEST_F(ComputerControlTest, ZoomRefusals) {
  EXPECT_EQ(text(R"({"action":"zoom","region":{"x":0,"y":0,"width":10,"height":10}})"),
            "zoom requires a prior ComputerControl screenshot — take action=\"screenshot\" first so coordinates have a "
            "known full-screen space");
  ASSERT_FALSE(run(R"({"action":"screenshot"})").is_error);
  const std::string malformed =
      "ComputerControl zoom: `region` must be an object with integer x, y, width, height in the latest screenshot's "
      "coordinate space";
  EXPECT_EQ(text(R"({"action":"zoom","region":[0,0,10,10]})"), malformed);
  EXPECT_EQ(text(R"({"action":"zoom","region":"0,0,10,10"})"), malformed);
  EXPECT_EQ(text(R"({"action":"zoom","region":{"x":0.5,"y":0,"width":10,"height":10}})"), malformed);
  EXPECT_EQ(text(R"({"action":"zoom","region":{"x":0,"y":0,"width":10}})"), malformed);
  EXPECT_EQ(text(R"({"action":"zoom","region":{"x":18446744073709551615,"y":0,"width":10,"height":10}})"), malformed);
  const std::string missing =
      "ComputerControl zoom: requires `region` {x,y,width,height} (or top-level x/y/width/height) in the latest "
      "screenshot's coordinate space";
  EXPECT_EQ(text(R"({"action":"zoom"})"), missing);
  EXPECT_EQ(text(R"({"action":"zoom","region":null,"x":1,"y":1,"width":"3","height":3})"), missing);
  EXPECT_EQ(text(R"({"action":"zoom","region":{"x":0,"y":0,"width":0,"height":10}})"),
            "zoom region width and height must be positive");
  EXPECT_EQ(text(R"({"action":"zoom","region":{"x":0,"y":0,"width":10,"height":-3}})"),
            "zoom region width and height must be positive");
  EXPECT_EQ(text(R"({"action":"zoom","region":{"x":1920,"y":5,"width":10,"height":10}})"),
            "zoom region is empty after clamping to the 1920x1080 screenshot (requested x=1920, y=5, width=10, "
            "height=10)");
  EXPECT_EQ(text(R"({"action":"zoom","region":{"x":-50,"y":0,"width":50,"height":10}})"),
            "zoom region is empty after clamping to the 1920x1080 screenshot (requested x=-50, y=0, width=50, "
            "height=10)");
  // The session geometry is untouched by refusals.
  EXPECT_EQ(session.last_capture(), (CaptureGeometry{0, 0, 2560, 1440, 0, 0, 2560, 1440, 1920, 1080}));
}

TEST_F(ComputerControlTest, OverlayJumpsAwayFromTheTargetPoint) {
  ASSERT_FALSE(run(R"({"action":"screenshot"})").is_error);
  fake.windows[7] = FakeWindow{"Vessarin is controlling", ScreenRect{1000, 600, 400, 100}};
  fake.calls.clear();
  // Image (900, 480) is screen (1200, 640): under the overlay.
  ASSERT_FALSE(run(R"({"action":"move","x":900,"y":480})").is_error);
  ASSERT_GE(fake.calls.size(), 2u);
  EXPECT_EQ(fake.calls[0], "move_window 2144,1324");  // the corner farthest from the point
  EXPECT_EQ(fake.calls[1], "sleep 10");           // it moved, so one poll is enough
  EXPECT_EQ(fake.calls[2], "move_cursor 1200,640");
}

TEST_F(ComputerControlTest, OverlayMarginIs48Pixels) {
  const CaptureGeometry g{0, 0, 2560, 1440, 0, 0, 2560, 1440, 2560, 1440};
  fake.windows[7] = FakeWindow{"Vessarin is controlling", ScreenRect{1000, 600, 400, 100}};
  move_overlay_off_point(fake, g, 1000 - 49, 650);
  EXPECT_TRUE(fake.calls.empty());
  move_overlay_off_point(fake, g, 1000 - 48, 650);
  ASSERT_FALSE(fake.calls.empty());
  EXPECT_EQ(fake.calls[0], "move_window 2144,1324");  // bottom right: farthest from a point at the left
}

TEST_F(ComputerControlTest, StuckOverlayIsWaitedForAtMost80Ms) {
  const CaptureGeometry g{0, 0, 2560, 1440, 0, 0, 2560, 1440, 2560, 1440};
  fake.windows[7] = FakeWindow{"Vessarin is controlling", ScreenRect{1000, 600, 400, 100}};
  fake.overlay_ignores_moves = true;
  move_overlay_off_point(fake, g, 1100, 650);
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "sleep 10"), 8);
}

TEST(OverlayCorner, PrefersUncoveredFarCorners) {
  const ScreenRect v{0, 0, 2560, 1440};
  EXPECT_EQ(choose_overlay_corner(v, 400, 100, 100, 100), (OverlayOffset{2144, 1324}));
  EXPECT_EQ(choose_overlay_corner(v, 400, 100, 2500, 1400), (OverlayOffset{16, 16}));
  // An overlay wider than the screen falls back to the inset.
  EXPECT_EQ(choose_overlay_corner(ScreenRect{0, 0, 300, 300}, 400, 100, 0, 0), (OverlayOffset{16, 184}));
}

}  // namespace
}  // namespace vessarin::desktop
