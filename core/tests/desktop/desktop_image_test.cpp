#include <gtest/gtest.h>

#include <cstring>

#include "platform/desktop_image.hpp"
#include "util/encoding.hpp"

namespace vessarin::platform {
namespace {

RgbaImage gradient(std::uint32_t w, std::uint32_t h) {
  RgbaImage img;
  img.width = w;
  img.height = h;
  img.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 7);
      p[1] = static_cast<std::uint8_t>(y * 13);
      p[2] = static_cast<std::uint8_t>((x ^ y) * 3);
      p[3] = 255;
    }
  }
  return img;
}

TEST(FitVisionBudget, HoldsImagesToTheBudget) {
  struct Case {
    std::uint32_t w, h, tw, th;
  };
  const Case cases[] = {
      {1920, 1080, 1920, 1080}, {2560, 1440, 1920, 1080}, {3840, 2160, 1920, 1080}, {1920, 1200, 1821, 1138},
      {1080, 1920, 1080, 1920}, {3440, 1440, 1920, 803},  {5120, 1440, 1920, 540},  {0, 500, 1, 500},
      {1280, 1440, 1280, 1440}, {1, 100000, 1, 1920},
  };
  for (const Case& c : cases) {
    const auto [tw, th] = fit_vision_budget(c.w, c.h);
    EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(th, c.th) << c.w << "x" << c.h;
  }
}

TEST(ShrinkNearest, SamplesSourceRowsAndColumnsByIndex) {
  const RgbaImage src = gradient(8, 6);
  const RgbaImage out = shrink_nearest(src, 4, 3);
  ASSERT_EQ(out.width, 4u);
  ASSERT_EQ(out.height, 3u);
  for (std::uint32_t r = 0; r < 3; ++r) {
    for (std::uint32_t c = 0; c < 4; ++c) {
      const std::uint8_t* got = out.pixels.data() + (r * 4 + c) * 4;
      const std::uint8_t* want = src.pixels.data() + ((r * 2) * 8 + c * 2) * 4;
      EXPECT_EQ(0, std::memcmp(got, want, 4)) << r << "," << c;
    }
  }
}

TEST(EncodePng, RoundTripsExactly) {
  const RgbaImage src = gradient(97, 41);
  std::string png = "prefix";
  ASSERT_TRUE(encode_png(src, png).ok());
  ASSERT_EQ(png.substr(0, 6), "prefix");  // appended, not replaced
  auto back = decode_image(std::string_view(png).substr(6));
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, src);
}

TEST(EncodePng, RefusesMismatchedBuffers) {
  RgbaImage bad = gradient(4, 4);
  bad.pixels.pop_back();
  std::string out;
  EXPECT_FALSE(encode_png(bad, out).ok());
  RgbaImage empty;
  EXPECT_FALSE(encode_png(empty, out).ok());
}

RgbaImage decode_data_url(const std::string& url, const std::string& prefix) {
  EXPECT_EQ(url.rfind(prefix, 0), 0u);
  auto bytes = encoding::base64_decode(url.substr(prefix.size()));
  EXPECT_TRUE(bytes.has_value());
  auto img = decode_image(bytes.value_or(""));
  EXPECT_TRUE(img.ok());
  return img.ok() ? *img : RgbaImage{};
}

TEST(EncodeScreenshotJpeg, ShrinksTheLongerSideToTheLimit) {
  std::string png;
  ASSERT_TRUE(encode_png(gradient(3840, 2160), png).ok());
  auto url = encode_screenshot_jpeg(png, 1000, 62);
  ASSERT_TRUE(url.ok()) << url.error().message;
  const RgbaImage img = decode_data_url(*url, "data:image/jpeg;base64,");
  EXPECT_EQ(img.width, 1000u);
  EXPECT_EQ(img.height, 562u);
}

TEST(EncodeScreenshotJpeg, KeepsSmallImagesAtTheirSize) {
  auto url = encode_screenshot_jpeg(gradient(800, 600), 1000, 62);
  ASSERT_TRUE(url.ok());
  const RgbaImage img = decode_data_url(*url, "data:image/jpeg;base64,");
  EXPECT_EQ(img.width, 800u);
  EXPECT_EQ(img.height, 600u);
}

TEST(EncodeScreenshotJpeg, ReportsUndecodableInput) {
  auto url = encode_screenshot_jpeg(std::string_view("not an image"), 1000, 62);
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error().message.rfind("decode screenshot: ", 0), 0u) << url.error().message;
}

TEST(ResizeLinear, ProducesTheExactTargetSize) {
  auto out = resize_linear(gradient(300, 200), 123, 45);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->width, 123u);
  EXPECT_EQ(out->height, 45u);
  EXPECT_EQ(out->pixels.size(), 123u * 45u * 4u);
  EXPECT_EQ(out->pixels[3], 255);
}

TEST(PngDataUrl, IsBase64WithPadding) {
  EXPECT_EQ(png_data_url("ab"), "data:image/png;base64,YWI=");
}

}  // namespace
}  // namespace vessarin::platform
