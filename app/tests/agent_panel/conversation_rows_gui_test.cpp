// The conversation rows in the real window stack under a private Xvfb, drawn
// by vessarin-ui-probe's "conversation_rows" scene: bubble widths, a reply
// with its avatar, thinking rows closed and open with the flicker tail, a
// fresh answer at 0.5, 1.1 and 2.3 s, the live line's cursor shown and
// hidden, the three outcome colours with one row opened by a click, and
// attachment clicks reaching the host. The texts drawn are read from the
// probe's frame report.
#include <gtest/gtest.h>

#include <cmath>

#include "support/probe_fixture.hpp"
#include "support/probe_process.hpp"
#include "support/x11_harness.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

const Rgb kTailGreen{86, 255, 128};

// Pixels of [x0, x1) x [y0, y1) tinted like `colour`: not grey, and every
// pair of channels that differs clearly in the colour differs the same way in
// the pixel. Thin glyphs blend with the background, so the hue is what tells
// them apart from the grey text around them.
int pixels_tinted_like(const ui::RgbaImage& img, int x0, int y0, int x1, int y1, Rgb colour) {
  auto same_way = [](int a, int b, int ca, int cb) {
    if (std::abs(ca - cb) < 40) return true;
    return ca > cb ? a > b + 20 : b > a + 20;
  };
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(img.width, x1); ++x) {
      const Rgb c = pixel(img, x, y);
      const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
      if (hi - lo < 30) continue;
      if (same_way(c.r, c.g, colour.r, colour.g) && same_way(c.g, c.b, colour.g, colour.b) &&
          same_way(c.r, c.b, colour.r, colour.b)) {
        ++n;
      }
    }
  return n;
}

int rect_i(const nlohmann::json& r, int k) { return static_cast<int>(std::lround(r[k].get<float>())); }

// The block [x, x + w) x [y, y + h) in window points.
ui::Rect block(int x, int y, int w, int h) {
  return ui::Rect{static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w), static_cast<float>(y + h)};
}

class ConversationRowsGui : public ProbeFixture {
 protected:
  // What the last frame of a shot drew in a block.
  static std::string drawn_in(const Shot& shot, const ui::Rect& b) {
    return shot.drawn ? shot.drawn->text_in(b) : std::string("(no frame report)");
  }

  std::optional<Shot> shoot(const std::string& part, const std::string& tag, std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--size", "1100x600"});
    return shoot_scene("conversation_rows", {{"part", part}}, tag, std::move(extra));
  }

  // A held probe for clicks; its window found and focused.
  // Its pictures go to `shot` (the scene's "scene_shot" lines).
  std::unique_ptr<ProbeProcess> hold(const std::string& part, std::string& window, const stdfs::path& shot) {
    const stdfs::path fixture_file = home_.path() / (part + "-hold.json");
    EXPECT_TRUE(
        fs::write_file_atomic(fixture_file, nlohmann::json{{"part", part}, {"shot", shot.string()}}.dump()).ok());
    auto p = ProbeProcess::start(x_->display(), home_.path(),
                                 {"--scene", "conversation_rows", "--fixture", fixture_file.string(), "--size",
                                  "1100x600", "--hold"});
    if (!p) return nullptr;
    EXPECT_TRUE(p->wait_for_type(part == "outcomes" ? "outcome" : "attachments", 30s)) << p->stderr_text();
    auto win = xdo_->window_of_pid(p->pid());
    if (!win) return nullptr;
    window = *win;
    EXPECT_TRUE(xdo_->focus(window));
    return p;
  }
};

TEST_F(ConversationRowsGui, PromptBubblesAtThreeWidthsAndAReplyWithItsAvatar) {
  auto shot = shoot("bubbles", "bubbles");
  ASSERT_TRUE(shot);
  const auto bubbles = of_type(*shot, "bubble");
  ASSERT_EQ(bubbles.size(), 3u);
  const std::pair<float, float> want[] = {{120, 0}, {168, 32}, {840, 160}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(bubbles[i].value("width", 0.0f), want[i].first) << bubbles[i].dump();
    EXPECT_FLOAT_EQ(bubbles[i].value("lead", -1.0f), want[i].second) << bubbles[i].dump();
    // The row spans the pane: lead and bubble.
    const auto r = bubbles[i].at("rect");
    EXPECT_NEAR(r[2].get<float>() - r[0].get<float>(), bubbles[i].value("pane", 0.0f), 1.0f);
  }
  auto reply = shoot("reply", "reply");
  ASSERT_TRUE(reply);
  const auto r = of_type(*reply, "reply").at(0).at("rect");
  // The avatar without a portrait: a green dot at the centre of its 22-point square.
  EXPECT_GT(share_of_colour(reply->image, rect_i(r, 0) + 6, rect_i(r, 1) + 6, rect_i(r, 0) + 16, rect_i(r, 1) + 16,
                            Rgb{63, 174, 90}, 6),
            0.5);
  const std::string heading = drawn_in(*reply, block(rect_i(r, 0) + 28, rect_i(r, 1), 300, 40));
  EXPECT_NE(heading.find("Fixed"), std::string::npos) << heading;
}

