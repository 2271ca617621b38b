/*
 * Chooses between a success card and a failure card for the result of a patch tool. Text that
 * carries a failure sign goes straight to the red card; other text is parsed with the read card's
 * parser, and a result without numbered lines ends on the red card too. The success card shows the
 * preamble, a box of code rows and a few notes. Its parse is cached under the card id and holds
 * slices of the result text, so that text must stay alive while the card is drawn. The report that
 * is returned tells which path was taken and how many rows were shown.
 */
#include "tool_cards/patch_card.hpp"

#include <imgui.h>

#include <algorithm>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/card_frame.hpp"
#include "tool_cards/parse_cache.hpp"
#include "tool_cards/read_card.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/widgets.hpp"

namespace vessarin::tool_cards {

bool patch_result_failed(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r' ||
                        t.front() == '\f' || t.front() == '\v'))
    t.remove_prefix(1);
  if (t.starts_with("[error]")) return true;
  // This phrase counts anywhere in the text, whereas the other two signs must open it once leading
  // whitespace is skipped.
  if (text.find("ApplyPatch REJECTED") != std::string_view::npos) return true;
  return t.starts_with("MultiEdit:") && t.find(" failed:") != std::string_view::npos;
}

std::vector<std::string> patch_failure_lines(std::string_view text) {
  const std::string filtered = chat_text::replace_unsupported_glyphs(trim_card_text(text));
  std::vector<std::string> out;
  for (std::string_view line : card_lines(filtered)) {
    // Blankness is judged on the trimmed line, but the untrimmed one is stored, so indentation
    // survives. The copy into a string is needed because the slices point into `filtered`, which
    // ends with this function.
    if (!trim_card_text(line).empty()) out.emplace_back(line);
  }
  return out;
}

float patch_box_height(std::size_t lines) {
  const std::size_t shown = std::min(lines, kPatchShownLines);
  // With rows of 18 points, 0 lines still give 18, 5 lines give 90, and from 10 lines on the
  // height stays at 180.
  return std::clamp(static_cast<float>(shown) * kCodeRowHeight, kCodeRowHeight, 180.0f);
}

PatchCardReport draw_patch_failure_card(ui::Context& ctx, std::string_view tool_name, std::string_view text) {
  const ui::Visuals& v = ctx.visuals();
  const std::vector<std::string> lines = patch_failure_lines(text);
  PatchCardReport report;
  report.failed = true;
  report.recovery_rows = std::min(lines.size(), kRecoveryLines);
  CardFrameStyle style = usual_card_style(v);
  style.stroke = kPatchFailureStroke;
  card_frame(style, [&](float) {
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    draw_card_title_row(ctx, w, "nothing changed", ui::code_point(ui::Icon::WarningCircle), kCardRed, tool_name);
    ImGui::Dummy(ImVec2(0, 2));
    for (std::size_t i = 0; i < report.recovery_rows; ++i) {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      small_label(lines[i], v.text_color(), CardFit::Truncate, true);
      // The cursor goes back to the row's start and a dummy of fixed height takes the place, so
      // the row pitch does not depend on the label's own height.
      ImGui::SetCursorScreenPos(at);
      ImGui::Dummy(ImVec2(w, kCodeRowHeight));
    }
    draw_more_line(ctx, lines.size() - report.recovery_rows, "recovery lines");
  });
  return report;
}

PatchCardReport draw_patch_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view tool_name,
                                std::string_view text) {
  if (patch_result_failed(text)) return draw_patch_failure_card(ctx, tool_name, text);
  const ReadResultView& view = cached_parse<ReadResultView>(ctx, card_id, text, parse_read_result);
  // A result without a failure sign but also without numbered lines has no patched region to show.
  if (view.numbered_lines.empty()) return draw_patch_failure_card(ctx, tool_name, text);
  const ui::Visuals& v = ctx.visuals();
  PatchCardReport report;
  std::string preamble;
  for (std::string_view p : view.preamble) {
    if (!preamble.empty()) preamble += ' ';
    preamble += p;
  }
  ui::IdScope scope(card_id);
  card_frame(usual_card_style(v), [&](float) {
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    draw_card_title_row(ctx, w, std::to_string(view.numbered_lines.size()) + " lines",
                        ui::code_point(ui::Icon::PencilSimple), kCardGreen, tool_name);
    if (!preamble.empty()) {
      // Cutting comes before filtering, so the glyph filter sees a bounded text however long the
      // preamble is.
      small_label(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(preamble, 400)), v.text_color(),
                  CardFit::Wrap);
    }
    ImGui::Dummy(ImVec2(0, 3));
    const std::size_t shown = std::min(view.numbered_lines.size(), kPatchShownLines);
    const float h = patch_box_height(view.numbered_lines.size());
    report.code_rows = shown;
    ui::Frame box;
    box.margins(ui::Margin{4, 4, 3, 3}).filled(paint_colour(ui::scale_color(v.faint_bg, 0.35f))).rounded(3).fixed_width(w);
    box.show([&] {
      // A short block is laid out directly without a scroll area, and `h` plays no part there.
      if (shown > kReadShortLines) {
        report.scrolled = true;
        ui::ScrollAreaOptions o;
        o.height = h;
        ui::scroll_area(ctx, "patch_view_" + std::to_string(card_id), o, [&] {
          draw_code_rows_viewport(ctx, shown, kCodeRowHeight, view.numbered_lines);
        });
      } else {
        // Rows of exactly 18 points with no gap between them.
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float row_w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
        for (std::size_t i = 0; i < shown; ++i) {
          // Each row is placed from `top` by its index, which keeps item spacing from adding up
          // between the rows.
          ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + static_cast<float>(i) * kCodeRowHeight));
          ImGui::PushID(static_cast<int>(i));
          ImGui::BeginGroup();
          draw_numbered_code_line(ctx, view.numbered_lines[i].number, view.numbered_lines[i].text, std::nullopt);
          ImGui::EndGroup();
          ImGui::PopID();
        }
        // After the absolute placement the cursor returns to the top, and one dummy claims the
        // height of the whole block, so what follows starts below the last row.
        ImGui::SetCursorScreenPos(top);
        ImGui::Dummy(ImVec2(row_w, static_cast<float>(shown) * kCodeRowHeight));
      }
      // `shown` is capped by the number of lines, so this subtraction cannot wrap below zero.
      draw_more_line(ctx, view.numbered_lines.size() - shown, "lines");
    });
    for (std::size_t i = 0; i < std::min<std::size_t>(view.notes.size(), 2); ++i) {
      ImGui::Dummy(ImVec2(0, 2));
      small_label(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(view.notes[i], 240)),
                  v.weak_text_color(), CardFit::Wrap);
    }
  });
  return report;
}

}  // namespace vessarin::tool_cards
