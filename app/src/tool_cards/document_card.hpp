// The card of a tool that answers with a markdown document (a skill's text,
// what the application can do, the mission board, a campaign plan, the
// memory maintenance report): the title row, then the document rendered as
// markdown in a box that scrolls past 280 points.
#pragma once

#include <cstdint>
#include <string_view>

#include "markdown/render_cache.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"

namespace vessarin::tool_cards {

inline constexpr float kDocumentBoxHeight = 280;

// The text without its first line when that line is a heading repeating the
// title (letter case aside); otherwise the whole text.
std::string_view document_body(std::string_view text, std::string_view title);

// `salted_id`: the card's child id (its scroll offset lives under it);
// `card_id`: the card's own id, which the markdown's ids derive from.
void draw_document_card(ui::Context& ctx, ui::WidgetId salted_id, ui::WidgetId card_id, char32_t icon,
                        std::string_view title, std::string_view result_text, markdown::MarkdownRenderCache& cache,
                        const view_model::PathIndex* path_index, std::uint64_t index_generation = 0);

}  // namespace vessarin::tool_cards
