/*
 * Turns portrait pictures into textures in two stages: reading, which decodes and fits pictures
 * without touching any slot, and applying, which uploads them into PortraitSlots. load_portraits
 * runs both in one call, while PortraitLoad splits them: start posts the read as a job and
 * apply_when_read uploads the result on a later call. Job and object meet in a shared State
 * guarded by its mutex. The codec functions at the end choose between a slot's own texture and the
 * built-in one.
 */
#include "agent_panel/parts/portraits.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "avatars/avatars.hpp"
#include "files/image_data.hpp"
#include "util/fs.hpp"

namespace vessarin::agent_panel {

std::pair<int, int> portrait_size(int width, int height) {
  if (height <= kPortraitMaxHeight || height <= 0) return {width, height};
  // Multiplied in 64 bits before the division, so a large width cannot overflow an int: 3000 x
  // 4000 gives 3000 * 512 / 4000 = 384, hence 384 x 512.
  const long long w = static_cast<long long>(width) * kPortraitMaxHeight / height;
  // The division rounds down, so a very narrow picture could end at width 0: 1 x 2000 gives 512 /
  // 2000 = 0, lifted to 1.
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
  // The error_code overload reports a filesystem error as "not a regular file" instead of
  // throwing, so it ends like a missing picture.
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

std::optional<ui::RgbaImage> load_builtin_portrait(std::string_view slot) {
  const auto bytes = avatars::builtin_codec_picture(slot);
  if (!bytes) return std::nullopt;
  auto decoded =
      files::decode_picture(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!decoded || decoded->width == 0 || decoded->height == 0) return std::nullopt;
  ui::RgbaImage image;
  image.width = static_cast<int>(decoded->width);
  image.height = static_cast<int>(decoded->height);
  image.pixels = std::move(decoded->pixels);
  return fit_portrait(std::move(image));
}

// Each picture succeeds or fails by itself: one that cannot be read leaves its own field empty and
// the other three unaffected.
PortraitPictures read_portraits(const std::filesystem::path& portraits_dir) {
  PortraitPictures pictures;
  pictures.operator_portrait = load_portrait_file(portraits_dir, "operator");
  pictures.operator_idle = load_builtin_portrait(avatars::kOperatorIdlePicture);
  pictures.agent_portrait = load_portrait_file(portraits_dir, "agent");
  pictures.codec_placeholder = load_builtin_portrait(avatars::kCodecPlaceholderPicture);
  return pictures;
}

void apply_portraits(PortraitSlots& slots, const RosterCache::TextureUploader& upload, PortraitPictures pictures,
                     bool keep_own) {
  if (!upload) return;
  auto texture = [&](std::string_view slot, std::optional<ui::RgbaImage>& image) -> std::optional<ui::Texture> {
    // An absent picture gives no texture, and the assignments below then empty its slot instead of
    // leaving an older texture there.
    if (!image) return std::nullopt;
    return upload("portrait-" + std::string(slot), *image);
  };
  if (!keep_own) {
    slots.operator_portrait = texture("operator", pictures.operator_portrait);
    slots.agent_portrait = texture("agent", pictures.agent_portrait);
  }
  slots.operator_idle = texture(avatars::kOperatorIdlePicture, pictures.operator_idle);
  slots.codec_placeholder = texture(avatars::kCodecPlaceholderPicture, pictures.codec_placeholder);
}

void load_portraits(PortraitSlots& slots, const RosterCache::TextureUploader& upload,
                    const std::filesystem::path& portraits_dir) {
  if (slots.loaded) return;
  // Set before the uploader is checked, so a call without one also counts as the single load.
  slots.loaded = true;
  if (!upload) return;
  apply_portraits(slots, upload, read_portraits(portraits_dir), false);
}

void PortraitLoad::start(const PortraitSlots& slots, const Post& post, std::filesystem::path portraits_dir,
                         ui::Context ctx) {
  if (state_) return;
  state_ = std::make_shared<State>();
  // A snapshot to compare when the read is applied: if the count was 3 here and is 4 then, the
  // operator's two slots are kept.
  own_changes_at_start_ = slots.own_changes;
  // The job holds the state, not this object: the window may close first.
  post([state = state_, dir = std::move(portraits_dir), ctx] {
    // Decoding happens before the lock is taken, so apply_when_read never waits for it, only for
    // the short move below.
    PortraitPictures pictures = read_portraits(dir);
    {
      std::lock_guard lock(state->mu);
      state->read = std::move(pictures);
    }
    // Asked for after the result is stored, so the frame it brings can find it.
    ctx.request_repaint("codec portraits read");
  });
}

bool PortraitLoad::apply_when_read(PortraitSlots& slots, const RosterCache::TextureUploader& upload) {
  if (applied_) return true;
  if (!state_) return false;
  std::optional<PortraitPictures> read;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->read) return false;
    // Taken out under the lock so that the uploads run without it. Moving from an optional leaves
    // it engaged, so it is applied_ that stops a second call from applying emptied pictures.
    read = std::move(state_->read);
  }
  applied_ = true;
  slots.loaded = true;
  apply_portraits(slots, upload, std::move(*read), slots.own_changes != own_changes_at_start_);
  return true;
}

namespace {

std::optional<codec::CodecImage> first_portrait(const std::optional<ui::Texture>& own,
                                                const std::optional<ui::Texture>& built_in) {
  // A texture whose handle has id 0 counts as absent, and the built-in one gets its turn.
  if (own && own->handle().id) return codec::CodecImage::of(own->handle());
  if (built_in && built_in->handle().id) return codec::CodecImage::of(built_in->handle());
  return std::nullopt;
}

}  // namespace

std::optional<codec::CodecImage> codec_operator_portrait(const PortraitSlots& slots) {
  return first_portrait(slots.operator_portrait, slots.operator_idle);
}

std::optional<codec::CodecImage> codec_default_agent_portrait(const PortraitSlots& slots) {
  return first_portrait(slots.agent_portrait, slots.codec_placeholder);
}

}  // namespace vessarin::agent_panel
