/*
 * Implements the fetch side of the web tools: a URL is checked, requested through the pinned
 * addresses, followed through redirects and turned into text for the model. Each redirect target
 * goes through the same check as the first URL, giving a new host, port and address list for the
 * next request. The tool entry point adds argument handling, HTML conversion, redaction and the
 * size limit around that loop. Registration binds both web handlers to one shared set of options.
 */
#include "tools/web/web_tools.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>

#include "tools/base/overflow_store.hpp"
#include "tools/base/redaction.hpp"
#include "tools/base/tool_args.hpp"
#include "tools/web/html_text.hpp"
#include "tools/web/http_request.hpp"
#include "tools/web/url_rules.hpp"
#include "util/text.hpp"

namespace vessarin::tools::web {
namespace {

constexpr std::string_view kFetchSandboxRefusal =
    "WebFetch refused: the OS sandbox is on, and web tools run in-process where the OS cannot confine them. "
    "Work offline, or the operator can switch the sandbox to Advisory/Off in Settings \u2192 Agents for steps "
    "that need the web.";
constexpr std::size_t kMaxRedirectChain = 4;  // redirects are followed while the chain holds at most this many

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

FetchPolicy policy_of(const WebOptions& options) { return FetchPolicy{options.resolver, options.blocked}; }

}  // namespace

Result<std::string> fetch_url_text(const std::string& url, const WebOptions& options, const CancelFlag* cancel) {
  auto checked = check_fetch_url(url, policy_of(options));
  if (!checked) return Error(checked.error().message);
  return fetch_checked_url(std::move(checked).value(), options, cancel);
}

Result<std::string> fetch_checked_url(CheckedUrl checked, const WebOptions& options, const CancelFlag* cancel) {
  // Set once before the loop, so all hops together share the response time; the body time is
  // granted to each request anew.
  const auto response_deadline = std::chrono::steady_clock::now() + options.response_time;
  // Copied before the move, so that a final HTTP error names the URL the caller asked for and not
  // the last hop.
  const std::string url = checked.url;
  CheckedUrl hop = std::move(checked);
  std::size_t chain = 1;  // the requested URL, then every URL that answered with a redirect
  while (true) {
    HttpGet get;
    get.url = hop.url;
    get.user_agent = std::string(kFetchUserAgent);
    get.ca_file = options.ca_file;
    // URL, host, port and addresses must all come from the same hop, since the addresses were
    // checked for exactly that host.
    get.pinned = hop.addresses;
    get.pinned_host = hop.host;
    get.pinned_port = hop.port;
    get.response_deadline = response_deadline;
    get.body_time = options.body_time;
    get.max_body_bytes = options.max_body_bytes;
    get.cancel = cancel;
    auto answer = http_get(get);
    if (!answer) return Error(answer.error().message);
    const HttpAnswer& a = answer.value();
    // With the chain starting at 1, four redirects are followed. A fifth finds chain at 5, drops
    // through to the status test and is reported as an HTTP error, as is a redirect without a
    // Location.
    if (is_redirect_status(a.status) && !a.redirect_url.empty() && chain <= kMaxRedirectChain) {
      auto next = check_fetch_url(a.redirect_url, policy_of(options));
      if (!next)
        return Error("error following redirect from " + hop.url + " to " + a.redirect_url +
                     ": redirect target is not an allowed public HTTPS URL");
      // `a` refers into `answer`, which lasts until the end of this pass, so the target is still
      // readable in the error above.
      hop = std::move(next).value();
      ++chain;
      continue;
    }
    if (a.status < 200 || a.status > 299) return Error("HTTP " + std::to_string(a.status) + " fetching " + url);
    return text::lossy_utf8(a.body);
  }
}

ToolOutput web_fetch_tool(const Json& args, const RunContext& ctx, const WebOptions& options) {
  // Tested before the arguments are read, so under this mode no lookup or request is made.
  if (ctx.sandbox_mode == agent::SandboxMode::Os) return ToolOutput::error(std::string(kFetchSandboxRefusal));
  std::string url = arg_string_any(args, {"url", "uri", "link", "href", "address"});
  if (url.empty()) return ToolOutput::error("WebFetch: missing url");
  if (!url.starts_with("http://") && !url.starts_with("https://")) url = "https://" + url;
  auto checked = check_fetch_url(url, policy_of(options));
  if (!checked) return ToolOutput::error(checked.error().message);
  // A request for 100 is raised to 500 and one for 1000000 is lowered to 200000; being positive,
  // the result can be cast to size_t below.
  const std::int64_t max_chars = std::clamp<std::int64_t>(arg_i64(args, "max_chars", 20000), 500, 200000);

  const Result<std::string> fetched = fetch_checked_url(std::move(checked).value(), options, &ctx.cancel);
  if (!fetched) return ToolOutput::error(fetched.error().message);

  // A view, so `fetched` has to stay alive until the page text has been built.
  const std::string_view body = text::trim(*fetched);
  const std::string page = looks_like_html(body) ? html_page_to_text(body) : std::string(body);
  std::string out = "Fetched " + url + "\n\n" + page;
  // Redaction runs on the complete text, including the URL line, and before spill_tool_result, so
  // whatever that function does with the text starts from the redacted and wrapped form.
  out = wrap_untrusted_content("WebFetch", redact_secrets(out));
  return ToolOutput::success(
      spill_tool_result(ctx.workspace_root, "WebFetch", std::move(out), static_cast<std::size_t>(max_chars)));
}

void register_web_tools(ToolRegistry& registry, WebOptions options) {
  // The handlers outlive this call, so they share ownership of the options; const keeps one
  // handler from changing them for the other.
  auto shared = std::make_shared<const WebOptions>(std::move(options));
  registry.register_handler("WebFetch", [shared](const Json& args, const tools::ToolCallContext& call) {
    const auto& ctx = call.ctx;
    return web_fetch_tool(args, ctx, *shared);
  });
  registry.register_handler("WebSearch", [shared](const Json& args, const tools::ToolCallContext& call) {
    const auto& ctx = call.ctx;
    return web_search_tool(args, ctx, *shared);
  });
}

}  // namespace vessarin::tools::web
