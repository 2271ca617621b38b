// Pictures for the model: decoding PNG, JPEG, GIF, WebP, BMP and ICO (by
// content, not by name), the 1600 x 1600 fit, and the PNG data URL the vision channel takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/desktop_image.hpp"
#include "util/result.hpp"

namespace vessarin::files {

// The most pixels a picture is decoded with.
inline constexpr std::uint64_t kMaxDecodePixels = 40'000'000;

// Decodes by content (an icon file: its largest picture). Pictures above kMaxDecodePixels are refused before
// any pixel is decoded.
Result<platform::RgbaImage> decode_picture(std::string_view bytes);

// The size that fits 1600 x 1600 keeping the aspect ratio (smaller pictures
// are enlarged too); each side rounded, at least 1.
std::pair<std::uint32_t, std::uint32_t> fit_image_size(std::uint32_t width, std::uint32_t height);

// A picture as it is handed to the model: fitted to 1600 x 1600 and
// encoded as PNG ("image/png"); when the PNG cannot be made, the bytes and
// MIME type it was given. `picture` is the fitted picture (for a preview).
struct NormalisedImage {
  std::string mime;
  std::string bytes;
  platform::RgbaImage picture;
};
Result<NormalisedImage> normalise_image(std::string_view bytes, std::string_view mime);

// "data:{mime};base64,{bytes}" with padded standard Base64.
std::string data_url(std::string_view mime, std::string_view bytes);

// "data:image/png;base64,..." of the fitted picture; nothing when the bytes
// do not decode.
std::optional<std::string> image_data_url(std::string_view bytes);

}  // namespace vessarin::files
