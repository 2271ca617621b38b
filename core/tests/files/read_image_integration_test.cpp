// ReadImage and the picture pipeline behind it (decode by content, fit to
// 1600 x 1600, PNG data URL).
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <nlohmann/json.hpp>

#include "files/file_tools.hpp"
#include "files/image_data.hpp"
#include "files/files_test_support.hpp"
#include "platform/desktop_image.hpp"
#include "platform/process.hpp"
#include "support/peers.hpp"
#include "util/encoding.hpp"

namespace vessarin::files {
namespace {

using testing::TempDir;
using testing::write_text;

Json read_args(const std::string& path) { return Json{{"file_path", path}}; }

class ReadImageTool : public ::testing::Test {
 protected:
  // ws must stay declared before ctx, since members are initialised in order and ctx reads
  // ws.path().
  TempDir ws{"vessarin-ws"};
  agent::RunContext ctx = testing::context_for(ws.path());
};

std::string png_bytes(std::uint32_t w, std::uint32_t h) {
  // The cast comes before the multiplication, so the byte count w * h * 4 is worked out in size_t
  // and not in 32 bits. Every channel is 200.
  platform::RgbaImage img{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 200)};
  std::string out;
  EXPECT_TRUE(platform::encode_png(img, out));
  return out;
}

TEST_F(ReadImageTool, LoadsPicturesAndRefusesTheRest) {
  write_text(ws / "logo.PNG", png_bytes(4, 2));
  // The name says PNG but the content is text, which must be refused by content.
  write_text(ws / "x.png", "just text\n");
  write_text(ws / "logo.svg", "<svg/>");
  write_text(ws / "empty.gif", "");
  std::vector<std::uint8_t> rgba(8 * 8 * 4, 90);
  std::uint8_t* webp = nullptr;
  // The stride is 32 bytes, 8 pixels of 4 bytes. The encoder allocates the output and returns 0 on
  // failure; the buffer is released with WebPFree only after its bytes were copied into a string.
  const std::size_t webp_size = WebPEncodeLosslessRGBA(rgba.data(), 8, 8, 32, &webp);
  ASSERT_GT(webp_size, 0u);
  write_text(ws / "pic.webp", std::string(reinterpret_cast<char*>(webp), webp_size));
  WebPFree(webp);

  // The slot has to be in the context before the call: the tool leaves the data URL there, and its
  // text result only announces the picture.
  ctx.pending_image = std::make_shared<agent::SharedSlot<std::string>>();
  auto r = read_image_tool(read_args("logo.PNG"), ctx);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text,
            "Loaded logo.PNG (4x2) \u2014 it is attached as one vision part on your NEXT turn. Describe what you see "
            "then continue. Do not call Screenshot for a file already on disk.");
  auto url = ctx.pending_image->take();
  ASSERT_TRUE(url);
  ASSERT_TRUE(url->starts_with("data:image/png;base64,"));

  EXPECT_TRUE(read_image_tool(read_args("pic.webp"), ctx).ok);

  struct Case {
    const char* path;
    const char* text;
  } cases[] = {
      {"x.png", "ReadImage refused: x.png is not a decodable image. Use Read for text."},
      {"logo.svg",
       "ReadImage refused: logo.svg is not an image. Use Read for text; ReadImage only accepts PNG, JPEG, GIF, or "
       "WebP."},
      {"empty.gif", "ReadImage: empty.gif is empty."},
      {"missing.png", "ReadImage: missing.png is not a file."},
      {"id_rsa", "ReadImage refused: id_rsa looks like a secrets/credentials file."},
      {"../a.png", nullptr},
  };
  // A null text means that only the failure is checked. id_rsa was never created, yet it gets the
  // secrets message and not the one for a missing file, so the name is judged first.
  for (const auto& c : cases) {
    auto e = read_image_tool(read_args(c.path), ctx);
    EXPECT_FALSE(e.ok) << c.path;
    if (c.text) {
      EXPECT_EQ(e.text, c.text);
    }
  }

