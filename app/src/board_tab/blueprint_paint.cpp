/*
 * Turns the mission board's state into draw calls on one canvas, with later layers covering
 * earlier ones. The layers share a camera that maps canvas places to screen pixels, and the frame,
 * edge and card layers skip what lies outside the canvas by more than a margin. Sizes follow the
 * zoom within limits, and details drop out below set zoom levels. note_statuses must run before
 * paint_cards in a frame, since it stores the change times from which the cards work out their
 * flash. The edge and card painters return whether something they drew is moving, so the caller
 * knows to ask for another repaint.
 */
#include "board_tab/blueprint_paint.hpp"

#include <algorithm>
#include <cmath>

#include "board_tab/board_look.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "util/text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::board_tab {

using brain::rpg::QuestStatus;
using ui::Color32;
using ui::scale_color;

namespace {

constexpr Color32 kBackground = Color32::rgb(0x11, 0x19, 0x21);
constexpr Color32 kGridLine = Color32::rgb(0x1D, 0x2B, 0x34);
constexpr Color32 kCardBody = Color32::rgb(0x1B, 0x26, 0x30);
constexpr Color32 kCardTitle = Color32::rgb(0xEE, 0xF4, 0xF1);
constexpr Color32 kAgentName = Color32::rgb(0x9F, 0xB0, 0xAA);
constexpr Color32 kDone = Color32::rgb(0x39, 0xD9, 0x8A);
constexpr Color32 kExpired = Color32::rgb(0xFF, 0xB4, 0x54);
constexpr Color32 kNextAction = Color32::rgb(0x9F, 0xC8, 0xC0);
constexpr Color32 kAvatarFallback = Color32::rgb(0xA0, 0xA0, 0xA0);
constexpr Color32 kFlowDot = Color32::rgb(0xA8, 0xF0, 0xFF);
constexpr Color32 kTrack = Color32::rgb(0x22, 0x2C, 0x36);
constexpr Color32 kWhite = Color32::rgb(255, 255, 255);
// Length in seconds of one grow-and-shrink cycle of the rings round an open card. The phase is
// taken from the frame time, so no animation state is stored and open cards pulse in step.
constexpr double kPulseSeconds = 1.3;

// Scales a size given for zoom 1 and holds it within limits, so text stays legible when zoomed out
// and does not swell when zoomed in. With base 11, low 8.5 and high 13, zoom 0.5 gives 5.5, raised
// to 8.5, and zoom 2 gives 22, cut to 13.
float zclamp(float zoom, float base, float low, float high) { return std::clamp(zoom * base, low, high); }

// Moves each side out by d, so width and height grow by 2d.
ui::Rect grown(const ui::Rect& r, float d) { return {r.x0 - d, r.y0 - d, r.x1 + d, r.y1 + d}; }

ImVec2 centre_of(const ui::Rect& r) { return ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2); }

// A stroke laid outside the rectangle (the painter strokes inside).
void stroke_outside(const ui::Painter& p, const ui::Rect& r, float radius, float width, Color32 color) {
  // Growing by the stroke width puts the stroke's inner edge on r itself, and the radius grows by
  // the same amount so the two curves keep a common centre.
  p.rect_stroke(grown(r, width), ui::CornerRadii::same(radius + width), {width, color});
}

void paint_icon(const ui::Painter& p, ImVec2 at, char32_t glyph, float size, Color32 color) {
  p.paint_icon_glyph(at, ui::Align2::center_center(), glyph, ui::font_with_glyph(ui::proportional_font(size), glyph, size),
                     size, color);
}

// Uses floor rather than truncation so that a negative input still gives a non-negative phase:
// -0.25 becomes 0.75.
double frac(double x) { return x - std::floor(x); }

// The next code point of UTF-8 text and its length (a bad byte counts as
// one U+FFFD).
std::size_t next_code_point(std::string_view s, std::size_t at, char32_t& out) {
  // Read as unsigned, because a plain char may be signed and bytes from 0x80 up would then turn
  // negative and break the comparison and shifts below. The caller must pass a position inside the
  // text.
  const auto b = static_cast<unsigned char>(s[at]);
  // The lead byte's top bits give the sequence length: 0xC2 >> 5 is 6, so two bytes. A byte that
  // cannot start a sequence, such as a continuation byte, gets 0.
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  // A sequence cut short by the end of the text counts as bad too, so the loop below does not read
  // past the end. Returning 1 keeps the caller's walk moving forward.
  if (n == 0 || at + n > s.size()) {
    out = 0xFFFD;
    return 1;
  }
  // The mask strips the length marks from the lead byte, and each further byte adds six bits. For
  // C2 B7, 0xC2 & 0x1F is 2, shifted left by six is 0x80, and with 0x37 added it is 0xB7.
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3F);
  out = c;
  return n;
}

