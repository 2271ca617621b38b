/*
 * Turns elapsed time into a count of shown characters and paints that much of an answer, with a
 * few flicker glyphs behind it. `draw_focus_answer` is the driver: it prepares the text, reads the
 * entry's `RevealState` from the toolkit's memory, asks `reveal_char_count` for the new count and
 * stores it back. While characters are missing, it cuts the cached whole layout with
 * `revealed_part` and paints the tail where the cut ends. Once nothing is missing it drops that
 * layout and draws markdown instead. The prepared text is the one that is counted, laid out and
 * cut, so counts and byte offsets must come from it and not from the entry's raw text.
 */
#include "chat_view/transcript/reveal.hpp"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <limits>

#include "chat_text/text_helpers.hpp"
#include "chat_view/transcript/attachment_strips.hpp"
#include "markdown/show_markdown.hpp"
#include "ui/fonts.hpp"
#include "ui/ids.hpp"
#include "ui/layout.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::agent_panel::transcript {

// The index wraps, so 47 gives the glyph at 1, which starts at byte 3.
char32_t flicker_glyph(std::size_t index) {
  // Every katakana of the alphabet is three bytes of UTF-8.
  std::size_t pos = (index % kFlickerAlphabetSize) * 3;
  return ui::next_code_point(kFlickerAlphabet, pos);
}

// 4 characters would take 0.22 s and are held to 0.5 s, so 0.25 s in shows 2; 100 would take 5.5 s
// and are held to 2.2 s, so 1.1 s in shows 50.
std::uint32_t reveal_char_count(double now, double start, std::uint32_t total) {
  const double duration = std::clamp(0.055 * static_cast<double>(total), 0.5, 2.2);
  const double elapsed = now - start;
  // This has to come before the cast at the end, because converting NaN to an integer is
  // undefined.
  if (std::isnan(elapsed) || elapsed == std::numeric_limits<double>::infinity()) return total;
  if (elapsed <= 0) return 0;
  const double share = std::min(1.0, elapsed / duration);
  return static_cast<std::uint32_t>(std::floor(share * static_cast<double>(total)));
}

// Time enters only as its 1/48 s slot: 0.500 s and 0.510 s both fall in slot 24 and give the same
// glyphs. The count is hashed too, so a tail that shrinks also changes its glyphs.
std::string flicker_tail_text(double time, std::uint32_t seed, std::uint32_t count) {
  const double slots = time * 48.0;
  std::uint32_t t = 0;
  // The slot is pinned to the 32-bit range before the cast; negative and NaN times fail both tests
  // and stay at slot 0.
  if (slots >= 4294967295.0) {
    t = std::numeric_limits<std::uint32_t>::max();
  } else if (slots > 0) {
    t = static_cast<std::uint32_t>(slots);
  }
  // Unsigned arithmetic wraps by definition, here and in the subtraction below, so large seeds or
  // slots need no guard.
  std::uint32_t b = (seed * 40503u + count * 13u + t) * 2654435761u;
  std::string out;
  // The callers cap the tail; a larger count still gives a bounded text.
  const std::uint32_t n = std::min<std::uint32_t>(count, 64);
  for (std::uint32_t i = 0; i < n; ++i) {
    text::append_utf8(out, flicker_glyph(b % kFlickerAlphabetSize));
    b -= 217768943u;
  }
  return out;
}

ui::Color32 flicker_tail_colour(std::uint32_t k, std::uint32_t count) {
  // Also keeps `count - 1` from being zero, or from wrapping when the count is 0.
  if (count < 2) return ui::Color32::rgba(86, 255, 128, 255);
  // For a tail of 5, glyph 0 keeps factor 1 and glyph 4 gets 0.45, which makes (39, 115, 58, 115).
  // A k past the end stops at 0 instead of going negative.
  const double c = std::max(0.0, 1.0 - 0.55 * static_cast<double>(k) / static_cast<double>(count - 1));
  auto ch = [&](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v * c), 0L, 255L)); };
  return ui::Color32::rgba(ch(86), ch(255), ch(128), ch(255));
}

ImFont* tail_font(float size) { return ui::font_for(ui::FontFamily::named(ui::kMatrixFamily), size); }

float paint_tail_glyph(ImDrawList* list, float x, float y, char32_t character, ImFont* font, float size,
                       ui::Color32 colour) {
  if (list == nullptr || font == nullptr) return 0;
  std::string glyph;
  text::append_utf8(glyph, character);
  const ImVec2 box = font->CalcTextSizeA(size, FLT_MAX, 0.0f, glyph.data(), glyph.data() + glyph.size());
  // Remembers where the list's vertices end, so that only those the next call appends are turned.
  const int first = list->VtxBuffer.Size;
  list->AddText(font, size, ImVec2(x, y), widgets::to_straight_alpha(colour).packed(), glyph.data(),
                glyph.data() + glyph.size());
  // Turned by π about the box's centre: the glyph hangs upside down in its box.
  const float cx2 = 2 * x + box.x, cy2 = 2 * y + box.y;
  // Mirrors both axes about the centre: for a box 10 wide at x = 100, `cx2` is 210 and a vertex at
  // 102 moves to 108. Texture coordinates stay with their vertices, which is what turns the
  // picture.
  for (int i = first; i < list->VtxBuffer.Size; ++i) {
    ImDrawVert& v = list->VtxBuffer[i];
    v.pos = ImVec2(cx2 - v.pos.x, cy2 - v.pos.y);
  }
  return box.x;
}

