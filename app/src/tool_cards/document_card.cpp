#include "tool_cards/document_card.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "markdown/show_markdown.hpp"
#include "tool_cards/card_frame.hpp"
#include "ui/layout.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"

namespace vessarin::tool_cards {

namespace {

bool document_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool document_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view document_body(std::string_view text, std::string_view title) {
  std::string_view t = text;
  while (!t.empty() && document_is_space(t.front())) t.remove_prefix(1);
  const std::size_t nl = t.find('\n');
  std::string_view first = t.substr(0, nl);
  if (!first.starts_with('#')) return text;
  while (first.starts_with('#')) first.remove_prefix(1);
  if (!document_equal_ignoring_case(trim_card_text(first), title)) return text;
  if (nl == std::string_view::npos) return {};
  std::string_view rest = t.substr(nl + 1);
  while (rest.starts_with('\n') || rest.starts_with("\r\n")) rest.remove_prefix(rest.front() == '\n' ? 1 : 2);
  return rest;
}

void draw_document_card(ui::Context& ctx, ui::WidgetId salted_id, ui::WidgetId card_id, char32_t icon,
                        std::string_view title, std::string_view text, markdown::MarkdownRenderCache& cache,
                        const view_model::PathIndex* path_index, std::uint64_t index_generation) {
  const ui::Visuals& v = ctx.visuals();
  const std::string_view body = document_body(text, title);
  // The box keeps the height its document had last frame, up to 280 points,
  // so a short document takes no more room than it needs.
  const ui::WidgetId height_id = ui::with_word(salted_id, "height");
  const float last = ctx.memory().get_or_insert(height_id, kDocumentBoxHeight);
  ui::IdScope scope(salted_id);
  card_frame(usual_card_style(v), [&](float w) {
    const float width = std::min(std::max(ImGui::GetContentRegionAvail().x, 1.0f), w);
    draw_card_title_row(ctx, width, std::nullopt, icon, accent_colour(v), title);
    ImGui::Dummy(ImVec2(0, 2));
    ui::Frame box;
    box.margins(ui::Margin{8, 8, 6, 6}).filled(paint_colour(ui::scale_color(v.faint_bg, 0.4f))).rounded(4).fixed_width(width);
    box.show([&] {
      ui::ScrollAreaOptions o;
      o.height = std::clamp(last, 1.0f, kDocumentBoxHeight);
      const ui::ScrollResponse r = ui::scroll_area(ctx, "document_" + std::to_string(salted_id), o, [&] {
        markdown::show_tool_markdown_body(ctx, cache, body, card_id, path_index, index_generation);
      });
      const float want = std::clamp(r.content_height, 1.0f, kDocumentBoxHeight);
      if (std::fabs(want - last) > 0.5f) {
        ctx.memory().insert(height_id, want);
        ctx.request_repaint("document card height");
      }
    });
  });
}

}  // namespace vessarin::tool_cards
