// The hunk review popup in a real window under a private Xvfb, drawn by
// vessarin-ui-probe's "review_marks" scene: a click on a hunk's button opens
// its popup, a click on the second hunk's button moves it there, and a click
// on empty space closes it; untouched, no mark is kept.
#include <gtest/gtest.h>

#include "support/probe_fixture.hpp"
#include "support/probe_process.hpp"
#include "support/wait.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"

namespace vessarin::app::testing {
namespace review_marks_gui_test {

using namespace std::chrono_literals;

class ReviewMarksGui : public ProbeFixture {};

TEST_F(ReviewMarksGui, HunkButtonsMoveThePopupAndAPressOutsideClosesIt) {
  std::unique_ptr<ProbeProcess> p =
      probe({"--scene", "review_marks", "--size", "1000x700", "--hold", "--fixture",
             fixture_file(nlohmann::json::object(), "held").string()});
  ASSERT_TRUE(p && p->wait_for_type("layout", 30s)) << (p ? p->stderr_text() : "");
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(xdo_->focus(win));
  const auto hunks = p->of_type("layout").at(0).json.at("hunks");
  ASSERT_EQ(hunks.size(), 2u);
  const auto centre = [](const nlohmann::json& rect) {
    return std::pair<int, int>(static_cast<int>((rect[0].get<float>() + rect[2].get<float>()) / 2),
                               static_cast<int>((rect[1].get<float>() + rect[3].get<float>()) / 2));
  };
  const auto open_is = [&](const nlohmann::json& want) {
    return [&p, want] {
      const auto marks = p->of_type("marks");
      return !marks.empty() && marks.back().json.at("open") == want;
    };
  };
  const auto [x1, y1] = centre(hunks[0].at("rect"));
  ASSERT_TRUE(xdo_->click(win, x1, y1));
  ASSERT_TRUE(vessarin::testing::wait_until(open_is(hunks[0].at("key")))) << probe_lines_text(*p);
  const auto [x2, y2] = centre(hunks[1].at("rect"));
  ASSERT_TRUE(xdo_->click(win, x2, y2));
  ASSERT_TRUE(vessarin::testing::wait_until(open_is(hunks[1].at("key")))) << probe_lines_text(*p);
  ASSERT_TRUE(xdo_->click(win, 980, 40));
  ASSERT_TRUE(vessarin::testing::wait_until(open_is(nullptr))) << probe_lines_text(*p);
  const auto last = p->of_type("marks").back().json;
  EXPECT_TRUE(last.at("hunks").empty());
  EXPECT_TRUE(last.at("files").empty());
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace review_marks_gui_test
}  // namespace vessarin::app::testing
