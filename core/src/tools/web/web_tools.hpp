// The web tools: WebFetch reads one public HTTPS page as text, WebSearch
// lists results from the configured HTML search page. What they return is
// untrusted; it is fenced when it looks like instructions aimed at the model.
//
// WebFetch never reaches a private or reserved address: the host is resolved
// once, every answer is checked, the connection is pinned to the checked
// addresses (and refused at the socket for any other), and every redirect is
// followed by hand through the same check.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "tools/base/execute_tool.hpp"
#include "tools/web/address_policy.hpp"
#include "tools/web/url_rules.hpp"
#include "util/cancel.hpp"
#include "util/result.hpp"

namespace vessarin::tools::web {

// Default address of the search service's HTML results page.
inline constexpr std::string_view kDefaultSearchUrl = "https://html.duckduckgo.com/html/";
inline constexpr std::string_view kFetchUserAgent = "vessarin/0.1 (agent web fetch)";
inline constexpr std::string_view kSearchUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
    "Safari/537.36";

struct WebOptions {
  HostResolver resolver;  // empty = the system resolver
  AddressPolicy blocked;  // empty = is_blocked_address
  std::string ca_file;    // CA bundle for TLS; empty = the system store
  std::string search_url = std::string(kDefaultSearchUrl);
  // Sending the request and receiving the response head (connection and
  // redirects included); then the same again for reading the body.
  std::chrono::milliseconds response_time{20000};
  std::chrono::milliseconds body_time{20000};
  std::size_t max_body_bytes = 5'000'000;
};

// The page body as text (lossy UTF-8), or the error text the model sees.
// `fetch_checked_url` connects only to the addresses already checked.
Result<std::string> fetch_url_text(const std::string& url, const WebOptions& options, const CancelFlag* cancel);
Result<std::string> fetch_checked_url(CheckedUrl checked, const WebOptions& options, const CancelFlag* cancel);
// The search service's results page for a query, or the error text.
Result<std::string> fetch_search_page(const std::string& query, const WebOptions& options,
                                      const CancelFlag* cancel);

struct SearchHit {
  std::string title;
  std::string url;
  std::string snippet;
  bool operator==(const SearchHit&) const = default;
};
// At most `max_results` hits from a results page, in page order.
std::vector<SearchHit> parse_search_results(std::string_view page, std::size_t max_results);

ToolOutput web_fetch_tool(const Json& args, const RunContext& ctx, const WebOptions& options);
ToolOutput web_search_tool(const Json& args, const RunContext& ctx, const WebOptions& options);

// Registers "WebFetch" and "WebSearch".
void register_web_tools(ToolRegistry& registry, WebOptions options = {});

}  // namespace vessarin::tools::web
