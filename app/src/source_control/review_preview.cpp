/*
 * Draws the changed files as a column of framed cards, with a capped diff preview inside the open
 * ones. For each card the list reads the open flag from the window's memory, draws the content to
 * learn its height, then paints the frame underneath. A click on a header flips the stored flag
 * and ends that card for the frame, so the new state shows on the next one. An open card asks
 * SourceControl for its diff on each frame and draws whichever state the cache holds.
 */
#include "source_control/review_preview.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <variant>

#include "source_control/graph.hpp"
#include "source_control/header.hpp"
#include "source_control/sidebar.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/memory.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::source_control {

namespace {

constexpr ui::Color32 kTeal = ui::Color32::rgb(86, 182, 194);
constexpr ui::Color32 kGreen = ui::Color32::rgb(63, 174, 90);
constexpr ui::Color32 kRed = ui::Color32::rgb(208, 87, 87);

// The colour's red, green and blue × f and its alpha 255 × f.
ui::Color32 faded(ui::Color32 c, float f) {
  // `f` must lie between 0 and 1 for the results to fit a byte. The colour's own alpha is ignored:
  // with f at 0.38 a channel of 174 becomes 66 and the alpha becomes 97.
  const auto k = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(static_cast<float>(v) * f)); };
  return ui::Color32::rgba(k(c.r), k(c.g), k(c.b), static_cast<std::uint8_t>(std::lround(255.0f * f)));
}

void weak_text(const ui::Context& ctx, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
  // The end pointer is passed because a string_view need not end in a null byte.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

bool draw_card_header(ui::Context& ctx, const ReviewFileCard& card, char letter, bool open) {
  const ui::Visuals& v = ctx.visuals();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const float height = ImGui::GetFrameHeight();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + width, at.y + height);
  // The bar is a plain rectangle, not an ImGui button. The window test keeps it from reacting to a
  // pointer that is over another window lying on top.
  const bool hovered = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(at, end);
  if (hovered) {
    list->AddRectFilled(ImVec2(at.x - 2, at.y - 1), ImVec2(end.x + 2, end.y + 1), v.hovered.weak_bg_fill.packed(), 4);
    ui::set_cursor(ui::Cursor::PointingHand);
  }
  ImGui::BeginGroup();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(
      ui::icon_text(open ? ui::Icon::CaretDown : ui::Icon::CaretRight).c_str());
  ImGui::SameLine();
  const float ty = at.y + (height - ImGui::GetTextLineHeight()) / 2;
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, ty - 1));
  draw_status_badge(ctx, letter);
  ImGui::SameLine();
  const float path_left = ImGui::GetCursorScreenPos().x;
  // From the right end: the counts, then the chip.
  float right = end.x;
  const std::string chip = card.staged ? "staged" : "working tree";
  const float chip_w = ImGui::CalcTextSize(chip.c_str()).x + 12;
  std::string plus, minus;
  // Counts are shown only when both are known, and a zero is left out: 3 insertions and 0
  // deletions show just "+3".
  if (card.insertions && card.deletions) {
    if (*card.deletions > 0) minus = "-" + std::to_string(*card.deletions);
    if (*card.insertions > 0) plus = "+" + std::to_string(*card.insertions);
  }
  // `right` walks leftwards, so the deletions are placed first to end up last. With the end at 600
  // and both counts 14 wide, "-2" starts at 586, "+3" at 566, and a chip 70 wide at 490, which
  // ends the path at 482.
  if (!minus.empty()) {
    right -= ImGui::CalcTextSize(minus.c_str()).x;
    list->AddText(ImVec2(right, ty), kRed.packed(), minus.c_str());
    right -= 6;
  }
  if (!plus.empty()) {
    right -= ImGui::CalcTextSize(plus.c_str()).x;
    list->AddText(ImVec2(right, ty), kGreen.packed(), plus.c_str());
    right -= 6;
  }
  right -= chip_w;
  ImGui::SetCursorScreenPos(ImVec2(right, ty - 1));
  draw_diff_chip(ctx, chip);
  // The path is measured last and gets what is left over, down to nothing in a narrow card, so a
  // long path is shortened before the chip and the counts are.
  const float path_width = std::max(0.0f, right - 8 - path_left);
  const std::string path = ui::cut_to_width(card.shown, ui::TextFormat{}, path_width);
  list->AddText(ImVec2(path_left, ty), v.text_color().packed(), path.c_str());
  // Text painted on the draw list takes no room in the layout. Going back to the start and laying
  // one Dummy over the bar gives the group its full size.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(width, height));
  ImGui::EndGroup();
  // Reacts to the press, not the release. The repaint is asked for because the card's changed
  // state is drawn on the next frame.
  const bool clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  if (clicked) ctx.request_repaint();
  return clicked;
}

