// The codec's portraits in the real program under Xvfb: an `operator.png`
// in the portraits folder before the start fills the codec's operator well
// (read back from the screen); without one the built-in operator picture
// stands there, never an empty well.
#include <gtest/gtest.h>

#include <string>

#include "support/panel_screen.hpp"
#include "support/window_test_support.hpp"
#include "ui/image.hpp"

namespace vessarin::app::testing {
namespace {

class CodecPortraitsGui : public PanelScreenTest {
 protected:
  // The mean colour of an 11 x 11 square 40 points above the codec's
  // "OPERATOR" label: the middle of the operator's well.
  std::optional<Rgb> operator_well() {
    const auto f = watch_.last();
    const auto shot = x_->grab(artifacts_dir() / (name() + ".png"));
    if (!f || !shot) return std::nullopt;
    const ReportedText* label = nullptr;
    for (const ReportedText& t : f->texts) {
      if (t.text == "OPERATOR") label = &t;
    }
    if (!label) return std::nullopt;
    const int cx = static_cast<int>(f->x + (label->rect.x0 + label->rect.x1) / 2);
    const int cy = static_cast<int>(f->y + label->rect.y0 - 40);
    int r = 0, g = 0, b = 0;
    for (int dy = -5; dy <= 5; ++dy) {
      for (int dx = -5; dx <= 5; ++dx) {
        const Rgb c = pixel(*shot, cx + dx, cy + dy);
        r += c.r;
        g += c.g;
        b += c.b;
      }
    }
    return Rgb{r / 121, g / 121, b / 121};
  }
  void start_and_wait_for_the_codec() {
    // The codec open (these tests' settings fold it otherwise).
    write_settings(R"("codec_collapsed": false)");
    ASSERT_NO_FATAL_FAILURE(start(home_.path() / "shop"));
    ASSERT_NO_FATAL_FAILURE(wait_ready());
    ASSERT_TRUE(wait_for_text("OPERATOR")) << "no codec operator label";
    // A few frames more, so the textures of the first frame are on screen.
    for (int i = 0; i < 3; ++i) nudge();
  }
};

TEST_F(CodecPortraitsGui, TheOperatorsOwnPictureFillsTheOperatorWell) {
  // A red picture taller than 512: fitted on the first frame.
  ui::RgbaImage face;
  face.width = 400;
  face.height = 800;
  face.pixels.resize(static_cast<std::size_t>(400) * 800 * 4);
  for (std::size_t i = 0; i < face.pixels.size(); i += 4) {
    face.pixels[i] = 230;
    face.pixels[i + 1] = 30;
    face.pixels[i + 2] = 40;
    face.pixels[i + 3] = 255;
  }
  std::filesystem::create_directories(config_dir() / "portraits");
  ASSERT_TRUE(ui::write_image_file(config_dir() / "portraits" / "operator.png", face));
  vessarin::testing::write_text(home_.path() / "shop" / "notes.txt", "notes\n");
  ASSERT_NO_FATAL_FAILURE(start_and_wait_for_the_codec());
  const std::optional<Rgb> well = operator_well();
  ASSERT_TRUE(well) << "no operator well";
  // The well tints and dims its picture; red stays red.
  EXPECT_GT(well->r, well->g + 40) << well->r << "," << well->g << "," << well->b;
  EXPECT_GT(well->r, well->b + 40) << well->r << "," << well->g << "," << well->b;
}

TEST_F(CodecPortraitsGui, WithoutAPictureTheBuiltInOperatorStandsInTheWell) {
  vessarin::testing::write_text(home_.path() / "shop" / "notes.txt", "notes\n");
  ASSERT_NO_FATAL_FAILURE(start_and_wait_for_the_codec());
  const std::optional<Rgb> well = operator_well();
  ASSERT_TRUE(well) << "no operator well";
  // The built-in operator's teal shirt fills the middle of the well.
  EXPECT_GT(well->g, well->r + 30) << well->r << "," << well->g << "," << well->b;
  EXPECT_GT(well->b, well->r + 30) << well->r << "," << well->g << "," << well->b;
}

}  // namespace
}  // namespace vessarin::app::testing