char32_t class_icon(agent::roster::AgentClass cls) {
  using agent::roster::AgentClass;
  switch (cls) {
    case AgentClass::Architect:
      return ui::code_point(ui::Icon::Compass);
    case AgentClass::Engineer:
      return ui::code_point(ui::Icon::Wrench);
    case AgentClass::Scribe:
      return ui::code_point(ui::Icon::Pencil);
    case AgentClass::Auditor:
      return ui::code_point(ui::Icon::MagnifyingGlass);
    // Shares the icon after the switch, which also serves a value outside the enum. Leaving out a
    // default label lets the compiler warn when a new class is not handled.
    case AgentClass::Scout:
      break;
  }
  return ui::code_point(ui::Icon::Binoculars);
}

}  // namespace

// Adds up character widths and remembers the longest prefix that still leaves room for the dot.
// Say letters are 6 wide, the dot 3 and the limit 20: "abcd" overflows at d (24), and "abc" with a
// dot needs 21, so the result is "ab.". A text that fits whole comes back unchanged, even with no
// room for a dot after it.
std::string fitted_text_line(std::string_view text, float size, float max_width) {
  const ImFont* font = ui::proportional_font(size);
  // The font reports advances at its own size, so they are scaled to the size being drawn; the
  // test avoids a division by zero.
  const float scale = font->FontSize > 0 ? size / font->FontSize : 1.0f;
  const float dot = font->GetCharAdvance('.') * scale;
  float width = 0;
  std::size_t at = 0;
  std::size_t last_fit = 0;  // where the text can end with the cut mark
  bool cut = false;
  while (at < text.size()) {
    char32_t c = 0;
    const std::size_t n = next_code_point(text, at, c);
    // A line break ends the row and counts as a cut, so "a" followed by a second line comes out as
    // "a." when there is room.
    if (c == '\n' || c == '\r') {
      cut = true;
      break;
    }
    // Code points above U+FFFF are measured as the replacement character, since ImWchar is 16 bits
    // wide by default and the cast would otherwise pick an unrelated glyph.
    const float advance = font->GetCharAdvance(static_cast<ImWchar>(c <= 0xFFFF ? c : 0xFFFD)) * scale;
    if (width + advance > max_width) {
      cut = true;
      break;
    }
    width += advance;
    at += n;
    // Recorded only after a whole code point has been passed, so the cut below cannot split a
    // character's bytes.
    if (width + dot <= max_width) last_fit = at;
  }
  if (!cut) return std::string(text);
  // If not even one character fits beside the dot, last_fit is still 0 and the row is a lone dot.
  return std::string(text.substr(0, last_fit)) + ".";
}

void paint_text_line(const ui::Painter& painter, ImVec2 anchor, ui::Align2 align, std::string_view text, float size,
                     float max_width, Color32 color) {
  if (text.empty()) return;
  const std::string line = fitted_text_line(text, size, max_width);
  ImFont* font = ui::proportional_font(size);
  // Measured after the cut, so centring and right alignment go by the text that is drawn. The wrap
  // width of 0 keeps it on one row.
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, line.data(), line.data() + line.size());
  const ui::Rect box = align.place(anchor, extent);
  painter.list()->AddText(font, size, ImVec2(box.x0, box.y0), color.packed(), line.data(), line.data() + line.size());
}

// Lays the two shares end to end as fractions of total: for a bar 100 wide with 3 done and 2 other
// of 10, green covers 0 to 30 and amber 30 to 50. The shares are not clamped, so done plus other
// must not exceed total or the fill runs past the track. A zero total leaves the bare track and
// avoids the division.
void paint_progress_bar(const ui::Painter& painter, const ui::Rect& r, std::uint64_t done, std::uint64_t other,
                        std::uint64_t total) {
  painter.rect_filled(r, ui::CornerRadii::same(3), kTrack);
  if (total == 0) return;
  const float w = r.width();
  const float done_w = w * static_cast<float>(done) / static_cast<float>(total);
  const float other_w = w * static_cast<float>(other) / static_cast<float>(total);
  if (done_w > 0) painter.rect_filled({r.x0, r.y0, r.x0 + done_w, r.y1}, ui::CornerRadii::same(3), kDone);
  if (other_w > 0) painter.rect_filled({r.x0 + done_w, r.y0, r.x0 + done_w + other_w, r.y1}, {}, kExpired);
}

