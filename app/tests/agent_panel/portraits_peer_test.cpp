// The portraits' Lanczos resize against ImageMagick's own (`convert -filter
// Lanczos -resize`) on the same picture: every channel within a small
// difference, the two filters differing only in rounding and edge handling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "agent_panel/parts/portraits.hpp"
#include "platform/process.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "ui/image.hpp"
#include "util/fs.hpp"

namespace vessarin::agent_panel {
namespace {

TEST(PortraitsPeer, TheResizeIsImageMagicksLanczosWithinAFewLevels) {
  REQUIRE_PEER("convert");
  ::vessarin::testing::TempDir dir("portraits-lanczos");
  // Smooth ramps with a soft disc: no hard edges, where ringing would decide.
  ui::RgbaImage src;
  src.width = 300;
  src.height = 900;
  src.pixels.resize(static_cast<std::size_t>(300) * 900 * 4);
  for (int y = 0; y < 900; ++y) {
    for (int x = 0; x < 300; ++x) {
      std::uint8_t* p = src.pixels.data() + (static_cast<std::size_t>(y) * 300 + x) * 4;
      const int dx = x - 150, dy = y - 450;
      const int disc = std::max(0, 120 - (dx * dx + dy * dy) / 400);
      p[0] = static_cast<std::uint8_t>(x * 255 / 299);
      p[1] = static_cast<std::uint8_t>(y * 255 / 899);
      p[2] = static_cast<std::uint8_t>(std::min(255, 60 + disc));
      p[3] = 255;
    }
  }
  const auto in = dir.path() / "in.png", out = dir.path() / "out.png";
  ASSERT_TRUE(ui::write_image_file(in, src));
  platform::ProcessSpec spec;
  // At the width the portrait takes (300 x 512 / 900, cut down to 170;
  // ImageMagick's own "x512" would round it up to 171).
  spec.argv = {"convert", in.string(), "-filter", "Lanczos", "-resize", "170x512!", "PNG32:" + out.string()};
  auto ran = platform::run_process(spec);
  ASSERT_TRUE(ran && ran->success()) << (ran ? ran->stderr_text : std::string("convert did not run"));
  auto bytes = fs::read_file(out);
  ASSERT_TRUE(bytes);
  auto theirs = ui::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  ASSERT_TRUE(theirs);
  const ui::RgbaImage ours = fit_portrait(src);
  ASSERT_EQ(ours.width, theirs->width);
  ASSERT_EQ(ours.height, theirs->height);
  ASSERT_EQ(ours.height, 512);
  int worst = 0;
  for (std::size_t i = 0; i < ours.pixels.size(); ++i) {
    worst = std::max(worst, std::abs(int(ours.pixels[i]) - int(theirs->pixels[i])));
  }
  EXPECT_LE(worst, 3) << "the largest difference of a channel";
}

}  // namespace
}  // namespace vessarin::agent_panel
