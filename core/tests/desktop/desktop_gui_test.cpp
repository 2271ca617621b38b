// Desktop control against a real X server: a private Xvfb per test, windows
// of our own that log the input they get, xdotool for the pointer position
// and ImageMagick's `import` as the pixel oracle.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/desktop.hpp"
#include "desktop/xvfb_session.hpp"
#include "support/peers.hpp"
#include "platform/desktop_image.hpp"
#include "platform/x11/input.hpp"
#include "platform/x11/screen.hpp"
#include "platform/x11/windows.hpp"
#include "util/encoding.hpp"

namespace vessarin::desktop {
namespace {

using desktop_test::import_root;
using desktop_test::pixel_at;
using desktop_test::rgb_pixel;
using desktop_test::run_x_program;
using desktop_test::TempDir;
using desktop_test::TestWindow;
using desktop_test::TwoMonitorLayout;
using desktop_test::XvfbServer;
using platform::RgbaImage;

class DesktopGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("xdotool");
    REQUIRE_PEER("import");
    xvfb = std::make_unique<XvfbServer>();
    ASSERT_TRUE(xvfb->ok()) << xvfb->error();
    session.release();
    ctx.sandbox_mode = agent::SandboxMode::Off;
    ctx.operator_channel = true;
    ctx.pending_image = std::make_shared<agent::SharedSlot<std::string>>();
  }
  void TearDown() override {
    session.release();
    windows.clear();
    xvfb.reset();
  }

  DesktopToolResult control(const char* json) { return computer_control(Json::parse(json), ctx, session, *desktop); }

  // Coloured patches across the screen, so pixel comparisons mean something.
  void paint_patches() {
    const unsigned long colors[] = {rgb_pixel(200, 30, 30),  rgb_pixel(30, 200, 30),  rgb_pixel(30, 30, 200),
                                    rgb_pixel(220, 220, 40), rgb_pixel(40, 220, 220), rgb_pixel(250, 250, 250)};
    for (int i = 0; i < 6; ++i) {
      windows.push_back(std::make_unique<TestWindow>(100 + i * 390, 80 + (i % 3) * 420, 300 + i * 17, 250 - i * 13,
                                                     colors[i], "patch " + std::to_string(i)));
    }
  }

  RgbaImage pending_png() {
    std::optional<std::string> url = ctx.pending_image->peek();
    EXPECT_TRUE(url.has_value());
    if (!url) return {};
    const std::string prefix = "data:image/png;base64,";
    EXPECT_EQ(url->rfind(prefix, 0), 0u);
    auto bytes = encoding::base64_decode(url->substr(prefix.size()));
    EXPECT_TRUE(bytes.has_value());
    auto img = platform::decode_image(bytes.value_or(""));
    EXPECT_TRUE(img.ok());
    return img.ok() ? *img : RgbaImage{};
  }

  static std::string pointer_location() {
    platform::ProcessResult r = run_x_program({"xdotool", "getmouselocation"});
    EXPECT_TRUE(r.success()) << r.stderr_text;
    const std::string out = r.stdout_text;
    return out.substr(0, out.find(" screen:"));
  }

  static RgbaImage crop(const RgbaImage& img, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    RgbaImage out;
    out.width = w;
    out.height = h;
    for (std::uint32_t r = 0; r < h; ++r) {
      const std::uint8_t* row = pixel_at(img, x, y + r);
      out.pixels.insert(out.pixels.end(), row, row + static_cast<std::size_t>(w) * 4);
    }
    return out;
  }

  std::unique_ptr<XvfbServer> xvfb;
  std::vector<std::unique_ptr<TestWindow>> windows;
  ControlSession session;
  std::unique_ptr<DesktopBackend> desktop = make_x11_desktop_backend();
  DesktopToolContext ctx;
  TempDir tmp;
};

TEST_F(DesktopGuiTest, ScreenshotFillsThePendingVisionSlotWithTheScreen) {
  paint_patches();
  const DesktopToolResult r = control(R"({"action":"screenshot"})");
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(r.text.rfind("Screenshot captured (1920x1080 of 2560x1440 monitor, focused monitor) — it is attached to "
                         "your NEXT turn as an image.",
                         0),
            0u)
      << r.text;
  const RgbaImage shot = pending_png();
  ASSERT_EQ(shot.width, 1920u);
  ASSERT_EQ(shot.height, 1080u);

  const RgbaImage oracle = import_root(tmp.path());
  ASSERT_EQ(oracle.width, 2560u);
  ASSERT_EQ(oracle.height, 1440u);
  EXPECT_TRUE(platform::shrink_nearest(oracle, 1920, 1080) == shot);
  // The first patch's colour at the image point standing for (250, 200).
  const std::uint8_t* p = pixel_at(shot, 250 * 3 / 4, 200 * 3 / 4);
  EXPECT_EQ(p[0], 200);
  EXPECT_EQ(p[1], 30);
  EXPECT_EQ(p[2], 30);
  EXPECT_EQ(p[3], 255);
}