// The base lies 5.5 pixels behind the tip, and side is the direction turned by a right angle. For
// tip (10, 10) and direction (1, 0) the other corners are (4.5, 12.475) and (4.5, 7.525). The
// direction must have length 1, since a longer one would enlarge the head.
void paint_arrow_head(const ui::Painter& painter, ImVec2 tip, ImVec2 u, Color32 color) {
  const ImVec2 base(tip.x - 5.5f * u.x, tip.y - 5.5f * u.y);
  const ImVec2 side(-u.y * 2.475f, u.x * 2.475f);
  painter.list()->AddTriangleFilled(tip, ImVec2(base.x + side.x, base.y + side.y),
                                    ImVec2(base.x - side.x, base.y - side.y), color.packed());
}

// The intensity is a factor that the frame painters multiply into the shades they derive from the
// base colour, so a finished campaign dims as a whole. A standalone frame returns before its
// status is read.
FrameTint frame_tint(const LaneFrame& frame) {
  if (frame.standalone) return {kStandaloneGrey, 0.6f};
  const StatusBadge badge = campaign_status_badge(frame.status, frame.live);
  const bool finished = frame.status == board::CampaignState::Done || frame.status == board::CampaignState::Aborted;
  return {badge.color, finished ? 0.45f : 1.0f};
}

// Builds texts such as "5 missions", the status label, then "2 done / 1 active", parted by middle
// dots. The active count is appended only behind a done count, so with nothing done the line ends
// at the status label.
std::string expanded_subtitle(const LaneFrame& f) {
  if (f.standalone) return std::to_string(f.total) + " standalone missions";
  std::string out = std::to_string(f.total) + " missions \u00b7 " +
                    std::string(campaign_status_badge(f.status, f.live).label);
  if (f.done != 0) {
    out += " \u00b7 " + std::to_string(f.done) + " done";
    if (f.active != 0) out += " / " + std::to_string(f.active) + " active";
  }
  return out;
}

std::string collapsed_summary(const LaneFrame& f) {
  return std::string(campaign_status_badge(f.status, f.live).label) + " campaign - " + std::to_string(f.total) +
         " missions hidden";
}

// The order of the tests decides the text: missions that are neither done nor active give "0
// done", because the test for no active ones comes before the test for none done.
std::string collapsed_counts(const LaneFrame& f) {
  if (f.total == 0) return "no missions";
  if (f.active == 0) return std::to_string(f.done) + " done";
  if (f.done == 0) return std::to_string(f.active) + " active";
  return std::to_string(f.done) + " done / " + std::to_string(f.active) + " active";
}

// An empty optional equals no status, so a dependency that is not shown falls through to the same
// thin, dim line as one still under way. Only the completed case sets satisfied, which paint_edges
// requires before it draws a moving dot.
EdgeLook dependency_edge_look(std::optional<QuestStatus> dependency) {
  if (dependency == QuestStatus::Failed || dependency == QuestStatus::Blocked) return {2.0f, kBlueprintRed, false};
  if (dependency == QuestStatus::Completed) return {2.5f, kBlueprintCyan, true};
  return {1.5f, scale_color(kBlueprintCyan, 0.3f), false};
}

Color32 flash_color(QuestStatus status) {
  switch (status) {
    case QuestStatus::Active:
      return kBlueprintCyan;
    case QuestStatus::Completed:
      return Color32::rgb(0x4A, 0xC7, 0x6B);
    case QuestStatus::Failed:
    case QuestStatus::Blocked:
      break;
  }
  return kBlueprintRed;
}

// The order gives the precedence: open beats flash, flash beats selection, and selection beats the
// plain accent. Once a flash has faded to 0.15 or less it gives way, so the selection border
// returns slightly before the flash ends.
ui::Stroke card_border(bool open, const std::optional<CardFlash>& flash, bool selected, Color32 accent) {
  if (open) return {2.5f, kBlueprintCyan};
  if (flash && flash->strength > 0.15f) {
    const float s = flash->strength;
    // Blends one channel from accent to flash colour by strength: 100 and 200 at strength 0.5 give
    // 150. The bounds are long because lround returns long and clamp needs one type.
    const auto mix = [s](std::uint8_t a, std::uint8_t b) {
      return static_cast<std::uint8_t>(std::clamp(std::lround(a * (1 - s) + b * s), 0L, 255L));
    };
    return {2.5f, Color32::rgb(mix(accent.r, flash->color.r), mix(accent.g, flash->color.g), mix(accent.b, flash->color.b))};
  }
  if (selected) return {2.0f, kWhite};
  return {1.5f, accent};
}

