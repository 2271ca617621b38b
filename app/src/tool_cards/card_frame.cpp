/*
 * Supplies the frame, labels and title rows of cards, with the text helpers they rest on.
 * card_frame measures the width, draws the frame and runs the caller's content inside it; labels
 * go through one styled helper, and both title rows through one layout function. Text is clipped
 * and filtered before it reaches the font, except in wrapped labels, whose callers must filter it
 * themselves. Rows painted straight to the draw list end with a Dummy, because painting alone does
 * not move ImGui's cursor.
 */
#include "tool_cards/card_frame.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "chat_text/text_helpers.hpp"
#include "ui/icons.hpp"
#include "ui/text_layout.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::tool_cards {

namespace {

// No row shows more than this many bytes of one line, so a label never lays
// out a multi-megabyte line only to cut it to the card's width.
constexpr std::size_t kRowTextBytes = 4096;

// Cuts to the byte limit without splitting a UTF-8 character: the cut steps back while it points
// at a continuation byte. A three-byte character at 4095 to 4097 is dropped whole, as the cut
// moves from 4096 to 4095.
std::string_view card_clip_row_bytes(std::string_view text) {
  if (text.size() <= kRowTextBytes) return text;
  std::size_t cut = kRowTextBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

bool is_card_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

ui::TextFormat card_small_format(ui::Color32 colour, bool mono) {
  ui::TextFormat f;
  f.size = card_small_size();
  f.family = mono ? ui::FontFamily::monospace() : ui::FontFamily::proportional();
  f.color = paint_colour(colour);
  return f;
}

// Measures one row that may break inside a word. The width is kept at 1 or more, so a row with no
// space left still lays out.
ui::Galley card_cut_galley(std::string_view text, const ui::TextFormat& format, float width) {
  ui::LayoutOptions o;
  o.wrap_width = std::max(width, 1.0f);
  o.max_rows = 1;
  o.break_anywhere = true;
  return ui::layout_text(card_clip_row_bytes(text), format, o);
}

}  // namespace

// Dark looks take the accent from the selection's stroke, light ones from its background.
ui::Color32 accent_colour(const ui::Visuals& v) { return v.dark ? v.selection_stroke.color : v.selection_bg; }

ui::Color32 paint_colour(ui::Color32 c) { return widgets::to_straight_alpha(c); }

float card_small_size() { return widgets::small_text_size(); }

// "a\r\nb\n" gives "a" and "b": one carriage return per line is removed and a final newline adds
// no empty line, while blank lines in between are kept. Empty text gives no lines. The results are
// views into `text`.
std::vector<std::string_view> card_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t nl = text.find('\n', from);
    std::string_view line = text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    from = nl + 1;
  }
  return out;
}

// Trims both ends of a view without copying; text of nothing but whitespace becomes empty.
std::string_view trim_card_text(std::string_view s) {
  while (!s.empty() && is_card_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_card_space(s.back())) s.remove_suffix(1);
  return s;
}

// Short means at most two lines and at most 400 characters after trimming, so empty text counts as
// short. Blank lines in the middle count as lines.
bool is_short_result(std::string_view text) {
  const std::string_view t = trim_card_text(text);
  // Only the first three lines matter for the count; stop counting there.
  std::size_t lines = t.empty() ? 0 : 1;
  for (std::size_t i = 0; i < t.size() && lines <= 2; ++i) {
    if (t[i] == '\n' && i + 1 < t.size()) ++lines;
  }
  if (lines > 2) return false;
  std::size_t chars = 0;
  // Counts decoded characters rather than bytes and stops at 401, so a long result is not walked
  // to its end: 400 is still short, 401 is not.
  for (std::size_t i = 0; i < t.size() && chars < 401; i += text::decode_char(t.substr(i)).length) ++chars;
  return chars < 401;
}

CardFrameStyle usual_card_style(const ui::Visuals& v) {
  CardFrameStyle s;
  s.stroke = ui::scale_color(v.noninteractive.bg_stroke.color, 0.6f);
  s.fill = v.faint_bg;
  return s;
}

// Leaves 4 points of the available width free: 300 gives 296. The result never falls below 1, even
// when nothing is available.
float card_width() { return std::max(std::max(ImGui::GetContentRegionAvail().x, 1.0f) - 4.0f, 1.0f); }

