// The small shared rows (action feed, lane, copyable value, tinted label,
// toggle glyph, fixed-width row) in the real window stack under a private
// Xvfb, drawn by vessarin-ui-probe's "shared_rows" scene: what each shows,
// read from the frame report, pixels of the probe's own screenshot, and a
// click on Copy read back from the clipboard with xclip.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/probe_fixture.hpp"
#include "support/probe_process.hpp"
#include "support/x11_harness.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

ui::Rect rect_of(const nlohmann::json& r) {
  return ui::Rect{r[0].get<float>(), r[1].get<float>(), r[2].get<float>(), r[3].get<float>()};
}

float width_of(const nlohmann::json& r) { return r[2].get<float>() - r[0].get<float>(); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs of spaces as one: the report restores the gap between a badge and its
// text from the pen, as one space or more.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

// The brightest channel of any pixel in `r`.
int brightest(const ui::RgbaImage& img, const ui::Rect& r) {
  int out = 0;
  for (int y = std::max(0, static_cast<int>(r.y0)); y < std::min(img.height, static_cast<int>(r.y1)); ++y)
    for (int x = std::max(0, static_cast<int>(r.x0)); x < std::min(img.width, static_cast<int>(r.x1)); ++x) {
      const Rgb p = pixel(img, x, y);
      out = std::max({out, p.r, p.g, p.b});
    }
  return out;
}

class SharedRowsGui : public ProbeFixture {};

TEST_F(SharedRowsGui, TheFeedShowsEachActorsBadgeBeforeItsActionAndAnEmptyFeedItsWaitingText) {
  auto shot = shoot_scene("shared_rows", nlohmann::json::object(), "feed");
  ASSERT_TRUE(shot);
  ASSERT_TRUE(shot->drawn);
  const auto feed = of_type(*shot, "feed");
  ASSERT_EQ(feed.size(), 1u);
  const auto& actions = feed[0].at("actions");
  ASSERT_EQ(actions.size(), 5u);
  std::vector<std::string> badges;
  for (const auto& a : actions) badges.push_back(a.value("badge", ""));
  EXPECT_EQ(badges, (std::vector<std::string>{"AI", "YOU", "OS", "..", "AI"}));
  EXPECT_EQ(actions[1].at("color"), (nlohmann::json{90, 209, 230, 255}));

  // One row per action in list order, each badge before its text; the last
  // action is cut at the feed's edge, never wrapped onto a row of its own.
  const std::string shown = squeezed(shot->drawn->text_in(rect_of(feed[0].at("rect"))));
  EXPECT_TRUE(has(shown,
                  "AI Clicked Save in the editor toolbar YOU Typed the commit message OS Focused the Terminal window "
                  ".. Moved the pointer to 412, 230 AI Scrolled the file list"))
      << shown;
  EXPECT_FALSE(has(shown, "build output")) << shown;
  EXPECT_FALSE(has(shown, "Waiting for the first desktop action")) << shown;

  const auto empty = of_type(*shot, "empty_feed");
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(shot->drawn->text_in(rect_of(empty[0].at("rect"))), "Waiting for the first desktop action")
      << shot->drawn->all_text();
}

TEST_F(SharedRowsGui, LaneCopyTintedAndFixedWidthRowsShowTheirTextsInTheirWidths) {
  auto shot = shoot_scene("shared_rows", nlohmann::json::object(), "rows");
  ASSERT_TRUE(shot);
  ASSERT_TRUE(shot->drawn);
  const ReportedFrame& drawn = *shot->drawn;

  const auto lanes = of_type(*shot, "lane");
  ASSERT_EQ(lanes.size(), 3u);
  // With a count: the label, then the count's chip.
  const std::string counted = drawn.text_in(rect_of(lanes[0].at("rect")));
  EXPECT_TRUE(has(counted, "Lead lanes")) << counted;
  EXPECT_TRUE(has(counted, "3")) << counted;
  EXPECT_LT(counted.find("Lead lanes"), counted.rfind('3')) << counted;
  // Without one: the label alone, within 150 points, a long label cut there.
  const std::string idle = drawn.text_in(rect_of(lanes[1].at("rect")));
  EXPECT_TRUE(has(idle, "Idle lanes")) << idle;
  EXPECT_EQ(idle.substr(idle.size() - std::string("Idle lanes").size()), "Idle lanes") << idle;
  EXPECT_LE(width_of(lanes[1].at("rect")), 150.5f);
  const std::string long_lane = drawn.text_in(rect_of(lanes[2].at("rect")));
  EXPECT_TRUE(has(long_lane, "A lane")) << long_lane;
  EXPECT_FALSE(has(long_lane, "drawn in")) << long_lane;
  EXPECT_LE(width_of(lanes[2].at("rect")), 150.5f);

  const auto rows = of_type(*shot, "copy_row");
  ASSERT_EQ(rows.size(), 2u);
  // As wide as asked, the name first and the value cut at the row's end.
  EXPECT_NEAR(width_of(rows[0].at("rect")), 360.0f, 0.5f);
  const std::string worktree = drawn.text_in(rect_of(rows[0].at("rect")));
  EXPECT_EQ(worktree.rfind("Worktree", 0), 0u) << worktree;
  EXPECT_TRUE(has(worktree, "/home/operator/projects/")) << worktree;
  EXPECT_FALSE(has(worktree, "longer than its row")) << worktree;
  // Narrower than its parts: the value still gets its 32 points.
  EXPECT_GE(width_of(rows[1].at("rect")), 78.0f + 22.0f + 32.0f);
  const std::string branch = drawn.text_in(rect_of(rows[1].at("rect")));
  EXPECT_TRUE(has(branch, "Branch")) << branch;
  EXPECT_TRUE(has(branch, "ok")) << branch;

  const auto tinted = of_type(*shot, "tinted");
  ASSERT_EQ(tinted.size(), 2u);
  for (const auto& t : tinted) EXPECT_EQ(drawn.text_in(rect_of(t.at("rect"))), t.value("text", "")) << t.dump();

  const auto fixed = of_type(*shot, "fixed_row");
  ASSERT_EQ(fixed.size(), 2u);
  for (const auto& f : fixed) EXPECT_NEAR(width_of(f.at("rect")), 240.0f, 0.5f) << f.dump();
  EXPECT_TRUE(has(drawn.text_in(rect_of(fixed[0].at("rect"))), "tool Ran ls")) << drawn.all_text();
  const std::string read = drawn.text_in(rect_of(fixed[1].at("rect")));
  EXPECT_TRUE(has(read, "tool Read core/")) << read;
  EXPECT_FALSE(has(read, "of 2210")) << read;
}

TEST_F(SharedRowsGui, TheToggleGlyphOffIsDimmedAndOnlyTheHighlightedLabelIsInItsColour) {
  auto shot = shoot_scene("shared_rows", nlohmann::json::object(), "pixels");
  ASSERT_TRUE(shot);
  const auto toggles = of_type(*shot, "toggle");
  ASSERT_EQ(toggles.size(), 2u);
  ASSERT_FALSE(toggles[0].value("on", true));
  ASSERT_TRUE(toggles[1].value("on", false));
  EXPECT_EQ(toggles[0].at("color"), (nlohmann::json{150, 150, 150, 191}));
  EXPECT_EQ(toggles[1].at("color"), (nlohmann::json{200, 200, 200, 255}));
  const int background = brightest(shot->image, ui::Rect{0, 590, 10, 600});
  const int off = brightest(shot->image, rect_of(toggles[0].at("rect")));
  const int on = brightest(shot->image, rect_of(toggles[1].at("rect")));
  // Three quarters of the colour at three quarters' cover: well below the
  // glyph drawn on, well above the background.
  EXPECT_GE(on, 170) << "on " << on;
  EXPECT_LE(off, on - 30) << "off " << off << ", on " << on;
  EXPECT_GT(off, background + 40) << "off " << off << " over " << background;

  const auto tinted = of_type(*shot, "tinted");
  ASSERT_EQ(tinted.size(), 2u);
  const Rgb amber{255, 180, 84};
  auto amber_share = [&](const nlohmann::json& t) {
    const ui::Rect r = rect_of(t.at("rect"));
    return share_of_colour(shot->image, static_cast<int>(r.x0), static_cast<int>(r.y0), static_cast<int>(r.x1),
                           static_cast<int>(r.y1), amber, 60);
  };
  EXPECT_TRUE(tinted[0].value("highlighted", false));
  EXPECT_GT(amber_share(tinted[0]), 0.02);
  EXPECT_EQ(amber_share(tinted[1]), 0.0);
}

TEST_F(SharedRowsGui, CopyPutsExactlyTheValueOnTheClipboard) {
  REQUIRE_PEER("xclip");
  std::string value = "/srv/builds/";
  for (int i = 0; i < 12; ++i) value += "part-" + std::to_string(i) + "/";
  value += "r\u00e9sum\u00e9 final.txt";
  const stdfs::path fixture = fixture_file(nlohmann::json{{"value", value}}, "copy");
  auto p = probe({"--scene", "shared_rows", "--fixture", fixture.string(), "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("copy_row", 30s)) << p->stderr_text();
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  const auto row = p->of_type("copy_row").at(0).json;
  ASSERT_EQ(row.value("value", ""), value);
  const ui::Rect copy = rect_of(row.at("copy"));
  ASSERT_TRUE(xdo_->focus(win));
  ASSERT_TRUE(xdo_->click(win, static_cast<int>((copy.x0 + copy.x1) / 2), static_cast<int>((copy.y0 + copy.y1) / 2)));
  ASSERT_TRUE(p->wait_for_type("copied", 10s)) << p->stderr_text() << probe_lines_text(*p);
  const auto copied = p->of_type("copied").at(0).json;
  EXPECT_EQ(copied.value("name", ""), "Worktree");
  EXPECT_EQ(copied.value("bytes", 0u), value.size());
  auto clip = run_on_display(x_->display(), {"xclip", "-o", "-selection", "clipboard"});
  ASSERT_TRUE(clip);
  EXPECT_EQ(*clip, value);
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace
}  // namespace vessarin::app::testing
