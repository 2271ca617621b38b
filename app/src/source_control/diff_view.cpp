/*
 * Draws one of four screens in each frame: the diff of the selected change, the cards of all
 * changed files, a note for a clean tree, or a note that there is no repository. draw_diff_view
 * picks the screen from the selection and status held by SourceControl. For a selection,
 * draw_single_file picks between a notice and draw_rows, which lays out only the rows in view and
 * hands each to draw_diff_row. Buttons and keys call back into SourceControl, which keeps the
 * selection, the current change, the scroll target and the review marks between frames.
 * DiffViewFrame reports to the caller what was laid out. The drawing functions need an open ImGui
 * window, and every push, group and child they open is closed before they return.
 */
#include "source_control/diff_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "git/base/history.hpp"
#include "perf/perf_recorder.hpp"
#include "source_control/graph.hpp"
#include "source_control/header.hpp"
#include "source_control/review_marks.hpp"
#include "source_control/review_preview.hpp"
#include "source_control/sidebar.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::source_control {

namespace {

constexpr ui::Color32 kTeal = ui::Color32::rgb(86, 182, 194);
constexpr ui::Color32 kGreen = ui::Color32::rgb(63, 174, 90);
constexpr ui::Color32 kRed = ui::Color32::rgb(208, 87, 87);
constexpr ui::Color32 kAmber = ui::Color32::rgb(216, 162, 0);
constexpr ui::Color32 kHunkFill = ui::Color32::rgba(10, 22, 23, 31);
constexpr ui::Color32 kHunkBar = ui::Color32::rgba(73, 155, 165, 217);
constexpr ui::Color32 kAddedFill = ui::Color32::rgba(10, 28, 14, 41);
constexpr ui::Color32 kRemovedFill = ui::Color32::rgba(33, 14, 14, 41);
constexpr ui::Color32 kAddedEmphasis = ui::Color32::rgba(26, 73, 38, 107);
constexpr ui::Color32 kRemovedEmphasis = ui::Color32::rgba(87, 37, 37, 107);
constexpr float kMonoSize = 12.5f;
constexpr float kSmallSize = 12.0f;

// The alpha is set outright after scaling, so the alpha of `c` has no effect on the result.
ui::Color32 shade(ui::Color32 c, float k, std::uint8_t alpha) {
  ui::Color32 out = ui::scale_color(c, k);
  out.a = alpha;
  return out;
}

void small_label(ui::Color32 colour, std::string_view text) {
  ImGui::PushFont(ui::proportional_font(kSmallSize));
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  // Passing both ends lets ImGui draw a view that has no terminating zero, and TextUnformatted
  // leaves percent signs alone.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void coloured(ui::Color32 colour, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

void title_text(std::string_view text) {
  ImGui::PushFont(ui::proportional_font(16.0f));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopFont();
}

// A small frame around `text`: a chip or a badge. Icon glyphs live in the
// window's own font, so text with one keeps it (`small` false).
void framed_text(std::string_view text, ui::Color32 text_colour, ui::Color32 fill, ui::Color32 stroke,
                 ImVec2 margin, float rounding, bool small = true) {
  // The font is pushed before the text is measured, so the frame fits what is drawn. In the other
  // case the current font is pushed again, which keeps the single PopFont below paired.
  ImGui::PushFont(small ? ui::proportional_font(kSmallSize) : ImGui::GetFont());
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The margin counts on both sides: text of 40 by 12 with a margin of (5, 1) gets a frame of 50
  // by 14.
  const ImVec2 end(at.x + size.x + 2 * margin.x, at.y + size.y + 2 * margin.y);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(at, end, fill.packed(), rounding);
  list->AddRect(at, end, stroke.packed(), rounding, 0, 1.0f);
  list->AddText(ImVec2(at.x + margin.x, at.y + margin.y), text_colour.packed(), text.data(), text.data() + text.size());
  // Draw list calls take no room in the layout. The Dummy reserves the frame's box and is the item
  // that a following SameLine or hover test refers to.
  ImGui::Dummy(ImVec2(end.x - at.x, end.y - at.y));
  ImGui::PopFont();
}

bool square_icon_button(ui::Context& ctx, std::string_view id, char32_t glyph, std::string_view hover,
                        bool enabled = true) {
  if (!enabled) ImGui::BeginDisabled();
  // The part after "##" is not shown but counts for ImGui's id, so two buttons with the same glyph
  // stay apart as long as their `id` differs.
  const std::string label = widgets::glyph_text(glyph) + "##" + std::string(id);
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(28, 28));
  if (!enabled) ImGui::EndDisabled();
  // The flag lets a disabled button still explain itself; without it ImGui reports no hover on
  // disabled items.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::tooltip(hover);
  (void)ctx;
  return clicked && enabled;
}

// The two header buttons of the Change Review, at the row's right end.
void review_header_buttons(ui::Context& ctx, SourceControl& scm, std::string_view refresh_hover) {
  const float right = ImGui::GetWindowContentRegionMax().x;
  // Both values are relative to the window. With a right edge of 600 and a spacing of 8 the first
  // button starts at 536 and the second ends at 600. In a narrow window the maximum keeps the
  // buttons behind the title instead of on top of it.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - 28 * 2 - ImGui::GetStyle().ItemSpacing.x));
  if (square_icon_button(ctx, "scm_close_review", ui::code_point(ui::Icon::X), "Close Change Review"))
    scm.close_review();
  ImGui::SameLine();
  if (square_icon_button(ctx, "scm_refresh_review", ui::code_point(ui::Icon::ArrowsClockwise), refresh_hover))
    scm.invalidate();
}

// Each chip continues the current row, so an item must already have been drawn on it.
void linked_chips(ui::Context& ctx, const SourceControl& scm) {
  for (const std::string& id : scm.linked_mission_ids()) {
    ImGui::SameLine();
    draw_linked_id_chip(ctx, id);
  }
}

// Counts: "+{}" in green, "-{}" in red, each only above 0.
void counts(std::uint64_t insertions, std::uint64_t deletions) {
  if (insertions > 0) {
    ImGui::SameLine();
    coloured(kGreen, "+" + std::to_string(insertions));
  }
  if (deletions > 0) {
    ImGui::SameLine();
    coloured(kRed, "-" + std::to_string(deletions));
  }
}

// Compares git's own path bytes. The pointer refers into `list` and is good only as long as that
// list is unchanged; null means no entry has the path.
const git::GitFileChange* find_entry(const std::vector<git::GitFileChange>& list, std::string_view path) {
  for (const git::GitFileChange& e : list) {
    if (e.git_path == path) return &e;
  }
  return nullptr;
}

// Row text at 12.5 points comes from the 13-point atlas scaled down, so a
// glyph's box is a fraction of a pixel off the grid and the thinnest ones
// (the underscore: one pixel of ink, 0.96 pixels tall once scaled) can fall
// between two rows of pixel centres and not be drawn at all. Each glyph's
// top and bottom are moved to whole pixels (at least one pixel apart), as a
// hinted rasteriser would place them, so every glyph is drawn whole.
void add_row_text(ImDrawList* list, ImFont* font, float size, ImVec2 at, ImU32 colour, const char* b,
                  const char* e) {
  // Remembered before AddText, so that only the vertices of this text are moved and not those
  // drawn earlier into the same list.
  const int first = list->VtxBuffer.Size;
  list->AddText(font, size, at, colour, b, e);
  // Rounding happens in framebuffer pixels and is then scaled back: at a scale of 2, half a unit
  // is already a whole pixel.
  const float scale = std::max(ImGui::GetIO().DisplayFramebufferScale.y, 1.0f);
  // A glyph is one quad of four vertices: top left, top right, bottom right, bottom left.
  for (int v = first; v + 3 < list->VtxBuffer.Size; v += 4) {
    ImDrawVert* q = &list->VtxBuffer[v];
    const float top = std::floor(q[0].pos.y * scale + 0.5f);
    // At scale 1, a glyph from 10.6 to 11.4 rounds to 11 and 11, and the minimum of one pixel
    // makes it 11 to 12. Only y is moved, so the horizontal advance still agrees with
    // CalcTextSizeA.
    const float bottom = std::max(std::floor(q[2].pos.y * scale + 0.5f), top + 1);
    q[0].pos.y = q[1].pos.y = top / scale;
    q[2].pos.y = q[3].pos.y = bottom / scale;
  }
}

// Paints `text` from `x` with its spans (character indices), as far as
// `right` reaches: a line of a megabyte costs only what shows.
void paint_line_text(ImDrawList* list, ImFont* font, float size, ImVec2 at, float right, std::string_view text,
                     const std::vector<editor::highlight::HighlightSpan>* spans, ui::Color32 plain) {
  // `pos` counts bytes and `column` counts characters. They advance together, because spans are
  // given in characters while the text is cut by bytes. `span` only moves forward, so the spans
  // must be in ascending order.
  std::size_t pos = 0;
  std::uint32_t column = 0;
  std::size_t span = 0;
  float x = at.x;
  while (pos < text.size() && x < right) {
    const std::size_t start = pos;
    // One run of characters of one colour.
    ui::Color32 colour = plain;
    std::uint32_t run_end = UINT32_MAX;
    if (spans != nullptr) {
      while (span < spans->size() && (*spans)[span].end <= column) ++span;
      // Inside a span the run takes its colour and ends with it; before a span the run is plain
      // and ends where the span starts; after the last one it is plain to the end. A single span
      // from 4 to 8 gives a plain run 0 to 4, a coloured one 4 to 8, then plain text.
      if (span < spans->size() && (*spans)[span].start <= column) {
        const auto& c = (*spans)[span].color;
        colour = ui::Color32::rgba(c.r, c.g, c.b, c.a);
        run_end = (*spans)[span].end;
      } else if (span < spans->size()) {
        run_end = (*spans)[span].start;
      }
    }
    // At most as many characters as could still fit (a glyph is never
    // narrower than a quarter of the size).
    const auto fit = static_cast<std::uint32_t>((right - x) / (size * 0.25f)) + 1;
    // The 1 added to `fit` makes each run at least one character long, so the loop moves on even
    // when less than a glyph of room is left. With 200 pixels left at size 12.5 the limit is 64 +
    // 1 characters.
    run_end = std::min(run_end, column + fit);
    while (pos < text.size() && column < run_end) {
      (void)ui::next_code_point(text, pos);
      ++column;
    }
    const char* b = text.data() + start;
    const char* e = text.data() + pos;
    add_row_text(list, font, size, ImVec2(x, at.y), colour.packed(), b, e);
    // Measured with the font and size used for drawing, so the next run starts right where this
    // one ends.
    x += font->CalcTextSizeA(size, FLT_MAX, 0.0f, b, e).x;
  }
}

void draw_hunk_row(ui::Context& ctx, const git::DiffRow& row, const DiffRowStyle& style, const HunkReviewHost* hunks) {
  const ui::Visuals& v = ctx.visuals();
  const std::string label = git::describe_hunk(row.text);
  ImFont* font = ui::monospace_font(kMonoSize);
  const float text_w = font->CalcTextSizeA(kMonoSize, FLT_MAX, 0.0f, label.c_str()).x;
  // The row fills the pane but never gets narrower than its label plus a reserve. A label 200 wide
  // needs 768 with `centre` set and 232 without.
  const float width = std::max(style.width, (style.centre ? 560.0f : 24.0f) + text_w + 8.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 end(at.x + width, at.y + kDiffRowHeight);
  ImGui::Dummy(ImVec2(width, kDiffRowHeight));
  // Asks about the Dummy just placed, so no other item may come between the two.
  const bool hovered = style.centre && ImGui::IsItemHovered();
  ImDrawList* list = ImGui::GetWindowDrawList();
  // A draw list paints in the order of its calls: the fill, the hover tint, the bar at the left
  // edge, then the label on top.
  list->AddRectFilled(at, end, kHunkFill.packed());
  if (hovered) list->AddRectFilled(at, end, v.hovered.weak_bg_fill.packed());
  list->AddRectFilled(at, ImVec2(at.x + 3, end.y), kHunkBar.packed());
  const float ty = at.y + (kDiffRowHeight - kMonoSize) / 2;
  add_row_text(list, font, kMonoSize, ImVec2(at.x + 8, ty), kTeal.packed(), label.data(), label.data() + label.size());
  // Review controls need the marks as well as the open popup's state. They get the whole row as
  // their area and the x where the label ends.
  if (style.centre && hunks != nullptr && hunks->marks != nullptr && hunks->open != nullptr) {
    draw_hunk_review(ctx, *hunks->marks, *hunks->open, hunk_review_key(hunks->file_key, row.text),
                     ui::Rect{at.x, at.y, end.x, end.y}, at.x + 8 + text_w);
  }
}

// Paints one added, removed or context line: the background, both line numbers, the marker, then
// the text with its highlighting up to the visible edge.
void draw_line_row(ui::Context& ctx, const git::DiffRow& row, const editor::highlight::HighlightedLines& spans,
                   const DiffRowStyle& style) {
  const ui::Visuals& v = ctx.visuals();
  const bool added = row.kind == git::DiffRow::Kind::Added;
  const bool removed = row.kind == git::DiffRow::Kind::Removed;
  std::optional<std::uint32_t> old_line, new_line;
  // An added line has no place in the old file and a removed one none in the new file, so that
  // column stays blank. Context lines show both numbers.
  if (!added) old_line = row.old_line;
  if (!removed) new_line = row.new_line;
  const char marker = added ? '+' : removed ? '-' : ' ';
  const std::vector<editor::highlight::HighlightSpan>* line_spans = nullptr;
  if (!removed && row.new_line >= 1 && row.new_line <= spans.size()) line_spans = &spans[row.new_line - 1];
  // A line without spans counts as not highlighted, so an added line falls back to green below
  // instead of the ordinary text colour.
  if (line_spans != nullptr && line_spans->empty()) line_spans = nullptr;

  const float width = std::max(style.width, 1.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 end(at.x + width, at.y + kDiffRowHeight);
  ImGui::Dummy(ImVec2(width, kDiffRowHeight));
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Rows of the current change get a stronger fill and a bar 4 wide. Context lines are never
  // emphasised, even if the caller asks for it.
  const bool emphasised = style.emphasised && (added || removed);
  if (emphasised) {
    list->AddRectFilled(at, end, (added ? kAddedEmphasis : kRemovedEmphasis).packed());
    list->AddRectFilled(at, ImVec2(at.x + 4, end.y), (added ? kGreen : kRed).packed());
  } else if (added || removed) {
    list->AddRectFilled(at, end, (added ? kAddedFill : kRemovedFill).packed());
  }
  ImFont* font = ui::monospace_font(kMonoSize);
  const float ty = at.y + (kDiffRowHeight - kMonoSize) / 2;
  const std::string prefix = diff_line_prefix(old_line, new_line, ' ');
  // Cuts off the marker and the blank after it, because the marker is drawn separately in its own
  // colour. For numbers of up to five digits 12 of the 14 characters remain.
  const std::string numbers = prefix.substr(0, prefix.size() - 2);
  const ui::Color32 weak = v.weak_text_color();
  float x = at.x + 6;
  add_row_text(list, font, kMonoSize, ImVec2(x, ty), weak.packed(), numbers.data(), numbers.data() + numbers.size());
  x += font->CalcTextSizeA(kMonoSize, FLT_MAX, 0.0f, numbers.c_str()).x;
  // The closing zero is for CalcTextSizeA below, which is called without an end pointer.
  const char mark[3] = {marker, ' ', 0};
  add_row_text(list, font, kMonoSize, ImVec2(x, ty), (added ? kGreen : removed ? kRed : weak).packed(), mark,
               mark + 2);
  x += font->CalcTextSizeA(kMonoSize, FLT_MAX, 0.0f, mark).x;
  const ui::Color32 plain = line_spans != nullptr ? v.text_color() : added ? kGreen : removed ? kRed : v.text_color();
  // The clip rectangle may end before the row does; stopping there saves painting characters that
  // would be cut away.
  const float right = std::min(end.x, ImGui::GetWindowDrawList()->GetClipRectMax().x);
  paint_line_text(list, font, kMonoSize, ImVec2(x, ty), right, row.text, line_spans, plain);
}

// Called only when all four lists of the snapshot are empty, so it reads just the branch and the
// ahead and behind counts.
void draw_clean_review(ui::Context& ctx, SourceControl& scm, const git::GitStatusSnapshot& snapshot) {
  ImGui::Dummy(ImVec2(1, 8));
  title_text("Change Review");
  ImGui::SameLine();
  small_label(ctx.visuals().weak_text_color(), "read-only diff cockpit");
  review_header_buttons(ctx, scm, "Refresh git status");
  ImGui::Separator();
  draw_notice_card(ctx, kTeal, ui::code_point(ui::Icon::Info), "Nothing to review",
                   "Your working tree is clean. There are no local changes to inspect before committing.",
                   "When files change, they show up in Source Control. Use Review to open the diffs.");
  ImGui::Dummy(ImVec2(1, 8));
  std::string line;
  if (snapshot.branch) line = "branch " + *snapshot.branch;
  // One count above 0 is enough to show both, as in "branch main   ahead 2 · behind 0".
  if (snapshot.ahead != 0 || snapshot.behind != 0) {
    if (!line.empty()) line += "   ";
    line += "ahead " + std::to_string(snapshot.ahead) + " \u00b7 behind " + std::to_string(snapshot.behind);
  }
  if (!line.empty()) {
    small_label(ctx.visuals().weak_text_color(), line);
    // Only when something was drawn before it; otherwise the closing note starts its own row.
    ImGui::SameLine();
  }
  small_label(ctx.visuals().weak_text_color(), "read-only review notes stay disabled until a diff exists");
}

void draw_change_review(ui::Context& ctx, SourceControl& scm, const git::GitStatusSnapshot& snapshot,
                        DiffViewFrame& frame) {
  const std::vector<ReviewFileCard> cards = review_file_cards(snapshot);
  // A file with both staged and unstaged changes has two cards and counts twice here and in the
  // file count below.
  frame.cards = cards.size();
  const ReviewTotals totals = review_totals(snapshot);
  const ui::Visuals& v = ctx.visuals();
  ImGui::Dummy(ImVec2(1, 4));
  title_text("Change Review");
  ImGui::SameLine();
  small_label(v.weak_text_color(), "read-only diff cockpit");
  ImGui::SameLine();
  coloured(kTeal, ui::icon_text(ui::Icon::LockKey));
  // Refers to the lock icon, so it has to stay right after it.
  if (ImGui::IsItemHovered()) {
    ui::tooltip("This surface only records approve/reject notes and comments. Stage, discard, and commit remain "
                "explicit Source Control actions.");
  }
  review_header_buttons(ctx, scm, "Refresh git status and diffs");
  ImGui::TextUnformatted(review_file_count(cards.size()).c_str());
  // Untracked files are part of the file count but not of these totals, since review_totals does
  // not visit them.
  counts(totals.insertions, totals.deletions);
  linked_chips(ctx, scm);
  // A wrap position of 0 means the right end of the window's content.
  ImGui::PushTextWrapPos(0.0f);
  coloured(v.weak_text_color(),
           "Expand a file to inspect its added, removed, and context lines before committing. Review marks are "
           "notes only; they never change Git state.");
  ImGui::PopTextWrapPos();
  ImGui::Separator();
  // A size of 0 takes all the room left, so the header stays in place while the cards scroll.
  // ImGui wants EndChild whatever BeginChild returned.
  ImGui::BeginChild("scm_review_cards", ImVec2(0, 0), false);
  draw_review_file_list(ctx, scm, cards);
  ImGui::EndChild();
}

// Draws the change navigation, the notice for a capped diff and the scrolling rows. The caller
// must have checked that there is a diff body.
void draw_rows(ui::Context& ctx, SourceControl& scm, DiffViewFrame& frame) {
  // The reference stays good through the jumps below: previous_change and next_change alter the
  // index, the scroll target and the full-diff flag, not the body.
  const scm::DiffBody& body = *scm.diff_body();
  const std::size_t total = body.rows.size();
  if (!scm.change_anchors().empty()) {
    if (square_icon_button(ctx, "scm_previous_change", ui::code_point(ui::Icon::CaretUp),
                           "Previous change (Alt+\u2191)", scm.current_change() != 0)) {
      scm.previous_change();
    }
    ImGui::SameLine();
    // The index counts from 0 and the label from 1: index 0 of three anchors reads "Change 1 of
    // 3".
    const std::string where = "Change " + std::to_string(scm.current_change() + 1) + " of " +
                              std::to_string(scm.change_anchors().size());
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(where.c_str());
    ImGui::SameLine();
    if (square_icon_button(ctx, "scm_next_change", ui::code_point(ui::Icon::CaretDown), "Next change (Alt+\u2193)",
                           scm.current_change() + 1 < scm.change_anchors().size())) {
      scm.next_change();
    }
    ImGui::SameLine();
    small_label(ctx.visuals().weak_text_color(), "jump between edits in this file");
    const auto& keys = ctx.input().keys;
    const auto pressed = [&](ui::Key key) {
      // Only presses with Alt held count, so plain arrow keys do not jump. At either end of the
      // list the called methods ignore the press themselves.
      return std::any_of(keys.begin(), keys.end(), [&](const ui::KeyPress& k) { return k.key == key && k.mods.alt; });
    };
    if (pressed(ui::Key::Up)) scm.previous_change();
    if (pressed(ui::Key::Down)) scm.next_change();
    ImGui::Dummy(ImVec2(1, 2));
  }
  // A local copy for the notice to write to; a click is then passed on through set_full_diff.
  bool full = scm.full_diff();
  if (total > kDiffRowCap && !full) {
    draw_row_cap_notice(ctx, kDiffRowCap, total,
                        "The full diff can be expensive to lay out; the first rows are virtualized for safety.", &full);
    if (full) scm.set_full_diff(true);
    ImGui::Separator();
  }
  // The flag is read from `scm` again, not from `full`, after a click may have changed it.
  const std::size_t shown = total > kDiffRowCap && !scm.full_diff() ? kDiffRowCap : total;
  frame.shown_rows = shown;
  std::optional<ChangeAnchor> current;
  // With no anchors the current change is 0, which is not below the size, so nothing is read and
  // no row is emphasised.
  if (scm.current_change() < scm.change_anchors().size()) current = scm.change_anchors()[scm.current_change()];
  // The target is not used up by scrolling to it: this function sets the scroll again in each
  // frame until the wheel moves by more than 0.5. Without this test the operator's scrolling would
  // be undone at once.
  if (scm.pending_scroll() && std::fabs(ctx.input().scroll_y) > 0.5f) scm.drop_pending_scroll();

  // Rows are placed by index times kDiffRowHeight; a vertical spacing of 0 keeps the items from
  // adding to the content's height. The value must cover the child, so it is popped only after
  // EndChild.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGui::BeginChild("scm_diff_rows", ImVec2(0, 0), false);
  if (scm.pending_scroll()) {
    // Limits the target to the last row shown and keeps `shown - 1` from wrapping around when
    // there are no rows.
    const std::size_t row = std::min(shown == 0 ? 0 : shown - 1, *scm.pending_scroll());
    // ImGui takes up the new scroll at the child's next Begin. The value read below is therefore
    // still this frame's, and the rows drawn match what is on screen.
    ImGui::SetScrollY(static_cast<float>(row) * kDiffRowHeight);
  }
  const float top = ImGui::GetScrollY();
  const float bottom = top + ImGui::GetWindowHeight();
  const VisibleRows visible = visible_diff_rows(top, bottom, shown);
  frame.drawn = visible;
  frame.scroll = top;
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 origin = ImGui::GetCursorPos();
  const SelectedChange* selected = scm.selected_change() ? &*scm.selected_change() : nullptr;
  HunkReviewHost host;
  host.marks = &scm.hunk_marks();
  host.open = &scm.open_hunk_popup();
  // Built from the side as well as the path, in the same way as the key draw_single_file uses for
  // the file's own marks.
  if (selected != nullptr) host.file_key = file_review_key(selected->staged, selected->path);
  // A diff of a commit is for reading only, so its hunks get no review controls.
  const bool hunk_buttons = selected != nullptr && !selected->revision;
  for (std::size_t i = visible.first; i < visible.end; ++i) {
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + static_cast<float>(i) * kDiffRowHeight));
    // The row's index separates the ids of controls that look alike in different hunks.
    ImGui::PushID(static_cast<int>(i));
    const bool emphasised = current && i >= current->first && i < current->end;
    draw_diff_row(ctx, body.rows[i], body.spans, DiffRowStyle{true, emphasised, width},
                  hunk_buttons ? &host : nullptr);
    ImGui::PopID();
  }
  // The content's full height, whatever was laid out.
  ImGui::SetCursorPos(ImVec2(origin.x, origin.y + static_cast<float>(shown) * kDiffRowHeight));
  // Moving the cursor alone does not extend the content in ImGui; an item has to follow. This one
  // gives the scroll bar the range of all `shown` rows although only a few were drawn.
  ImGui::Dummy(ImVec2(1, 0));
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

void draw_single_file(ui::Context& ctx, SourceControl& scm, DiffViewFrame& frame) {
  // A copy, because close_diff resets the original while `name` still points into this path.
  const SelectedChange selected = *scm.selected_change();
  const ui::Visuals& v = ctx.visuals();
  const std::string_view name = diff_file_name(selected.path);
  ImGui::Dummy(ImVec2(1, 4));
  // No revision means a staged or working tree change; with one, the file is compared between a
  // commit and its parent.
  if (!selected.revision) {
    title_text(name);
    ImGui::SameLine();
    draw_diff_chip(ctx, selected.staged ? "staged" : "working tree");
  } else {
    title_text(compare_title(name, selected.parent, *selected.revision));
    ImGui::SameLine();
    small_label(v.weak_text_color(), "read-only compare");
  }
  const float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - 28));
  if (square_icon_button(ctx, "scm_close_diff", ui::code_point(ui::Icon::X), "Close diff")) {
    scm.close_diff();
    // The rows and the message are gone after close_diff, so nothing more is drawn and `frame`
    // keeps its default values.
    return;
  }
  // The meta row.
  ImGui::PushFont(ui::monospace_font(kMonoSize));
  ImGui::TextUnformatted(selected.path.c_str());
  ImGui::PopFont();
  if (!selected.revision) {
    if (const scm::SharedStatus& status = scm.status()) {
      const git::GitStatusSnapshot& s = status->git();
      // A conflict goes first: the side's own list is searched only when the path is not among the
      // conflicted entries.
      const git::GitFileChange* entry = find_entry(s.conflicted, selected.path);
      if (entry == nullptr) entry = find_entry(selected.staged ? s.staged : s.unstaged, selected.path);
      if (entry != nullptr) {
        // Takes the letter of the side on show, so one file can have different letters in its
        // staged and unstaged diffs.
        char letter = selected.staged ? entry->index : entry->working_tree;
        if (letter == '?') letter = 'U';
        ImGui::SameLine();
        draw_status_badge(ctx, letter);
        // Counts are shown only when both are known.
        if (entry->insertions && entry->deletions) counts(*entry->insertions, *entry->deletions);
        if (entry->orig_path) {
          ImGui::SameLine();
          small_label(v.weak_text_color(), "renamed from " + *entry->orig_path);
        }
      }
    }
  } else {
    ImGui::SameLine();
    small_label(v.weak_text_color(), "full file \u00b7 changes highlighted");
  }
  linked_chips(ctx, scm);
  if (!selected.revision) draw_file_review(ctx, scm.file_marks(), file_review_key(selected.staged, selected.path));
  ImGui::Separator();
  const auto& key = scm.current_diff_key();
  const scm::DiffPreview* cached = key ? scm.diff_cache().find(*key) : nullptr;
  // The order matters. A message wins over the cache entry, a pending entry over the rows, and the
  // last notice is left for a diff that has neither message nor rows.
  if (scm.diff_message()) {
    draw_notice_card(ctx, kRed, ui::code_point(ui::Icon::Warning), "Could not render this diff", *scm.diff_message(),
                     "The file may be binary, too large, deleted, or no longer present in the working tree.");
  } else if (cached != nullptr && std::holds_alternative<scm::preview::Pending>(*cached)) {
    draw_notice_card(ctx, kTeal, ui::code_point(ui::Icon::ArrowsClockwise), "Computing diff...",
                     "Parsing and highlighting on a worker thread.");
  } else if (scm.diff_body() && !scm.diff_body()->rows.empty()) {
    draw_rows(ctx, scm, frame);
  } else {
    draw_notice_card(ctx, kTeal, ui::code_point(ui::Icon::Info), "No diff rows",
                     "Git reported the file, but there are no textual lines to display.",
                     "This can happen for mode-only, binary, or already-refreshed changes.");
  }
}

}  // namespace

