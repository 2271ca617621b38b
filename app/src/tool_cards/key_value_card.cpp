#include "tool_cards/key_value_card.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/card_frame.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"

namespace vessarin::tool_cards {

KeyValueView parse_key_value(std::string_view text) {
  KeyValueView out;
  bool titled = false;
  for (std::string_view line : card_lines(text)) {
    const std::string_view t = trim_card_text(line);
    if (t.empty()) continue;
    if (!titled) {
      out.title = t;
      titled = true;
      continue;
    }
    const std::size_t sep = t.find(": ");
    if (sep == std::string_view::npos) continue;
    out.pairs.emplace_back(trim_card_text(t.substr(0, sep)), trim_card_text(t.substr(sep + 2)));
  }
  return out;
}

void draw_key_value_card(ui::Context& ctx, std::string_view text) {
  const ui::Visuals& v = ctx.visuals();
  const KeyValueView view = parse_key_value(text);
  card_frame(usual_card_style(v), [&](float w) {
    const float width = std::min(std::max(ImGui::GetContentRegionAvail().x, 1.0f), w);
    draw_card_title_row(ctx, width, std::nullopt, ui::code_point(ui::Icon::GitPullRequest), accent_colour(v),
                        view.title);
    ImGui::Dummy(ImVec2(0, 2));
    for (const auto& [key, value] : view.pairs) {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImGui::BeginGroup();
      {
        ui::RightEdgeScope edge(at.x + kKeyValueKeyWidth);
        small_label(key, v.weak_text_color());
      }
      ImGui::EndGroup();
      ImGui::SetCursorScreenPos(ImVec2(at.x + kKeyValueKeyWidth + 6, at.y));
      ImGui::BeginGroup();
      small_label(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(value, 4000)), v.text_color(),
                  CardFit::Wrap);
      ImGui::EndGroup();
      const float bottom = std::max(ImGui::GetItemRectMax().y, at.y + card_small_size());
      ImGui::SetCursorScreenPos(at);
      ImGui::Dummy(ImVec2(width, bottom - at.y));
    }
  });
}

}  // namespace vessarin::tool_cards
