// Run-length coded BMP files: 4- and 8-bit runs, literal stretches, end of
// line, end of picture and skips; every way the data can leave its row or
// the picture, or stop early, is a damaged picture; the size is checked on
// the header.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "files/bmp_rle.hpp"
#include "files/clipboard_image.hpp"
#include "files/image_data.hpp"

namespace vessarin::files {
namespace {

void rle_put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct RleSpec {
  std::int32_t width = 5;
  std::int32_t height = 3;
  std::uint16_t bits = 4;
  std::uint32_t compression = 2;
  // B, G, R as 0x00RRGGBB.
  std::vector<std::uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
};

// A headerless DIB: 40-byte header, the palette, then `data`.
std::string rle_dib(const RleSpec& spec, const std::vector<std::uint8_t>& data) {
  std::string b(40, '\0');
  rle_put32(b, 0, 40);
  rle_put32(b, 4, static_cast<std::uint32_t>(spec.width));
  rle_put32(b, 8, static_cast<std::uint32_t>(spec.height));
  b[12] = 1;
  b[14] = static_cast<char>(spec.bits);
  rle_put32(b, 16, spec.compression);
  rle_put32(b, 20, static_cast<std::uint32_t>(data.size()));
  rle_put32(b, 32, static_cast<std::uint32_t>(spec.palette.size()));
  for (std::uint32_t c : spec.palette) {
    b.resize(b.size() + 4, '\0');
    rle_put32(b, b.size() - 4, c);
  }
  b.append(data.begin(), data.end());
  return b;
}

std::string rle_file(const RleSpec& spec, const std::vector<std::uint8_t>& data) {
  const std::string dib = rle_dib(spec, data);
  auto header = dib_file_header(dib);
  EXPECT_TRUE(header);
  return header.value_or("") + dib;
}

using RlePx = std::vector<std::uint8_t>;
const RlePx kT = {0, 0, 0, 0};
const RlePx kRed = {255, 0, 0, 255};
const RlePx kGreen = {0, 255, 0, 255};
const RlePx kBlue = {0, 0, 255, 255};

RlePx rle_pixels(std::initializer_list<RlePx> pixels) {
  RlePx out;
  for (const RlePx& p : pixels) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// 5 x 3 (an odd width), bottom row first: a run of alternating nibbles and
// an end of line; a literal stretch of three, a skip of one right and one
// up; a run of one; the end of the picture.
const std::vector<std::uint8_t> kRle4Data = {5, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 2, 1, 1, 1, 0x30, 0, 1};

TEST(RunLengthBmp, Decodes4BitRunsLiteralsSkipsAndLineEnds) {
  const std::string file = rle_file({}, kRle4Data);
  ASSERT_TRUE(is_rle_bmp(file));
  auto img = decode_picture(file);
  ASSERT_TRUE(img) << img.error().message;
  ASSERT_EQ(img->width, 5u);
  ASSERT_EQ(img->height, 3u);
  // Top row first; what the skip and the early line end pass over stays
  // transparent.
  const RlePx expected = rle_pixels({kT, kT, kT, kT, kBlue,                 // top: the run after the skip
                              kBlue, kRed, kGreen, kT, kT,           // the literal stretch
                              kRed, kGreen, kRed, kGreen, kRed});    // bottom: the run
  EXPECT_EQ(img->pixels, expected);
}

TEST(RunLengthBmp, Decodes8BitDataHandedOverAsAClipboardDib) {
  RleSpec spec{3, 2, 8, 1, {0x000000, 0xFF0000, 0x0000FF}};
  // Bottom: a literal stretch of three (padded to four bytes); top: a run
  // that goes on into the row's padding (a row of 3 is stored as 4 bytes).
  const std::vector<std::uint8_t> data = {0, 3, 1, 2, 1, 0, 0, 0, 4, 2, 0, 1};
  for (const std::string& offered : {rle_dib(spec, data), rle_file(spec, data)}) {
    auto png = clipboard_image_png({{"image/bmp"}, [&](const std::string&) { return offered; }});
    ASSERT_TRUE(png);
    auto img = decode_picture(*png);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels, rle_pixels({kBlue, kBlue, kBlue, kRed, kBlue, kRed}));
  }
}

TEST(RunLengthBmp, DamagedOrOversizedDataKeepsNothing) {
  const RleSpec four{};
  const RleSpec eight{5, 3, 8, 1, {0x000000, 0xFF0000}};
  struct Case {
    const char* what;
    RleSpec spec;
    std::vector<std::uint8_t> data;
  };
  std::vector<std::uint8_t> truncated = kRle4Data;
  truncated.resize(truncated.size() - 2);
  const std::vector<Case> cases = {
      {"data that stops before its end code", four, truncated},
      {"nothing after the palette", four, {}},
      // Rows of 5 are stored as 8 pixels: the padding ends there.
      {"a run past its row", four, {9, 0x11, 0, 1}},
      {"a run after a full row without its line end", eight, {8, 1, 1, 1, 0, 1}},
      {"a literal stretch past its row", eight, {0, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1}},
      {"a literal stretch cut short", eight, {0, 4, 1, 1}},
      {"a skip past its row", eight, {0, 2, 9, 0, 0, 1}},
      {"a skip past the picture", eight, {0, 2, 0, 4, 0, 1}},
      {"a skip cut short", eight, {0, 2, 1}},
      {"pixels above the top row", eight, {0, 0, 0, 0, 0, 0, 1, 1, 0, 1}},
      {"an index past the palette", eight, {2, 5, 0, 1}},
      {"a bit count that does not match", {5, 3, 8, 2, {0}}, {0, 1}},
      {"stored top-down", {5, -3, 8, 1, {0}}, {0, 1}},
      {"no width", {0, 3, 8, 1, {0}}, {0, 1}},
      {"30000 x 30000 declared", {30000, 30000, 8, 1, {0}}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = rle_file(c.spec, c.data);
    EXPECT_FALSE(decode_picture(file));
    EXPECT_FALSE(normalise_image(file, "image/png"));
    EXPECT_EQ(read_clipboard_dib_as_png(rle_dib(c.spec, c.data)), std::nullopt);
  }
  auto huge = decode_picture(rle_file({30000, 30000, 8, 1, {0}}, {0, 1}));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message, "image is 30000x30000 pixels, too large to load");
}

}  // namespace
}  // namespace vessarin::files