// Lists the cards as conflicted, staged, unstaged, untracked. `seen` holds views into the
// snapshot's paths and keeps a path listed as conflicted from coming back as unstaged or
// untracked.
std::vector<ReviewFileCard> review_file_cards(const git::GitStatusSnapshot& snapshot) {
  std::vector<ReviewFileCard> cards;
  std::vector<std::string_view> seen;
  const auto was_seen = [&](std::string_view p) { return std::find(seen.begin(), seen.end(), p) != seen.end(); };
  const auto add = [&](const git::GitFileChange& e, ReviewCardKind kind, bool staged) {
    cards.push_back(ReviewFileCard{e.git_path, staged, kind, e.orig_path, e.insertions, e.deletions, e.index,
                                   e.working_tree, e.path});
  };
  for (const auto& e : snapshot.conflicted) {
    add(e, ReviewCardKind::Conflicted, false);
    seen.push_back(e.git_path);
  }
  // Staged paths are not put into `seen`. A file staged and then edited again therefore gets two
  // cards, one for each side.
  for (const auto& e : snapshot.staged) add(e, ReviewCardKind::Staged, true);
  for (const auto& e : snapshot.unstaged) {
    if (was_seen(e.git_path)) continue;
    add(e, ReviewCardKind::Unstaged, false);
    seen.push_back(e.git_path);
  }
  for (const auto& e : snapshot.untracked) {
    if (was_seen(e.git_path)) continue;
    add(e, ReviewCardKind::Untracked, false);
    seen.push_back(e.git_path);
  }
  return cards;
}

