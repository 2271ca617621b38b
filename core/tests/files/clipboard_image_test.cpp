// Clipboard images as PNG: the DIB rules (pixel offsets, refusals, the v5
// fix-up), row packing, run-length bitmaps, copied-file lists and the
// order in which offered formats are tried.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "files/clipboard_image.hpp"
#include "files/image_data.hpp"
#include "platform/desktop_image.hpp"
#include "support/temp_dir.hpp"
#include "util/encoding.hpp"

namespace vessarin::files {
namespace {

void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
std::uint32_t get32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

struct DibSpec {
  std::uint32_t header = 40;
  std::int32_t width = 2;
  std::int32_t height = 2;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t colours_used = 0;
};

// A header of `spec`, followed by `extra` zero bytes (masks, palette, pixels).
std::string dib(const DibSpec& spec, std::size_t extra) {
  std::string b(spec.header + extra, '\0');
  put32(b, 0, spec.header);
  put32(b, 4, static_cast<std::uint32_t>(spec.width));
  put32(b, 8, static_cast<std::uint32_t>(spec.height));
  put16(b, 12, 1);
  put16(b, 14, spec.bits);
  put32(b, 16, spec.compression);
  put32(b, 32, spec.colours_used);
  return b;
}

platform::RgbaImage decode_png(const std::string& png) {
  auto img = decode_picture(png);
  EXPECT_TRUE(img) << (img ? "" : img.error().message);
  return img ? *img : platform::RgbaImage{};
}

std::string png_of(std::uint32_t w, std::uint32_t h, std::uint8_t value) {
  std::string out;
  EXPECT_TRUE(platform::encode_png({w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, value)}, out));
  return out;
}

std::string jpeg_of(std::uint32_t w, std::uint32_t h) {
  auto url = platform::encode_screenshot_jpeg(platform::RgbaImage{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 90)},
                                              64, 90);
  EXPECT_TRUE(url);
  return url ? encoding::base64_decode(url->substr(url->find(',') + 1)).value_or("") : "";
}

TEST(DibPixelOffset, FollowsHeaderMasksAndPalette) {
  struct Case {
    const char* what;
    DibSpec spec;
    std::size_t extra;
    std::optional<std::uint64_t> offset;
  };
  const std::vector<Case> cases = {
      {"8-bit, colours used 0: a full palette", {40, 2, 2, 8, 0, 0}, 1024 + 8, 1078},
      {"32-bit bit fields: three masks", {40, 2, 2, 32, 3, 0}, 12 + 16, 66},
      {"alpha bit fields: four masks", {40, 2, 2, 32, 6, 0}, 16 + 16, 70},
      {"24-bit: no palette", {40, 2, 2, 24, 0, 0}, 16, 54},
      {"4-bit with 3 colours used", {40, 2, 2, 4, 0, 3}, 12 + 4, 66},
      {"bit count 0: one entry", {40, 2, 2, 0, 0, 0}, 4, 58},
      {"v5 header carries its masks", {124, 2, 2, 32, 3, 0}, 16, 138},
      {"24-bit with colours used 2", {40, 2, 2, 24, 0, 2}, 8 + 16, 62},
      {"palette beyond the data", {40, 2, 2, 8, 0, 0}, 100, std::nullopt},
      {"colours used 0xFFFFFFFF, 8-bit", {40, 2, 2, 8, 0, 0xFFFFFFFFu}, 64, std::nullopt},
      {"colours used 0xFFFFFFFF, 32-bit", {40, 2, 2, 32, 0, 0xFFFFFFFFu}, 64, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dib_pixel_offset(dib(c.spec, c.extra)), c.offset) << c.what;
  }
}

TEST(DibPixelOffset, RefusesShortAndBadHeaders) {
  EXPECT_EQ(dib_pixel_offset(std::string(39, '\0')), std::nullopt);
  std::string small = dib({}, 16);
  put32(small, 0, 39);
  EXPECT_EQ(dib_pixel_offset(small), std::nullopt);
  std::string beyond = dib({}, 16);
  put32(beyond, 0, 57);  // 56 bytes of data
  EXPECT_EQ(dib_pixel_offset(beyond), std::nullopt);
  EXPECT_EQ(read_clipboard_dib_as_png(small), std::nullopt);
  EXPECT_EQ(read_clipboard_dib_as_png(dib({40, 2, 2, 8, 0, 0xFFFFFFFFu}, 64)), std::nullopt);
  EXPECT_EQ(read_clipboard_dib_as_png(""), std::nullopt);
}