TEST_F(DesktopGuiTest, LeftClickLandsAtTheMappedScreenPoint) {
  TestWindow* input = windows.emplace_back(
      std::make_unique<TestWindow>(0, 0, 2560, 1440, rgb_pixel(20, 20, 20), "input log", /*log_input=*/true)).get();
  ASSERT_FALSE(control(R"({"action":"screenshot"})").is_error);
  const DesktopToolResult r = control(R"({"action":"left_click","x":960,"y":540})");
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(pointer_location(), "x:1280 y:720");
  EXPECT_EQ(input->wait_for(2), (std::vector<std::string>{"button 1 press 1280,720", "button 1 release 1280,720"}));

  ASSERT_FALSE(control(R"({"action":"right_click","x":1919,"y":0})").is_error);
  EXPECT_EQ(pointer_location(), "x:2559 y:0");
  ASSERT_FALSE(control(R"({"action":"double_click","x":3,"y":3})").is_error);
  EXPECT_EQ(input->wait_for(8), (std::vector<std::string>{"button 1 press 1280,720", "button 1 release 1280,720",
                                                          "button 3 press 2559,0", "button 3 release 2559,0",
                                                          "button 1 press 4,4", "button 1 release 4,4",
                                                          "button 1 press 4,4", "button 1 release 4,4"}));
}

TEST_F(DesktopGuiTest, ScrollTicksAreWheelButtons) {
  TestWindow* input = windows.emplace_back(
      std::make_unique<TestWindow>(0, 0, 2560, 1440, rgb_pixel(20, 20, 20), "input log", /*log_input=*/true)).get();
  ASSERT_FALSE(control(R"({"action":"screenshot"})").is_error);
  EXPECT_EQ(control(R"({"action":"scroll","x":75,"y":75,"amount":-2})").text, "Scrolled -2 at (75, 75).");
  EXPECT_EQ(control(R"({"action":"scroll","x":75,"y":75})").text, "Scrolled 3 at (75, 75).");
  std::vector<std::string> log = input->wait_for(10);
  std::vector<std::string> want;
  for (int i = 0; i < 2; ++i) {
    want.push_back("button 4 press 100,100");
    want.push_back("button 4 release 100,100");
  }
  for (int i = 0; i < 3; ++i) {
    want.push_back("button 5 press 100,100");
    want.push_back("button 5 release 100,100");
  }
  EXPECT_EQ(log, want);
}

TEST_F(DesktopGuiTest, KeyChordArrivesInOrder) {
  TestWindow* input = windows.emplace_back(
      std::make_unique<TestWindow>(100, 100, 400, 300, rgb_pixel(20, 20, 20), "key log", /*log_input=*/true)).get();
  const DesktopToolResult r = control(R"({"action":"key","keys":"ctrl+shift+t"})");
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(r.text,
            "Pressed ctrl+shift+t. Take one ComputerControl screenshot next to confirm; the image arrives on your next "
            "turn.");
  EXPECT_EQ(input->wait_for(6), (std::vector<std::string>{"press Control_L", "press Shift_L", "press t", "release t",
                                                          "release Shift_L", "release Control_L"}));
}

TEST_F(DesktopGuiTest, KeysMissingFromTheKeyboardAreLentASpareCode) {
  TestWindow* input = windows.emplace_back(
      std::make_unique<TestWindow>(100, 100, 400, 300, rgb_pixel(20, 20, 20), "key log", /*log_input=*/true)).get();
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  const bool f24_on_keyboard = XKeysymToKeycode(dpy, XK_F24) != 0;
  ASSERT_TRUE(platform::x11::press_key_chord("alt+F24").ok());
  EXPECT_EQ(input->wait_for(4),
            (std::vector<std::string>{"press Alt_L", "press F24", "release F24", "release Alt_L"}));
  if (!f24_on_keyboard) {
    session.release();
    Display* fresh = XOpenDisplay(nullptr);
    EXPECT_EQ(XKeysymToKeycode(fresh, XK_F24), 0) << "the lent key code was not cleared";
    XCloseDisplay(fresh);
  }
  XCloseDisplay(dpy);
}

