#include "tool_cards/json_card.hpp"

#include <imgui.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cctype>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/card_frame.hpp"
#include "ui/icons.hpp"
#include "ui/text_layout.hpp"

namespace vessarin::tool_cards {

std::optional<Json> parse_card_json(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

JsonLine parse_json_line(std::string_view line) {
  JsonLine out;
  while (out.indent < line.size() && std::isspace(static_cast<unsigned char>(line[out.indent]))) ++out.indent;
  const std::string_view rest = line.substr(out.indent);
  out.value = rest;
  if (rest.starts_with('"')) {
    const std::size_t sep = rest.find("\": ", 1);
    if (sep != std::string_view::npos) {
      out.key = rest.substr(1, sep - 1);
      out.value = rest.substr(sep + 3);
    }
  }
  return out;
}

JsonValueKind json_value_kind(std::string_view value) {
  if (value.empty()) return JsonValueKind::Weak;
  if (value.front() == '"') return JsonValueKind::String;
  if (std::isdigit(static_cast<unsigned char>(value.front())) || value.starts_with("true") ||
      value.starts_with("false") || value.starts_with("null")) {
    return JsonValueKind::Literal;
  }
  return JsonValueKind::Weak;
}

JsonCardPlan plan_json_card(std::string_view tool_name, const Json& value) {
  JsonCardPlan plan;
  if (value.is_object()) {
    const auto status = value.find("status");
    if (status != value.end() && status->is_string() && status->get_ref<const std::string&>() == "unavailable") {
      const auto reason = value.find("reason");
      const std::string why = reason != value.end() && reason->is_string() ? reason->get<std::string>()
                                                                           : std::string(kDefaultUnavailableReason);
      plan.form = JsonCardForm::Unavailable;
      plan.sentence = std::string(tool_name) + " unavailable \u2014 " + why;
      return plan;
    }
    for (const char* key : {"diagnostics", "symbols", "definitions", "references"}) {
      const auto it = value.find(key);
      if (it != value.end() && it->is_array() && it->empty()) {
        plan.form = JsonCardForm::EmptyList;
        plan.sentence = std::string("No ") + key + " reported.";
        return plan;
      }
    }
  }
  plan.form = JsonCardForm::Pretty;
  // Invalid UTF-8 in strings is replaced rather than refused.
  const std::string pretty = value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  for (std::string_view line : card_lines(pretty)) plan.lines.emplace_back(line);
  return plan;
}

void draw_json_result_card(ui::Context& ctx, std::string_view tool_name, const Json& value) {
  const ui::Visuals& v = ctx.visuals();
  const JsonCardPlan plan = plan_json_card(tool_name, value);
  card_frame(usual_card_style(v), [&](float) {
    if (plan.form == JsonCardForm::Unavailable) {
      draw_icon_note(ctx, ui::code_point(ui::Icon::Info), plan.sentence, v.weak_text_color());
      return;
    }
    if (plan.form == JsonCardForm::EmptyList) {
      draw_icon_note(ctx, ui::code_point(ui::Icon::CheckCircle), plan.sentence, kCardGreen);
      return;
    }
    const float row_w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    draw_card_title_row(ctx, row_w, std::to_string(plan.lines.size()) + " lines",
                        ui::code_point(ui::Icon::BracketsCurly), accent_colour(v),
                        chat_text::replace_unsupported_glyphs(tool_name));
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const std::size_t shown = std::min(plan.lines.size(), kJsonShownLines);
    for (std::size_t i = 0; i < shown; ++i) {
      const JsonLine line = parse_json_line(plan.lines[i]);
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const float pad = std::round(static_cast<float>(line.indent) * 3.0f * 32.0f) / 32.0f;
      float x = at.x + pad;
      float h = card_small_size();
      if (line.key) {
        ImGui::SetCursorScreenPos(ImVec2(x, at.y));
        const ui::Rect r = small_label(chat_text::replace_unsupported_glyphs(std::string(*line.key) + ": "),
                                       accent_colour(v), CardFit::Truncate, true);
        x = r.x1;
        h = std::max(h, r.height());
      }
      ui::Color32 colour = v.weak_text_color();
      switch (json_value_kind(line.value)) {
        case JsonValueKind::String: colour = kJsonStringColour; break;
        case JsonValueKind::Literal: colour = kJsonLiteralColour; break;
        case JsonValueKind::Weak: break;
      }
      ImGui::SetCursorScreenPos(ImVec2(x, at.y));
      const ui::Rect r = small_label(
          chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(line.value, kJsonValueChars)), colour,
          CardFit::Truncate, true);
      h = std::max(h, r.height());
      ImGui::SetCursorScreenPos(at);
      ImGui::Dummy(ImVec2(row_w, h));
    }
    ImGui::PopStyleVar();
    draw_more_line(ctx, plan.lines.size() - shown, "lines");
  });
}

}  // namespace vessarin::tool_cards