TEST(DibFileHeader, PutsSizeAndOffsetInFront) {
  const std::string data = dib({40, 2, 2, 32, 3, 0}, 28);
  const auto header = dib_file_header(data);
  ASSERT_TRUE(header);
  ASSERT_EQ(header->size(), 14u);
  EXPECT_EQ(header->substr(0, 2), "BM");
  EXPECT_EQ(get32(*header, 2), data.size() + 14);
  EXPECT_EQ(get32(*header, 6), 0u);
  EXPECT_EQ(get32(*header, 10), 66u);
}

TEST(ReadClipboardDib, DecodesPalettedAndDirectColour) {
  // 8-bit, 2 x 2, bottom-up: palette entry 1 is red (B, G, R, 0), entry 2 blue.
  std::string paletted = dib({40, 2, 2, 8, 0, 0}, 1024 + 8);
  paletted[40 + 4 + 2] = static_cast<char>(255);  // entry 1: red
  paletted[40 + 8 + 0] = static_cast<char>(255);  // entry 2: blue
  const std::size_t px = 40 + 1024;
  paletted[px + 0] = 1;  // bottom row: red, blue
  paletted[px + 1] = 2;
  paletted[px + 4] = 2;  // top row: blue, red
  paletted[px + 5] = 1;
  const auto png = read_clipboard_dib_as_png(paletted);
  ASSERT_TRUE(png);
  const platform::RgbaImage img = decode_png(*png);
  ASSERT_EQ(img.width, 2u);
  ASSERT_EQ(img.height, 2u);
  EXPECT_EQ((std::vector<std::uint8_t>(img.pixels.begin(), img.pixels.begin() + 4)),
            (std::vector<std::uint8_t>{0, 0, 255, 255}));  // top left: blue
  EXPECT_EQ((std::vector<std::uint8_t>(img.pixels.begin() + 8, img.pixels.begin() + 12)),
            (std::vector<std::uint8_t>{255, 0, 0, 255}));  // bottom left: red

  // 24-bit top-down (negative height): the first row in memory is the top.
  std::string direct = dib({40, 1, -2, 24, 0, 0}, 8);
  direct[40 + 2] = static_cast<char>(200);  // row 0: R = 200
  direct[40 + 4] = static_cast<char>(100);  // row 1: B = 100
  const auto png2 = read_clipboard_dib_as_png(direct);
  ASSERT_TRUE(png2);
  const platform::RgbaImage img2 = decode_png(*png2);
  EXPECT_EQ(img2.pixels, (std::vector<std::uint8_t>{200, 0, 0, 255, 0, 0, 100, 255}));
}

TEST(ReadClipboardDib, RefusesADeclaredSizePastThePixelBound) {
  // 100000 x 100000 declared in a small buffer: refused before decoding.
  EXPECT_EQ(read_clipboard_dib_as_png(dib({40, 100000, 100000, 24, 0, 0}, 64)), std::nullopt);
}

// A 2 x 1 version 5 DIB, 32-bit BI_RGB, alpha mask set, colour masks 0, as
// screenshot tools leave it; pixels B, G, R, A.
std::string screenshot_v5() {
  std::string b = dib({124, 2, 1, 32, 0, 0}, 8);
  put32(b, 52, 0xFF000000u);
  const std::uint8_t px[] = {10, 20, 30, 128, 40, 50, 60, 255};
  for (std::size_t i = 0; i < 8; ++i) b[124 + i] = static_cast<char>(px[i]);
  return b;
}

TEST(FixDibV5, RewritesBitFieldsAndKeepsAlpha) {
  EXPECT_EQ(fix_dib_v5(std::string(123, '\0')), std::nullopt);
  const auto fixed = fix_dib_v5(screenshot_v5());
  ASSERT_TRUE(fixed);
  EXPECT_EQ(get32(*fixed, 16), 3u);
  EXPECT_EQ(get32(*fixed, 40), 0x00FF0000u);
  EXPECT_EQ(get32(*fixed, 44), 0x0000FF00u);
  EXPECT_EQ(get32(*fixed, 48), 0x000000FFu);
  // Masks already set are kept; other headers are left alone.
  std::string masked = screenshot_v5();
  put32(masked, 40, 0x000000FFu);
  put32(masked, 48, 0x00FF0000u);
  EXPECT_EQ(get32(*fix_dib_v5(masked), 40), 0x000000FFu);
  std::string opaque = screenshot_v5();
  put32(opaque, 52, 0);
  EXPECT_EQ(*fix_dib_v5(opaque), opaque);

  ClipboardOffer offer{{"image/bmp"}, [](const std::string&) { return std::optional<std::string>(screenshot_v5()); }};
  const auto png = clipboard_image_png(offer);
  ASSERT_TRUE(png);
  const platform::RgbaImage img = decode_png(*png);
  EXPECT_EQ(img.pixels, (std::vector<std::uint8_t>{30, 20, 10, 128, 60, 50, 40, 255}));
}

