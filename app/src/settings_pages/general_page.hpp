// The General page: the codec's size and visibility, its audio and the
// reduced effects, the chat's font and text size, the commit-author avatars,
// with the Theme section between "Codec" and "Appearance" and the codec's
// portraits last. Each row changes
// its own key and hands its section back as the page's section says: the
// codec rows edit copies written back once after their section, the
// typography rows hand theirs back once after both, the other check boxes at
// once.
#pragma once

#include <functional>
#include <string_view>

#include "settings/settings.hpp"
#include "settings_pages/page_frame.hpp"
#include "ui/context.hpp"

namespace vessarin::app::settings_pages {

class CodecPortraitsFeature;

// What the General page draws with.
struct GeneralPageParts {
  // What the rows show; the page edits copies of its sections (codec,
  // performance, chat, general).
  const settings::Settings* settings = nullptr;
  // Takes a section the page changed.
  SectionSink store;
  // The body of the "Theme" section; empty: the section is left out.
  std::function<void(ui::Context&)> theme_section;
  // The feature that draws the "Codec portraits" section; null: the section
  // is left out.
  CodecPortraitsFeature* portraits = nullptr;
  // Where the rows' controls were drawn: "codec size", "hide codec", "mute",
  // "reduced effects", "chat font", "chat size", "avatars". Null: not kept.
  ControlRects* controls = nullptr;
};

inline constexpr float kChatFontSizeMin = 10;
inline constexpr float kChatFontSizeMax = 18;
inline constexpr float kChatFontSizeFallback = 12;

// A chat font size as the slider stores it: not finite -> 12, else clamped to
// 10..18.
float settled_chat_font_size(float size);

// The slider over 10..18 in steps of 0.5 with " pt"; true when it changed the
// value this frame (the value then settled).
bool chat_font_size_slider(ui::Context& ctx, float& size);

// The codec write-back after the "Codec" section: when either copy differs
// from the settings, both are written and true is returned (save once).
bool write_back_codec(settings::CodecSettings& settings, settings::CodecSize size_copy, bool hidden_copy);

void draw_general_page(ui::Context& ctx, const GeneralPageParts& parts);

}  // namespace vessarin::app::settings_pages