// Adds up three of the four lists; untracked entries are left out. A path that is both staged and
// unstaged adds its counts from each side, as the two diffs differ.
ReviewTotals review_totals(const git::GitStatusSnapshot& snapshot) {
  ReviewTotals totals;
  for (const auto* list : {&snapshot.staged, &snapshot.unstaged, &snapshot.conflicted}) {
    for (const auto& e : *list) {
      // An entry with only one of the two counts is skipped whole, so neither total includes half
      // an entry.
      if (!e.insertions || !e.deletions) continue;
      totals.insertions += *e.insertions;
      totals.deletions += *e.deletions;
    }
  }
  return totals;
}

// The staged side uses the index letter and the unstaged side the working tree letter, with '?'
// shown as 'U'. The final return covers a value outside the four kinds.
char review_card_letter(const ReviewFileCard& card) {
  switch (card.kind) {
    case ReviewCardKind::Staged:
      return card.index;
    case ReviewCardKind::Unstaged:
      return card.working_tree == '?' ? 'U' : card.working_tree;
    case ReviewCardKind::Untracked:
      return 'U';
    case ReviewCardKind::Conflicted:
      return '!';
  }
  return '?';
}

// Only 1 takes the singular: "0 files", "1 file", "2 files".
std::string review_file_count(std::size_t count) {
  return std::to_string(count) + " file" + (count == 1 ? "" : "s");
}