std::string prepare_reveal_text(std::string_view text) {
  const std::string replaced = vessarin::chat_text::replace_unsupported_glyphs(text);
  std::string out;
  out.reserve(replaced.size());
  std::size_t i = 0;
  while (i < replaced.size()) {
    // "…" is three bytes of UTF-8, hence the step of 3. Other bytes can be copied singly, since
    // this sequence cannot begin inside another character. The text gains two characters per
    // ellipsis.
    if (std::string_view(replaced).substr(i).starts_with("\u2026")) {
      out += "...";
      i += 3;
    } else {
      out.push_back(replaced[i++]);
    }
  }
  return out;
}

namespace {

std::uint32_t reveal_count_of(std::string_view text) {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(text::char_count(text), std::numeric_limits<std::uint32_t>::max()));
}

// The id of the pair (word, number) in the current id scope.
ui::WidgetId reveal_scoped_id(const char* word, std::size_t number) {
  return ui::with_word(ImGui::GetID(word), std::to_string(number));
}

// The answer's laid-out whole text, kept while text, width and size stay, so
// a long answer is laid out once for its reveal rather than every frame.
// The rows of a galley that show its first `shown` characters and are in
// the draw list's clip rectangle, and where the revealed text ends.
struct RevealedPart {
  ui::Galley galley;
  // Measured from the text's origin, so the caller adds the screen position.
  float end_x = 0, end_y = 0;
  bool on_last_row = false;
};

// Walks the rows up to the first one holding a hidden glyph. With rows starting at bytes 0, 40 and
// 80 and 50 bytes shown, row 0 is copied whole and row 1 is cut. With exactly 40 shown, row 1 is
// cut to nothing and the end lies at its left edge, so the tail starts there.
RevealedPart revealed_part(const ui::Galley& whole, std::size_t shown_bytes, ImDrawList* list, ImVec2 at) {
  RevealedPart out;
  out.galley.spans = whole.spans;
  const ImVec4 clip = list->_ClipRectStack.Size ? list->_ClipRectStack.back() : ImVec4(-1e9f, -1e9f, 1e9f, 1e9f);
  for (std::size_t r = 0; r < whole.rows.size(); ++r) {
    const ui::GalleyRow& row = whole.rows[r];
    // The first glyph of the row that is not revealed yet (glyphs run in text order).
    const auto cut = std::find_if(row.glyphs.begin(), row.glyphs.end(),
                                  [&](const ui::PlacedGlyph& g) { return g.byte >= shown_bytes; });
    const bool last = cut != row.glyphs.end() || r + 1 == whole.rows.size();
    const float top = at.y + row.y;
    const bool visible = top <= clip.w && top + row.height >= clip.y;
    // The cut row is worked out even when it is out of view, because the tail's position depends
    // on it.
    if (visible || last) {
      ui::GalleyRow part;
      part.y = row.y;
      part.height = row.height;
      if (last) {
        part.glyphs.assign(row.glyphs.begin(), cut);
        part.width = part.glyphs.empty() ? 0 : part.glyphs.back().x + part.glyphs.back().advance;
        out.end_x = part.width;
        out.end_y = row.y;
        out.on_last_row = r + 1 == whole.rows.size();
      } else {
        part = row;
      }
      if (visible) out.galley.rows.push_back(std::move(part));
    }
    if (last) break;
  }
  return out;
}

// Hash, width and size form the key of the stored galley; a mismatch in one of them replaces the
// whole entry.
struct RevealLayoutCache {
  std::size_t hash = 0;
  float width = 0;
  float size = 0;
  ui::Galley galley;
};

}  // namespace

