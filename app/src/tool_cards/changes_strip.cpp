/*
 * Draws the strip that sums up uncommitted changes, placing its parts by screen coordinates. The
 * card function puts the caret button in a left column and a framed summary row beside it, then
 * goes back to the starting point and takes the whole strip as one block. Label text goes through
 * small string helpers first, which pick the name out of a path, replace unsupported glyphs and
 * shorten the result. The caller owns the open flag, which a click on the caret flips in place,
 * and gets back the rectangles of the toggle and the branch label.
 */
#include "tool_cards/changes_strip.hpp"

#include <imgui.h>

#include <algorithm>

#include "chat_text/text_helpers.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::tool_cards {

namespace {

bool strip_is_separator(char c) { return c == '/' || c == '\\'; }

float strip_small_size() { return widgets::small_text_size(); }

// Moves the cursor down so an item `height` high sits centred in the strip
// that starts at `top`.
void strip_centre(float top, float height) {
  // An item taller than the strip starts at its top instead of above it. With the 26-high strip, a
  // 14-high item is moved down by 6.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + std::max((kStripHeight - height) / 2, 0.0f)));
}

}  // namespace

std::string changed_files_text(std::uint64_t count) {
  return std::to_string(count) + " file" + (count == 1 ? "" : "s");
}

std::string project_display_name(std::string_view path) {
  // Trailing separators go first, so "/work/demo/" shrinks to end 10, the backward scan stops at 6
  // and the name is "demo". Both slash kinds count, whatever the platform.
  std::size_t end = path.size();
  while (end > 0 && strip_is_separator(path[end - 1])) --end;
  // Nothing but separators, or an empty path, is returned unchanged.
  if (end == 0) return std::string(path);
  std::size_t start = end;
  while (start > 0 && !strip_is_separator(path[start - 1])) --start;
  const std::string_view name = path.substr(start, end - start);
  // A dot component names no folder, so the full path is shown: "src/.." stays "src/..".
  if (name == "." || name == "..") return std::string(path);
  return std::string(name);
}

std::string project_label(std::string_view path) {
  // Glyphs are replaced before the cut so that the limit counts the characters as they will be
  // drawn.
  return chat_text::ellipsize_middle(chat_text::replace_unsupported_glyphs(project_display_name(path)),
                                     kProjectNameChars);
}

std::string branch_label(std::string_view branch) {
  return chat_text::ellipsize_middle(chat_text::replace_unsupported_glyphs(branch), kBranchChars);
}

FileLabelParts changed_file_label_parts(std::string_view path) {
  // For "src/ui/main.cpp" the cut is 6, giving the name "main.cpp" and the folder "src/ui". For
  // "/main.cpp" the cut is 0 and the folder stays unset.
  const std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return {std::string(path), std::nullopt};
  FileLabelParts parts{std::string(path.substr(cut + 1)), std::nullopt};
  if (cut != 0) parts.folder = chat_text::ellipsize_middle(path.substr(0, cut), kFolderChars);
  return parts;
}

ui::ButtonResponse draw_changes_toggle(ui::Context& ctx, bool& open, ui::Color32 accent) {
  const std::string caret =
      ui::icon_text(open ? ui::Icon::CaretDown : ui::Icon::CaretRight);
  ui::TextFormat format;
  format.size = 15;
  format.color = accent;
  const ImVec2 extent = ui::measure_text(caret, format);
  // The click area is at least 24 by 22 even when the caret glyph is smaller; the glyph is centred
  // in it below.
  const ImVec2 size(std::max(24.0f, extent.x + 8), std::max(22.0f, extent.y));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ui::ButtonResponse out;
  // The ID is fixed, so two toggles in one window need different ID scopes around them. The
  // position was read beforehand because this call advances the cursor.
  out.clicked = ImGui::InvisibleButton("changes_toggle", size);
  out.hovered = ImGui::IsItemHovered();
  out.rect = ui::Rect{at.x, at.y, at.x + size.x, at.y + size.y};
  const ui::Galley galley = ui::layout_text(caret, format);
  ui::paint_galley(ImGui::GetWindowDrawList(),
                   ImVec2(at.x + (size.x - galley.size.x) / 2, at.y + (size.y - galley.size.y) / 2), galley);
  widgets::hover_tooltip(ctx, "toggle_tip", open ? "Collapse Git changes" : "Expand Git changes");
  if (out.hovered) ui::set_cursor(ui::Cursor::PointingHand);
  // Flipping comes last, so the caret and the tooltip of this frame both describe the state before
  // the click; the requested repaint shows the new one.
  if (out.clicked) {
    open = !open;
    ctx.request_repaint("changes toggle");
  }
  return out;
}

