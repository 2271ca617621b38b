/*
 * Feeds hand-written SVG text to rasterise_svg and checks the picture's size, its RGBA bytes or
 * the error that comes back. Most documents come from svg_of_size, whose width, height and viewBox
 * agree, so one SVG unit becomes two pixels each way. The tests share no state and can run in any
 * order; only the one about outside references puts files on disk. The last test calls raster_side
 * directly, with values that the size table does not reach.
 */
#include <gtest/gtest.h>

#include <string>

#include "diagram/mermaid_render.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::diagram {
namespace {

// The sizes are text so that a value such as "0.2" reaches the parser exactly as written. The body
// is inserted unescaped and must be well-formed markup; left empty, it gives a picture with
// nothing drawn in it.
std::string svg_of_size(const std::string& w, const std::string& h, const std::string& body = "") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w +
         " " + h + "\">" + body + "</svg>";
}

// Width and height are in SVG units. The pixel sizes are compared only when `ok` is true, so
// refused rows just hold zeros.
struct SizeCase {
  const char* name;
  std::string width, height;
  bool ok;
  std::uint32_t px_width, px_height;
};

TEST(RasteriseSvg, SizesAtScaleTwoWithTheSideLimit) {
  const SizeCase cases[] = {
      {"5000 units wide is 10000 pixels: refused", "5000", "10", false, 0, 0},
      {"4096 units wide is 8192 pixels: allowed", "4096", "4", true, 8192, 8},
      {"a fifth of a unit is one pixel", "0.2", "0.2", true, 1, 1},
      {"fractions round up", "10.3", "7.01", true, 21, 15},
      {"the height has the same limit", "4", "4097", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For the fractional row, 10.3 doubles to 20.6 and becomes 21, and 7.01 doubles to 14.02 and
    // becomes 15.
    const auto image = rasterise_svg(svg_of_size(c.width, c.height));
    // The message is read only from a failed result, since a successful one has no error to give.
    ASSERT_EQ(image.ok(), c.ok) << (image.ok() ? "" : image.error().message);
    if (!c.ok) continue;
    EXPECT_EQ(image->width, c.px_width);
    EXPECT_EQ(image->height, c.px_height);
    ASSERT_EQ(image->pixels.size(), std::size_t{c.px_width} * c.px_height * 4);
  }
}

TEST(RasteriseSvg, DrawsOnOpaqueWhiteAtScaleTwo) {
  // A red square over the left half of a 20 x 10 picture.
  const auto image = rasterise_svg(svg_of_size("20", "10", "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#ff0000\"/>"));
  ASSERT_TRUE(image.ok()) << image.error().message;
  ASSERT_EQ(image->width, 40u);
  // Rows lie one after another with no padding: at (5, 5) in a picture 40 pixels wide, the offset
  // is (5 * 40 + 5) * 4 = 820. The pointer is into the image's own bytes.
  auto at = [&](std::uint32_t x, std::uint32_t y) { return &image->pixels[(std::size_t{y} * image->width + x) * 4]; };
  const auto* red = at(5, 5);
  EXPECT_EQ(red[0], 255);
  EXPECT_EQ(red[1], 0);
  EXPECT_EQ(red[2], 0);
  EXPECT_EQ(red[3], 255);
  // Pixel (30, 15) is unit (15, 7.5), to the right of the square, whose edge at unit 10 falls on
  // pixel 20.
  const auto* white = at(30, 15);
  EXPECT_EQ(white[0], 255);
  EXPECT_EQ(white[1], 255);
  EXPECT_EQ(white[2], 255);
  EXPECT_EQ(white[3], 255);
  // Half-covered edge pixels stay opaque: the white is under everything.
  for (std::size_t i = 3; i < image->pixels.size(); i += 4) ASSERT_EQ(image->pixels[i], 255);
}

TEST(RasteriseSvg, NeverReadsWhatTheSvgPointsAt) {
  testing::TempDir dir;
  // A picture file and a stylesheet that would paint everything green.
  const std::string green_svg = svg_of_size("10", "10", "<rect width=\"10\" height=\"10\" fill=\"#00ff00\"/>");
  testing::write_text(dir.path() / "green.svg", green_svg);
  testing::write_text(dir.path() / "style.css", "rect { fill: #00ff00; }");
  const std::string file = "file://" + (dir.path() / "green.svg").string();
  const std::string css = "file://" + (dir.path() / "style.css").string();
  // The blue square gives the stylesheet something to act on: a CSS rule overrides a fill
  // attribute, so loading style.css would turn it green.
  const std::string body = "<image href=\"" + file + "\" x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>" +
                           "<image href=\"green.svg\" x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>" +
                           "<image href=\"http://127.0.0.1:9/green.png\" width=\"10\" height=\"10\"/>" +
                           "<style>@import url(\"" + css + "\");</style>" +
                           "<rect x=\"12\" y=\"0\" width=\"2\" height=\"2\" fill=\"#0000ff\"/>";
  // The stylesheet is named twice, by this instruction ahead of the root and by the @import
  // inside, because they are separate ways to load it. References that are not followed must not
  // make the render fail either.
  const auto image = rasterise_svg("<?xml-stylesheet href=\"" + css + "\"?>" + svg_of_size("20", "10", body));
  ASSERT_TRUE(image.ok()) << image.error().message;
  for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
    // The loose limits also catch green blended at an edge. White fails the test by its red, and
    // blue by its lack of green.
    const bool green = image->pixels[i] < 100 && image->pixels[i + 1] > 200 && image->pixels[i + 2] < 100;
    ASSERT_FALSE(green) << "pixel " << i / 4 << " came from an outside file";
  }
}

TEST(RasteriseSvg, BadTextIsAClearError) {
  // In turn: nothing, text that is not XML, markup cut off inside a tag, and a well-formed root
  // that has neither size nor content.
  const std::string cases[] = {"", "not svg at all", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect",
                               "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"};
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    const auto image = rasterise_svg(text);
    ASSERT_FALSE(image.ok());
    EXPECT_FALSE(image.error().message.empty());
  }
}

TEST(RasteriseSvg, RasterSideRoundsUpAndSaturates) {
  // The result is at least one, also for zero and negative sides. A huge side stops at the largest
  // 32-bit value, because converting an out-of-range double to an integer is undefined. The
  // 8192-pixel limit is not applied here.
  EXPECT_EQ(raster_side(0.2, 2), 1u);
  EXPECT_EQ(raster_side(0, 2), 1u);
  EXPECT_EQ(raster_side(-5, 2), 1u);
  EXPECT_EQ(raster_side(4096, 2), 8192u);
  EXPECT_EQ(raster_side(1e30, 2), 0xffffffffu);
}

}  // namespace
}  // namespace vessarin::diagram
