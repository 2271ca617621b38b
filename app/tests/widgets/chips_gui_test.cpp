// The transcript's chips, meters, glyphs, pulse and key/value row in the real
// window stack under a private Xvfb, drawn by vessarin-ui-probe: pixels of
// the probe's own screenshots in a dark and a light theme, and a click on
// Copy read back from the clipboard with xclip.
#include <gtest/gtest.h>

#include <cmath>

#include "support/probe_fixture.hpp"
#include "support/probe_process.hpp"
#include "support/x11_harness.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

// The colour channels are already multiplied by alpha, which is why over() adds them as they are
// and scaled() shrinks all four together.
struct Premultiplied {
  int r, g, b, a;
};

Premultiplied of_json(const nlohmann::json& c) { return {c[0], c[1], c[2], c[3]}; }

// A colour × k over an opaque background, as the screen should show it.
Rgb over(Premultiplied fg, const nlohmann::json& bg) {
  // Source-over blending: the background keeps the share that alpha leaves free. A channel of 41
  // with alpha 41 over a background of 20 gives 41 + 20 × (1 − 41/255) = 57.8, rounded to 58.
  const double keep = 1.0 - fg.a / 255.0;
  return {static_cast<int>(std::lround(fg.r + bg[0].get<int>() * keep)),
          static_cast<int>(std::lround(fg.g + bg[1].get<int>() * keep)),
          static_cast<int>(std::lround(fg.b + bg[2].get<int>() * keep))};
}

Premultiplied scaled(const nlohmann::json& c, double k) {
  // Adds a half and truncates, then caps at 255. At 0.55, 255 becomes 140.25 + 0.5 = 140.75 and so
  // 140. Alpha goes through the same step, which keeps the colour premultiplied.
  auto ch = [&](int v) { return std::min(255, static_cast<int>(v * k + 0.5)); };
  return {ch(c[0]), ch(c[1]), ch(c[2]), ch(c[3])};
}