void note_statuses(const board::BoardTab& board, BlueprintState& state, double now) {
  for (const board::Quest& m : board.missions) {
    // try_emplace stores the status only for a new id and otherwise leaves the old one in place
    // for the comparison. The walk covers the board's whole mission list, not just the shown ones,
    // so a status is remembered while a filter hides the card.
    const auto [it, fresh] = state.last_status.try_emplace(m.id, m.status);
    if (!fresh && it->second != m.status) {
      state.status_flash[m.id] = now;
      // Updated together with the flash time, so one change starts one flash. A further change
      // while it runs restarts it at full strength.
      it->second = m.status;
    }
  }
  // At this age the strength in paint_cards has reached 0, so removal is not seen as a jump. An
  // entry left in the map would keep its card reported as animating and the view repainting.
  std::erase_if(state.status_flash, [now](const auto& entry) { return now - entry.second >= kFlashSeconds; });
}

void paint_background(const ui::Painter& p, const BlueprintCamera& camera) {
  const ui::Rect& r = camera.canvas;
  p.rect_filled(r, {}, kBackground);
  const float pitch = 28 * camera.zoom;
  // The grid appears from a zoom of about 0.72, where 28 times the zoom reaches 20 pixels. The
  // negated test also stops a NaN pitch, and a zero pitch cannot reach the loops, which would not
  // advance.
  if (!(pitch >= 20)) return;
  const float ox = camera.centre_x() + camera.pan_x;
  const float oy = camera.centre_y() + camera.pan_y;
  const ui::Stroke line{1, kGridLine};
  // Lines lie at whole pitches from the canvas origin, so the grid moves with the pan; ceil finds
  // the first one inside the left edge. With ox 100, r.x0 0 and pitch 28, -100 / 28 rounds up to
  // -3 and x starts at 16.
  for (float x = ox + std::ceil((r.x0 - ox) / pitch) * pitch; x <= r.x1; x += pitch) {
    p.line(ImVec2(x, r.y0), ImVec2(x, r.y1), line);
  }
  for (float y = oy + std::ceil((r.y0 - oy) / pitch) * pitch; y <= r.y1; y += pitch) {
    p.line(ImVec2(r.x0, y), ImVec2(r.x1, y), line);
  }
}

