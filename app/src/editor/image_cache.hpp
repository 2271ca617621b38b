// The pictures of the editor's image tabs, by their "file://" URI. A picture
// is read, measured and decoded on the blocking pool and uploaded as a
// texture on the UI thread; until then the tab shows that it is loading.
// Before decoding, the picture is measured from its header: one of more than
// 64 megapixels, or with a side past what GL takes, is never decoded (a file
// of a few kilobytes can declare a canvas that decodes to gigabytes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/context.hpp"
#include "ui/image.hpp"
#include "ui/texture.hpp"

namespace vessarin::editor {

namespace stdfs = std::filesystem;

// The most pixels a shown picture may have, and the most bytes read for one.
inline constexpr std::uint64_t kMaxImagePixels = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxImageBytes = 67'108'864;
// The longest texture side assumed when GL cannot be asked (no window).
inline constexpr int kAssumedMaxTextureSide = 16384;

// "file://" followed by the path's text.
std::string image_uri(const stdfs::path& path);

struct ShownImage {
  enum class State : std::uint8_t { Loading, Ready, TooLarge, Failed };
  State state = State::Loading;
  int width = 0;   // Ready and TooLarge: the picture's size
  int height = 0;
  std::optional<ui::Texture> texture;  // Ready with a window: the uploaded picture
  std::string error;                   // Failed: why
};

class ImageCache {
 public:
  // `post` runs a job off the UI thread; `wake` asks for a frame once a job
  // is done (called on the job's thread).
  ImageCache(std::function<void(std::function<void()>)> post, std::function<void()> wake);
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // The picture at `path` (UI thread): started on first use, uploaded once
  // its job is done. A failure is told once on the diagnostics stream.
  const ShownImage& picture(ui::Context& ctx, const stdfs::path& path);
  // Forgets the URI's picture, so the next use reads the file again.
  void forget(const std::string& uri);
  // Drops every picture whose URI `keep` does not hold.
  void retain(const std::function<bool(const std::string& uri)>& keep);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Job;
  struct Entry {
    ShownImage shown;
    std::shared_ptr<Job> job;
  };

  std::function<void(std::function<void()>)> post_;
  std::shared_ptr<std::function<void()>> wake_;
  std::map<std::string, Entry> entries_;
};

// What the job does with a file, on any thread: the bytes (at most
// kMaxImageBytes), the size from the header, the limits, then the pixels.
struct ImageLoad {
  ShownImage::State state = ShownImage::State::Failed;
  int width = 0;
  int height = 0;
  std::optional<ui::RgbaImage> pixels;
  std::string error;
};
ImageLoad load_image_file(const stdfs::path& path, int max_texture_side);

}  // namespace vessarin::editor
