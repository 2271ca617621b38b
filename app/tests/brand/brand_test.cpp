/*
 * Checks the brand images from embedded PNG bytes to a cached texture. The decoding tests pin the
 * sizes that the later ones rely on, such as the 64-pixel icon that is enlarged for the window.
 * The slot tests pass in their own byte source, upload function and readiness check, so they run
 * without a GPU and can count the uploads.
 */
#include "brand/brand.hpp"

#include <gtest/gtest.h>

namespace vessarin::app {
namespace {

TEST(BrandImages, TheEmbeddedFilesDecodeToTheirSizes) {
  auto logo = ui::decode_image(app_logo_png());
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->width, 512);
  EXPECT_EQ(logo->height, 512);
  auto icon = ui::decode_image(app_icon_png());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 64);
  EXPECT_EQ(icon->height, 64);
}

TEST(WindowIcon, IsTheIconAt256Pixels) {
  ui::RgbaImage icon = window_icon_from_png(app_icon_png());
  ASSERT_EQ(icon.width, 256);
  ASSERT_EQ(icon.height, 256);
  EXPECT_EQ(icon.pixels.size(), 256u * 256u * 4u);
  // Enlarging 64 to 256 is a factor of 4, so (60, 100) comes from around (15, 25) in the embedded
  // icon. Bytes are in RGBA order: index 1 is green, 0 red, 3 alpha.
  const std::uint8_t* centre_left = icon.at(60, 100);  // on the green square, left of the letter
  EXPECT_GT(centre_left[1], centre_left[0] + 50);
  EXPECT_EQ(centre_left[3], 255);
}

TEST(WindowIcon, UndecodableBytesGiveAnEmptyIcon) {
  const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  // Three ways to fail: a broken signature, no bytes at all, and a real PNG cut off after 100
  // bytes, whose start is still valid.
  for (std::span<const std::uint8_t> bytes :
       {std::span<const std::uint8_t>(junk), std::span<const std::uint8_t>(), app_icon_png().first(100)}) {
    ui::RgbaImage icon = window_icon_from_png(bytes);
    EXPECT_EQ(icon.width, 0);
    EXPECT_EQ(icon.height, 0);
    EXPECT_TRUE(icon.empty());
  }
}

TEST(BrandTextureSlot, DecodesOnceAndRemembersAFailure) {
  const std::uint8_t junk[] = {1, 2, 3};
  int uploads = 0;
  BrandTextureSlot slot(
      "app-logo", [&] { return std::span<const std::uint8_t>(junk); },
      [&](std::string_view, const ui::RgbaImage&) -> std::optional<ui::Texture> {
        ++uploads;
        return ui::Texture(ui::TextureHandle{});
      },
      [] { return true; });
  // The first call fails to decode; the next two must return empty from the remembered failure,
  // leaving the count at 1.
  EXPECT_FALSE(slot.get());
  EXPECT_FALSE(slot.get());
  EXPECT_FALSE(slot.get());
  EXPECT_EQ(slot.decode_attempts(), 1);
  EXPECT_EQ(uploads, 0);
}

TEST(BrandTextureSlot, KeepsTheTextureAfterTheFirstUpload) {
  int uploads = 0;
  BrandTextureSlot slot(
      "app-title-mark", app_icon_png,
      [&](std::string_view name, const ui::RgbaImage& img) -> std::optional<ui::Texture> {
        ++uploads;
        ui::TextureHandle h;
        h.name = std::string(name);
        h.width = img.width;
        h.height = img.height;
        return ui::Texture(h);
      },
      [] { return true; });
  auto a = slot.get();
  auto b = slot.get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->name, "app-title-mark");
  EXPECT_EQ(a->width, 64);
  EXPECT_EQ(uploads, 1);
  EXPECT_EQ(slot.decode_attempts(), 1);
}

TEST(BrandTextureSlot, WaitsForAGlContextBeforeDeciding) {
  bool ready = false;
  BrandTextureSlot slot(
      "app-logo", app_logo_png,
      [](std::string_view, const ui::RgbaImage&) -> std::optional<ui::Texture> { return ui::Texture(ui::TextureHandle{}); },
      [&] { return ready; });
  // Not being ready must not count as a failure, or the slot would stay empty once the context
  // exists.
  EXPECT_FALSE(slot.get());
  EXPECT_EQ(slot.decode_attempts(), 0);
  ready = true;
  EXPECT_TRUE(slot.get());
}

}  // namespace
}  // namespace vessarin::app

namespace vessarin::app {
namespace {

// Same rule through the factory, where readiness comes from the window's context instead of a
// lambda.
TEST(BrandTextureSlot, AWindowWithoutAGlContextDecodesNothingYet) {
  ui::Context ctx;
  auto slot = BrandTextureSlot::for_window("app-logo", app_logo_png, ctx);
  EXPECT_FALSE(slot.get());
  EXPECT_EQ(slot.decode_attempts(), 0);
}

}  // namespace
}  // namespace vessarin::app