// The width is taken before the frame opens, and the content receives that same value. The
// vertical spacing is pushed around the whole frame and popped afterwards, so it applies to the
// card's items and not to what follows the card.
ui::Rect card_frame(const CardFrameStyle& style, const std::function<void(float)>& content) {
  const float w = card_width();
  ui::Frame frame;
  frame.margins(style.margin)
      .filled(paint_colour(style.fill))
      .stroked(ui::Stroke{1, paint_colour(style.stroke)})
      .rounded(style.radius)
      .fixed_width(w);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, style.item_spacing_y));
  const ui::FrameResponse r = frame.show([&] {
    if (content) content(w);
  });
  ImGui::PopStyleVar();
  return r.rect;
}

namespace {

ui::Rect small_label_styled(std::string_view text, ui::Color32 colour, CardFit fit, bool mono, bool strong,
                            bool italic) {
  widgets::CardText style{card_small_size(), mono ? ui::FontFamily::monospace() : ui::FontFamily::proportional(), colour,
                 fit == CardFit::Wrap ? widgets::TextFit::Wrap : widgets::TextFit::Truncate, strong, italic};
  // Texts reach the font only through the glyph filter; wrapped texts were
  // filtered by their callers before their runs were broken (the filter
  // drops the break marks).
  if (fit == CardFit::Wrap) return widgets::card_label(text, style);
  // Clipping comes first, so the glyph filter handles at most 4096 bytes of a long line.
  return widgets::card_label(chat_text::replace_unsupported_glyphs(card_clip_row_bytes(text)), style);
}

}  // namespace

// The only one of the three labels that can be monospace; the other two fix the family and set one
// style flag each.
ui::Rect small_label(std::string_view text, ui::Color32 colour, CardFit fit, bool mono) {
  return small_label_styled(text, colour, fit, mono, false, false);
}

ui::Rect italic_small_label(std::string_view text, ui::Color32 colour, CardFit fit) {
  return small_label_styled(text, colour, fit, false, false, true);
}

ui::Rect strong_small_label(std::string_view text, ui::Color32 colour, CardFit fit) {
  return small_label_styled(text, colour, fit, false, true, false);
}