void draw_preview_rows(ui::Context& ctx, const scm::DiffBody& body) {
  const std::size_t n = body.rows.size();
  // A diff of 1000 rows shows the notice and its first 700 rows; one of 10 rows shows all 10 and
  // no notice.
  const std::size_t m = std::min(n, kPreviewRowCap);
  if (n > kPreviewRowCap) {
    draw_row_cap_notice(ctx, kPreviewRowCap, n,
                        "Inline previews are capped to keep scrolling fast. Open the full diff for the controlled "
                        "full-file view.",
                        nullptr);
  }
  // In a column narrower than kPreviewMinWidth the child is wider than its card, and the clip
  // rectangle set by the list cuts off the rest.
  const float width = std::max(ImGui::GetContentRegionAvail().x, kPreviewMinWidth);
  // A short diff gets just the height of its rows; a longer one stops at the cap and scrolls
  // inside the child.
  const float height = std::min(static_cast<float>(m) * kDiffRowHeight, kPreviewHeightCap);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGui::BeginChild("preview_rows", ImVec2(width, height), false);
  const VisibleRows visible = visible_diff_rows(ImGui::GetScrollY(), ImGui::GetScrollY() + height, m);
  const ImVec2 origin = ImGui::GetCursorPos();
  const float row_width = ImGui::GetContentRegionAvail().x;
  for (std::size_t i = visible.first; i < visible.end; ++i) {
    // Each row's place is computed from its index and not from the row before it, so the rows
    // skipped above the visible part leave no gap to make up.
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + static_cast<float>(i) * kDiffRowHeight));
    ImGui::PushID(static_cast<int>(i));
    draw_diff_row(ctx, body.rows[i], body.spans, DiffRowStyle{false, false, row_width}, nullptr);
    ImGui::PopID();
  }
  // The cursor is moved to the end of row m and an empty item put there, so the scroll range
  // covers all m rows although only the visible ones were drawn.
  ImGui::SetCursorPos(ImVec2(origin.x, origin.y + static_cast<float>(m) * kDiffRowHeight));
  ImGui::Dummy(ImVec2(1, 0));
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

}  // namespace

ui::WidgetId review_card_id(bool staged, std::string_view path) {
  // The side is part of the id, so the staged and the working-tree card of one path open and close
  // independently.
  return ui::with_word(ui::pair_id("scm_review_card", staged ? 1 : 0), path);
}

bool review_card_open(const ui::Context& ctx, bool staged, std::string_view path) {
  const bool* open = ctx.memory().get<bool>(review_card_id(staged, path));
  return open != nullptr && *open;
}

void set_review_card_open(ui::Context& ctx, bool staged, std::string_view path, bool open) {
  ctx.memory().insert<bool>(review_card_id(staged, path), open);
}

void draw_review_file_list(ui::Context& ctx, SourceControl& scm, const std::vector<ReviewFileCard>& cards) {
  const ui::Visuals& v = ctx.visuals();
  for (const ReviewFileCard& card : cards) {
    const char letter = review_card_letter(card);
    bool open = review_card_open(ctx, card.staged, card.path);
    // The frame's strength and width both use the state from before the card is drawn. This
    // matches what is inside it, since a click changes the content only on the next frame.
    const bool was_open = open;
    const float f = open ? 0.7f : 0.38f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // A splitter of its own: the notices inside the card split the list's.
    ImDrawListSplitter splitter;
    splitter.Split(list, 2);
    splitter.SetCurrentChannel(list, 1);
    // A path can be listed once per side, so both go into the id stack to keep the widgets of the
    // two cards apart.
    ImGui::PushID(card.staged ? 1 : 0);
    ImGui::PushID(card.path.c_str());
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(width, std::max(0.0f, 6.0f - ImGui::GetStyle().ItemSpacing.y)));
    ImGui::Indent(8.0f);
    ImGui::PushItemWidth(std::max(1.0f, width - 16));
    ImGui::BeginGroup();
    // The card's right margin: what its content measures as available ends
    // 8 points inside the frame.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // These are plain fields of the window, not a stack, so they are saved here and put back after
    // the card; otherwise whatever follows would be laid out in the narrower width. A card at 10
    // that is 300 wide has its content end at 302.
    const float content_right = window->ContentRegionRect.Max.x;
    const float work_right = window->WorkRect.Max.x;
    window->ContentRegionRect.Max.x = std::max(at.x + 1, at.x + width - 8);
    window->WorkRect.Max.x = window->ContentRegionRect.Max.x;
    // Cuts content that runs past the right margin and sets no bottom limit. The last argument
    // intersects with the current clip, so cards still stop at the edges of the scrolled area.
    ImGui::PushClipRect(at, ImVec2(at.x + width - 8, FLT_MAX), true);
    draw_review_file_card(ctx, scm, card, letter, open);
    ImGui::PopClipRect();
    window->ContentRegionRect.Max.x = content_right;
    window->WorkRect.Max.x = work_right;
    ImGui::EndGroup();
    ImGui::PopItemWidth();
    ImGui::Unindent(8.0f);
    ImGui::Dummy(ImVec2(width, std::max(0.0f, 6.0f - ImGui::GetStyle().ItemSpacing.y)));
    ImGui::EndGroup();
    ImGui::PopID();
    ImGui::PopID();
    // The last item is the outer group, whose bottom gives the card's height after the content has
    // been laid out.
    const ImVec2 end(at.x + width, ImGui::GetItemRectMax().y);
    splitter.SetCurrentChannel(list, 0);
    list->AddRectFilled(at, end, ui::scale_color(v.faint_bg, 0.12f).packed(), 6);
    list->AddRect(at, end, faded(status_kind_color(letter), f).packed(), 6, 0, was_open ? 1.5f : 1.0f);
    splitter.Merge(list);
    ImGui::Dummy(ImVec2(1, 6));
  }
}