namespace {

// Draws a title band over the top of the frame and leaves the rest open for its cards. The band
// holds two rows of height h, with the title centred at h / 2 and the subtitle at 3h / 2.
void paint_expanded_frame(const ui::Painter& p, const ui::Rect& s, const LaneFrame& f, FrameTint tint, float zoom,
                          bool hovered) {
  const float i = zclamp(zoom, 7, 4, 9);
  const float h = zclamp(zoom, 14, 11, 17);
  const ui::Rect band{s.x0 + i, s.y0 + i, s.x1 - i, s.y0 + i + 2 * h};
  if (band.width() < 40 || band.height() < 20) return;
  const float k = tint.intensity;
  p.rect_filled(band, ui::CornerRadii::same(6), Color32::rgba(0x0F, 0x17, 0x1E, 230));
  p.rect_stroke(band, ui::CornerRadii::same(6), {1, scale_color(tint.base, k * 0.45f)});
  float shift = 0;
  if (!f.standalone) {
    // At zoom 1, h is 14 and the band 28 high, so the square is 26 with one pixel above and below.
    // Hover and clicks come from hit_lane_toggle, which is not handed this square; a change here
    // alone would move the drawing but not its target.
    const float g = std::clamp(2 * h, 20.0f, 26.0f);
    const ui::Rect square{band.x0 + 4, band.y0 + (band.height() - g) / 2, band.x0 + 4 + g,
                          band.y0 + (band.height() + g) / 2};
    if (hovered) {
      p.rect_filled(square, ui::CornerRadii::same(4), scale_color(tint.base, std::max(0.22f * k, 0.08f)));
      p.rect_stroke(square, ui::CornerRadii::same(4), {1, scale_color(tint.base, 0.75f * k)});
    }
    paint_icon(p, centre_of(square), ui::code_point(ui::Icon::CaretDown), zclamp(zoom, 12.5f, 10, 16),
               scale_color(tint.base, k));
    // Makes room for the toggle. A standalone frame has none, so its text starts at the band's
    // left padding.
    shift = g + 6;
  }
  const float x = band.x0 + 7 + shift;
  const float max_w = std::max(band.width() - 14 - shift, 16.0f);
  paint_text_line(p, ImVec2(x, band.y0 + h / 2), ui::Align2::left_center(), shown(f.title), zclamp(zoom, 11, 8.5f, 13),
                  max_w, scale_color(tint.base, k));
  paint_text_line(p, ImVec2(x, band.y0 + 3 * h / 2), ui::Align2::left_center(), expanded_subtitle(f),
                  zclamp(zoom, 8.75f, 7, 10), max_w, scale_color(tint.base, 0.72f * k));
}

// Paints the frame as one closed box and drops parts as room or zoom runs out. Here k is the
// margin and in the intensity, whereas in paint_expanded_frame k is the intensity.
void paint_collapsed_frame(const ui::Painter& p, const ui::Rect& s, const LaneFrame& f, FrameTint tint, float zoom,
                           bool hovered) {
  const float k = zclamp(zoom, 8, 5, 10);
  const float in = tint.intensity;
  const ui::Rect panel{s.x0 + k, s.y0 + k, s.x1 - k, s.y1 - k};
  if (panel.width() < 42 || panel.height() < 28) return;
  p.rect_filled(panel, ui::CornerRadii::same(8), Color32::rgba(0x1A, 0x24, 0x2E, 242));
  p.rect_stroke(panel, ui::CornerRadii::same(8), {zclamp(zoom, 1.5f, 1, 2.5f), scale_color(tint.base, 0.78f * in)});
  // The title strip takes at most 42 percent of the panel's height, so a low panel keeps some body
  // below it.
  const float band_h = std::min(0.42f * panel.height(), zclamp(zoom, 25, 15, 30));
  const ui::Rect band{panel.x0, panel.y0, panel.x1, panel.y0 + band_h};
  p.rect_filled(band, ui::CornerRadii::same(8), scale_color(tint.base, 0.22f * in));
  const float g = std::clamp(band_h - 4, 20.0f, 26.0f);
  const float mid = (band.y0 + band.y1) / 2;
  const ui::Rect square{panel.x0 + 7, mid - g / 2, panel.x0 + 7 + g, mid + g / 2};
  if (zoom >= 0.32f) {
    if (hovered) {
      p.rect_filled(square, ui::CornerRadii::same(4), scale_color(tint.base, std::max(0.24f * in, 0.08f)));
      p.rect_stroke(square, ui::CornerRadii::same(4), {1, scale_color(tint.base, 0.78f * in)});
    }
    paint_icon(p, centre_of(square), ui::code_point(ui::Icon::CaretRight), zclamp(zoom, 12.5f, 10, 16),
               scale_color(tint.base, in));
  }
  // Measured from the toggle's square even at zooms where the toggle is not drawn, so the title
  // does not jump sideways when it appears.
  const float title_x = square.x1 + zclamp(zoom, 5, 3, 7);
  paint_text_line(p, ImVec2(title_x, mid), ui::Align2::left_center(), shown(f.title), zclamp(zoom, 11.5f, 8.5f, 14),
                  std::max(panel.x1 - k - title_x, 14.0f), kCardTitle);
  // Below this zoom the box shows just its title strip.
  if (zoom < 0.46f) return;
  const float t = zclamp(zoom, 9.5f, 7, 11.5f);
  const float x = panel.x0 + k;
  const float max_w = std::max(panel.width() - 2 * k, 14.0f);
  const float y1 = band.y1 + zclamp(zoom, 7, 4, 8);
  const float y2 = y1 + t + zclamp(zoom, 4, 2, 5);
  // A summary line is drawn only if its lower edge stays a margin above the panel's bottom; the
  // second line is tested on its own, lower position.
  if (y1 + t <= panel.y1 - k) {
    paint_text_line(p, ImVec2(x, y1), ui::Align2::left_top(), collapsed_summary(f), t, max_w,
                    scale_color(tint.base, 0.82f * in));
  }
  if (y2 + t <= panel.y1 - k) {
    paint_text_line(p, ImVec2(x, y2), ui::Align2::left_top(), collapsed_counts(f), t, max_w, scale_color(kAgentName, 0.9f));
  }
  const float bar_h = zclamp(zoom, 5, 3, 7);
  const ui::Rect bar{panel.x0 + k, panel.y1 - k - bar_h, panel.x1 - k, panel.y1 - k};
  if (bar.width() < 28 || bar_h < 2) return;
  // The other share is passed as 0 because the active share is painted below in a dimmed amber. On
  // a bar 200 wide with 5 done and 2 active of 10, green ends at 100 and amber runs from there to
  // 140.
  paint_progress_bar(p, bar, f.done, 0, f.total);
  if (f.total != 0 && f.active != 0) {
    const float done_w = bar.width() * static_cast<float>(f.done) / static_cast<float>(f.total);
    const float active_w = bar.width() * static_cast<float>(f.active) / static_cast<float>(f.total);
    p.rect_filled({bar.x0 + done_w, bar.y0, bar.x0 + done_w + active_w, bar.y1}, {}, scale_color(kExpired, 0.85f));
  }
}

}  // namespace

