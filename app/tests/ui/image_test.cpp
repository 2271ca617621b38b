/*
 * Exercises pictures from encoded bytes to pixels and back: measuring, decoding, resizing and
 * writing to file. Inputs are built in memory as plain coloured images, so the expected size and
 * colour are known without sample files. The file tests write to a temporary folder and decode
 * what they wrote, which ties the writer and the decoder together.
 */
#include "ui/image.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <webp/encode.h>
#include <webp/types.h>

#include "util/fs.hpp"

namespace vessarin::ui {
namespace {

namespace stdfs = std::filesystem;

// Pixels are four bytes each, red, green, blue, alpha, row after row without padding.
RgbaImage solid(int w, int h, std::array<std::uint8_t, 4> c) {
  RgbaImage img;
  img.width = w;
  img.height = h;
  for (int i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), c.begin(), c.end());
  return img;
}

std::vector<std::uint8_t> webp_of(const RgbaImage& img) {
  std::uint8_t* out = nullptr;
  // The row stride is in bytes, hence width times four. Encoding is lossless, so an opaque picture
  // can be compared byte for byte after decoding. On failure the encoder returns size 0, which
  // gives the empty vector the caller checks for.
  const std::size_t size = WebPEncodeLosslessRGBA(img.pixels.data(), img.width, img.height, img.width * 4, &out);
  std::vector<std::uint8_t> bytes(out, out + size);
  // The encoder allocated this buffer, so it has to be freed with the library's own function,
  // after the bytes are copied.
  WebPFree(out);
  return bytes;
}

TEST(DecodeImage, WebpPicturesDecodeAndAllKindsMeasureFromTheHeader) {
  const RgbaImage src = solid(12, 7, {10, 200, 30, 255});
  const std::vector<std::uint8_t> webp = webp_of(src);
  ASSERT_FALSE(webp.empty());
  EXPECT_EQ(measure_image(webp), (ImageSize{12, 7}));
  const auto decoded = decode_image(webp);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 12);
  EXPECT_EQ(decoded->height, 7);
  EXPECT_EQ(decoded->pixels, src.pixels);

  const stdfs::path png = stdfs::temp_directory_path() / "vessarin-measure-test.png";
  ASSERT_TRUE(write_image_file(png, solid(33, 5, {1, 2, 3, 255})).ok());
  auto bytes = fs::read_file(png);
  ASSERT_TRUE(bytes.ok());
  stdfs::remove(png);
  std::vector<std::uint8_t> png_bytes(bytes->begin(), bytes->end());
  EXPECT_EQ(measure_image(png_bytes), (ImageSize{33, 5}));
  // A header that declares a canvas far past what stb decodes is still measured.
  png_bytes[16] = 0x00;
  // In a PNG the width is a big-endian number at offset 16, after the 8-byte signature and the
  // first chunk's length and type. The bytes 00 01 00 00 make 65536. The chunk's checksum is left
  // as it was, so measuring must not depend on it.
  png_bytes[17] = 0x01;
  png_bytes[18] = 0x00;
  png_bytes[19] = 0x00;  // width 65536
  EXPECT_EQ(measure_image(png_bytes), (ImageSize{65536, 5}));
  for (const std::string& junk : {std::string(), std::string("RIFF\0\0\0\0WEBPjunk"), std::string("\x89PNG\r\n\x1a\n"),
                                  std::string(100, 'x')}) {
    const std::vector<std::uint8_t> b(junk.begin(), junk.end());
    EXPECT_FALSE(measure_image(b));
    EXPECT_FALSE(decode_image(b));
  }
}

// Larger, smaller and unevenly scaled sizes all have to keep the colour, which needs filter
// weights that sum to one, at the borders too. Colours may be off by one from rounding; alpha may
// not.
TEST(ResizeLanczos3, KeepsAUniformColourAtAnySize) {
  const RgbaImage src = solid(64, 64, {63, 174, 90, 255});
  for (auto [w, h] : {std::pair{256, 256}, std::pair{16, 16}, std::pair{100, 30}}) {
    RgbaImage out = resize_lanczos3(src, w, h);
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    for (int y = 0; y < h; y += 7) {
      for (int x = 0; x < w; x += 7) {
        const auto* p = out.at(x, y);
        EXPECT_NEAR(p[0], 63, 1);
        EXPECT_NEAR(p[1], 174, 1);
        EXPECT_NEAR(p[2], 90, 1);
        EXPECT_EQ(p[3], 255);
      }
    }
  }
}

TEST(ResizeLanczos3, TransparentPixelsDoNotDarkenOpaqueOnes) {
  RgbaImage src = solid(8, 8, {0, 0, 0, 0});
  for (int y = 0; y < 8; ++y)
    for (int x = 4; x < 8; ++x) {
      // The right half becomes opaque white and the left stays transparent black. At four times
      // the size the edge falls at x = 16, so x = 28 samples the opaque side, from source column
      // 7.
      auto* p = src.pixels.data() + (y * 8 + x) * 4;
      p[0] = 255, p[1] = 255, p[2] = 255, p[3] = 255;
    }
  RgbaImage out = resize_lanczos3(src, 32, 32);
  const auto* inside = out.at(28, 16);
  EXPECT_EQ(inside[0], 255);
  EXPECT_EQ(inside[3], 255);
}

TEST(ResizeLanczos3, EmptyInputOrSizeGivesEmpty) {
  EXPECT_TRUE(resize_lanczos3(RgbaImage{}, 10, 10).empty());
  EXPECT_TRUE(resize_lanczos3(solid(2, 2, {1, 2, 3, 4}), 0, 10).empty());
}

class WriteImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs in parallel from sharing, or deleting, each other's
    // files.
    dir_ = stdfs::temp_directory_path() / ("vessarin-image-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::create_directories(dir_);
  }
  void TearDown() override { stdfs::remove_all(dir_); }
  stdfs::path dir_;
};

TEST_F(WriteImage, FormatFollowsTheExtension) {
  const RgbaImage img = solid(4, 3, {10, 200, 30, 255});
  // "b.PNG" checks that the extension's case doesn't matter.
  for (const char* name : {"a.png", "b.PNG", "c.jpg", "d.jpeg", "e.bmp", "f.tga"}) {
    ASSERT_TRUE(write_image_file(dir_ / name, img).ok()) << name;
    auto bytes = fs::read_file(dir_ / name);
    ASSERT_TRUE(bytes.ok());
    auto back = decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    ASSERT_TRUE(back) << name;
    EXPECT_EQ(back->width, 4);
    EXPECT_EQ(back->height, 3);
    // JPEG is lossy, so the green value gets a tolerance of 8 for every format.
    EXPECT_NEAR(back->at(1, 1)[1], 200, 8) << name;
  }
}

TEST_F(WriteImage, AnUnknownExtensionOrNoImageLeavesNoFile) {
  EXPECT_FALSE(write_image_file(dir_ / "x.gif", solid(2, 2, {1, 1, 1, 255})).ok());
  EXPECT_FALSE(write_image_file(dir_ / "noext", solid(2, 2, {1, 1, 1, 255})).ok());
  EXPECT_FALSE(write_image_file(dir_ / "y.png", RgbaImage{}).ok());
  // A refused write must not leave an empty or partial file behind either.
  EXPECT_TRUE(stdfs::is_empty(dir_));
}

TEST(DecodeImage, RejectsJunk) {
  const std::uint8_t junk[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_FALSE(decode_image(junk));
  EXPECT_FALSE(decode_image({}));
}

}  // namespace
}  // namespace vessarin::ui
