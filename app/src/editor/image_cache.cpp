/*
 * Loads pictures away from the caller and keeps one entry per file URI. The first picture() call
 * for a path posts a job that reads, checks and decodes the file; later calls return the entry as
 * it stands and pick up the result once it is there. The texture is uploaded in that pick-up,
 * because it needs the ui context. A Job is what the two sides share, under its mutex. Entries
 * stay, failures included, until forget or retain removes them.
 */
#include "editor/image_cache.hpp"

#include <cerrno>
#include <iostream>
#include <mutex>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::editor {

// Held by both the entry and the posted task, so a task whose entry was removed still has a place
// to write.
struct ImageCache::Job {
  std::mutex mutex;
  std::optional<ImageLoad> done;
};

std::string image_uri(const stdfs::path& path) { return "file://" + text::lossy_utf8(path.native()); }

ImageLoad load_image_file(const stdfs::path& path, int max_texture_side) {
  ImageLoad out;
  std::error_code ec;
  const std::uintmax_t size = stdfs::file_size(path, ec);
  // Failures fill in `error` and leave `state` at its default.
  if (ec) {
    out.error = ec.message();
    return out;
  }
  if (size > kMaxImageBytes) {
    out.state = ShownImage::State::TooLarge;
    return out;
  }
  // A file that grew past the limit since is caught by the read.
  Result<std::string> read = fs::read_regular_file(path, kMaxImageBytes);
  if (!read && read.error().os_code == EFBIG) {
    out.state = ShownImage::State::TooLarge;
    return out;
  }
  if (!read) {
    out.error = "the file cannot be read";
    return out;
  }
  const std::vector<std::uint8_t> bytes(read->begin(), read->end());
  const auto measured = ui::measure_image(std::span<const std::uint8_t>(bytes));
  if (!measured) {
    out.error = "not a picture this view can show";
    return out;
  }
  out.width = measured->width;
  out.height = measured->height;
  // Multiplied in 64 bits: 70000 by 70000 is 4,900,000,000, more than 32 bits hold. The check
  // comes before decoding, so a refused picture costs no pixel memory.
  const std::uint64_t pixels = static_cast<std::uint64_t>(measured->width) * static_cast<std::uint64_t>(measured->height);
  if (pixels > kMaxImagePixels || measured->width > max_texture_side || measured->height > max_texture_side) {
    out.state = ShownImage::State::TooLarge;
    return out;
  }
  out.pixels = ui::decode_image(std::span<const std::uint8_t>(bytes));
  if (!out.pixels) {
    out.error = "the picture could not be decoded";
    return out;
  }
  out.state = ShownImage::State::Ready;
  return out;
}

ImageCache::ImageCache(std::function<void(std::function<void()>)> post, std::function<void()> wake)
    : post_(std::move(post)), wake_(std::make_shared<std::function<void()>>(std::move(wake))) {}

ImageCache::~ImageCache() = default;

const ShownImage& ImageCache::picture(ui::Context& ctx, const stdfs::path& path) {
  const std::string uri = image_uri(path);
  auto [it, inserted] = entries_.try_emplace(uri);
  Entry& entry = it->second;
  if (inserted) {
    auto job = std::make_shared<Job>();
    entry.job = job;
    // Read here because the job has no access to the context.
    const int max_side = ctx.textures() != nullptr ? ctx.textures()->max_side() : kAssumedMaxTextureSide;
    // The job holds the wake weakly: a cache that is gone wakes nobody.
    std::weak_ptr<std::function<void()>> wake = wake_;
    post_([job, path, max_side, wake] {
      ImageLoad load = load_image_file(path, max_side);
      {
        // The lock is released before the wake, so a woken caller does not wait on it.
        std::lock_guard lock(job->mutex);
        job->done = std::move(load);
      }
      if (auto w = wake.lock(); w && *w) (*w)();
    });
    return entry.shown;
  }
  // No job means the result was already taken, so a failed file is not read again.
  if (!entry.job) return entry.shown;
  std::optional<ImageLoad> done;
  {
    std::lock_guard lock(entry.job->mutex);
    done.swap(entry.job->done);
  }
  if (!done) return entry.shown;
  // Dropping the job makes the upload and the error message below happen once.
  entry.job.reset();
  entry.shown.state = done->state;
  entry.shown.width = done->width;
  entry.shown.height = done->height;
  entry.shown.error = done->error;
  if (done->state == ShownImage::State::Failed) {
    std::cerr << "[editor] cannot show image " << text::lossy_utf8(path.native()) << ": " << done->error << '\n';
  } else if (done->state == ShownImage::State::Ready && done->pixels && ctx.textures() != nullptr) {
    entry.shown.texture = ctx.textures()->load(uri, *done->pixels);
    if (!entry.shown.texture) {
      entry.shown.state = ShownImage::State::Failed;
      entry.shown.error = "the picture could not be uploaded";
      std::cerr << "[editor] cannot show image " << text::lossy_utf8(path.native()) << ": " << entry.shown.error
                << '\n';
    }
  }
  return entry.shown;
}

// A job still running finishes unseen, and the next picture() call loads the file anew.
void ImageCache::forget(const std::string& uri) { entries_.erase(uri); }

void ImageCache::retain(const std::function<bool(const std::string& uri)>& keep) {
  std::erase_if(entries_, [&](const auto& kv) { return !keep(kv.first); });
}

}  // namespace vessarin::editor