void paint_lane_frames(const ui::Painter& p, const BlueprintCamera& camera, const std::vector<LaneFrame>& frames,
                       const std::optional<std::string>& hovered_toggle) {
  const ui::Rect view = grown(camera.canvas, 80);
  const float zoom = camera.zoom;
  for (const LaneFrame& f : frames) {
    const ui::Rect s = camera.to_screen(f.rect);
    if (!rects_meet(s, view)) continue;
    const FrameTint tint = frame_tint(f);
    p.rect_filled(s, ui::CornerRadii::same(10), scale_color(tint.base, tint.intensity * 0.055f));
    p.rect_stroke(s, ui::CornerRadii::same(10),
                  {zclamp(zoom, 1.25f, 0.8f, 2), scale_color(tint.base, tint.intensity * 0.58f)});
    const bool hovered = hovered_toggle && f.campaign_id == hovered_toggle;
    // A collapsed frame tries to paint its box at any zoom, while an expanded one loses its title
    // band below 0.34 and keeps the tinted outline.
    if (f.collapsed) {
      paint_collapsed_frame(p, s, f, tint, zoom, hovered);
    } else if (zoom >= 0.34f) {
      paint_expanded_frame(p, s, f, tint, zoom, hovered);
    }
  }
}

// Lines run between card borders, each end found by aiming from one card's centre to the other's.
// An edge is skipped when either card has no stored position. Two lines meet at a card without
// covering it, because the cards are painted afterwards.
bool paint_edges(const ui::Painter& p, const BlueprintPaint& in) {
  const board::BoardTab& board = in.board;
  // Holds the shown missions only, so a dependency outside that set has no status here and gets
  // the dim look. The keys are views into the mission ids, so the missions must not change while
  // the map is in use.
  std::unordered_map<std::string_view, QuestStatus> status;
  for (const std::size_t i : in.visible) status.emplace(board.missions[i].id, board.missions[i].status);
  const ui::Rect clip = grown(in.camera.canvas, 80);
  const auto card_of = [&](std::string_view id) -> std::optional<ui::Rect> {
    const auto it = board.card_positions.find(std::string(id));
    if (it == board.card_positions.end()) return std::nullopt;
    return in.camera.card_rect(it->second);
  };
  const auto line_with_head = [&](CanvasVec a, CanvasVec b, float width, Color32 color) {
    p.line(ImVec2(a.x, a.y), ImVec2(b.x, b.y), {width, color});
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Touching ends can give a line of zero length, which has no direction; dividing by it would
    // give NaN corners.
    if (len > 0) paint_arrow_head(p, ImVec2(b.x, b.y), ImVec2(dx / len, dy / len), color);
  };
  // The dots' way along their edges, from 0 to 1 in kFlashSeconds. It comes from the clock alone,
  // so the dots move in step.
  const double phase = std::clamp(frac(in.now / kFlashSeconds), 0.0, 1.0);
  bool live = false;
  for (const std::size_t i : in.visible) {
    const board::Quest& m = board.missions[i];
    const std::optional<ui::Rect> mr = card_of(m.id);
    if (!mr) continue;
    const ImVec2 mc = centre_of(*mr);
    if (m.parent_mission) {
      if (const std::optional<ui::Rect> pr = card_of(*m.parent_mission); pr && edge_may_be_visible(*mr, *pr, clip)) {
        const ImVec2 pc = centre_of(*pr);
        // Starts at the mission and puts the head at its parent. Dependency lines below run the
        // other way, from the dependency to the mission waiting on it.
        line_with_head(rect_border_toward(*mr, {pc.x, pc.y}), rect_border_toward(*pr, {mc.x, mc.y}), 2, kParentViolet);
      }
    }
    for (const std::string& d : m.depends_on) {
      const std::optional<ui::Rect> dr = card_of(d);
      if (!dr || !edge_may_be_visible(*mr, *dr, clip)) continue;
      const auto s = status.find(d);
      const EdgeLook look = dependency_edge_look(s == status.end() ? std::nullopt : std::optional(s->second));
      const ImVec2 dc = centre_of(*dr);
      const CanvasVec start = rect_border_toward(*dr, {mc.x, mc.y});
      const CanvasVec end = rect_border_toward(*mr, {dc.x, dc.y});
      line_with_head(start, end, look.width, look.color);
      if (look.satisfied && (in.open.contains(d) || in.open.contains(m.id))) {
        const auto ph = static_cast<float>(phase);
        // Brightest halfway along: 0.35 at both ends and 0.8 at ph 0.5, which softens the jump
        // from the end back to the start.
        const float bright = 0.35f + 0.45f * (1 - std::fabs(2 * ph - 1));
        p.circle_filled(ImVec2(start.x + ph * (end.x - start.x), start.y + ph * (end.y - start.y)), 2,
                        scale_color(kFlowDot, bright));
        live = true;
      }
    }
  }
  return live;
}

