/*
 * Runs a web search by fetching an HTML results page and picking the hits out with regular
 * expressions. web_search_tool checks the arguments, fetch_search_page builds the GET and turns
 * the body into UTF-8, and parse_search_results pairs links with snippets by their position on the
 * page. Errors travel as Result values until the tool turns them into an error output. The two
 * compiled patterns are the only state kept between calls.
 */
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>

#include "tools/base/redaction.hpp"
#include "tools/base/tool_args.hpp"
#include "tools/web/html_text.hpp"
#include "tools/web/http_request.hpp"
#include "tools/web/url_rules.hpp"
#include "tools/web/web_tools.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace vessarin::tools::web {
namespace {

constexpr std::string_view kSearchSandboxRefusal =
    "WebSearch refused: the OS sandbox is on, and web tools run in-process where the OS cannot confine them. "
    "Work offline, or the operator can switch the sandbox to Advisory/Off in Settings \u2192 Agents for steps "
    "that need the web.";

// Allocates the regex and never frees it, so the references kept in the function statics below
// stay valid until the process ends. Call it once per pattern.
const rx::SafeRegex& compiled(std::string_view pattern) {
  auto r = rx::SafeRegex::compile(pattern);
  if (!r) std::abort();  // fixed patterns; a failure is a build defect
  return *new rx::SafeRegex(std::move(r).value());
}

// Group 1 is the href, group 2 the HTML inside the link. The class attribute has to come before
// href in the tag for a match.
const rx::SafeRegex& link_pattern() {
  static const rx::SafeRegex& re =
      compiled(R"re((?is)<a[^>]*class="[^"]*\bresult__a\b[^"]*"[^>]*href="([^"]+)"[^>]*>(.*?)</a>)re");
  return re;
}

const rx::SafeRegex& snippet_pattern() {
  static const rx::SafeRegex& re = compiled(R"re((?is)<a[^>]*class="[^"]*\bresult__snippet\b[^"]*"[^>]*>(.*?)</a>)re");
  return re;
}

// windows-1252 for 0x80..0x9F (0 = undefined, kept as the C1 control).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Lowercases first, so the caller can compare plain names: text/html; charset="ISO-8859-1" gives
// iso-8859-1. Empty when no charset is declared.
std::string charset_of(std::string_view content_type) {
  const std::string low = text::to_lower_ascii(content_type);
  const std::size_t at = low.find("charset=");
  if (at == std::string::npos) return {};
  std::string cs = low.substr(at + 8);
  const std::size_t end = cs.find_first_of("; \t");
  if (end != std::string::npos) cs.resize(end);
  std::erase(cs, '"');
  return cs;
}

// The body in its declared character set (UTF-8 when none or an unknown one
// is declared), undecodable bytes replaced.
std::string decode_body(const std::string& body, std::string_view content_type) {
  const std::string cs = charset_of(content_type);
  // Latin-1 and ASCII are decoded as windows-1252 too, as browsers do; they differ only in bytes
  // that plain text in those sets does not use.
  if (cs == "iso-8859-1" || cs == "latin1" || cs == "windows-1252" || cs == "cp1252" || cs == "us-ascii" ||
      cs == "ascii") {
    std::string out;
    out.reserve(body.size());
    for (unsigned char b : body) {
      char32_t cp = b;
      // Byte 0x93 reads entry 19 and becomes U+201C, a left quote; 0xE9 is outside the range and
      // stays U+00E9.
      if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0) cp = kCp1252High[b - 0x80];
      text::append_utf8(out, cp);
    }
    return out;
  }
  return text::lossy_utf8(body);
}

}  // namespace

Result<std::string> fetch_search_page(const std::string& query, const WebOptions& options,
                                      const CancelFlag* cancel) {
  HttpGet get;
  // A configured address that already has a query string is extended with "&", so its own
  // parameters survive.
  get.url = options.search_url + (options.search_url.find('?') == std::string::npos ? "?" : "&") +
            "q=" + form_encode(query) + "&kl=us-en";
  get.user_agent = std::string(kSearchUserAgent);
  get.ca_file = options.ca_file;
  // The response limit is a fixed point in time, counted from here; the body limit is handed on as
  // a duration.
  get.response_deadline = std::chrono::steady_clock::now() + options.response_time;
  get.body_time = options.body_time;
  get.max_body_bytes = options.max_body_bytes;
  get.cancel = cancel;
  auto answer = http_get(get);
  if (!answer) return Error(answer.error().message);
  if (answer->status < 200 || answer->status > 299)
    return Error("HTTP " + std::to_string(answer->status) + " from web search");
  return decode_body(answer->body, answer->content_type);
}

std::vector<SearchHit> parse_search_results(std::string_view page, std::size_t max_results) {
  std::vector<std::string> snippets;
  // Snippets are gathered in a pass of their own and joined to links by index.
  for (const auto& m : snippet_pattern().find_all(page)) snippets.push_back(html_fragment_to_text(m.group(page, 1)));

  std::vector<SearchHit> hits;
  std::size_t index = 0;
  std::size_t pos = 0;
  while (hits.size() < max_results) {
    const auto m = link_pattern().find(page, pos);
    if (!m) break;
    // Continues after the match; an empty match would step one byte on, so the loop always makes
    // progress.
    pos = m->end > m->begin ? m->end : m->end + 1;
    // Counted before any check below can skip the link, so a skipped link still uses up its
    // snippet: if link 0 is dropped, link 1 keeps snippets[1].
    const std::size_t i = index++;
    // Entities go first, because "&amp;" between query parameters would otherwise spoil the
    // parsing below.
    std::string href = decode_html_entities(m->group(page, 1));
    if (href.starts_with("//")) href = "https://" + href.substr(2);
    auto parsed = parse_url(href);
    if (!parsed) continue;
    std::string url;
    // A path with "/l/" is treated as a redirect whose uddg parameter holds the real target. Only
    // the first uddg counts; if it is not http or https, url stays empty and the link itself is
    // used.
    if (parsed->path.find("/l/") != std::string::npos) {
      for (const auto& [name, value] : parse_form_query(parsed->query)) {
        if (name != "uddg") continue;
        if (value.starts_with("http://") || value.starts_with("https://")) url = value;
        break;
      }
    }
    if (url.empty()) {
      if (parsed->scheme != "http" && parsed->scheme != "https") continue;
      url = href;
    }
    std::string title = html_fragment_to_text(m->group(page, 2));
    if (title.empty()) continue;
    hits.push_back(SearchHit{std::move(title), std::move(url), i < snippets.size() ? snippets[i] : std::string()});
  }
  return hits;
}

ToolOutput web_search_tool(const Json& args, const RunContext& ctx, const WebOptions& options) {
  if (ctx.sandbox_mode == agent::SandboxMode::Os) return ToolOutput::error(std::string(kSearchSandboxRefusal));
  const std::string query(text::trim(arg_string_any(args, {"query", "q", "search", "text"})));
  if (query.empty()) return ToolOutput::error("WebSearch: missing query");
  // Clamped while still signed, so a negative number cannot turn into a huge size: -5 gives 1, 50
  // gives 20, and the default is 8.
  const auto max_results = static_cast<std::size_t>(std::clamp<std::int64_t>(arg_i64(args, "max_results", 8), 1, 20));

  const Result<std::string> page = fetch_search_page(query, options, &ctx.cancel);
  if (!page) return ToolOutput::error(page.error().message);

  const std::vector<SearchHit> hits = parse_search_results(*page, max_results);
  // An empty list is a success with advice, not an error, since the request itself worked.
  if (hits.empty())
    return ToolOutput::success("No results for \"" + query +
                               "\". Try a different query, or use WebFetch if you have a URL.");
  std::string out = "Search results for \"" + query + "\":\n";
  for (std::size_t n = 0; n < hits.size(); ++n) {
    out += "\n" + std::to_string(n + 1) + ". " + hits[n].title + "\n   " + hits[n].url + "\n";
    if (!hits[n].snippet.empty()) out += "   " + hits[n].snippet + "\n";
  }
  return ToolOutput::success(wrap_untrusted_content("WebSearch", std::move(out)));
}

}  // namespace vessarin::tools::web