TEST_F(ConversationRowsGui, ThinkingRowsClosedOpenAndStreaming) {
  auto shot = shoot("thinking", "thinking");
  ASSERT_TRUE(shot);
  const auto t = of_type(*shot, "thinking").at(0);
  EXPECT_EQ(t.value("duration", ""), "4.2s");
  const auto closed = t.at("closed"), open = t.at("open"), live = t.at("live");
  EXPECT_LT(closed[3].get<float>() - closed[1].get<float>(), open[3].get<float>() - open[1].get<float>());
  const std::string title = drawn_in(*shot, block(rect_i(closed, 0), rect_i(closed, 1) - 2, 200, 22));
  EXPECT_NE(title.find("4.2s"), std::string::npos) << title;
  // The streaming row's tail is green; the finished open row has none.
  EXPECT_GT(pixels_tinted_like(shot->image, rect_i(live, 0), rect_i(live, 1), rect_i(live, 0) + 500,
                               rect_i(live, 3), kTailGreen),
            10);
  EXPECT_EQ(pixels_tinted_like(shot->image, rect_i(open, 0), rect_i(open, 1), rect_i(open, 2), rect_i(open, 3),
                               kTailGreen),
            0);
}

TEST_F(ConversationRowsGui, AFreshAnswerHalfTypedWithATailAtOnePointOneAndMarkdownAfter) {
  struct Case {
    const char* clock;
    bool tail;
  };
  for (const Case& c : {Case{"0.5", true}, Case{"1.1", true}, Case{"2.3", false}}) {
    SCOPED_TRACE(c.clock);
    auto shot = shoot("answer", std::string("answer-") + c.clock, {"--clock", c.clock});
    ASSERT_TRUE(shot);
    const auto a = of_type(*shot, "answer").at(0);
    const auto r = a.at("rect");
    const int green = pixels_tinted_like(shot->image, rect_i(r, 0), rect_i(r, 1), rect_i(r, 2), rect_i(r, 3), kTailGreen);
    if (c.tail) {
      EXPECT_EQ(a.value("tail", 0), 5);
      EXPECT_GT(green, 10);
    } else {
      EXPECT_EQ(a.value("tail", 9), 0);
      EXPECT_EQ(green, 0);
      EXPECT_EQ(a.value("shown", 0), a.value("chars", 1));
    }
    // The second row of text: cut short while typing, whole once the markdown shows.
    // (The typed text is laid out in the body style, the markdown a little more loosely.)
    const int row2 = c.tail ? 15 : 20;
    const std::string second = drawn_in(*shot, block(rect_i(r, 0), rect_i(r, 1) + row2, 460, 19));
    if (std::string(c.clock) == "1.1") {
      EXPECT_EQ(a.value("shown", 0), a.value("chars", 0) / 2);
      EXPECT_NE(second.find("off-by-one"), std::string::npos) << second;
      EXPECT_EQ(second.find("tokenizer"), std::string::npos) << second;
    }
    if (!c.tail) {
      EXPECT_NE(second.find("tokenizer"), std::string::npos) << second;
    }
  }
}

TEST_F(ConversationRowsGui, TheLiveLinesCursorBlinks) {
  for (const auto& [clock, visible] : {std::pair<std::string, bool>{"3.4", true}, {"3.0", false}}) {
    SCOPED_TRACE(clock);
    auto shot = shoot("live", "live-" + clock, {"--clock", clock});
    ASSERT_TRUE(shot);
    const auto l = of_type(*shot, "live").at(0);
    EXPECT_EQ(l.value("cursor_visible", !visible), visible);
    const auto r = l.at("rect");
    const double green = share_of_colour(shot->image, rect_i(r, 0), rect_i(r, 1), rect_i(r, 2), rect_i(r, 3),
                                         kTailGreen, 3);
    if (visible) {
      EXPECT_GT(green, 0.002);
    } else {
      EXPECT_EQ(green, 0.0);
    }
    const std::string words = drawn_in(*shot, block(rect_i(r, 0), rect_i(r, 1) - 2, 200, 18));
    EXPECT_NE(words.find("Reviewing"), std::string::npos) << words;
  }
}