bool near(Rgb a, Rgb b, int tolerance) {
  // The tolerance holds for each channel by itself, not for the sum of the differences.
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

class TranscriptWidgetsGui : public ProbeFixture {};

TEST_F(TranscriptWidgetsGui, ChipsAreFilledAtTheirThemesShareAndStrokedAtFiftyFivePercent) {
  // The fill's share of the accent colour depends on the theme, so the scene is shot once for
  // each.
  for (const auto& [theme, k] : {std::pair<std::string, double>{"dark", 0.16}, {"light", 0.10}}) {
    SCOPED_TRACE(theme);
    auto shot = shoot_scene("transcript_chips", {{"theme", theme}}, theme);
    ASSERT_TRUE(shot);
    const auto chips = of_type(*shot, "chip");
    ASSERT_EQ(chips.size(), 6u);
    for (const auto& chip : chips) {
      SCOPED_TRACE(chip.dump());
      // The default is the opposite of the expected value, so a chip that does not report "dark"
      // at all fails as well.
      EXPECT_EQ(chip.value("dark", !(theme == "dark")), theme == "dark");
      const auto r = chip.at("rect");
      const int x0 = static_cast<int>(r[0].get<float>()), y0 = static_cast<int>(r[1].get<float>());
      const int y1 = static_cast<int>(r[3].get<float>());
      const int mid = (y0 + y1) / 2;
      // Inside the left margin: only the fill.
      const Rgb fill = pixel(shot->image, x0 + 3, mid);
      EXPECT_TRUE(near(fill, over(scaled(chip.at("color"), k), chip.at("background")), 2))
          << fill << " expected " << over(scaled(chip.at("color"), k), chip.at("background"));
      // The left edge: the 1-point stroke (× 0.55) over the fill.
      const Rgb edge = pixel(shot->image, x0, mid);
      // The stroke is blended over the fill as measured, not as computed, so an allowed deviation
      // in the fill does not count a second time here.
      const Rgb want_edge = over(scaled(chip.at("color"), 0.55), nlohmann::json{fill.r, fill.g, fill.b});
      EXPECT_TRUE(near(edge, want_edge, 3)) << edge << " expected " << want_edge;
    }
  }
}

TEST_F(TranscriptWidgetsGui, AMeterAtItsLimitIsAmberAndFullAndAnEmptyOneGreenAndEmpty) {
  for (const std::string theme : {"dark", "light"}) {
    SCOPED_TRACE(theme);
    auto shot = shoot_scene("transcript_chips", {{"theme", theme}}, theme);
    ASSERT_TRUE(shot);
    const auto meters = of_type(*shot, "meter");
    ASSERT_EQ(meters.size(), 4u);
    auto bar_pixel = [&](const nlohmann::json& m, double at) {
      const auto b = m.at("bar");
      // `at` is a fraction of the bar's whole width, and the sample is taken at half its height.
      const float x = b[0].get<float>() + (b[2].get<float>() - b[0].get<float>()) * static_cast<float>(at);
      return pixel(shot->image, static_cast<int>(x), static_cast<int>((b[1].get<float>() + b[3].get<float>()) / 2));
    };
    const Rgb amber{255, 180, 84}, green{57, 217, 138};
    // 1 of 1: amber from end to end.
    EXPECT_EQ(meters[0].value("title", ""), "Lead slots");
    EXPECT_TRUE(near(bar_pixel(meters[0], 0.1), amber, 1)) << bar_pixel(meters[0], 0.1);
    EXPECT_TRUE(near(bar_pixel(meters[0], 0.9), amber, 1)) << bar_pixel(meters[0], 0.9);
    // 0 of 0: green, but nothing filled.
    EXPECT_EQ(meters[1].at("color"), (nlohmann::json{57, 217, 138, 255}));
    // In a negative check the wide tolerance is the stricter one: some channel has to differ from
    // green by more than 40.
    EXPECT_FALSE(near(bar_pixel(meters[1], 0.5), green, 40)) << bar_pixel(meters[1], 0.5);
    // 3 of 2: amber and full.
    EXPECT_TRUE(near(bar_pixel(meters[2], 0.9), amber, 1));
    // 1 of 4: green to a quarter, track after it.
    EXPECT_TRUE(near(bar_pixel(meters[3], 0.1), green, 1)) << bar_pixel(meters[3], 0.1);
    EXPECT_FALSE(near(bar_pixel(meters[3], 0.6), green, 40)) << bar_pixel(meters[3], 0.6);
  }
}

TEST_F(TranscriptWidgetsGui, GlyphsAreDrawnAndThePulseFollowsTheClock) {
  // At 0 the sine is 0 and the factor sits at its middle, 0.75. At 0.374 s, about pi / 8.4, the
  // sine peaks and the factor is 1. Passing the clock as an argument keeps the pulse independent
  // of when the shot is taken.
  for (const auto& [clock, k] : {std::pair<std::string, double>{"0", 0.75}, {"0.374", 1.0}}) {
    SCOPED_TRACE(clock);
    auto shot = shoot_scene("transcript_rows", nlohmann::json::object(), "clock-" + clock, {"--clock", clock});
    ASSERT_TRUE(shot);
    const auto glyphs = of_type(*shot, "glyph");
    ASSERT_EQ(glyphs.size(), 8u);
    for (const auto& g : glyphs) {
      const auto r = g.at("rect");
      const double amber = share_of_colour(shot->image, static_cast<int>(r[0].get<float>()),
                                           static_cast<int>(r[1].get<float>()), static_cast<int>(r[2].get<float>()),
                                           static_cast<int>(r[3].get<float>()), Rgb{255, 180, 84}, 60);
      // The lower bound shows that something was drawn in the box, the upper one that it is a
      // glyph and not a solid block.
      EXPECT_GT(amber, 0.03) << "glyph " << g.at("glyph");
      EXPECT_LT(amber, 0.6) << "glyph " << g.at("glyph");
    }
    const auto pulse = of_type(*shot, "pulse").at(0);
    EXPECT_NEAR(pulse.value("k", 0.0), k, 1e-3);
    const auto r = pulse.at("rect");
    const Rgb seen = pixel(shot->image, static_cast<int>((r[0].get<float>() + r[2].get<float>()) / 2),
                           static_cast<int>((r[1].get<float>() + r[3].get<float>()) / 2));
    // The probe reports the colour with the pulse already in it, so it is only laid over the
    // background and not scaled again.
    const Rgb want = over(of_json(pulse.at("color")), pulse.at("background"));
    EXPECT_TRUE(near(seen, want, 2)) << seen << " expected " << want;
  }
}

TEST_F(TranscriptWidgetsGui, CopyPutsTheWholeValueOnTheClipboard) {
  REQUIRE_PEER("xclip");
  std::string value = "/home/operator/worktrees/";
  for (int i = 0; i < 20; ++i) value += "segment-" + std::to_string(i) + "/";
  // The accented letter takes two bytes in UTF-8. The whole value is 246 bytes but 245 characters,
  // so the byte count below tells the two apart.
  value += "file \u00e9.txt";
  const stdfs::path fixture = home_.path() / "kv.json";
  ASSERT_TRUE(fs::write_file_atomic(fixture, nlohmann::json{{"value", value}}.dump()).ok());
  // The probe has to stay open after its first report, since the click needs a live window.
  auto p = ProbeProcess::start(x_->display(), home_.path(),
                               {"--scene", "transcript_rows", "--fixture", fixture.string(), "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("key_value", 30s)) << p->stderr_text();
  auto win = xdo_->window_of_pid(p->pid());
  ASSERT_TRUE(win) << p->stderr_text();
  const auto copy = p->of_type("key_value").at(0).json.at("copy");
  const auto row = p->of_type("key_value").at(0).json.at("row");
  // The row shows the value cut; the copy is the whole of it.
  EXPECT_LE(row[2].get<float>(), 800.0f);
  ASSERT_TRUE(xdo_->focus(*win));
  ASSERT_TRUE(xdo_->click(*win, static_cast<int>((copy[0].get<float>() + copy[2].get<float>()) / 2),
                          static_cast<int>((copy[1].get<float>() + copy[3].get<float>()) / 2)));
  // Waiting for the report keeps xclip from reading the clipboard before the copy has happened.
  ASSERT_TRUE(p->wait_for_type("copied", 10s)) << p->stderr_text();
  EXPECT_EQ(p->of_type("copied").at(0).json.value("bytes", 0u), value.size());
  // Under X11 the program that owns the selection hands out its content, so the probe is closed
  // only after this read.
  auto clip = run_on_display(x_->display(), {"xclip", "-o", "-selection", "clipboard"});
  ASSERT_TRUE(clip);
  EXPECT_EQ(*clip, value);
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace
}  // namespace vessarin::app::testing
