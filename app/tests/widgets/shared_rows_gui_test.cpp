// The computer-control overlay's desktop action feed in the real window
// stack under a private Xvfb, drawn by vessarin-ui-probe's "shared_rows"
// scene: what it shows, read from the frame report.
#include <gtest/gtest.h>

#include "support/probe_fixture.hpp"
#include "support/probe_process.hpp"
#include "support/x11_harness.hpp"

namespace vessarin::app::testing {
namespace {

ui::Rect rect_of(const nlohmann::json& r) {
  return ui::Rect{r[0].get<float>(), r[1].get<float>(), r[2].get<float>(), r[3].get<float>()};
}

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

}  // namespace
}  // namespace vessarin::app::testing