std::optional<ui::Rect> draw_changes_summary_row(ui::Context& ctx, const ChangesSummaryData& summary,
                                                 ui::Color32 accent) {
  std::optional<ui::Rect> branch_rect;
  const ui::Visuals& v = ctx.visuals();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float top = ImGui::GetCursorScreenPos().y;
  bool first = true;
  // Run before each item of the row. SameLine is skipped for the first, which would otherwise join
  // whatever the caller drew before. The height is measured from the saved top, not from the
  // cursor, so that items of different heights share one centre line.
  auto next = [&](float height) {
    if (!first) ImGui::SameLine(0, spacing);
    first = false;
    strip_centre(top, height);
  };
  const float small = strip_small_size();
  if (summary.project_path) {
    next(small);
    widgets::card_label(ui::icon_text(ui::Icon::FolderOpen) + " " + project_label(*summary.project_path),
               {small, ui::FontFamily::proportional(), accent, widgets::TextFit::Truncate});
    widgets::hover_tooltip(ctx, "project_tip", "Project · " + chat_text::replace_unsupported_glyphs(*summary.project_path));
  }
  next(small + 2);
  widgets::accent_chip(ctx, changed_files_text(summary.changed_files), accent);
  if (!summary.branch.empty()) {
    next(small);
    branch_rect = widgets::card_label(ui::icon_text(ui::Icon::GitBranch) + " " + branch_label(summary.branch),
               {small, ui::FontFamily::monospace(), v.weak_text_color(), widgets::TextFit::Truncate});
    widgets::hover_tooltip(ctx, "branch_tip", chat_text::replace_unsupported_glyphs(summary.branch));
  }
  if (summary.line_counts) {
    next(small + 2);
    widgets::accent_chip(ctx, "+" + std::to_string(summary.line_counts->first), kAddedColor);
    next(small + 2);
    widgets::accent_chip(ctx, "-" + std::to_string(summary.line_counts->second), kRemovedColor);
  }
  return branch_rect;
}

std::optional<ui::Rect> draw_inline_tool_card(ui::Context& ctx, const ChangesSummaryData& summary,
                                              ui::Color32 accent) {
  std::optional<ui::Rect> branch;
  const ui::Visuals& v = ctx.visuals();
  ui::Frame frame;
  frame.margins(ui::Margin::symmetric(8, 0)).stroked(v.noninteractive.bg_stroke).rounded(v.noninteractive.rounding);
  frame.show([&] { branch = draw_changes_summary_row(ctx, summary, accent); });
  return branch;
}

ChangesStripRects draw_git_changes_card(ui::Context& ctx, float toggle_width, float total_width, bool& open, ui::Color32 accent,
                           const ChangesSummaryData& summary) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // With a toggle width of 28 the button starts 4 in and ends at the column's edge; a column
  // narrower than 24 starts it at the origin. The 2 down centres a 22-high button in 26.
  const float toggle_w = std::max(toggle_width, 1.0f);
  // The toggle ends at the right edge of its column, centred in the strip.
  ImGui::SetCursorScreenPos(ImVec2(std::max(origin.x, origin.x + toggle_w - 24), origin.y + 2));
  ChangesStripRects out;
  out.toggle = draw_changes_toggle(ctx, open, accent).rect;
  const float summary_x = origin.x + toggle_w + 8;
  // The summary gets what the column and the gap of 8 leave: 420 wide with a 28 toggle gives 384,
  // so its right edge meets the strip's.
  const float summary_w = std::max(total_width - toggle_width - 8, 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(summary_x, origin.y));
  {
    ui::RightEdgeScope edge(summary_x + summary_w);
    ImGui::BeginGroup();
    out.branch = draw_inline_tool_card(ctx, summary, accent);
    ImGui::EndGroup();
  }
  // Going back to the origin and taking a fixed-size block makes the strip's layout height
  // independent of what was drawn inside it.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(std::max(total_width, 1.0f), kStripHeight));
  return out;
}

void draw_changed_file_label(ui::Context& ctx, std::string_view path) {
  const ui::Visuals& v = ctx.visuals();
  // The parts own their strings, so they stay valid after the replaced text is gone.
  const FileLabelParts parts = changed_file_label_parts(chat_text::replace_unsupported_glyphs(path));
  widgets::card_label(parts.name, {strip_small_size(), ui::FontFamily::proportional(), widgets::strong_text_color(v), widgets::TextFit::Truncate});
  if (parts.folder) {
    widgets::card_label(*parts.folder, {strip_small_size(), ui::FontFamily::monospace(), v.weak_text_color(), widgets::TextFit::Truncate});
  }
}

}  // namespace vessarin::tool_cards
