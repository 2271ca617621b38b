/*
 * Turns the data URLs of chat images into textures and hands out attachments that refer to them. A
 * URL not yet in the map goes through Base64, a header check, the full decode and then the loader;
 * `add_decoded` enters the same map with a picture already decoded. A known URL skips all of this.
 * No method removes an entry, so the map grows with each new URL until the object goes.
 */
#include "chat_parts/chat_images.hpp"

#include <stb_image.h>

#include <climits>

#include "util/encoding.hpp"

namespace vessarin::agent_panel {

std::optional<std::pair<int, int>> image_header_size(std::span<const std::uint8_t> bytes) {
  // stb takes the length as an int, so a larger buffer must be turned away before the cast below.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  int w = 0, h = 0, channels = 0;
  if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels) == 0) {
    return std::nullopt;
  }
  if (w <= 0 || h <= 0) return std::nullopt;
  return std::pair{w, h};
}

std::optional<ui::RgbaImage> decode_data_url_image(std::string_view data_url) {
  const std::size_t comma = data_url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto bytes = encoding::base64_decode(data_url.substr(comma + 1));
  if (!bytes) return std::nullopt;
  const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  auto size = image_header_size(raw);
  if (!size) return std::nullopt;
  // Widened before multiplying: 60000 x 60000 is 3.6 billion, past a 32-bit int. The limit itself
  // passes, so 10000 x 6400 is still decoded.
  if (static_cast<std::uint64_t>(size->first) * static_cast<std::uint64_t>(size->second) > kMaxImagePixels) {
    return std::nullopt;
  }
  return ui::decode_image(raw);
}

std::optional<ImageAttachment> ChatImageTextures::image_from_data_url(std::string_view data_url, std::string name,
                                                                      std::size_t index) {
  // On a hit `name` only labels the attachment; the texture keeps the name it was first made with.
  // Failures are not stored, so a bad URL is tried again on every call.
  auto it = by_url_.find(data_url);
  if (it == by_url_.end()) {
    auto image = decode_data_url_image(data_url);
    if (!image) return std::nullopt;
    const std::string texture_name = "draft-attach-" + name + "-" + std::to_string(index);
    std::optional<ui::Texture> texture = loader_ ? loader_(texture_name, *image) : std::nullopt;
    if (!texture) return std::nullopt;
    it = by_url_.emplace(std::string(data_url), std::move(*texture)).first;
  }
  return ImageAttachment{it->second.handle(), std::string(data_url), std::move(name)};
}

std::optional<ImageAttachment> ChatImageTextures::add_decoded(std::string data_url, const ui::RgbaImage& image,
                                                              std::string_view texture_name, std::string name) {
  auto it = by_url_.find(data_url);
  if (it == by_url_.end()) {
    std::optional<ui::Texture> texture = loader_ ? loader_(texture_name, image) : std::nullopt;
    if (!texture) return std::nullopt;
    // The key is a copy, because `data_url` is moved into the attachment below.
    it = by_url_.emplace(data_url, std::move(*texture)).first;
  }
  return ImageAttachment{it->second.handle(), std::move(data_url), std::move(name)};
}

std::vector<ImageAttachment> ChatImageTextures::images_from_data_urls(const std::vector<std::string>& data_urls,
                                                                      std::vector<ImageAttachment> decoded) {
  if (!decoded.empty()) return decoded;
  std::vector<ImageAttachment> out;
  for (std::size_t i = 0; i < data_urls.size(); ++i) {
    // The third URL gives "image 3" and the texture "draft-attach-image 3-2".
    if (auto image = image_from_data_url(data_urls[i], "image " + std::to_string(i + 1), i)) {
      out.push_back(std::move(*image));
    }
  }
  return out;
}

std::vector<ImageAttachment> ChatImageTextures::entry_images(const std::vector<sessions::EntryImage>& images) {
  std::vector<ImageAttachment> out;
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (auto image = image_from_data_url(images[i].data_url, images[i].name, i)) out.push_back(std::move(*image));
  }
  return out;
}

}  // namespace vessarin::agent_panel
