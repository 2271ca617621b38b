/*
 * Turns the plain text results of a page fetch and of a web search into cards. Each draw function
 * hands its parser to cached_parse, gets a view back and lays out title row, links and text lines
 * inside card_frame. The views hold slices, not copies, so they are valid only while the text they
 * were parsed from lives. Texts are cut just before drawing, while the full address goes to the
 * opener and into the returned link list.
 */
#include "tool_cards/web_cards.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/card_frame.hpp"
#include "tool_cards/parse_cache.hpp"
#include "ui/icons.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::tool_cards {

namespace {

bool web_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Drops line breaks as well as spaces, so a body of blank lines followed by "  x" becomes "x": the
// first kept line loses its indentation, later lines keep theirs.
std::string_view web_trim_start(std::string_view s) {
  while (!s.empty() && web_is_space(s.front())) s.remove_prefix(1);
  return s;
}

// An empty text is not a number, so a line starting with ". " is not taken for a numbered title.
bool web_all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

WebFetchView parse_web_fetch(std::string_view text) {
  WebFetchView out;
  // The prefix is 8 characters with its space. Without it the whole text is the body and the
  // address stays unset, so the card draws no link.
  if (text.size() >= 8 && text.starts_with("Fetched ")) {
    const std::string_view rest = text.substr(8);
    const std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) {
      out.address = trim_card_text(rest);
    } else {
      out.address = trim_card_text(rest.substr(0, nl));
      out.body = web_trim_start(rest.substr(nl + 1));
    }
  } else {
    out.body = text;
  }
  // Blank lines count neither as shown nor as hidden: 45 non-blank lines give 40 shown and 5
  // hidden.
  for (std::string_view line : card_lines(out.body)) {
    if (trim_card_text(line).empty()) continue;
    if (out.shown_lines.size() < kFetchLinesShown) {
      out.shown_lines.push_back(line);
    } else {
      ++out.hidden_lines;
    }
  }
  return out;
}

// Builds each hit in the order title, address, snippet. The last hit is the only state: which of
// its fields are still unset decides what an unnumbered line means. Lines that fit nowhere, such
// as text before the first title, are dropped.
WebSearchView parse_web_search(std::string_view text) {
  WebSearchView out;
  for (std::string_view raw : card_lines(text)) {
    const std::string_view line = trim_card_text(raw);
    if (line.empty()) continue;
    if (line.size() >= 19 && line.starts_with("Search results for ")) {
      // The colon goes before the quotes because it follows the closing one: "cats": becomes
      // "cats" in quotes, then the bare word. In the other order the closing quote would stay.
      std::string_view q = line.substr(19);
      while (q.ends_with(':')) q.remove_suffix(1);
      while (q.starts_with('"')) q.remove_prefix(1);
      while (q.ends_with('"')) q.remove_suffix(1);
      out.query = q;
      continue;
    }
    // Only the first address after a title is taken. A second one falls through and can become the
    // snippet.
    if ((line.starts_with("http://") || line.starts_with("https://")) && !out.hits.empty() &&
        out.hits.back().url.empty()) {
      out.hits.back().url = line;
      continue;
    }
    // "12. Title" has its dot at index 2, so the title starts at index 4. Text before the dot that
    // is not all digits makes it no title.
    if (const std::size_t dot = line.find(". "); dot != std::string_view::npos && web_all_digits(line.substr(0, dot))) {
      out.hits.push_back(WebSearchHit{line.substr(dot + 2), {}, std::nullopt});
      continue;
    }
    // Takes one line, and only after the address; further lines of the same hit are ignored.
    if (!out.hits.empty() && !out.hits.back().url.empty() && !out.hits.back().snippet) out.hits.back().snippet = line;
  }
  return out;
}