// Cuts at the last slash of either kind: "src/a.cpp" gives "a.cpp", and a path that ends in a
// slash gives an empty name. The result points into `path` and must not outlive it.
std::string_view diff_file_name(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Without a parent the left side reads "new", as in "a.cpp (new) → a.cpp (...)" with the target's
// short hash at the end.
std::string compare_title(std::string_view name, const std::optional<std::string>& parent, std::string_view target) {
  const std::string n(name);
  const std::string base = parent ? git::short_hash(*parent) : std::string("new");
  return n + " (" + base + ") \u2192 " + n + " (" + git::short_hash(target) + ")";
}

// Keeps what comes before the first dash: "m12-fix" becomes "m12", and an id without a dash stays
// whole. The result points into `id`.
std::string_view linked_id_text(std::string_view id) {
  const std::size_t dash = id.find('-');
  return dash == std::string_view::npos ? id : id.substr(0, dash);
}

// Two right-aligned columns of five, then the marker: 7, 12 and '+' give "    7    12 + ".
// draw_line_row relies on the marker and one blank being the last two characters.
std::string diff_line_prefix(std::optional<std::uint32_t> old_line, std::optional<std::uint32_t> new_line,
                             char marker) {
  const auto column = [](std::optional<std::uint32_t> n) {
    if (!n) return std::string(5, ' ');
    std::string text = std::to_string(*n);
    // The test keeps the unsigned subtraction from wrapping. A number of six digits or more is
    // kept whole and widens its column.
    if (text.size() < 5) text.insert(0, 5 - text.size(), ' ');
    return text;
  };
  return column(old_line) + " " + column(new_line) + " " + marker + " ";
}

// Turns a scroll range into a half-open range of rows, with one spare row at the end. A range from
// 2.5 to 6.2 row heights gives 2 to 8, or 2 to 5 when there are only five rows.
VisibleRows visible_diff_rows(float top, float bottom, std::size_t rows) {
  // Negative values are raised to 0 before the cast, because converting a negative float to an
  // unsigned type is undefined.
  const float first = std::max(0.0f, std::floor(top / kDiffRowHeight));
  const float last = std::max(0.0f, std::ceil(bottom / kDiffRowHeight) + 1);
  VisibleRows out;
  out.first = std::min(rows, static_cast<std::size_t>(first));
  out.end = std::min(rows, static_cast<std::size_t>(last));
  // A bottom above the top yields an empty range, so `end` is never below `first`.
  if (out.end < out.first) out.end = out.first;
  return out;
}

void draw_status_badge(ui::Context& ctx, char letter) {
  (void)ctx;
  // The fill and the outline are darker shades of the letter's colour, so a badge follows
  // status_kind_color without a table of its own.
  const ui::Color32 c = status_kind_color(letter);
  const char text[2] = {letter, 0};
  framed_text(text, c, shade(c, 0.16f, 41), shade(c, 0.55f, 140), ImVec2(5, 1), 4);
}

void draw_linked_id_chip(ui::Context& ctx, std::string_view id) {
  (void)ctx;
  const std::string text = ui::icon_text(ui::Icon::GitCommit) + " " + std::string(linked_id_text(id));
  framed_text(text, kTeal, ui::Color32::rgba(12, 25, 27, 36), ui::Color32::rgba(43, 91, 97, 128), ImVec2(5, 1), 4,
              false);
}

void draw_diff_chip(ui::Context& ctx, std::string_view text) {
  const ui::Visuals& v = ctx.visuals();
  framed_text(text, v.weak_text_color(), ui::scale_color(v.faint_bg, 0.4f), ui::scale_color(kTeal, 0.5f),
              ImVec2(6, 1), 4);
}

// The box's height is known only once the wrapped text is laid out, but the box must lie beneath
// it. So the text goes into the upper channel first, and the background is added to the lower one
// afterwards.
void draw_row_cap_notice(ui::Context& ctx, std::size_t shown, std::size_t total, std::string_view explanation,
                         bool* full_diff) {
  const ui::Visuals& v = ctx.visuals();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  ImDrawListSplitter splitter;
  splitter.Split(list, 2);
  splitter.SetCurrentChannel(list, 1);
  ImGui::BeginGroup();
  // ImGui adds its item spacing after this strip, so the strip is only what is missing to 5: with
  // a spacing of 4 it is 1 high, and from 5 on it is 0.
  ImGui::Dummy(ImVec2(width, std::max(0.0f, 5.0f - ImGui::GetStyle().ItemSpacing.y)));
  ImGui::Indent(8.0f);
  const std::string line = ui::icon_text(ui::Icon::Warning) + " Large diff: showing " + std::to_string(shown) + " of " +
                           std::to_string(total) + " rows";
  coloured(kAmber, line);
  // A null pointer leaves the button out. A click only ever sets the flag to true; the caller
  // decides what follows from it.
  if (full_diff != nullptr) {
    ImGui::SameLine();
    if (ImGui::SmallButton("Show full diff")) *full_diff = true;
    if (ImGui::IsItemHovered()) ui::tooltip("Render every row in the virtualized diff view");
  }
  // Wrap positions are relative to the window. The 16 taken off are the indent of 8 at the left
  // and the same margin at the right.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(1.0f, width - 16.0f));
  coloured(v.weak_text_color(), explanation);
  ImGui::PopTextWrapPos();
  ImGui::Unindent(8.0f);
  ImGui::Dummy(ImVec2(width, std::max(0.0f, 5.0f - ImGui::GetStyle().ItemSpacing.y)));
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group, so its lower edge is the end of the text and
  // the padding.
  const ImVec2 end(at.x + width, ImGui::GetItemRectMax().y);
  splitter.SetCurrentChannel(list, 0);
  list->AddRectFilled(at, end, ui::Color32::rgba(26, 19, 0, 31).packed(), 6.0f);
  list->AddRect(at, end, ui::Color32::rgba(119, 89, 0, 140).packed(), 6.0f, 0, 1.0f);
  // Merging joins the channels in order, background first, and must come before the list is used
  // for anything else.
  splitter.Merge(list);
}

// Only hunk headers use `hunks`, and only the other rows use `spans`.
void draw_diff_row(ui::Context& ctx, const git::DiffRow& row, const editor::highlight::HighlightedLines& spans,
                   const DiffRowStyle& style, const HunkReviewHost* hunks) {
  if (row.kind == git::DiffRow::Kind::Hunk) {
    draw_hunk_row(ctx, row, style, hunks);
  } else {
    draw_line_row(ctx, row, spans, style);
  }
}

// A selection goes before everything else, whatever the status says. The returned frame is filled
// in by the screen that was drawn; fields that screen does not set keep their defaults.
DiffViewFrame draw_diff_view(ui::Context& ctx, SourceControl& scm) {
  perf::PerfScope scope("scm.diff");
  DiffViewFrame frame;
  if (scm.selected_change()) {
    draw_single_file(ctx, scm, frame);
    return frame;
  }
  const scm::SharedStatus& status = scm.status();
  if (status && status->git().is_repo) {
    const git::GitStatusSnapshot& s = status->git();
    // One entry in any of the four lists is enough for the card view.
    if (!s.staged.empty() || !s.unstaged.empty() || !s.untracked.empty() || !s.conflicted.empty()) {
      draw_change_review(ctx, scm, s, frame);
    } else {
      draw_clean_review(ctx, scm, s);
    }
    return frame;
  }
  draw_notice_card(ctx, kTeal, ui::code_point(ui::Icon::Info), "Not a git repository",
                   "This workspace is not under version control yet.",
                   "Initialize Git outside Vessarin, then refresh.");
  return frame;
}

}  // namespace vessarin::source_control
