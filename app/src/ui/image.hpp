// Decoded images on the CPU side: decoding (PNG, JPEG, BMP, GIF, TGA, WebP)
// and measuring a picture from its header alone, the Lanczos resize used for
// the window icon, and encoding by file extension for window pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace vessarin::ui {

// 8-bit RGBA, rows top to bottom, no padding.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  bool empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
  const std::uint8_t* at(int x, int y) const { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
};

// Decodes PNG, JPEG, BMP, GIF (first frame), TGA or WebP bytes into RGBA;
// nullopt when the bytes are not a decodable image. Decoding allocates
// width x height x 4 bytes whatever the file's size: measure first
// (measure_image) when the bytes come from outside.
std::optional<RgbaImage> decode_image(std::span<const std::uint8_t> bytes);

struct ImageSize {
  int width = 0;
  int height = 0;
  bool operator==(const ImageSize&) const = default;
};
// The picture's size as its header declares it, without decoding a pixel;
// nullopt when the bytes are not an image decode_image reads.
std::optional<ImageSize> measure_image(std::span<const std::uint8_t> bytes);

// Resamples with a Lanczos filter of radius 3 (separable, premultiplied alpha).
RgbaImage resize_lanczos3(const RgbaImage& src, int width, int height);

// Writes `image` to `path` in the format its extension names (png, jpg/jpeg,
// bmp, tga; case-insensitive). Nothing is left behind on failure.
Status write_image_file(const std::filesystem::path& path, const RgbaImage& image);

}  // namespace vessarin::ui
