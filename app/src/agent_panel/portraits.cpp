/*
 * Reads the portrait pictures from disk, shrinks the tall ones and keeps them as textures for the
 * codec view. load_portraits drives the work once per PortraitSlots: load_portrait_file decodes a
 * file and passes it through fit_portrait, and the uploader turns the result into a texture. The
 * two codec functions only wrap the handle of a texture already in its slot, so they read no
 * files.
 */
#include "agent_panel/portraits.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "files/image_data.hpp"
#include "util/fs.hpp"

namespace vessarin::agent_panel {

std::pair<int, int> portrait_size(int width, int height) {
  if (height <= kPortraitMaxHeight || height <= 0) return {width, height};
  // Multiplying before dividing keeps the precision, and the wide type keeps the product from
  // overflowing an int. A 1000 x 600 picture becomes 853 x 512.
  const long long w = static_cast<long long>(width) * kPortraitMaxHeight / height;
  // A very narrow picture, such as 1 x 2000, would round down to width 0, so at least one pixel
  // stays.
  return {static_cast<int>(std::max<long long>(1, w)), kPortraitMaxHeight};
}

ui::RgbaImage fit_portrait(ui::RgbaImage image) {
  const auto [w, h] = portrait_size(image.width, image.height);
  if (w == image.width && h == image.height) return image;
  return ui::resize_lanczos3(image, w, h);
}

std::optional<ui::RgbaImage> load_portrait_file(const std::filesystem::path& portraits_dir, std::string_view slot) {
  const std::filesystem::path file = portraits_dir / (std::string(slot) + ".png");
  std::error_code ec;
  // With the error code, a path that can't be examined counts as missing instead of throwing.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  auto bytes = fs::read_file(file);
  if (!bytes) return std::nullopt;
  auto decoded = files::decode_picture(*bytes);
  if (!decoded || decoded->width == 0 || decoded->height == 0) return std::nullopt;
  ui::RgbaImage image;
  image.width = static_cast<int>(decoded->width);
  image.height = static_cast<int>(decoded->height);
  image.pixels = std::move(decoded->pixels);
  return fit_portrait(std::move(image));
}

void load_portraits(PortraitSlots& slots, const RosterCache::TextureUploader& upload,
                    const std::filesystem::path& portraits_dir) {
  if (slots.loaded) return;
  // Set before any file is read, so a missing picture isn't looked for again on later frames.
  slots.loaded = true;
  if (!upload) return;
  if (auto image = load_portrait_file(portraits_dir, "operator")) slots.operator_portrait = upload("portrait-operator", *image);
  if (auto image = load_portrait_file(portraits_dir, "agent")) slots.agent_portrait = upload("portrait-agent", *image);
}

std::optional<codec::CodecImage> codec_operator_portrait(const PortraitSlots& slots) {
  if (slots.operator_portrait) return codec::CodecImage::of(slots.operator_portrait->handle());
  return std::nullopt;
}

std::optional<codec::CodecImage> codec_default_agent_portrait(const PortraitSlots& slots) {
  if (slots.agent_portrait) return codec::CodecImage::of(slots.agent_portrait->handle());
  return std::nullopt;
}

}  // namespace vessarin::agent_panel
