// What the codec is given each frame (CodecView) and what it hands back
// (CodecLayout): plain values the agent panel fills and reads, so the codec
// itself keeps no state beyond the toolkit's animation values.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/codec_link.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/texture.hpp"

namespace vessarin::codec {

// A picture the codec draws (a portrait, a sub-agent's avatar): the texture
// and its size in pixels; valid while the texture lives.
struct CodecImage {
  ImTextureID texture = nullptr;
  float width = 0;
  float height = 0;
  static CodecImage of(const ui::TextureHandle& handle) {
    return {handle.id, static_cast<float>(handle.width), static_cast<float>(handle.height)};
  }
};

enum class DelegateState : std::uint8_t { Working = 0, Done = 1, Failed = 2 };

// One sub-agent the foreground agent delegated work to.
struct DelegateTile {
  std::string name;
  std::optional<std::string> detail;
  std::optional<CodecImage> avatar;
  ui::Color32 accent;
  DelegateState state = DelegateState::Working;
};

struct CodecView {
  std::string agent_name = "\u2014";  // codec_agent_label
  CodecLink link = CodecLink::Offline;
  // The operator's portrait (the fallback already chosen when the first is
  // missing) and the default agent portrait; none: the placeholder figure.
  std::optional<CodecImage> operator_portrait;
  std::optional<CodecImage> default_agent_portrait;
  std::optional<CodecImage> agent_avatar;
  bool has_agent = false;
  std::vector<DelegateTile> delegates;  // oldest delegation first
  float tool_lamp = 0;
  float memory_lamp = 0;
  // No animation: fixed levels, no bursts, glitches or static, no timed repaints.
  bool static_mode = false;
  bool cleanup_recommended = false;
  std::uint64_t recalled_count = 0;
  bool has_prompts = false;
  float brain_progress = 0;
  std::uint32_t agent_level = 0;
  float xp_progress = 0;
  float mastery = 0;
  std::optional<std::string> frequency;
  bool compact = false;
  bool collapsed = false;
  // The delay of the codec's own repaint requests: the panel's repaint
  // interval (50 ms with the window's focus, 125 ms without).
  std::uint32_t repaint_interval_ms = 50;
};

// The rectangles of the codec's parts this frame (none: not drawn), and its clicks.
struct CodecLayout {
  std::optional<ui::Rect> broom;
  std::optional<ui::Rect> brain_ring;
  std::optional<ui::Rect> prompt_button;
  std::optional<ui::Rect> operator_portrait;
  std::optional<ui::Rect> agent_portrait;
  std::optional<ui::Rect> delegate_area;
  std::optional<ui::Rect> size_toggle;
  std::optional<ui::Rect> frame;
  bool delegate_clicked = false;
  bool visibility_clicked = false;
  // What this frame drew, for the probe and the tests: each shown delegate
  // tile (in list order) and the chip counting the hidden ones, the specks
  // of static, and the delay of the repaint the codec asked for.
  std::vector<ui::Rect> delegate_tiles;
  std::optional<ui::Rect> delegate_more;
  std::uint32_t specks = 0;
  std::optional<std::uint32_t> repaint_after_ms;
  // The form drawn: the collapsed strip, and the compact size class.
  bool collapsed = false;
  bool compact = false;
};

}  // namespace vessarin::codec