  // This context is given no slot, so the reply states the size in bytes and says that the picture
  // cannot be shown.
  agent::RunContext headless = testing::context_for(ws.path());
  const auto size = stdfs::file_size(ws / "logo.PNG");
  EXPECT_EQ(read_image_tool(read_args("logo.PNG"), headless).text,
            "Loaded logo.PNG (4x2, " + std::to_string(size) +
                " bytes), but this context has no vision channel to show it to you (headless / sub-agent).");
}

TEST(ImageFit, ScalesToTheBox) {
  // Small pictures are scaled up too: 4x2 grows by 400 to 1600x800. In the last row a height of 1
  // * 1600 / 10000 = 0.16 would round to nothing, so it is held at 1.
  EXPECT_EQ(fit_image_size(4, 2), (std::pair<std::uint32_t, std::uint32_t>{1600, 800}));
  EXPECT_EQ(fit_image_size(1600, 1600), (std::pair<std::uint32_t, std::uint32_t>{1600, 1600}));
  EXPECT_EQ(fit_image_size(3200, 100), (std::pair<std::uint32_t, std::uint32_t>{1600, 50}));
  EXPECT_EQ(fit_image_size(10000, 1), (std::pair<std::uint32_t, std::uint32_t>{1600, 1}));
  auto url = image_data_url(png_bytes(4, 2));
  ASSERT_TRUE(url);
  // 22 is the length of "data:image/png;base64,", so only the base64 part is decoded.
  auto decoded = decode_picture(*encoding::base64_decode(url->substr(22)));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 1600u);
  EXPECT_EQ(decoded->height, 800u);
}

// ImageMagick's run-length BMP of a 97 x 13 picture (an odd width, runs and
// literal stretches) decodes to the pixels of its uncompressed copy.
TEST(RunLengthBmpFixture, ImageMagicksRle8MatchesItsUncompressedCopy) {
  REQUIRE_PEER("convert");
  TempDir dir{"vessarin-rle"};
  // The arguments come without the program name, which is inserted here. False covers both a
  // process that did not start and one that reported failure.
  const auto magick = [](std::vector<std::string> argv) {
    platform::ProcessSpec spec;
    argv.insert(argv.begin(), "convert");
    spec.argv = std::move(argv);
    spec.env.set["MAGICK_THREAD_LIMIT"] = "1";
    auto r = platform::run_process(spec);
    return r.ok() && r->success();
  };
  const std::string source = (dir.path() / "source.png").string();
  ASSERT_TRUE(magick({"-seed", "7", "-size", "97x13", "plasma:", "-fill", "white", "-draw", "rectangle 20,3 70,9",
                      "-colors", "16", source}));
  const stdfs::path rle = dir.path() / "rle.bmp";
  const stdfs::path plain = dir.path() / "plain.bmp";
  // Both BMP files are made from the same source.png, so a difference in pixels can only come from
  // how they are coded or decoded.
  ASSERT_TRUE(magick({source, "-type", "Palette", "-compress", "RLE", "BMP3:" + rle.string()}));
  ASSERT_TRUE(magick({source, "-type", "Palette", "-compress", "None", "BMP3:" + plain.string()}));
  const std::string rle_bytes = vessarin::testing::read_text(rle);
  // A BMP file header of 14 bytes and an info header of 40 make 54, so the index below stays
  // inside the string. Byte 30 is the low byte of the compression field, where 1 means 8-bit
  // run-length coding.
  ASSERT_GE(rle_bytes.size(), 54u);
  ASSERT_EQ(rle_bytes[30], '\x01');  // really run-length coded
  auto got = decode_picture(rle_bytes);
  ASSERT_TRUE(got) << got.error().message;
  auto want = decode_picture(vessarin::testing::read_text(plain));
  ASSERT_TRUE(want) << want.error().message;
  EXPECT_EQ(got->width, 97u);
  EXPECT_EQ(got->height, 13u);
  EXPECT_EQ(got->pixels, want->pixels);
  // The type passed in does not match the bytes, which are BMP; the call must still succeed and
  // report PNG.
  auto normalised = normalise_image(rle_bytes, "image/png");
  ASSERT_TRUE(normalised);
  EXPECT_EQ(normalised->mime, "image/png");
}

}  // namespace
}  // namespace vessarin::files
