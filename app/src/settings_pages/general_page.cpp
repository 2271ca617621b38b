/*
 * Draws the page from copies of four settings sections taken anew each frame, so an edit lasts
 * only if the store callback keeps it. A section goes back whole, through store_general, in the
 * frame one of its rows changed. The codec copy serves two sections of the page, which makes their
 * order matter. Each row that edits a setting also records where its control was drawn.
 */
#include "settings_pages/general_page.hpp"

#include "settings_pages/codec_portraits.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "settings_pages/page_frame.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::settings_pages {

namespace {

using settings::ChatFont;
using settings::CodecSize;

constexpr float kSliderWidth = 180;

// Hands a changed section back to the window.
void store_general(const GeneralPageParts& parts, settings::SectionValue section) {
  if (parts.store) parts.store(std::move(section));
}

// Where a row's control went, under `name`.
struct Noted {
  // Works through its destructor: setting_row fills the layout first, and the rectangle is
  // recorded when the enclosing scope ends. It holds a reference and a view, so the parts and the
  // name must outlive it.
  const GeneralPageParts& parts;
  std::string_view name;
  SettingRowLayout layout;
  ~Noted() {
    if (parts.controls) parts.controls->emplace_back(std::string(name), layout.control);
  }
};

// A row's check box bound straight to a flag of its section, which is handed
// back in the frame it toggles.
template <class Section>
void flag_row(ui::Context& ctx, const GeneralPageParts& parts, std::string_view name, std::string_view label,
              std::optional<std::string_view> help, Section& section, bool& flag) {
  // The flag must be a member of the section passed along, because the section is what gets
  // stored.
  Noted noted{parts, name, {}};
  if (setting_row(ctx, label, help, [&] { return setting_checkbox(ctx, label, flag); }, &noted.layout)) {
    store_general(parts, section);
  }
}

}  // namespace

float settled_chat_font_size(float size) {
  // Tested before the clamp, because NaN fails both comparisons and would pass through it.
  // Infinity also gives 12 here, not 18.
  if (!std::isfinite(size)) return kChatFontSizeFallback;
  return std::clamp(size, kChatFontSizeMin, kChatFontSizeMax);
}

bool chat_font_size_slider(ui::Context& ctx, float& size) {
  (void)ctx;
  // A stored value out of range is shown settled; the file keeps it until
  // the slider moves.
  float shown = settled_chat_font_size(size);
  ImGui::SetNextItemWidth(kSliderWidth);
  // ImGui also lets a number be typed into a slider; the clamp flag holds typed values to the
  // range too.
  if (!ImGui::SliderFloat("##chat font size", &shown, kChatFontSizeMin, kChatFontSizeMax, "%.1f pt",
                          ImGuiSliderFlags_AlwaysClamp)) {
    return false;
  }
  // Steps of half a point.
  shown = std::round(shown * 2.0f) / 2.0f;
  // A drag to 12.3 gives 24.6, rounds to 25 and becomes 12.5.
  const float settled = settled_chat_font_size(shown);
  // A small move can round back to the stored size: from 12, a drag to 12.2 gives 12 again and
  // nothing is stored.
  if (settled == size) return false;
  size = settled;
  return true;
}

bool write_back_codec(settings::CodecSettings& settings, settings::CodecSize size_copy, bool hidden_copy) {
  // Runs each frame, so equal copies must return false or the section would be stored constantly.
  if (size_copy == settings.codec_size && hidden_copy == settings.codec_collapsed) return false;
  settings.codec_size = size_copy;
  settings.codec_collapsed = hidden_copy;
  return true;
}

void draw_general_page(ui::Context& ctx, const GeneralPageParts& parts) {
  // Must not be null; it is used without a test.
  const settings::Settings& s = *parts.settings;
  // The sections the rows edit, each handed back whole when it changed.
  settings::CodecSettings codec = settings::section_of<settings::CodecSettings>(s);
  settings::PerformanceSettings performance = settings::section_of<settings::PerformanceSettings>(s);
  settings::ChatSettings chat = settings::section_of<settings::ChatSettings>(s);
  settings::GeneralSettings general = settings::section_of<settings::GeneralSettings>(s);

  // "Codec": the rows edit copies, written back once after the section.
  CodecSize size_copy = codec.codec_size;
  bool hidden_copy = codec.codec_collapsed;
  section_frame(ctx, "Codec", [&] {
    {
      // The row's own answer is dropped, since write_back_codec finds a change by comparing. The
      // inner block ends this row's scope, so its rectangle is recorded before the next row
      // starts.
      Noted noted{parts, "codec size", {}};
      (void)setting_row(
          ctx, "Size", "How much room the call screen takes at the top of the agent panel.",
          [&] {
            return ui_segment_option<CodecSize>(ctx, "codec size", size_copy,
                                                {{{CodecSize::Full, "Full"}, {CodecSize::Compact, "Compact"}}});
          },
          &noted.layout);
    }
    Noted noted{parts, "hide codec", {}};
    (void)setting_row(
        ctx, "Hide codec", "Same as the handle at the top of the codec. Unhiding restores the size above.",
        [&] { return setting_checkbox(ctx, "Hide codec", hidden_copy, "Same as the handle at the top of the codec"); },
        &noted.layout);
  });
  // Must come before "Appearance": the mute row stores the same codec copy, which by then holds
  // the new size and visibility and so does not undo them.
  if (write_back_codec(codec, size_copy, hidden_copy)) store_general(parts, codec);

  if (parts.theme_section) section_frame(ctx, "Theme", [&] { parts.theme_section(ctx); });

  section_frame(ctx, "Appearance", [&] {
    flag_row(ctx, parts, "mute", "Mute codec audio", std::nullopt, codec, codec.codec_muted);
    flag_row(ctx, parts, "reduced effects", "Reduced visual effects", "Freeze codec grain and drop CRT hatch plus theme scanlines.",
             performance, performance.reduced_effects);
  });

  // "AI chat typography": handed back once after both rows.
  bool typography_changed = false;
  section_frame(ctx, "AI chat typography", [&] {
    {
      Noted noted{parts, "chat font", {}};
      typography_changed |= setting_row(
          ctx, "Font", "Code spans and tool output stay monospace.",
          [&] {
            return ui_segment_option<ChatFont>(ctx, "chat font", chat.chat_font,
                                               {{{ChatFont::Sans, "Sans"}, {ChatFont::Monospace, "Monospace"}}});
          },
          &noted.layout);
    }
    Noted noted{parts, "chat size", {}};
    // Joined with |=, so the slider is drawn even when the font changed in the same frame.
    typography_changed |= setting_row(
        ctx, "Size", std::nullopt, [&] { return chat_font_size_slider(ctx, chat.chat_font_size); }, &noted.layout);
  });
  if (typography_changed) store_general(parts, chat);

  section_frame(ctx, "Privacy", [&] {
    flag_row(ctx, parts, "avatars", "Commit-author avatars",
             "Off by default. When on, Source Control fetches Gravatar portraits \xE2\x80\x94 a third-party network "
             "call.",
             general, general.show_commit_avatars);
  });

  if (parts.portraits) section_frame(ctx, "Codec portraits", [&] { parts.portraits->draw_section(ctx); });
}

}  // namespace vessarin::app::settings_pages
