// The notice cards in the real window stack under a private Xvfb, drawn by
// vessarin-ui-probe's "notice_cards" scene: a screenshot of each card, the
// skill XP popup opened by a click on its chip and closed by a click outside,
// the dispatch buttons' and file chips' requests, and the banner's pulse at
// two clock times.
#include <gtest/gtest.h>

#include <cmath>

#include "support/probe_fixture.hpp"
#include "support/probe_process.hpp"
#include "support/x11_harness.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

// Runs the probe as its own process, one card per run, and judges it from outside by the pixels of
// a screenshot and by the JSON lines it prints. The drawing tests take shots and read them back.
// The click tests keep a probe open, wait for the card's first line, aim at the middle of a rect
// named in it and wait for the line that answers the click. Rects hold left, top, right and
// bottom, so [10, 20, 30, 41] gives the point [20, 30] after the cut to whole pixels.
nlohmann::json notice_centre(const nlohmann::json& r) {
  return {static_cast<int>((r[0].get<float>() + r[2].get<float>()) / 2),
          static_cast<int>((r[1].get<float>() + r[3].get<float>()) / 2)};
}

class NoticeCardsGui : public ProbeFixture {
 protected:
  // The size goes in front of the caller's own flags, such as --clock. The fixed pixel positions
  // in the tests rely on this window size.
  std::optional<Shot> shoot(const std::string& part, const std::string& tag, std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--size", "720x560"});
    return shoot_scene("notice_cards", {{"part", part}}, tag, std::move(extra));
  }

  // --hold keeps the probe running so that it can be clicked. The caller checks the pointer for
  // null, waits for the card's line before asking for the window, and ends the probe with the
  // close command.
  std::unique_ptr<ProbeProcess> hold(const std::string& part) {
    auto p = ProbeProcess::start(x_->display(), home_.path(),
                                 {"--scene", "notice_cards", "--fixture", fixture_file({{"part", part}}, part).string(),
                                  "--size", "720x560", "--hold"});
    return p;
  }

  bool click_at(const std::string& win, const nlohmann::json& at) {
    return xdo_->click(win, at[0].get<int>(), at[1].get<int>());
  }
};

TEST_F(NoticeCardsGui, EveryCardIsDrawn) {
  for (const std::string part : {"files", "progression", "memory", "completion", "dispatch", "note"}) {
    SCOPED_TRACE(part);
    auto shot = shoot(part, part);
    ASSERT_TRUE(shot);
    // Something beyond the background was drawn in the body.
    const Rgb corner = pixel(shot->image, 700, 540);
    // The grid has 65 rows of 173 points, and more than 50 of them must differ from the corner's
    // colour.
    int differing = 0;
    for (int y = 40; y < 300; y += 4)
      for (int x = 10; x < 700; x += 4) {
        const Rgb p = pixel(shot->image, x, y);
        // The three channel differences are added, so 10 on each channel makes 30 and does not
        // count yet.
        if (std::abs(p.r - corner.r) + std::abs(p.g - corner.g) + std::abs(p.b - corner.b) > 30) ++differing;
      }
    EXPECT_GT(differing, 50);
  }
}

TEST_F(NoticeCardsGui, BannerPulsesWithTheClock) {
  auto a = shoot("note", "t0", {"--clock", "0"});
  auto b = shoot("note", "t1", {"--clock", "0.46"});
  ASSERT_TRUE(a && b);
  // Without a banner line this gives a null value, on which value() throws, so the test fails
  // instead of comparing defaults.
  auto banner = [](const Shot& s) {
    for (const auto& l : s.lines)
      if (l.json.value("type", "") == "banner") return l.json;
    return nlohmann::json();
  };
  const auto ba = banner(*a), bb = banner(*b);
  EXPECT_EQ(ba.value("title", ""), "HOLDING PATTERN");
  EXPECT_EQ(ba.value("chip", ""), "2 jobs running");
  // At clock 0 the sine term is zero, which leaves 0.55 + 0.2475 = 0.7975.
  EXPECT_NEAR(ba.value("intensity", 0.0), 0.55 + 0.45 * 0.55, 1e-4);
  // 3.4 * 0.46 is 1.564, just short of a quarter turn, so the sine and the intensity are both
  // almost 1.
  EXPECT_NEAR(bb.value("intensity", 0.0), 0.55 + 0.45 * (0.55 + 0.45 * std::abs(std::sin(3.4 * 0.46))), 1e-4);
  // The pulse changes the picture (stroke, hand and rings).
  int changed = 0;
  for (int y = 40; y < 260; ++y)
    for (int x = 0; x < 720; ++x) {
      const Rgb p = pixel(a->image, x, y), q = pixel(b->image, x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) ++changed;
    }
  EXPECT_GT(changed, 20);
}

