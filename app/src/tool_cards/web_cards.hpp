// The cards of the web tools: the fetched address as a link over the first
// lines of the page, and a search's query over its hits (title, address,
// snippet). Both read the plain texts the web tools write; a link opens only
// through the host's opener, which starts the browser for web and mail
// addresses alone.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/context.hpp"
#include "ui/ids.hpp"

namespace vessarin::tool_cards {

inline constexpr std::size_t kFetchLinesShown = 40;
inline constexpr std::size_t kFetchLineChars = 400;
inline constexpr std::size_t kFetchAddressChars = 110;
inline constexpr std::size_t kSearchHitsShown = 10;
inline constexpr std::size_t kSearchTitleChars = 160;
inline constexpr std::size_t kSearchUrlChars = 90;
inline constexpr std::size_t kSearchSnippetChars = 300;
inline constexpr std::size_t kSearchQueryChars = 60;

// Asks the system to open an address (the browser); the host decides which
// addresses it starts anything for.
using UrlOpener = std::function<void(std::string_view url)>;

// "Fetched {address}\n{body}": slices of the result.
struct WebFetchView {
  std::optional<std::string_view> address;
  std::string_view body;
  std::vector<std::string_view> shown_lines;  // the first 40 non-blank body lines, untrimmed
  std::size_t hidden_lines = 0;                // non-blank body lines beyond them
};
WebFetchView parse_web_fetch(std::string_view text);

struct WebSearchHit {
  std::string_view title;
  std::string_view url;  // empty until a URL line is seen
  std::optional<std::string_view> snippet;
  bool operator==(const WebSearchHit&) const = default;
};
struct WebSearchView {
  std::optional<std::string_view> query;
  std::vector<WebSearchHit> hits;
};
WebSearchView parse_web_search(std::string_view text);

// The visible text as a link (small monospace in the link colour, cut to the
// row); a primary or middle click hands the full target to `open`. The
// system opener has no choice of tab, so a click with a modifier or the
// middle button opens the same way.
struct UrlLinkResponse {
  bool clicked = false;
  ui::Rect rect;
};
UrlLinkResponse add_url_link(ui::Context& ctx, std::string_view text, std::string_view url, const UrlOpener& open);

// The links a card drew this frame (their rectangles and full addresses),
// for tests and probes.
struct WebCardLink {
  ui::Rect rect;
  std::string_view url;
};
using WebCardLinks = std::vector<WebCardLink>;

WebCardLinks draw_web_fetch_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view result_text,
                                 const UrlOpener& open);
WebCardLinks draw_web_search_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view result_text,
                                  const UrlOpener& open);

}  // namespace vessarin::tool_cards