void draw_focus_answer(ui::Context& ctx, const FocusAnswerInputs& in, RowSlots& slots) {
  if (in.index >= in.entries.size()) return;
  const sessions::TranscriptEntry& entry = in.entries[in.index];
  const float width = std::max(std::min(in.width, ImGui::GetContentRegionAvail().x), 1.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  ui::RightEdgeScope edge(origin.x + width);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 5));

  if (!text::trim(entry.text).empty()) {
    const std::string prepared = prepare_reveal_text(entry.text);
    const std::uint32_t n = reveal_count_of(prepared);
    const ui::WidgetId state_id = reveal_scoped_id("focus_finding_fx", in.index);
    RevealState* state = ctx.memory().get<RevealState>(state_id);
    // A stored state outranks `is_fresh`: a reveal under way runs to its end after streaming
    // stops, and resumes when the text grows. An entry with neither goes straight to markdown.
    const bool animates =
        n > 0 && !in.reduced_effects && ((state != nullptr && state->revealed < n) || (state == nullptr && in.is_fresh));
    bool drawn = false;
    if (animates) {
      const double now = ctx.time();
      const double start = state != nullptr ? state->start : now;
      std::uint32_t shown = reveal_char_count(now, start, n);
      // Keeps shown text from being taken back. If 50 of 100 characters are out at 1.1 s and the
      // text shrinks to 60, the formula gives 30, but 50 stay.
      if (state != nullptr) shown = std::max(shown, state->revealed);
      shown = std::min(shown, n);
      // Stored on the finishing frame as well, so the next frame sees a full count and no longer
      // animates.
      ctx.memory().insert(state_id, RevealState{start, shown});
      // When the count is complete, `drawn` stays false and markdown takes over in this same
      // frame.
      if (shown < n) {
        drawn = true;
        const float avail = width;
        const ui::Visuals& v = ctx.visuals();
        ui::TextFormat format{ui::kProportionalSizes[0], ui::FontFamily::proportional(), v.text_color()};
        ui::LayoutOptions options;
        options.wrap_width = avail;
        RevealLayoutCache& whole =
            ctx.memory().get_or_insert(ui::with_word(state_id, "layout"), RevealLayoutCache{});
        const std::size_t hash = std::hash<std::string>{}(prepared);
        // The row test catches an entry that was just inserted and has no layout yet.
        if (whole.hash != hash || whole.width != avail || whole.size != format.size || whole.galley.rows.empty()) {
          whole = RevealLayoutCache{hash, avail, format.size, ui::layout_text(prepared, format, options)};
        }
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Reserves the full height from the first frame, so the rows below stay put during the
        // reveal.
        ImGui::Dummy(ImVec2(avail, std::max(whole.galley.size.y, 1.0f)));
        const ui::Rect region{at.x, at.y, at.x + avail, at.y + std::max(whole.galley.size.y, 1.0f)};
        // The revealed characters are painted from the whole text's layout,
        // so a word being typed already sits where it will end and nothing
        // reflows as the reveal goes on; only rows in view are painted.
        ImDrawList* list = ImGui::GetWindowDrawList();
        // Glyphs carry byte offsets, so the character count is converted first: two characters of
        // "né" are 3 bytes.
        const RevealedPart part = revealed_part(whole.galley, text::take_chars(prepared, shown).size(), list, at);
        ui::paint_galley(list, at, part.galley);
        const std::uint32_t tail = std::min<std::uint32_t>(n - shown, kMaxTailGlyphs);
        const float x0 = at.x + part.end_x;
        const float y = at.y + part.end_y;
        float x = x0;
        float limit = region.x1;
        // On the final row the tail stops starting glyphs where the finished text will end.
        if (part.on_last_row) limit = std::min(limit, at.x + whole.galley.rows.back().width);
        const std::string glyphs = flicker_tail_text(now, static_cast<std::uint32_t>(in.index) + 11, tail);
        ImFont* font = tail_font(format.size);
        // The loop tests only a glyph's left edge, so the last one may stick out past the region;
        // the clip cuts it off.
        list->PushClipRect(ImVec2(region.x0, region.y0), ImVec2(region.x1, region.y1), true);
        std::size_t pos = 0;
        for (std::uint32_t k = 0; k < tail && pos < glyphs.size(); ++k) {
          if (x >= limit) break;
          const char32_t c = ui::next_code_point(glyphs, pos);
          x += paint_tail_glyph(list, x, y, c, font, format.size, flicker_tail_colour(k, tail));
        }
        list->PopClipRect();
        // The count advances only when this function runs, so each unfinished frame asks for the
        // next.
        ctx.request_repaint_after(std::chrono::milliseconds(16), "answer reveal");
      }
    }
    if (!drawn) {
      // A finished reveal no longer needs its layout of the whole text.
      if (animates) ctx.memory().remove(ui::with_word(state_id, "layout"));
      const ui::WidgetId md_id = reveal_scoped_id("focus_md", in.index);
      if (in.markdown.cache != nullptr) {
        // Markdown gets the raw entry text, while the plain fallback shows the prepared one.
        markdown::show_markdown(ctx, *in.markdown.cache, entry.text, md_id, in.markdown.path_index,
                                in.markdown.index_generation);
      } else {
        // Without the panel's render cache (a host that has none yet) the text shows plain.
        ImGui::PushTextWrapPos(origin.x + width - ImGui::GetWindowPos().x);
        ImGui::TextUnformatted(prepared.data(), prepared.data() + prepared.size());
        ImGui::PopTextWrapPos();
      }
    }
  }
  if (!in.images.empty()) {
    ImageStripSlots image_slots;
    draw_image_strip(ctx, reveal_scoped_id("focus_images", in.index), in.images, false, image_slots);
    // Moved only when set, so a request already in the slot is not wiped.
    if (image_slots.open_larger) slots.image_preview = std::move(image_slots.open_larger);
  }
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

}  // namespace vessarin::agent_panel::transcript
