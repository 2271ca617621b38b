// Image work for desktop control: the vision budget that keeps model-visible
// images small, nearest-neighbour shrinking of raw captures, linear-filter
// resizing, PNG and JPEG encoding, decoding of common formats, and data URLs.
// Pure functions over byte buffers; safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace vessarin::platform {

// 8-bit RGBA, rows top to bottom, no padding between rows.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

  bool operator==(const RgbaImage&) const = default;
};

// A model-visible image has at most this many pixels on its longer side and
// in all.
inline constexpr std::uint32_t kVisionMaxSide = 1920;
inline constexpr std::uint64_t kVisionMaxPixels = 1920ull * 1080ull;

// The size an image of width x height is shown to a model at: unchanged when
// within the budget, otherwise scaled down uniformly until both limits hold.
// A zero side comes back as 1.
std::pair<std::uint32_t, std::uint32_t> fit_vision_budget(std::uint32_t width, std::uint32_t height);

// Nearest-neighbour shrink straight from the pixel buffer (no filter): target
// row r takes source row min(h-1, floor(r*h/th)), columns likewise.
RgbaImage shrink_nearest(const RgbaImage& image, std::uint32_t target_width, std::uint32_t target_height);

// Resizes to exactly the target size with a triangle (linear) filter.
Result<RgbaImage> resize_linear(const RgbaImage& image, std::uint32_t target_width, std::uint32_t target_height);

// Appends the image as an 8-bit RGBA PNG to `out`.
Status encode_png(const RgbaImage& image, std::string& out);

// Decodes PNG, JPEG, BMP, GIF and the other formats stb knows, detected from
// the content, into RGBA.
Result<RgbaImage> decode_image(std::string_view bytes);

// The screenshot the operator sees: decoded (any format), shrunk to at most
// `longest_side` pixels on its longer side with a linear filter, encoded as
// baseline JPEG at `quality`, returned as "data:image/jpeg;base64,...".
// Failures: "decode screenshot: {error}", "encode jpeg: {error}".
Result<std::string> encode_screenshot_jpeg(std::string_view image_bytes, std::uint32_t longest_side, int quality);
// The same from pixels already in memory (no decode step).
Result<std::string> encode_screenshot_jpeg(const RgbaImage& image, std::uint32_t longest_side, int quality);

// "data:image/png;base64,..." (standard Base64 with padding).
std::string png_data_url(std::string_view png_bytes);

}  // namespace vessarin::platform