void draw_review_file_card(ui::Context& ctx, SourceControl& scm, const ReviewFileCard& card, char letter,
                           bool& open) {
  // The flag is stored and the preview skipped at once, so a card being opened asks for no diff
  // until the next frame, and one being closed draws none in this one.
  if (draw_card_header(ctx, card, letter, open)) {
    open = !open;
    set_review_card_open(ctx, card.staged, card.path, open);
    return;
  }
  if (open) {
    ImGui::Dummy(ImVec2(1, 5));
    if (card.orig_path) weak_text(ctx, "renamed from " + *card.orig_path);
    const git::DiffKey key = scm.diff_key_for(card.path, card.staged, std::nullopt);
    // Runs on each frame the card is open, while closed cards request nothing. The lookup below
    // can still come back empty right after the request.
    scm.request_preview(key);
    const scm::DiffPreview* entry = scm.diff_cache().find(key);
    if (entry == nullptr) {
      draw_notice_card(ctx, kTeal, ui::code_point(ui::Icon::ArrowsClockwise), "Computing diff...",
                       "Waiting for the background diff worker.");
    } else if (std::holds_alternative<scm::preview::Pending>(*entry)) {
      draw_notice_card(ctx, kTeal, ui::code_point(ui::Icon::ArrowsClockwise), "Computing diff...",
                       "This preview is parsed and highlighted off the UI thread.");
    } else if (const auto* failed = std::get_if<scm::preview::Unavailable>(entry)) {
      draw_notice_card(ctx, kRed, ui::code_point(ui::Icon::Warning), "Preview unavailable", failed->text,
                       "Open the full diff after refreshing, or inspect this path in Git if it is binary/large.");
    } else if (const auto* skipped = std::get_if<scm::preview::Skipped>(entry)) {
      draw_notice_card(ctx, kRed, ui::code_point(ui::Icon::Warning), "Preview skipped", skipped->text,
                       "Binary, non-UTF-8, or oversize files are not shown as an empty diff.");
    } else if (const auto* ready = std::get_if<scm::preview::Ready>(entry);
               ready == nullptr || !ready->body || ready->body->rows.empty()) {
      // Reached when the entry is in some other state, has no body or has no rows. The last branch
      // can therefore use the body without further checks.
      draw_notice_card(ctx, kTeal, ui::code_point(ui::Icon::Info), "No textual diff",
                       "Git has a change entry for this file, but no renderable text rows.",
                       "Mode-only or refreshed-away changes may not produce a text preview.");
    } else {
      // Held here: a reply drained later this frame cannot free the rows.
      const scm::SharedDiffBody body = ready->body;
      draw_preview_rows(ctx, *body);
      if (ImGui::Button("Open full diff")) scm.select_change(card.path, card.staged);
      if (ImGui::IsItemHovered()) ui::tooltip("Focus this file in the main diff view");
      ImGui::SameLine();
      weak_text(ctx, ui::icon_text(ui::Icon::LockKey) +
                         " Read-only preview; staging and discard actions stay in the Source Control list.");
    }
  }
  set_review_card_open(ctx, card.staged, card.path, open);
}

}  // namespace vessarin::source_control
