// The reveal effect of fresh text: an answer types itself out over at most
// 2.2 s while a short tail of flickering, upside-down katakana in a fading
// green announces what is still to come. The focus answer draws with it; the
// live action line and the thinking row reuse its count, tail and painter.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "chat_parts/chat_images.hpp"
#include "chat_view/transcript/row_slots.hpp"
#include "sessions/transcript.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel::transcript {

// The 46 katakana of the tail, in the order the tail picks them by.
inline constexpr std::string_view kFlickerAlphabet =
    "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン";
inline constexpr std::size_t kFlickerAlphabetSize = 46;
inline constexpr std::uint32_t kMaxTailGlyphs = 5;
// The code point at `index` of the alphabet (index < 46).
char32_t flicker_glyph(std::size_t index);

// Characters shown at `now` of a reveal that began at `start`: the whole text
// takes clamp(0.055 s × total, 0.5 s, 2.2 s). A start in the future shows
// none yet; times that are not numbers (or an infinite distance) show all,
// so a broken clock never leaves a text half-typed.
std::uint32_t reveal_char_count(double now, double start, std::uint32_t total);

// `count` tail characters for the 1/48 s slot of `time`; the same seed,
// count and slot always give the same text.
std::string flicker_tail_text(double time, std::uint32_t seed, std::uint32_t count);

// Glyph k of a tail of `count`: (86, 255, 128) at opacity 1 - 0.55 k / (count - 1),
// premultiplied; opaque when count < 2.
ui::Color32 flicker_tail_colour(std::uint32_t k, std::uint32_t count);

// The tail's font: the "matrix" family at `size` (the body font when the
// family is not loaded).
ImFont* tail_font(float size);

// Paints one glyph upside down inside its own box at (x, y) (rotated by π
// about the box's centre) in the premultiplied colour; returns its width.
float paint_tail_glyph(ImDrawList* list, float x, float y, char32_t character, ImFont* font, float size,
                       ui::Color32 colour);

// The answer's text as it is revealed: unsupported glyphs replaced, every
// "…" written as "...".
std::string prepare_reveal_text(std::string_view text);

// The reveal state of one answer, in the toolkit's temporary memory.
struct RevealState {
  double start = 0;
  std::uint32_t revealed = 0;
};

struct FocusAnswerInputs {
  std::span<const sessions::TranscriptEntry> entries;
  std::size_t index = 0;
  float width = 0;
  bool reduced_effects = false;
  bool is_fresh = false;  // the run's streaming entry
  MarkdownContext markdown;
  std::span<const ImageAttachment> images;  // the entry's images, decoded by the host
};

// An agent's answer: typed out with the flicker tail while fresh, then as
// markdown, followed by its images (not removable); an image the operator
// opens goes to `slots.image_preview`.
void draw_focus_answer(ui::Context& ctx, const FocusAnswerInputs& in, RowSlots& slots);

}  // namespace vessarin::agent_panel::transcript