// A mostly blue screenshot (a desktop, a code editor's theme) keeps its
// colours: the decoder already hands back RGBA, so no channel-order guess
// may swap them afterwards.
TEST(FixDibV5, AMostlyBlueScreenshotKeepsItsColours) {
  constexpr std::uint32_t kWidth = 64;
  std::string b = dib({124, static_cast<std::int32_t>(kWidth), 1, 32, 0, 0}, kWidth * 4);
  put32(b, 52, 0xFF000000u);
  for (std::uint32_t i = 0; i < kWidth; ++i) {
    const std::uint8_t px[] = {200, 50, 20, 255};  // B, G, R, A
    for (std::size_t c = 0; c < 4; ++c) b[124 + i * 4 + c] = static_cast<char>(px[c]);
  }
  ClipboardOffer offer{{"image/bmp"}, [&](const std::string&) { return std::optional<std::string>(b); }};
  const auto png = clipboard_image_png(offer);
  ASSERT_TRUE(png);
  const platform::RgbaImage img = decode_png(*png);
  ASSERT_EQ(img.pixels.size(), std::size_t{kWidth} * 4);
  for (std::uint32_t i = 0; i < kWidth; ++i) {
    EXPECT_EQ(img.pixels[i * 4 + 0], 20) << i;
    EXPECT_EQ(img.pixels[i * 4 + 1], 50) << i;
    EXPECT_EQ(img.pixels[i * 4 + 2], 200) << i;
  }
}

TEST(PackRgbaRows, PacksPaddedRowsAndRefusesShortData) {
  EXPECT_EQ(pack_rgba_rows(0, 2, std::string(8, 'x')), std::nullopt);
  EXPECT_EQ(pack_rgba_rows(2, 0, std::string(8, 'x')), std::nullopt);
  EXPECT_EQ(pack_rgba_rows(2, 2, std::string(15, 'x')), std::nullopt);
  EXPECT_EQ(pack_rgba_rows(1, 2, "abcdefgh"), "abcdefgh");
  // Two rows of one pixel, 6 bytes apart.
  EXPECT_EQ(pack_rgba_rows(1, 2, "abcd..efgh.."), "abcdefgh");
  // 13 bytes over 2 rows: stride 6, the last byte is left over.
  EXPECT_EQ(pack_rgba_rows(1, 2, "abcd..efgh..!"), "abcdefgh");
}

