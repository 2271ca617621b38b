// The codec's portraits of the operator and of the default agent: the
// operator's own pictures `operator.png` and `agent.png` in the portraits
// folder of the configuration folder and the two built-in pictures standing
// in for them, read once on the window's first frame (a picture placed later
// shows from the next start), at most 512 pixels high, as the textures
// "portrait-operator", "portrait-agent", "portrait-operator-idle" and
// "portrait-codec-placeholder".
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "agent_panel/panel_parts.hpp"
#include "codec/codec_view.hpp"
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
// The four slots, once (later calls do nothing): "operator" and "agent" from
// their files, "operator-idle" and "codec-placeholder" built in.
void load_portraits(PortraitSlots& slots, const RosterCache::TextureUploader& upload,
                    const std::filesystem::path& portraits_dir);

// What the codec draws: the operator's portrait (else "operator-idle"), and
// the default agent portrait for an agent without a face of its own (else
// "codec-placeholder").
std::optional<codec::CodecImage> codec_operator_portrait(const PortraitSlots& slots);
std::optional<codec::CodecImage> codec_default_agent_portrait(const PortraitSlots& slots);

}  // namespace vessarin::agent_panel
