// Images of chat entries in the window: the engine keeps each image as its
// data URL and name; the window decodes it once and keeps the texture in a
// cache keyed by the data URL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/transcript.hpp"
#include "ui/image.hpp"
#include "ui/texture.hpp"

namespace vessarin::agent_panel {

// Images whose header declares more pixels than this are refused before
// decoding, so a crafted image in a session file cannot exhaust memory.
inline constexpr std::uint64_t kMaxImagePixels = 64ULL * 1000 * 1000;

// An image being read, decoded and scaled for the composer on the blocking
// pool; the frame appends the finished ones in the order they were asked for.
struct PendingComposerImage {
  std::string name;
  std::mutex mu;
  bool done = false;
  std::optional<std::string> data_url;  // set when the bytes decoded
  ui::RgbaImage picture;                // the scaled picture, for the preview
  std::string failure;                  // the notice otherwise (none when empty)
  bool focus_field = false;             // the prompt field takes the focus once it is attached
};

// A file being read for the composer as a document on the blocking pool;
// its chip reads "Reading…" meanwhile, and the frame adds the finished ones
// in the order they were asked for.
struct PendingComposerDocument {
  std::string name;  // the file's display name, on its chip meanwhile
  std::mutex mu;
  bool done = false;
  // What the read found: a workspace file by its relative path, an outside
  // file's document (`read`, none when the file was blank), or the notice
  // that refuses it.
  std::optional<std::string> workspace_path;
  bool read = false;
  std::optional<sessions::AttachedDocument> document;
  std::string failure;
};

// An image shown with a chat entry.
struct ImageAttachment {
  ui::TextureHandle texture;
  std::string data_url;  // unchanged
  std::string name;
};

// Decodes the image of a data URL: the payload after the first comma (what
// comes before it is not looked at) as standard Base64, then the image bytes
// to 8-bit RGBA. nullopt without a comma, for invalid Base64, for bytes that
// are not a decodable image and for an image of more than kMaxImagePixels.
std::optional<ui::RgbaImage> decode_data_url_image(std::string_view data_url);

// Width and height an image's header declares, read without decoding.
std::optional<std::pair<int, int>> image_header_size(std::span<const std::uint8_t> bytes);

// Textures of chat images, one per data URL. Made and used on the UI thread.
class ChatImageTextures {
 public:
  // Makes a texture named `name` from a decoded image (the window uploads it
  // through its ui::GlTextures; tests give a loader of their own).
  using Loader = std::function<std::optional<ui::Texture>(std::string_view name, const ui::RgbaImage& image)>;
  explicit ChatImageTextures(Loader loader) : loader_(std::move(loader)) {}

  // The attachment of one data URL, its texture named "draft-attach-{name}-{index}";
  // nullopt when the data URL does not decode.
  std::optional<ImageAttachment> image_from_data_url(std::string_view data_url, std::string name, std::size_t index);

  // `decoded` unchanged when it is not empty; otherwise the images of
  // `data_urls`, named "image {}" by position from 1. A data URL that fails is
  // left out and the following ones keep their numbers.
  std::vector<ImageAttachment> images_from_data_urls(const std::vector<std::string>& data_urls,
                                                     std::vector<ImageAttachment> decoded = {});

  // The images of a saved entry (named as the entry names them).
  std::vector<ImageAttachment> entry_images(const std::vector<sessions::EntryImage>& images);

  // The attachment of an image decoded already, its texture named
  // `texture_name`; nullopt when no texture could be made.
  std::optional<ImageAttachment> add_decoded(std::string data_url, const ui::RgbaImage& image,
                                             std::string_view texture_name, std::string name);

  std::size_t size() const { return by_url_.size(); }

 private:
  Loader loader_;
  std::map<std::string, ui::Texture, std::less<>> by_url_;
};

}  // namespace vessarin::agent_panel