TEST(EncodeRgbaPng, EncodesMatchingBuffersOnly) {
  EXPECT_EQ(encode_rgba_png(2, 1, std::string(7, 'x')), std::nullopt);
  const auto png = encode_rgba_png(2, 1, "\x01\x02\x03\x04\x05\x06\x07\x08");
  ASSERT_TRUE(png);
  EXPECT_EQ(decode_png(*png).pixels, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(CopiedFilePaths, TakesLocalFileUrisOnly) {
  EXPECT_EQ(copied_file_paths("# comment\r\nfile:///home/a/My%20Shot.png\r\nhttps://x.org/b.png\r\n"
                              "file://localhost/tmp/c.jpg\nfile://other/tmp/d.png\nfile:rel.png\nrel.png\n"
                              "file:/tmp/e.gif\nfile:///bad%zz.png\nfile:///nul%00.png\n",
                              false),
            (std::vector<std::string>{"/home/a/My Shot.png", "/tmp/c.jpg", "/tmp/e.gif"}));
  EXPECT_EQ(copied_file_paths("copy\nfile:///tmp/a.png\nfile:///tmp/b.png", true),
            (std::vector<std::string>{"/tmp/a.png", "/tmp/b.png"}));
  EXPECT_EQ(copied_file_paths("cut\nfile:///tmp/a.png\n", true), (std::vector<std::string>{"/tmp/a.png"}));
  EXPECT_TRUE(copied_file_paths("link\nfile:///tmp/a.png\n", true).empty());
  EXPECT_TRUE(copied_file_paths("", true).empty());
  // A NUL inside a line, as sent or percent-coded, names no file: the path
  // would be cut there when it is opened.
  EXPECT_EQ(copied_file_paths(std::string("file:///tmp/a.b\0/x.png\nfile:///tmp/c.png\n", 41), false),
            (std::vector<std::string>{"/tmp/c.png"}));
}

// An offer of fixed targets that counts the reads.
struct FakeOwner {
  std::map<std::string, std::string> data;
  std::vector<std::string> reads;
  ClipboardOffer offer() {
    ClipboardOffer o;
    for (const auto& [k, v] : data) o.targets.push_back(k);
    o.read = [this](const std::string& t) -> std::optional<std::string> {
      reads.push_back(t);
      return data.at(t);
    };
    return o;
  }
};

TEST(ClipboardImagePng, TriesTheFormatsInOrder) {
  const std::string png = png_of(3, 2, 7);
  FakeOwner both{{{"image/png", png}, {"image/bmp", "BM junk"}, {"UTF8_STRING", "hi"}}};
  EXPECT_EQ(clipboard_image_png(both.offer()), png);
  EXPECT_EQ(both.reads, (std::vector<std::string>{"image/png"}));

  // A PNG target without the signature goes on to the next source.
  FakeOwner fake_png{{{"image/png", "not a png"}, {"image/gif", png}}};
  const auto from_gif = clipboard_image_png(fake_png.offer());
  ASSERT_TRUE(from_gif);
  EXPECT_EQ(decode_png(*from_gif).width, 3u);

  // JPEG offered alone is re-encoded as PNG.
  FakeOwner jpeg_owner{{{"image/jpeg", jpeg_of(4, 3)}, {"text/plain", "x"}}};
  const auto from_jpeg = clipboard_image_png(jpeg_owner.offer());
  ASSERT_TRUE(from_jpeg);
  EXPECT_TRUE(from_jpeg->starts_with("\x89PNG"));
  EXPECT_EQ(decode_png(*from_jpeg).width, 4u);

  FakeOwner text_only{{{"UTF8_STRING", "hello"}, {"TARGETS", ""}}};
  EXPECT_EQ(clipboard_image_png(text_only.offer()), std::nullopt);
  EXPECT_TRUE(text_only.reads.empty());

  FakeOwner damaged{{{"image/png", "\x89PNG broken"}}};
  // The signature is enough here; the attach step finds it undecodable.
  EXPECT_EQ(clipboard_image_png(damaged.offer()), "\x89PNG broken");
  EXPECT_FALSE(normalise_image("\x89PNG broken", "image/png"));
}

class CopiedFiles : public ::testing::Test {
 protected:
  testing::TempDir dir{"vessarin-clip"};
  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return "file://" + (dir / name).string();
  }
};

TEST_F(CopiedFiles, ReadsTheFirstImageOnly) {
  const std::string txt = write("notes.txt", "hello");
  const std::string jpg = write("Shot.JPG", jpeg_of(5, 4));
  const std::string png = write("later.png", png_of(9, 9, 1));
  FakeOwner owner{{{"text/uri-list", txt + "\n" + jpg + "\n" + png + "\n"}}};
  const auto out = clipboard_image_png(owner.offer());
  ASSERT_TRUE(out);
  EXPECT_EQ(decode_png(*out).width, 5u);

  // A damaged first image ends the paste: later files are not tried.
  const std::string bad = write("bad.jpeg", "\xFF\xD8\xFF broken");
  FakeOwner damaged{{{"x-special/gnome-copied-files", "copy\n" + txt + "\n" + bad + "\n" + png}}};
  EXPECT_EQ(clipboard_image_png(damaged.offer()), std::nullopt);
}

TEST_F(CopiedFiles, SkipsFifosAndOtherSchemes) {
  const std::string fifo = (dir / "pipe.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FakeOwner owner{{{"text/uri-list", "file://" + fifo + "\n"}}};
  EXPECT_EQ(clipboard_image_png(owner.offer()), std::nullopt);
  FakeOwner remote{{{"text/uri-list", "https://example.org/a.png\nfile:a.png\n"}}};
  EXPECT_EQ(clipboard_image_png(remote.offer()), std::nullopt);
}

}  // namespace
}  // namespace vessarin::files