namespace {

// Fills the row from the right: `right`, then `second` to its left, then icon and title in what
// remains. With a width of 300 and texts of 60 and 40, these start at 240 and 195, and the title
// gets 190 after the two gaps of 5.
void card_title_row_impl(ui::Context& ctx, float width, std::optional<std::string_view> right,
               std::optional<std::string_view> second, char32_t icon, ui::Color32 colour, std::string_view title) {
  const ui::Visuals& v = ctx.visuals();
  const float w = std::max(width, 1.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float right_x = at.x + w;
  float height = card_small_size();
  // Painting waits until all texts are measured, because each is centred on the height of the
  // tallest.
  std::vector<std::pair<ImVec2, ui::Galley>> painted;
  auto place_right = [&](std::string_view text, bool mono) {
    ui::Galley g = card_cut_galley(chat_text::replace_unsupported_glyphs(card_clip_row_bytes(text)),
                              card_small_format(v.weak_text_color(), mono), std::max(right_x - at.x, 1.0f));
    right_x -= g.size.x;
    height = std::max(height, g.size.y);
    // The galley is moved away here, so its size must be read before this line.
    painted.emplace_back(ImVec2(right_x, at.y), std::move(g));
    right_x -= 5;
  };
  if (right) place_right(*right, false);
  if (second) place_right(*second, true);
  // Icon and title form one string and so share a colour and are cut together when space runs out.
  const std::string left = widgets::glyph_text(icon) + " " + chat_text::replace_unsupported_glyphs(card_clip_row_bytes(title));
  ui::Galley g = card_cut_galley(left, card_small_format(colour, false), std::max(right_x - at.x, 1.0f));
  height = std::max(height, g.size.y);
  painted.emplace_back(at, std::move(g));
  for (auto& [pos, galley] : painted) {
    ui::paint_galley(dl, ImVec2(pos.x, pos.y + (height - galley.size.y) / 2), galley);
  }
  ImGui::Dummy(ImVec2(w, height));
}

}  // namespace

void draw_card_title_row(ui::Context& ctx, float width, std::optional<std::string_view> summary, char32_t icon,
                         ui::Color32 colour, std::string_view title) {
  // The summary takes the rightmost place, in the proportional font.
  card_title_row_impl(ctx, width, summary, std::nullopt, icon, colour, title);
}

void draw_card_title_row_with_badges(ui::Context& ctx, float width, std::optional<std::string_view> first_badge,
                                     std::optional<std::string_view> second_badge, char32_t icon, ui::Color32 colour,
                                     std::string_view title) {
  // The first badge goes to the right edge; the second stands left of it in monospace.
  card_title_row_impl(ctx, width, first_badge, second_badge, icon, colour, title);
}

// A count of 3 with "entries" gives the dots icon and "+3 more entries"; zero gives an empty
// string.
std::string more_line_text(std::size_t hidden_count, std::string_view noun) {
  if (hidden_count == 0) return {};
  return ui::icon_text(ui::Icon::DotsThree) + "  +" + std::to_string(hidden_count) + " more " + std::string(noun);
}

void draw_more_line(ui::Context& ctx, std::size_t hidden_count, std::string_view noun) {
  // Returns before the spacer, so a complete list leaves no gap below it.
  if (hidden_count == 0) return;
  ImGui::Dummy(ImVec2(0, 2));
  small_label(more_line_text(hidden_count, noun), ctx.visuals().weak_text_color());
}

// `colour` applies to the icon alone; the text takes the normal text colour.
void draw_icon_note(ui::Context& ctx, char32_t icon, std::string_view text, ui::Color32 colour) {
  const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ui::Galley icon_g = ui::layout_text(widgets::glyph_text(icon), card_small_format(colour, false));
  // The text layout breaks a word wider than the row between characters, so
  // long paths and ids wrap inside the note without break marks (which the
  // fonts could not draw).
  const std::string body = chat_text::replace_unsupported_glyphs(text);
  ui::LayoutOptions o;
  // Icon and gap come off the wrap width: with 200 points available and an icon of 14, lines break
  // at 180.
  o.wrap_width = std::max(avail - icon_g.size.x - 6, 1.0f);
  const ui::Galley text_g = ui::layout_text(body, card_small_format(ctx.visuals().text_color(), false), o);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ui::paint_galley(dl, at, icon_g);
  ui::paint_galley(dl, ImVec2(at.x + icon_g.size.x + 6, at.y), text_g);
  ImGui::Dummy(ImVec2(avail, std::max({icon_g.size.y, text_g.size.y, 1.0f})));
}

// An empty title is treated like a missing one.
std::string claim_summary_title(const ClaimSummaryInputs& in) {
  return in.title && !in.title->empty() ? *in.title : std::string("Mission claimed");
}

// Shows either the pairs or the note: as soon as there is one pair, the note is not drawn.
void draw_claim_summary(ui::Context& ctx, const ClaimSummaryInputs& in) {
  const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // Takes its argument by reference because the returned view points into the string held by `in`.
  auto opt = [](const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  draw_card_title_row_with_badges(ctx, avail, opt(in.first_badge), opt(in.second_badge), ui::code_point(ui::Icon::Flag),
                                  in.title_colour, claim_summary_title(in));
  if (!in.pairs.empty()) {
    ImGui::Dummy(ImVec2(0, 4));
    for (const auto& [key, value] : in.pairs) {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImGui::BeginGroup();
      {
        // Keys end at 72 points and values start at 80, which leaves 8 between the columns
        // whatever the key's length.
        ui::RightEdgeScope edge(at.x + 72);
        small_label(key, in.key_colour);
      }
      ImGui::EndGroup();
      ImGui::SetCursorScreenPos(ImVec2(at.x + 80, at.y));
      ImGui::BeginGroup();
      small_label(chat_text::replace_unsupported_glyphs(value), ctx.visuals().text_color(), CardFit::Wrap);
      ImGui::EndGroup();
      // The last item is the value's group here, so a value wrapped over several lines pushes the
      // next pair down; an empty one still takes a line's height.
      const float bottom = std::max(ImGui::GetItemRectMax().y, at.y + card_small_size());
      ImGui::SetCursorScreenPos(at);
      ImGui::Dummy(ImVec2(avail, bottom - at.y));
    }
    return;
  }
  // The trimmed view only decides whether there is anything to show; the characters below are
  // taken from the note as it stands.
  const std::string_view note = trim_card_text(in.note);
  if (note.empty()) return;
  ImGui::Dummy(ImVec2(0, 3));
  std::string first;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < in.note.size() && chars < 480; ++chars) {
    // Copies whole decoded characters, up to 480, so the cut never falls inside a multi-byte one.
    const std::size_t n = text::decode_char(std::string_view(in.note).substr(i)).length;
    first.append(in.note, i, n);
    i += n;
  }
  small_label(chat_text::replace_unsupported_glyphs(first), ctx.visuals().weak_text_color(), CardFit::Wrap);
}

}  // namespace vessarin::tool_cards
