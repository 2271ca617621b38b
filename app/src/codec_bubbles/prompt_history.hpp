// The prompt bubble's content: the operator's prompts of the chat, one shown
// at a time in a card (with its images and documents and a jump into the
// transcript), the navigation buttons, and the "Earlier" list of all prompts,
// newest first, in virtual rows.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chat_parts/chat_images.hpp"
#include "codec_bubbles/bubble_lists.hpp"
#include "sessions/transcript.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel::codec_bubbles {

// A small square button with a glyph; clickable only when enabled.
bool draw_history_icon_button(ui::Context& ctx, ui::Color32 accent, char32_t glyph, bool enabled,
                              std::string_view hover);

struct HistoryNav {
  bool hide_clicked = false;
  long long step = 0;  // −1 newer, +1 older
};
void draw_prompt_history_nav(ui::Context& ctx, ui::Color32 accent, std::size_t index, std::size_t count,
                             HistoryNav& out);

// The two preview requests a card can make (the panel's preview windows).
struct HistoryPreviews {
  std::optional<ImageAttachment> image;
  std::optional<std::pair<std::string, std::string>> document;  // name, text
};

struct HistoryItem {
  PromptRef ref;
  const sessions::TranscriptEntry* entry = nullptr;
  std::span<const ImageAttachment> images;
};
// The shown prompt's card; true when "Show in chat log" was clicked.
bool draw_prompt_history_item(ui::Context& ctx, ui::Color32 accent, const HistoryItem& item, std::size_t count,
                              float fade, HistoryPreviews& previews);

// One "Earlier" row's figures.
struct HistoryRowInfo {
  std::string_view text;
  std::size_t images = 0;
  std::size_t documents = 0;
};
struct HistoryRowsOut {
  std::optional<std::size_t> selected;
  std::optional<std::size_t> opened;
};
inline constexpr float kHistoryRowHeight = 24;
// Rows [first, last) of the list, each one row high, the shown one marked.
void draw_prompt_history_rows(ui::Context& ctx, ui::Color32 accent, std::size_t first, std::size_t last,
                              std::size_t index, const std::function<HistoryRowInfo(std::size_t)>& row,
                              HistoryRowsOut& out);

void draw_history_header(std::string_view title, const std::optional<std::string>& subtitle, ui::Color32 color);

// What the bubble's content reports back.
struct ComposerHistoryOut {
  bool close = false;
  long long step = 0;
  std::optional<std::size_t> jump;
  std::optional<PromptRef> reveal;
  HistoryPreviews previews;
};
struct ComposerHistoryIn {
  float width = 0;
  ui::Color32 accent;
  PromptTitles titles;
  std::span<const PromptRef> prompts;
  std::size_t index = 0;
  std::span<const sessions::TranscriptEntry> live;
  std::span<const sessions::TranscriptEntry> earlier;
  std::span<const ImageAttachment> images;  // the shown prompt's
  float fade = 1;
};
void draw_composer_history(ui::Context& ctx, const ComposerHistoryIn& in, ComposerHistoryOut& out);

// The rows' list height: min(n, 6) × 24 + 4.
inline float history_list_height(std::size_t n) {
  return static_cast<float>(std::min<std::size_t>(n, 6)) * kHistoryRowHeight + 4;
}

}  // namespace vessarin::agent_panel::codec_bubbles
