// The pairing QR: the picture's module size and quiet zone read back from
// its pixels, the smallest version with the encoder's optimal segments, no
// code for a link no version holds, and the cache that renders once per
// link text.
#include "connect_phone/pairing_qr.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessarin::connect_phone {
namespace {

bool pixel_is(const ui::RgbaImage& image, int x, int y, std::uint8_t grey) {
  const std::uint8_t* p = image.at(x, y);
  return p[0] == grey && p[1] == grey && p[2] == grey && p[3] == 255;
}

TEST(PairingQr, ThePictureHasFivePixelModulesInsideATwentyPixelQuietZone) {
  const std::vector<std::string> links = {
      "https://pc.tailnet.example/?pair=0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a&host=PC",
      "x",
      std::string(1200, 'a'),
  };
  for (const std::string& link : links) {
    const std::optional<QrModules> modules = encode_qr(link);
    ASSERT_TRUE(modules) << link.size();
    const ui::RgbaImage image = qr_picture(*modules);
    ASSERT_EQ(image.width, 5 * modules->side + 40);
    ASSERT_EQ(image.height, image.width);
    // The quiet zone: every pixel of the 20-pixel border is opaque white.
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const bool border = x < 20 || y < 20 || x >= image.width - 20 || y >= image.height - 20;
        if (border) {
          ASSERT_TRUE(pixel_is(image, x, y, 255)) << x << "," << y;
        }
      }
    }
    // Each module is one 5 x 5 block of its colour.
    for (int my = 0; my < modules->side; ++my) {
      for (int mx = 0; mx < modules->side; ++mx) {
        const std::uint8_t grey = modules->at(mx, my) ? 0 : 255;
        for (int d = 0; d < 25; ++d) {
          ASSERT_TRUE(pixel_is(image, 20 + mx * 5 + d % 5, 20 + my * 5 + d / 5, grey)) << mx << "," << my;
        }
      }
    }
    // A finder pattern's dark corner sits at the grid's start.
    EXPECT_TRUE(modules->at(0, 0));
  }
}

TEST(PairingQr, TheSmallestVersionWithOptimalSegments) {
  struct Case {
    std::string text;
    int version;
  };
  // Level M capacities: 100 digits fit version 3 only in numeric mode (a
  // byte segment would need version 6), 40 bytes of lower-case letters need
  // version 3, and one byte fits version 1.
  const std::vector<Case> cases = {
      {std::string(100, '7'), 3},
      {std::string(40, 'q'), 3},
      {"a", 1},
  };
  for (const Case& c : cases) {
    const std::optional<QrModules> modules = encode_qr(c.text);
    ASSERT_TRUE(modules);
    EXPECT_EQ((modules->side - 17) / 4, c.version) << c.text;
  }
}

TEST(PairingQr, ALinkNoVersionHoldsGivesNoCode) {
  // Version 40 at level M holds 2331 bytes.
  EXPECT_FALSE(encode_qr("https://pc.example/?pair=" + std::string(4096, 'z')));
  EXPECT_TRUE(encode_qr(std::string(2331, 'z')));
  EXPECT_FALSE(encode_qr(std::string(2332, 'z')));
  // A text with a NUL is encoded as its bytes.
  EXPECT_TRUE(encode_qr(std::string("a\0b", 3)));
}

TEST(PairingQr, TheCacheRendersOncePerLinkText) {
  int renders = 0;
  const QrRenderer counting = [&](std::string_view link) -> std::optional<PairingQr> {
    ++renders;
    if (link.size() > 10) return std::nullopt;
    return PairingQr{std::string(link), ui::Texture(ui::TextureHandle{nullptr, 50, 50, "connect-phone-qr"}), 50, 50};
  };
  std::optional<PairingQr> entry;
  const PairingQr* first = cached_pairing_qr(entry, "https://a", counting);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->link, "https://a");
  EXPECT_EQ(cached_pairing_qr(entry, "https://a", counting), first);
  EXPECT_EQ(renders, 1);
  ASSERT_NE(cached_pairing_qr(entry, "https://b", counting), nullptr);
  EXPECT_EQ(renders, 2);
  // A link with no code shows none (never the previous picture) and is not
  // encoded again on the next frame.
  EXPECT_EQ(cached_pairing_qr(entry, "https://too-long", counting), nullptr);
  EXPECT_EQ(cached_pairing_qr(entry, "https://too-long", counting), nullptr);
  EXPECT_EQ(renders, 3);
  // A cleared entry renders afresh.
  entry.reset();
  EXPECT_NE(cached_pairing_qr(entry, "https://b", counting), nullptr);
  EXPECT_EQ(renders, 4);
}

TEST(PairingQr, WithoutAGlContextTheTextureCarriesThePictureSize) {
  ui::Context ctx;
  const std::optional<PairingQr> qr = render_pairing_qr(ctx, "https://pc.tailnet.example/?pair=x");
  ASSERT_TRUE(qr);
  EXPECT_EQ(qr->link, "https://pc.tailnet.example/?pair=x");
  EXPECT_EQ(qr->width, qr->height);
  EXPECT_EQ((qr->width - 40) % 5, 0);
  EXPECT_EQ(qr->texture.handle().name, "connect-phone-qr");
  EXPECT_FALSE(render_pairing_qr(ctx, std::string(3000, 'z')));
}

}  // namespace
}  // namespace vessarin::connect_phone
