#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/desktop.hpp"
#include "desktop/fake_desktop.hpp"
#include "platform/desktop_image.hpp"
#include "util/encoding.hpp"

namespace vessarin::desktop {
namespace {

using desktop_test::FakeDesktop;
using desktop_test::FakeWindow;

class ScreenshotToolTest : public ::testing::Test {
 protected:
  void SetUp() override { session.release(); }

  DesktopToolResult run(const char* json) { return screenshot_tool(Json::parse(json), list, fake); }

  platform::RgbaImage delivered_image(std::size_t index = 0) {
    std::vector<Json> items = list->take_all();
    EXPECT_GT(items.size(), index);
    if (items.size() <= index) return {};
    const std::string url = items[index]["data_url"].get<std::string>();
    const std::string prefix = "data:image/jpeg;base64,";
    EXPECT_EQ(url.rfind(prefix, 0), 0u);
    auto bytes = encoding::base64_decode(url.substr(prefix.size()));
    auto img = platform::decode_image(bytes.value_or(""));
    EXPECT_TRUE(img.ok());
    return img.ok() ? *img : platform::RgbaImage{};
  }

  // Screenshot takes no session; this one shows that nothing starts one.
  ControlSession session;
  FakeDesktop fake;
  std::shared_ptr<agent::SharedQueue<Json>> list = std::make_shared<agent::SharedQueue<Json>>();
};

TEST_F(ScreenshotToolTest, FullCaptureIsHeldToTheVisionBudgetThenShrunkForThePhone) {
  fake.virtual_screen = {0, 0, 3840, 2160};
  fake.focused_monitor = {0, 0, 3840, 2160};
  const DesktopToolResult r = run(R"({"caption":"  the app after the fix  "})");
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(r.text.rfind("Delivered (the app after the fix) — 1920x1080, ~", 0), 0u) << r.text;
  EXPECT_NE(r.text.find(" KB. The operator can already see this image in the chat and on their phone. Reply now; one "
                        "successful capture is enough. Screenshot is for the operator only — use ComputerControl when "
                        "YOU need to see the screen, or ReadImage for a file already on disk."),
            std::string::npos);
  std::vector<Json> items = list->take_all();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["caption"], "the app after the fix");
  const std::size_t kib = items[0]["data_url"].get<std::string>().size() * 3 / 4096;
  EXPECT_NE(r.text.find("~" + std::to_string(kib) + " KB."), std::string::npos);
  // No control session, no geometry.
  EXPECT_FALSE(session.active());
  EXPECT_FALSE(session.last_capture().has_value());
}

TEST_F(ScreenshotToolTest, RegionWinsOverWindowAndIsDeliveredAsJpeg) {
  fake.virtual_screen = {0, 0, 3840, 2160};
  fake.windows[3] = FakeWindow{"Notepad", ScreenRect{10, 10, 100, 100}};
  const DesktopToolResult r = run(R"({"region":{"x":0,"y":0,"width":3840,"height":2160},"window":"notepad"})");
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(r.text.rfind("Delivered — 3840x2160, ~", 0), 0u) << r.text;
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"capture_rect 0,0 3840x2160"}));
  const platform::RgbaImage img = delivered_image();
  EXPECT_EQ(img.width, 1000u);
  EXPECT_EQ(img.height, 562u);
}

TEST_F(ScreenshotToolTest, WindowByTitleOrForeground) {
  fake.windows[3] = FakeWindow{"Untitled - NOTEPAD", ScreenRect{10, 20, 300, 200}};
  fake.windows[4] = FakeWindow{"Terminal", ScreenRect{50, 60, 70, 80}};
  fake.foreground = 4;
  ASSERT_FALSE(run(R"({"window":"  notepad "})").is_error);
  ASSERT_FALSE(run(R"({"window":"Active"})").is_error);
  ASSERT_FALSE(run(R"({"window":"FOREGROUND"})").is_error);
  ASSERT_FALSE(run(R"({"window":""})").is_error);
  ASSERT_FALSE(run(R"({"window":7})").is_error);  // not text: the focused monitor
  EXPECT_EQ(fake.calls,
            (std::vector<std::string>{"capture_rect 10,20 300x200", "capture_rect 50,60 70x80",
                                      "capture_rect 50,60 70x80", "capture_rect 50,60 70x80",
                                      "capture_focused_monitor"}));
}

TEST_F(ScreenshotToolTest, Refusals) {
  const std::string malformed = "region must be an object with integer x, y, width, height (screen pixels)";
  EXPECT_EQ(run(R"({"region":"0,0,5,5"})").text, malformed);
  EXPECT_EQ(run(R"({"region":{"x":1.5,"y":0,"width":5,"height":5}})").text, malformed);
  EXPECT_EQ(run(R"({"region":{"x":0,"y":0,"width":5}})").text, malformed);
  const DesktopToolResult outside = run(R"({"region":{"x":-500,"y":0,"width":400,"height":5}})");
  EXPECT_TRUE(outside.is_error);
  EXPECT_EQ(outside.text, "region is empty after clamping to the screen");
  EXPECT_EQ(run(R"({"region":{"x":0,"y":0,"width":-5,"height":5}})").text,
            "region is empty after clamping to the screen");
  EXPECT_EQ(run(R"({"region":{"x":9000000000,"y":0,"width":5,"height":5}})").text,
            "region is empty after clamping to the screen");
  EXPECT_EQ(run(R"({"window":"active"})").text, "no foreground window");
  EXPECT_EQ(run(R"({"window":" Calculator "})").text, "no visible window title contains 'Calculator'");
  EXPECT_TRUE(list->take_all().empty());
}

TEST_F(ScreenshotToolTest, WithoutAnOperatorListTheImageIsNotShown) {
  const DesktopToolResult r = screenshot_tool(Json::parse(R"({"region":{"x":0,"y":0,"width":640,"height":480}})"),
                                              nullptr, fake);
  ASSERT_FALSE(r.is_error);
  EXPECT_EQ(r.text,
            "Screenshot captured (640x480) but this run has no operator display channel to show it in (headless / "
            "sub-agent).");
}

TEST(DesktopToolContext, ComesFromTheRunContext) {
  agent::RunContext attended = agent::make_attended_run_context();
  attended.sandbox_mode = agent::SandboxMode::Off;
  const DesktopToolContext ctx = desktop_tool_context(attended);
  EXPECT_EQ(ctx.sandbox_mode, agent::SandboxMode::Off);
  EXPECT_TRUE(ctx.operator_channel);
  EXPECT_EQ(ctx.pending_image, attended.pending_image);
  EXPECT_EQ(ctx.image_outbox, attended.image_outbox);
  const DesktopToolContext sub = desktop_tool_context(agent::derive_sub_run_context(attended, std::nullopt));
  EXPECT_EQ(sub.pending_image, nullptr);
  EXPECT_EQ(sub.image_outbox, nullptr);
}

}  // namespace
}  // namespace vessarin::desktop