TEST_F(DesktopGuiTest, TypedTextArrivesWithAccentsAndEmoji) {
  TestWindow* input = windows.emplace_back(
      std::make_unique<TestWindow>(100, 100, 400, 300, rgb_pixel(20, 20, 20), "type log", /*log_input=*/true)).get();
  const DesktopToolResult r = control(R"({"action":"type","text":"aB é😀\r\n"})");
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(r.text.rfind("Typed 7 character(s).", 0), 0u) << r.text;
  const std::vector<std::string> want = {
      "press a",       "release a",      "press Shift_L",  "press b",       "release b",
      "release Shift_L", "press space",  "release space",  "press eacute",  "release eacute",
      "press U0001F600", "release U0001F600", "press Return",   "release Return"};
  EXPECT_EQ(input->wait_for(want.size()), want);
  // Typing again reuses the lent codes.
  ASSERT_FALSE(control(R"({"action":"type","text":"😀é"})").is_error);
  const std::vector<std::string> again = input->wait_for(want.size() + 4);
  ASSERT_EQ(again.size(), want.size() + 4);
  EXPECT_EQ(std::vector<std::string>(again.begin() + static_cast<long>(want.size()), again.end()),
            (std::vector<std::string>{"press U0001F600", "release U0001F600", "press eacute", "release eacute"}));
  // The spare codes are cleared when control ends.
  session.release();
  Display* fresh = XOpenDisplay(nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(XKeysymToKeycode(fresh, XK_eacute), 0);
  EXPECT_EQ(XKeysymToKeycode(fresh, 0x0101F600), 0);
  XCloseDisplay(fresh);
}

TEST_F(DesktopGuiTest, TwoMonitorsCaptureTheFocusedOneAndNoticeUnplugging) {
  TwoMonitorLayout layout;
  ASSERT_TRUE(layout.ok());
  auto monitors = platform::x11::monitor_rects();
  ASSERT_TRUE(monitors.ok());
  ASSERT_EQ(monitors->size(), 2u);
  // The focused window sits on the right monitor.
  TestWindow* input = windows.emplace_back(
      std::make_unique<TestWindow>(1500, 200, 800, 600, rgb_pixel(30, 200, 30), "right app", /*log_input=*/true)).get();

  const DesktopToolResult r = control(R"({"action":"screenshot"})");
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(r.text.rfind("Screenshot captured (1280x1440 native, focused monitor)", 0), 0u) << r.text;
  EXPECT_EQ(session.last_capture(), (CaptureGeometry{0, 0, 2560, 1440, 1280, 0, 1280, 1440, 1280, 1440}));
  const RgbaImage shot = pending_png();
  const RgbaImage oracle = import_root(tmp.path());
  EXPECT_TRUE(crop(oracle, 1280, 0, 1280, 1440) == shot);

  ASSERT_FALSE(control(R"({"action":"left_click","x":640,"y":720})").is_error);
  EXPECT_EQ(pointer_location(), "x:1920 y:720");
  EXPECT_EQ(input->wait_for(2), (std::vector<std::string>{"button 1 press 1920,720", "button 1 release 1920,720"}));

  layout.remove_right();
  const DesktopToolResult after = control(R"({"action":"left_click","x":10,"y":10})");
  EXPECT_TRUE(after.is_error);
  EXPECT_EQ(after.text,
            "ComputerControl display layout changed since the screenshot; take action=\"screenshot\" again before "
            "moving, clicking, or scrolling");
  EXPECT_EQ(pointer_location(), "x:1920 y:720");  // nothing moved
}

TEST_F(DesktopGuiTest, RegionCaptureMatchesImportPixelForPixel) {
  paint_patches();
  const RgbaImage oracle = import_root(tmp.path());
  auto region = platform::x11::capture_rect_hiding_overlays(90, 50, 700, 400);
  ASSERT_TRUE(region.ok()) << region.error().message;
  EXPECT_TRUE(crop(oracle, 90, 50, 700, 400) == *region);
  // Cut at the screen's edge.
  auto edge = platform::x11::capture_rect_hiding_overlays(2400, 1300, 400, 400);
  ASSERT_TRUE(edge.ok());
  EXPECT_EQ(edge->width, 160u);
  EXPECT_EQ(edge->height, 140u);
  EXPECT_TRUE(crop(oracle, 2400, 1300, 160, 140) == *edge);
  // Wholly outside.
  auto outside = platform::x11::capture_rect_hiding_overlays(-500, 10, 400, 10);
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().message, "region is empty after clamping to the screen");

  auto list = std::make_shared<agent::SharedQueue<Json>>();
  const DesktopToolResult r =
      screenshot_tool(Json::parse(R"({"region":{"x":90,"y":50,"width":700,"height":400},"caption":"patches"})"), list, *desktop);
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(r.text.rfind("Delivered (patches) — 700x400, ~", 0), 0u) << r.text;
  EXPECT_EQ(list->size(), 1u);
}

