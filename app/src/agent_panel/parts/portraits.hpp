// The codec's portraits of the operator and of the default agent: the
// operator's own pictures `operator.png` and `agent.png` in the portraits
// folder of the configuration folder and the two built-in pictures standing
// in for them, read once from the window's first frame on the blocking pool
// (two large photographs take seconds to decode and fit, and the window goes
// on drawing meanwhile, the codec's wells empty; a picture placed later shows
// from the next start), at most 512 pixels high, as the textures
// "portrait-operator", "portrait-agent", "portrait-operator-idle" and
// "portrait-codec-placeholder".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "agent_panel/parts/panel_parts.hpp"
#include "codec/codec_view.hpp"
#include "ui/context.hpp"
#include "ui/image.hpp"
#include "ui/texture.hpp"

namespace vessarin::agent_panel {

inline constexpr int kPortraitMaxHeight = 512;

// The size a picture of w x h is shown at: taller than 512 becomes 512 high
// and max(1, w x 512 / h) wide; others keep their size.
std::pair<int, int> portrait_size(int width, int height);
// The picture at that size (Lanczos, radius 3).
ui::RgbaImage fit_portrait(ui::RgbaImage image);
// "<slot>.png" of `portraits_dir`, decoded and fitted; none when it is
// missing, unreadable or no picture (one declaring too many pixels is
// refused before it is decoded).
std::optional<ui::RgbaImage> load_portrait_file(const std::filesystem::path& portraits_dir, std::string_view slot);
// A built-in picture ("operator-idle", "codec-placeholder"), decoded and fitted.
std::optional<ui::RgbaImage> load_builtin_portrait(std::string_view slot);
// The four pictures, read and fitted (any thread).
struct PortraitPictures {
  std::optional<ui::RgbaImage> operator_portrait;
  std::optional<ui::RgbaImage> agent_portrait;
  std::optional<ui::RgbaImage> operator_idle;
  std::optional<ui::RgbaImage> codec_placeholder;
};
// "operator" and "agent" from their files, "operator-idle" and
// "codec-placeholder" built in.
PortraitPictures read_portraits(const std::filesystem::path& portraits_dir);
// Their textures into the slots (UI thread). With `keep_own`, the operator's
// two slots keep what they hold: the operator set or cleared a portrait while
// the pictures were being read, and that choice is the newer one.
void apply_portraits(PortraitSlots& slots, const RosterCache::TextureUploader& upload, PortraitPictures pictures,
                     bool keep_own);
// The four slots, read and made here, once (later calls do nothing).
void load_portraits(PortraitSlots& slots, const RosterCache::TextureUploader& upload,
                    const std::filesystem::path& portraits_dir);

// The window's read of the four slots, once, as a job on the blocking pool.
class PortraitLoad {
 public:
  using Post = std::function<void(std::function<void()>)>;
  // Starts the read (later calls do nothing); when it ends the job asks
  // `ctx` for a frame, which makes the textures.
  void start(const PortraitSlots& slots, const Post& post, std::filesystem::path portraits_dir, ui::Context ctx);
  // Once the read has ended, its textures into the slots, once (UI thread).
  // True from the call that applied them on.
  bool apply_when_read(PortraitSlots& slots, const RosterCache::TextureUploader& upload);
  bool started() const { return state_ != nullptr; }

 private:
  struct State {
    std::mutex mu;
    std::optional<PortraitPictures> read;
  };
  std::shared_ptr<State> state_;
  std::uint64_t own_changes_at_start_ = 0;
  bool applied_ = false;
};

// What the codec draws: the operator's portrait (else "operator-idle"), and
// the default agent portrait for an agent without a face of its own (else
// "codec-placeholder").
std::optional<codec::CodecImage> codec_operator_portrait(const PortraitSlots& slots);
std::optional<codec::CodecImage> codec_default_agent_portrait(const PortraitSlots& slots);

}  // namespace vessarin::agent_panel