TEST_F(ConversationRowsGui, OutcomesInGreenAmberAndRedAndOneOpenedByAClick) {
  auto shot = shoot("outcomes", "outcomes");
  ASSERT_TRUE(shot);
  const auto rows = of_type(*shot, "outcome");
  ASSERT_EQ(rows.size(), 3u);
  const Rgb colours[] = {{57, 217, 138}, {255, 180, 84}, {255, 107, 107}};
  const char* titles[] = {"Prompt finished", "Prompt ended", "Prompt needs attention"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto r = rows[i].at("rect");
    EXPECT_EQ(rows[i].value("title", ""), titles[i]);
    // The outcome icon, left in the header.
    EXPECT_GT(pixels_tinted_like(shot->image, rect_i(r, 0), rect_i(r, 1), rect_i(r, 0) + 50, rect_i(r, 1) + 24,
                                 colours[i]),
              8)
        << i;
    // Amber and red share their order of channels; green does not.
    if (i > 0) {
      EXPECT_LT(pixels_tinted_like(shot->image, rect_i(r, 0), rect_i(r, 1), rect_i(r, 0) + 50, rect_i(r, 1) + 24,
                                   colours[0]),
                3)
          << i;
    }
  }

  std::string window;
  const stdfs::path opened_png = artifacts_dir() / (name() + "-opened.png");
  auto p = hold("outcomes", window, opened_png);
  ASSERT_NE(p, nullptr);
  const auto r = p->of_type("outcome").at(1).json.at("rect");
  ASSERT_TRUE(xdo_->click(window, rect_i(r, 0) + 200, (rect_i(r, 1) + rect_i(r, 3)) / 2));
  ASSERT_TRUE(p->wait_for_type("outcome_expanded", 10s)) << p->stderr_text();
  EXPECT_EQ(p->of_type("outcome_expanded").at(0).json.value("index", -1), 1);
  ASSERT_TRUE(p->wait_for_type("scene_shot", 10s)) << p->stderr_text();
  ASSERT_TRUE(Xvfb::load_png(opened_png));
  const auto opened = p->of_type("outcome_expanded").at(0).json.at("rect");
  const ui::Rect details = block(rect_i(opened, 0) + 4, rect_i(opened, 1) + 70, 200, 22);
  const auto shown = p->frames().wait_for(
      [&](const ReportedFrame& f) { return f.text_in(details).find("Run details") != std::string::npos; });
  const auto last = p->frames().last();
  EXPECT_TRUE(shown) << "the opened row does not show its details; it drew: "
                     << (last ? last->text_in(details) : "nothing");
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

TEST_F(ConversationRowsGui, AnImageClickAsksForAPreviewAndADocumentChipWaitsForThePanel) {
  std::string window;
  const stdfs::path prompt_png = artifacts_dir() / (name() + "-prompt.png");
  auto p = hold("attachments", window, prompt_png);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->of_type("attachments").at(0).json.value("image", false));
  ASSERT_TRUE(p->wait_for_type("scene_shot", 10s)) << p->stderr_text();
  auto grabbed = Xvfb::load_png(prompt_png);
  ASSERT_TRUE(grabbed);
  // The thumbnail: the first and last rows holding the scene's red squares.
  int top = -1, bottom = -1, left = -1;
  for (int y = 0; y < grabbed->height; ++y)
    for (int x = 0; x < grabbed->width; ++x) {
      const Rgb c = pixel(*grabbed, x, y);
      if (std::abs(c.r - 230) < 12 && std::abs(c.g - 40) < 12 && std::abs(c.b - 40) < 12) {
        if (top < 0) top = y, left = x;
        bottom = y;
      }
    }
  ASSERT_GE(top, 0) << "no thumbnail on screen";
  ASSERT_TRUE(xdo_->click(window, left + 4, (top + bottom) / 2));
  ASSERT_TRUE(p->wait_for_type("image_preview", 10s)) << p->stderr_text();
  EXPECT_EQ(p->of_type("image_preview").at(0).json.value("name", ""), "screenshot.png");
  // The document chip sits 6 points under the thumbnail's frame.
  ASSERT_TRUE(xdo_->click(window, left + 20, bottom + 24));
  ASSERT_TRUE(p->wait_for_type("pending_document_preview", 10s)) << p->stderr_text();
  EXPECT_EQ(p->of_type("pending_document_preview").at(0).json.value("name", ""), "release-notes.md");
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace
}  // namespace vessarin::app::testing