TEST_F(DesktopGuiTest, ZoomCropIsFullResolutionScreenPixels) {
  paint_patches();
  ASSERT_FALSE(control(R"({"action":"screenshot"})").is_error);
  const DesktopToolResult r = control(R"({"action":"zoom","region":{"x":100,"y":100,"width":300,"height":200}})");
  ASSERT_FALSE(r.is_error) << r.text;
  // Image (100..399, 100..299) covers screen (133..532, 133..399).
  EXPECT_EQ(r.text.rfind("Zoom crop attached to your NEXT turn (400x267 image of previous region x=100, y=100, "
                         "width=300, height=200).",
                         0),
            0u)
      << r.text;
  const RgbaImage zoomed = pending_png();
  const RgbaImage oracle = import_root(tmp.path());
  EXPECT_TRUE(crop(oracle, 133, 133, 400, 267) == zoomed);
  // A click at the crop's origin lands on its top-left screen pixel.
  ASSERT_FALSE(control(R"({"action":"move","x":0,"y":0})").is_error);
  EXPECT_EQ(pointer_location(), "x:133 y:133");
}

TEST_F(DesktopGuiTest, WindowsAreFoundByTitleInAnyLetterCase) {
  windows.push_back(std::make_unique<TestWindow>(300, 200, 640, 360, rgb_pixel(90, 60, 200), "Éditeur de texte"));
  auto found = platform::x11::find_window_by_title("ÉDITEUR");
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found->has_value());
  auto rect = platform::x11::window_rect(**found);
  ASSERT_TRUE(rect.ok());
  EXPECT_EQ(*rect, (platform::x11::ScreenRect{300, 200, 640, 360}));

  auto list = std::make_shared<agent::SharedQueue<Json>>();
  const DesktopToolResult r = screenshot_tool(Json::parse(R"({"window":"éditeur"})"), list, *desktop);
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(r.text.rfind("Delivered — 640x360, ~", 0), 0u) << r.text;
  EXPECT_EQ(screenshot_tool(Json::parse(R"({"window":"nothing like it"})"), list, *desktop).text,
            "no visible window title contains 'nothing like it'");
  EXPECT_EQ(screenshot_tool(Json::parse(R"({"window":"active"})"), list, *desktop).text, "no foreground window");
}

TEST_F(DesktopGuiTest, OverlayIsHiddenForCapturesAndMovedOffThePointer) {
  paint_patches();
  windows.push_back(std::make_unique<TestWindow>(1000, 600, 400, 100, rgb_pixel(255, 0, 255),
                                                 "Vessarin is controlling", false, /*override_redirect=*/true));
  ASSERT_FALSE(control(R"({"action":"screenshot"})").is_error);
  const RgbaImage shot = pending_png();
  std::size_t magenta = 0;
  for (std::size_t i = 0; i < shot.pixels.size(); i += 4) {
    if (shot.pixels[i] == 255 && shot.pixels[i + 1] == 0 && shot.pixels[i + 2] == 255) ++magenta;
  }
  EXPECT_EQ(magenta, 0u) << "the overlay was captured";
  // Shown again afterwards.
  auto overlay = platform::x11::find_window_by_title("Vessarin is controlling");
  ASSERT_TRUE(overlay.ok());
  ASSERT_TRUE(overlay->has_value());

  // Image (900, 480) is screen (1200, 640), under the overlay: it jumps to
  // the farthest corner before the pointer moves there.
  ASSERT_FALSE(control(R"({"action":"move","x":900,"y":480})").is_error);
  auto moved = platform::x11::window_rect(**overlay);
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(*moved, (platform::x11::ScreenRect{2144, 1324, 400, 100}));
  EXPECT_EQ(pointer_location(), "x:1200 y:640");
}

}  // namespace
}  // namespace vessarin::desktop