TEST_F(NoticeCardsGui, SkillChipOpensItsPopupWithANotchAndAnOutsideClickClosesIt) {
  auto p = hold("progression");
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("progression", 30s)) << p->stderr_text();
  auto win = xdo_->window_of_pid(p->pid());
  ASSERT_TRUE(win) << p->stderr_text();
  ASSERT_TRUE(xdo_->focus(*win));
  const auto card = p->of_type("progression").at(0).json;
  const auto chip = card.at("skill_chip");
  ASSERT_TRUE(click_at(*win, notice_centre(chip)));
  // The popup settles into its width within a frame or two.
  auto settled = [](const std::vector<ProbeProcess::Line>& lines) {
    // Open lines without a rect, or with one still narrower than 270, are passed over.
    for (const auto& l : lines)
      if (l.json.value("type", "") == "popup" && l.json.value("open", false) && l.json.contains("rect") &&
          l.json["rect"][2].get<float>() - l.json["rect"][0].get<float>() >= 270.0f)
        return true;
    return false;
  };
  ASSERT_TRUE(p->wait_for(settled, 10s)) << p->stderr_text();
  nlohmann::json opened;
  // The last open line wins, so the checks below see the settled rect and not an earlier one.
  for (const auto& l : p->of_type("popup"))
    if (l.json.value("open", false)) opened = l.json;
  EXPECT_TRUE(opened.value("open", false));
  ASSERT_TRUE(opened.contains("notch_x"));
  const float notch = opened.at("notch_x").get<float>();
  const auto rect = opened.at("rect");
  // The notch must stay at least 14 inside either edge of the popup and still point at the chip's
  // middle to within 1.
  EXPECT_GE(notch, rect[0].get<float>() + 14);
  EXPECT_LE(notch, rect[2].get<float>() - 14);
  EXPECT_NEAR(notch, (chip[0].get<float>() + chip[2].get<float>()) / 2, 1.0);
  EXPECT_GE(rect[2].get<float>() - rect[0].get<float>(), 270.0f);
  ASSERT_TRUE(xdo_->click(*win, 700, 540));
  auto closed = [](const std::vector<ProbeProcess::Line>& lines) {
    // Just the newest line counts, because earlier popup lines stay in the list. A missing "open"
    // reads as true and so does not pass for closed.
    return !lines.empty() && lines.back().json.value("type", "") == "popup" && !lines.back().json.value("open", true);
  };
  EXPECT_TRUE(p->wait_for(closed, 10s)) << p->stderr_text();
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

TEST_F(NoticeCardsGui, DispatchButtonsAndFileChipsPrintTheirRequests) {
  {
    auto p = hold("dispatch");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->wait_for_type("dispatch", 30s)) << p->stderr_text();
    auto win = xdo_->window_of_pid(p->pid());
    ASSERT_TRUE(win) << p->stderr_text();
    ASSERT_TRUE(xdo_->focus(*win));
    const auto cards = p->of_type("dispatch").at(0).json.at("cards");
    ASSERT_TRUE(click_at(*win, notice_centre(cards[0].at("run_next"))));
    ASSERT_TRUE(p->wait_for_type("dispatch_action", 10s)) << p->stderr_text();
    ASSERT_TRUE(click_at(*win, notice_centre(cards[2].at("answer"))));
    // Asks for two lines, since the first click's line is still in the list and would satisfy a
    // wait for one.
    ASSERT_TRUE(p->wait_for_type("dispatch_action", 10s, 2)) << p->stderr_text();
    const auto actions = p->of_type("dispatch_action");
    // The defaults 9 and 0 differ from the expected kinds and ids, so a missing key cannot pass.
    EXPECT_EQ(actions[0].json.value("kind", 9), 1);
    EXPECT_EQ(actions[0].json.value("id", 0), 7);
    EXPECT_EQ(actions[1].json.value("kind", 9), 2);
    EXPECT_EQ(actions[1].json.value("id", 0), 9);
    p->command("close");
    EXPECT_TRUE(p->child().wait(15s));
  }
  {
    auto p = hold("files");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->wait_for_type("files", 30s)) << p->stderr_text();
    auto win = xdo_->window_of_pid(p->pid());
    ASSERT_TRUE(win) << p->stderr_text();
    ASSERT_TRUE(xdo_->focus(*win));
    const auto files = p->of_type("files").at(0).json;
    ASSERT_TRUE(click_at(*win, notice_centre(files.at("names")[0])));
    ASSERT_TRUE(p->wait_for_type("open_file", 10s)) << p->stderr_text();
    EXPECT_EQ(p->of_type("open_file").at(0).json.value("path", ""), "src/parser/tokenizer.rs");
    // The count chip of the second row asks for the diff, where a name chip asks for the file. The
    // request must carry the whole path, however long.
    ASSERT_TRUE(click_at(*win, notice_centre(files.at("counts")[1])));
    ASSERT_TRUE(p->wait_for_type("open_diff", 10s)) << p->stderr_text();
    EXPECT_EQ(p->of_type("open_diff").at(0).json.value("path", ""),
              "tests/a_rather_long_test_file_name_for_cutting.rs");
    p->command("close");
    EXPECT_TRUE(p->child().wait(15s));
  }
}

}  // namespace
}  // namespace vessarin::app::testing