bool paint_cards(const ui::Painter& p, const BlueprintPaint& in) {
  const board::BoardTab& board = in.board;
  const float zoom = in.camera.zoom;
  const ui::Rect view = grown(in.camera.canvas, 40);
  const float band_h = zclamp(zoom, 22, 8, 28);
  const float title_size = zclamp(zoom, 11, 8, 14);
  const float a = zclamp(zoom, 36, 26, 44);
  const float m_size = zclamp(zoom, 10, 7.5f, 12.5f);
  // A triangle wave from 0 to 1 and back: a quarter of the way through the cycle it is 0.5,
  // halfway it is 1.
  const float pulse = static_cast<float>(1 - std::fabs(2 * frac(in.now / kPulseSeconds) - 1));
  bool live = false;
  for (const std::size_t i : in.visible) {
    const board::Quest& m = board.missions[i];
    const auto pos = board.card_positions.find(m.id);
    if (pos == board.card_positions.end()) continue;
    const ui::Rect r = in.camera.card_rect(pos->second);
    if (!rects_meet(r, view)) continue;
    const Color32 accent = column_color(board.column_of(m));
    const bool selected = in.selection == m.id;
    const bool open = in.open.contains(m.id);
    std::optional<CardFlash> flash;
    if (const auto f = in.state.status_flash.find(m.id); f != in.state.status_flash.end()) {
      // Strength falls in a straight line with age, so half of kFlashSeconds gives 0.5. The colour
      // follows the mission's present status.
      flash = CardFlash{static_cast<float>(std::clamp(1 - (in.now - f->second) / kFlashSeconds, 0.0, 1.0)),
                        flash_color(m.status)};
    }
    // Reached only by cards near the canvas, so an open or flashing card far off screen does not
    // keep the view repainting.
    live = live || open || flash.has_value();
    // The ring moves from 2 to 12 pixels out as the strength falls from 1 to 0, fading on the way.
    // It is drawn before the body, which then covers what lies inside the card.
    if (flash) stroke_outside(p, grown(r, (1 - flash->strength) * 10 + 2), 8, 2.5f, scale_color(flash->color, flash->strength));
    if (open) {
      for (int j = 0; j < 3; ++j) {
        // Outer rings are fainter: at full pulse the three have 0.45, 0.32 and 0.19, and at the
        // low point 40 percent of that.
        const float k = std::min(1.0f, std::max(0.0f, (0.45f - 0.13f * static_cast<float>(j)) * (0.4f + 0.6f * pulse)));
        stroke_outside(p, grown(r, 3 + 3.5f * static_cast<float>(j) + 4 * pulse), 8, 2, scale_color(kBlueprintCyan, k));
      }
    }
    p.rect_filled(r, ui::CornerRadii::same(6), kCardBody);
    if (flash) p.rect_filled(r, ui::CornerRadii::same(6), scale_color(flash->color, 0.16f * flash->strength));
    const ui::Rect band{r.x0, r.y0, r.x1, r.y0 + band_h};
    p.rect_filled(band, {6, 6, 0, 0},
                  Color32::rgba(static_cast<std::uint8_t>(std::lround(accent.r * 0.45f)),
                                static_cast<std::uint8_t>(std::lround(accent.g * 0.45f)),
                                static_cast<std::uint8_t>(std::lround(accent.b * 0.45f)), 115));
    // Drawn after the body, the flash tint and the strip, which would otherwise paint over it.
    p.rect_stroke(r, ui::CornerRadii::same(6), card_border(open, flash, selected, accent));
    const float band_mid = (band.y0 + band.y1) / 2;
    // Placed ahead of the zoom cut below, so the claim dot stays visible on cards too small for
    // text.
    if (m.claim) {
      p.circle_filled(ImVec2(r.x1 - 9, band_mid), 3.5f, brain::rpg::claim_is_live(*m.claim, board.clock()) ? kDone : kExpired);
    }
    if (zoom < 0.42f) continue;
    // With a claim the title gives up 18 more pixels and ends by r.x1 - 25, clear of the dot,
    // whose left edge is at r.x1 - 12.5. On very narrow cards the minimum width of 20 takes over.
    paint_text_line(p, ImVec2(r.x0 + 7, band_mid), ui::Align2::left_center(), shown(m.name), title_size,
                    std::max(r.width() - 14 - (m.claim ? 18.0f : 4.0f), 20.0f), kCardTitle);
    const float x = r.x0 + 7;
    const float floor = r.y1 - 4;
    float y = band.y1 + 4;
    if (m.assigned_agent && y + m_size <= floor) {
      if (const auto agent = board.agents.find(*m.assigned_agent); agent != board.agents.end()) {
        const ui::Rect square{x, y - 1, x + a, y - 1 + a};
        paint_agent_avatar(p, square, agent->first, agent->second, in.avatars, std::clamp(a / 2, 13.0f, 22.0f));
        paint_text_line(p, ImVec2(x + a + 5, y + (a - m_size) / 2), ui::Align2::left_top(),
                        shown(agent->second.agent.display_name), m_size, std::max(r.x1 - 7 - (x + a + 5), 20.0f),
                        kAgentName);
        y += a + 3;
      }
    }
    // An empty list gets no row; without this test 0 of 0 would count as finished and show in
    // green.
    if (!m.todos.empty() && y + m_size <= floor) {
      const auto done = static_cast<std::size_t>(std::count_if(
          m.todos.begin(), m.todos.end(), [](const auto& t) { return t.status == brain::rpg::TodoStatus::Done; }));
      const Color32 color = done == m.todos.size() ? kDone : kAgentName;
      const ui::Rect icon = p.paint_icon_glyph(
          ImVec2(x, y), ui::Align2::left_top(), ui::code_point(ui::Icon::Check),
          ui::font_with_glyph(ui::proportional_font(m_size), ui::code_point(ui::Icon::Check), m_size), m_size, color);
      const std::string figure = " " + std::to_string(done) + "/" + std::to_string(m.todos.size());
      // Starts at the right edge reported for the icon, so the figures follow it whatever the
      // glyph's width.
      p.list()->AddText(ui::proportional_font(m_size), m_size, ImVec2(std::max(icon.x1, x), y), color.packed(),
                        figure.c_str());
      y += m_size + 3;
    }
    if (m.next_action && y + m_size <= floor) {
      const std::string_view next = text::trim(*m.next_action);
      // An action made up of blanks is trimmed to nothing, and this test keeps a bare "next: " off
      // the card.
      if (!next.empty()) {
        paint_text_line(p, ImVec2(x, y), ui::Align2::left_top(), "next: " + shown(next), m_size,
                        std::max(r.width() - 14, 20.0f), kNextAction);
      }
    }
  }
  return live;
}

void paint_agent_avatar(const ui::Painter& p, const ui::Rect& square, std::string_view agent_id,
                        const board::BoardAgent& agent, const AgentAvatars* avatars, float icon_size) {
  if (avatars != nullptr) {
    if (const auto t = avatars->find(agent_id); t != avatars->end() && t->second.handle().id != nullptr) {
      p.image(t->second.handle().id, square);
      return;
    }
  }
  // A colour text that does not parse gives the grey fallback, so the disc is still drawn.
  const Color32 color = widgets::parse_hex_color(agent.agent.color).value_or(kAvatarFallback);
  p.circle_filled(centre_of(square), square.width() / 2 - 1, color);
  paint_icon(p, centre_of(square), class_icon(agent.agent.agent_class), icon_size, kWhite);
}

}  // namespace vessarin::board_tab
