// The codec in the probe's real window ("codec" scene): its size class by
// width, static mode without static or timed repaints, the recalled badge,
// the delegate tiles with their chip, and the collapsed strip's labels, read
// from the scene's codec_layout lines, the frame report and the picture.
#include <gtest/gtest.h>

#include <string>

#include "support/probe_fixture.hpp"

namespace vessarin::app::testing {
namespace codec_gui_test {

// Runs the scene in a window of 700x320 with the clock set to 2.3, so that the tests differ only
// in the fixture they pass. The codec's own width comes from the fixture's "width", not from the
// window.
class CodecGui : public ProbeFixture {
 protected:
  // The scene's last codec_layout line and the texts of its last frame.
  struct Drawn {
    nlohmann::json layout;
    std::string texts;
    ui::RgbaImage image;
  };
  // Gives nullopt when the scene fails, prints no layout line or reports no drawn frame, so
  // callers assert on the result before reading it. Only the last layout line counts, which
  // belongs with the final texts and picture.
  std::optional<Drawn> draw(const nlohmann::json& fixture, const std::string& tag) {
    auto shot = shoot_scene("codec", fixture, tag, {"--size", "700x320", "--clock", "2.3"});
    if (!shot) return std::nullopt;
    const auto layouts = of_type(*shot, "codec_layout");
    if (layouts.empty() || !shot->drawn) return std::nullopt;
    return Drawn{layouts.back(), shot->drawn->all_text(), std::move(shot->image)};
  }
  // Rectangles are printed as arrays in the order x0, y0, x1, y1, so the width is item 2 minus
  // item 0.
  static float width_of(const nlohmann::json& rect) { return rect[2].get<float>() - rect[0].get<float>(); }
};

TEST_F(CodecGui, SizeClassStaticModeAndTheBadge) {
  const nlohmann::json live{{"link", "live"}, {"agent", "Ada"}, {"level", 3}, {"recalled", 150}};
  nlohmann::json narrow = live;
  // One point below the 450 at which the full size begins.
  narrow["width"] = 449;
  const auto small = draw(narrow, "narrow");
  ASSERT_TRUE(small);
  // The default given to value() is the opposite of what is expected, here and below, so a missing
  // key fails the test instead of passing it.
  EXPECT_TRUE(small->layout.value("compact", false)) << small->layout.dump();
  EXPECT_FLOAT_EQ(width_of(small->layout["agent_portrait"]), 72);
  nlohmann::json wide = live;
  wide["width"] = 600;
  const auto full = draw(wide, "wide");
  ASSERT_TRUE(full);
  EXPECT_FALSE(full->layout.value("compact", true)) << full->layout.dump();
  EXPECT_FLOAT_EQ(width_of(full->layout["agent_portrait"]), 118);
  EXPECT_GT(full->layout.value("specks", 0), 0);
  // Without static mode a live codec asks to be painted again after 50 ms; the static fixture
  // below must have null in this place.
  EXPECT_EQ(full->layout["repaint_after_ms"], 50);
  // 150 recalled memories read "99" on the ring's badge.
  EXPECT_NE(full->texts.find("99"), std::string::npos) << full->texts;
  EXPECT_EQ(full->texts.find("150"), std::string::npos) << full->texts;
  EXPECT_NE(full->texts.find("OPERATOR"), std::string::npos) << full->texts;

  nlohmann::json still = wide;
  still["static"] = true;
  const auto fixed = draw(still, "static");
  ASSERT_TRUE(fixed);
  // The default of -1 tells a missing count from a real zero.
  EXPECT_EQ(fixed->layout.value("specks", -1), 0);
  EXPECT_TRUE(fixed->layout["repaint_after_ms"].is_null()) << fixed->layout.dump();
}

TEST_F(CodecGui, DelegateTilesAndTheCollapsedStrip) {
  // Four delegates are one more than there are tiles, so the fourth goes into the "+1" chip. "one"
  // and "four" name no state.
  const nlohmann::json four{{"link", "live"}, {"agent", "Ada"}, {"width", 600},
                            {"delegates", nlohmann::json::array({{{"name", "one"}}, {{"name", "two"}, {"state", "done"}},
                                                                 {{"name", "three"}, {"state", "failed"}},
                                                                 {{"name", "four"}}})}};
  const auto tiles = draw(four, "delegates");
  ASSERT_TRUE(tiles);
  ASSERT_EQ(tiles->layout["delegate_tiles"].size(), 3u) << tiles->layout.dump();
  EXPECT_FALSE(tiles->layout["delegate_more"].is_null());
  EXPECT_NE(tiles->texts.find("+1"), std::string::npos) << tiles->texts;
  // The first tile (the oldest delegation, working) is rightmost, bordered in amber.
  const nlohmann::json& first = tiles->layout["delegate_tiles"][0];
  EXPECT_GT(first[0].get<float>(), tiles->layout["delegate_tiles"][1][0].get<float>());
  // Layout coordinates are fractional and are cut to whole pixels; the scan reaches two pixels
  // past each edge so that the border is still covered after the cut.
  const int x0 = static_cast<int>(first[0].get<float>()), y0 = static_cast<int>(first[1].get<float>());
  const int x1 = static_cast<int>(first[2].get<float>()), y1 = static_cast<int>(first[3].get<float>());
  int amber = 0;
  for (int y = y0 - 2; y <= y1 + 2; ++y) {
    for (int x = x0 - 2; x <= x1 + 2; ++x) {
      // The widened scan can run off the picture, and those positions must be skipped before the
      // pixel is read.
      if (x < 0 || y < 0 || x >= tiles->image.width || y >= tiles->image.height) continue;
      const Rgb c = pixel(tiles->image, x, y);
      // Strong red with a fair amount of green and little blue. The demand for red keeps the
      // codec's green tones out of the count.
      if (c.r > 150 && c.g > 90 && c.b < 80) ++amber;
    }
  }
  // More than ten matches are required so that a few stray pixels do not pass for a border.
  EXPECT_GT(amber, 10) << "no amber border around the working tile";

  // With neither level nor recalled count in the fixture the strip leaves both labels out, rather
  // than showing them with a zero. The agent's name is given as "Ada" and drawn in capitals.
  const auto bare = draw({{"link", "dialing"}, {"agent", "Ada"}, {"collapsed", true}}, "strip-bare");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->layout.value("collapsed", false));
  EXPECT_NE(bare->texts.find("DIALING"), std::string::npos) << bare->texts;
  EXPECT_NE(bare->texts.find("ADA"), std::string::npos) << bare->texts;
  EXPECT_EQ(bare->texts.find("LVL"), std::string::npos) << bare->texts;
  EXPECT_EQ(bare->texts.find("MEM"), std::string::npos) << bare->texts;
  // The same strip with both values given: each label now appears with its number.
  const auto rich = draw({{"link", "live"}, {"agent", "Ada"}, {"collapsed", true}, {"level", 2}, {"recalled", 5}},
                         "strip-rich");
  ASSERT_TRUE(rich);
  EXPECT_NE(rich->texts.find("LVL 2"), std::string::npos) << rich->texts;
  EXPECT_NE(rich->texts.find("MEM 5"), std::string::npos) << rich->texts;
}

}  // namespace codec_gui_test
}  // namespace vessarin::app::testing
