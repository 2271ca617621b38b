// Headless frames of tool cards: one 900 x 1600 window holding whatever a
// test draws, the markdown cache the cards render with (the links it opens
// are kept in `opened`), the cards' slots, and the texts the frame drew.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/render_cache.hpp"
#include "support/headless_ui.hpp"
#include "tool_cards/card_slots.hpp"
#include "tool_cards/result_card.hpp"

namespace vessarin::app::testing {

struct CardHost {
  HeadlessUi ui{900, 1600, vessarin_fonts()};
  std::vector<std::string> opened;
  markdown::MarkdownRenderCache cache{[this](std::string_view url) { opened.emplace_back(url); }};
  tool_cards::CardSlots slots;

  template <class F>
  void frame(F&& draw) {
    ui.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 1600));
      ImGui::Begin("cards", nullptr, ImGuiWindowFlags_NoDecoration);
      draw(ctx);
      ImGui::End();
    });
  }
  // One frame of the result card of `tool` for `text`.
  void draw(std::string_view tool, std::string_view text, ui::WidgetId id = 42) {
    frame([&](ui::Context& ctx) { tool_cards::draw_tool_result_card(ctx, id, tool, text, cache, nullptr, slots); });
  }
  bool drew(std::string_view needle) const { return drawn_times(needle) > 0; }
  // How many runs of drawn text hold `needle` (strong text is drawn twice).
  std::size_t drawn_times(std::string_view needle) const {
    const auto texts = ui.texts();
    return static_cast<std::size_t>(
        std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(needle) != std::string::npos; }));
  }
  // Drawn slanted, as italic text is.
  bool drew_italic(std::string_view needle) const {
    const auto texts = ui.slanted_texts();
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(needle) != std::string::npos; });
  }
};

}  // namespace vessarin::app::testing