UrlLinkResponse add_url_link(ui::Context& ctx, std::string_view text, std::string_view url, const UrlOpener& open) {
  const ui::Visuals& v = ctx.visuals();
  const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ui::TextFormat f;
  f.size = card_small_size();
  f.family = ui::FontFamily::monospace();
  f.color = paint_colour(v.hyperlink);
  ui::LayoutOptions o;
  o.wrap_width = avail;
  o.max_rows = 1;
  // An address may have no spaces to wrap at, so the single row may break at any character.
  o.break_anywhere = true;
  const ui::Galley g = ui::layout_text(chat_text::replace_unsupported_glyphs(text), f, o);
  // InvisibleButton asserts on a zero size, so an empty text still gets a width of 1 and the
  // height of a small row.
  const ImVec2 size(std::max(g.size.x, 1.0f), std::max(g.size.y, card_small_size()));
  ImGui::PushID("url_link");
  // The id comes from the full address, so two links to the same address need different outer ids.
  // The search card pushes the hit's index for that.
  ImGui::PushID(static_cast<int>(std::hash<std::string_view>{}(url)));
  const bool clicked =
      ImGui::InvisibleButton("link", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle);
  ImGui::PopID();
  ImGui::PopID();
  // Refers to the last item, so it must be read before another one is submitted.
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ui::paint_galley(dl, at, g);
  if (hovered) {
    ui::set_cursor(ui::Cursor::PointingHand);
    const float y = at.y + size.y - 1;
    dl->AddLine(ImVec2(at.x, y), ImVec2(at.x + g.size.x, y), paint_colour(v.hyperlink).packed());
    widgets::hover_tooltip(ctx, "url_link", url);
  }
  if (clicked && open) open(url);
  return {clicked, ui::Rect{at.x, at.y, at.x + size.x, at.y + size.y}};
}

WebCardLinks draw_web_fetch_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view text, const UrlOpener& open) {
  WebCardLinks links;
  const ui::Visuals& v = ctx.visuals();
  const WebFetchView& view = cached_parse<WebFetchView>(ctx, ui::with_word(card_id, "fetch"), text, parse_web_fetch);
  ui::IdScope scope(ui::with_word(card_id, "fetch"));
  card_frame(usual_card_style(v), [&](float w) {
    const float width = std::min(std::max(ImGui::GetContentRegionAvail().x, 1.0f), w);
    draw_card_title_row(ctx, width, std::nullopt, ui::code_point(ui::Icon::Globe), accent_colour(v), "Fetched");
    if (view.address) {
      const UrlLinkResponse r =
          add_url_link(ctx, chat_text::truncate_chars(*view.address, kFetchAddressChars), *view.address, open);
      links.push_back({r.rect, *view.address});
    }
    ImGui::Dummy(ImVec2(0, 3));
    for (std::string_view line : view.shown_lines) {
      small_label(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(line, kFetchLineChars)),
                  v.text_color(), CardFit::Wrap);
    }
    draw_more_line(ctx, view.hidden_lines, "lines");
  });
  return links;
}

WebCardLinks draw_web_search_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view text,
                                  const UrlOpener& open) {
  WebCardLinks links;
  const ui::Visuals& v = ctx.visuals();
  const WebSearchView& view = cached_parse<WebSearchView>(ctx, ui::with_word(card_id, "search"), text, parse_web_search);
  ui::IdScope scope(ui::with_word(card_id, "search"));
  // A text without a single numbered title is shown whole as a note, so a plain message from the
  // tool still reaches the reader.
  if (view.hits.empty()) {
    card_frame(usual_card_style(v), [&](float) {
      draw_icon_note(ctx, ui::code_point(ui::Icon::Globe), trim_card_text(text), v.weak_text_color());
    });
    return links;
  }
  card_frame(usual_card_style(v), [&](float w) {
    const float width = std::min(std::max(ImGui::GetContentRegionAvail().x, 1.0f), w);
    // Owns the cut text, because the title row gets only a view of it.
    std::optional<std::string> summary;
    if (view.query) summary = chat_text::truncate_chars(*view.query, kSearchQueryChars);
    draw_card_title_row(ctx, width, summary ? std::optional<std::string_view>(*summary) : std::nullopt,
                        ui::code_point(ui::Icon::Globe), accent_colour(v), "Web search");
    // With 12 hits, 10 are drawn and the line at the end is given the other 2.
    const std::size_t shown = std::min(view.hits.size(), kSearchHitsShown);
    for (std::size_t i = 0; i < shown; ++i) {
      const WebSearchHit& hit = view.hits[i];
      ImGui::PushID(static_cast<int>(i));
      ImGui::Dummy(ImVec2(0, 5));
      small_label(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(hit.title, kSearchTitleChars)),
                  widgets::strong_text_color(v), CardFit::Wrap);
      // A hit without an address adds no link, so an index into the returned links need not match
      // the hit's index.
      if (!hit.url.empty()) {
        const UrlLinkResponse r = add_url_link(ctx, chat_text::truncate_chars(hit.url, kSearchUrlChars), hit.url, open);
        links.push_back({r.rect, hit.url});
      }
      if (hit.snippet) {
        small_label(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(*hit.snippet, kSearchSnippetChars)),
                    v.weak_text_color(), CardFit::Wrap);
      }
      ImGui::PopID();
    }
    draw_more_line(ctx, view.hits.size() - shown, "results");
  });
  return links;
}

}  // namespace vessarin::tool_cards
