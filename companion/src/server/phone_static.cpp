/*
 * Serves the embedded phone app and fits its page and manifest to the link each request came by.
 * For those two, phone_link_context reads the request's target and headers, decides between relay
 * and direct, and picks a label; the titles and the install query are built from that context. The
 * query goes into the manifest link and the start address, so later requests bring the same choice
 * back to phone_link_context. Other answers do not depend on the request. Handlers hold their own
 * copy of the sources but share the configured label, which is read anew for each page or
 * manifest.
 */
#include "server/phone_static.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <utility>

#include "app_start/vendor_service.hpp"
#include "credentials/oauth.hpp"
#include "tools/web/url_rules.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

// The build's embedded files (cmake/phone_web.cmake).
namespace vessarin::remote::mod::web {
// Some of these names exist again in the outer namespace as text views. The wrappers there must
// call them with web::, or they would call themselves.
std::span<const std::uint8_t> phone_page_html();
std::span<const std::uint8_t> service_worker_js();
std::span<const std::uint8_t> resignin_js();
std::span<const std::uint8_t> manifest_template();
std::span<const std::uint8_t> icon_512();
std::span<const std::uint8_t> icon_192();
std::span<const std::uint8_t> icon_180();
std::span<const std::uint8_t> icon_maskable_512();
std::span<const std::uint8_t> codec_operator();
std::span<const std::uint8_t> codec_agent();
}  // namespace vessarin::remote::mod::web

namespace vessarin::remote::mod {
namespace {

// The anchors must match the embedded page byte for byte. One that is not found is skipped without
// an error, and the page keeps its generic text.
constexpr std::string_view kManifestAnchor = R"(<link rel="manifest" href="/manifest.webmanifest">)";
constexpr std::string_view kAppTitleAnchor = R"(<meta name="apple-mobile-web-app-title" content="Vessarin Codec">)";
constexpr std::string_view kPageTitleAnchor = "<title>Vessarin \xE2\x80\x94 live</title>";
constexpr std::string_view kBodyEnd = "</body>";
constexpr std::string_view kCacheStatement = "const CACHE='";
// 604800 seconds are seven days, during which a browser need not ask again, so a changed image
// needs a new route name to be seen promptly.
constexpr std::string_view kImageCache = "public, max-age=604800, immutable";

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The search resumes after the inserted text. This matters for the closing body tag, whose
// replacement contains the tag itself and would otherwise be found again without end. `from` must
// not be empty, since an empty text matches at every position.
void replace_every(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// The `Host` header lower-cased, or none when absent or holding a byte
// outside visible ASCII and tab.
std::optional<std::string> usable_host(const HttpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (text::to_lower_ascii(name) != "host") continue;
    for (unsigned char c : value) {
      if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
    }
    return text::to_lower_ascii(value);
  }
  return std::nullopt;
}

// A substring search, so a port or a subdomain around the relay's name still matches. The empty
// check is needed because an empty text is found in every host, which would make each request look
// relayed.
bool names_relay(std::string_view host, std::string_view relay_host) {
  return !relay_host.empty() && host.find(relay_host) != std::string_view::npos;
}

// Expects a lower-cased host: "studio.example:7730" gives "studio". Loopback and relay names say
// nothing about which computer this is, so they give no label.
std::string label_from_host(std::string_view host, std::string_view relay_host) {
  const std::string_view name = host.substr(0, host.find(':'));
  if (name.starts_with("127.") || name == "localhost" || names_relay(name, relay_host)) return {};
  return clean_phone_label(name.substr(0, name.find('.')));
}

HttpResponse with_headers(std::string content_type, std::optional<std::string> cache_control, std::string body) {
  HttpResponse out;
  out.status = 200;
  out.headers.emplace_back("Content-Type", std::move(content_type));
  if (cache_control) out.headers.emplace_back("Cache-Control", std::move(*cache_control));
  out.body = std::move(body);
  return out;
}

// The text after "const CACHE='" up to the next quote.
std::optional<std::string> cache_name_in(std::string_view worker) {
  const std::size_t at = worker.find(kCacheStatement);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = worker.substr(at + kCacheStatement.size());
  return std::string(rest.substr(0, rest.find('\'')));
}

}  // namespace

std::string_view phone_page_html() { return as_text(web::phone_page_html()); }
std::string_view service_worker_js() { return as_text(web::service_worker_js()); }
std::string_view manifest_template() { return as_text(web::manifest_template()); }
std::string_view resignin_js() { return as_text(web::resignin_js()); }

std::string issuer_host_of(std::string_view origin) {
  auto parsed = tools::web::parse_url(origin);
  if (!parsed) return {};
  return text::to_lower_ascii(parsed->host);
}

std::string resignin_element(std::string_view grok_issuer_host) {
  // JSON quoting turns the host into a script string literal. "<" is then escaped so that the host
  // cannot close the script element early; the script still reads the same character.
  std::string host = json::dump_compact(Json(std::string(grok_issuer_host)));
  // A host that does not encode as JSON text goes in as no host.
  if (host.empty() || host.front() != '"') host = "\"\"";
  replace_every(host, "<", "\\u003c");
  // The function wrapper keeps the constant and the script's own top-level declarations out of the
  // page's global scope. The closing brace follows the script directly, so the script must not end
  // in an unfinished line comment.
  return "<script>(() => {\nconst RESIGNIN_ISSUER_HOST = " + host + ";\n" + std::string(resignin_js()) + "})();\n</script>";
}

std::string shell_cache_name() { return cache_name_in(service_worker_js()).value_or(""); }

PhoneLinkSources default_link_sources(std::shared_ptr<const ConfiguredPhoneLabel> configured) {
  PhoneLinkSources sources;
  sources.configured = std::move(configured);
  sources.relay_host = text::to_lower_ascii(app_start::managed_relay_host());
  sources.grok_issuer_host = issuer_host_of(credentials::kXaiIssuerOrigin);
  return sources;
}

PhoneLinkContext phone_link_context(std::string_view uri, const HttpHeaders& headers, const PhoneLinkSources& sources) {
  std::map<std::string, std::string> query;
  const std::size_t question = uri.find('?');
  if (question != std::string_view::npos) {
    for (auto& [key, value] : tools::web::parse_form_query(uri.substr(question + 1))) {
      // A repeated key keeps its last value: "host=a&host=b" counts as "b".
      query[std::move(key)] = std::move(value);
    }
  }
  const std::optional<std::string> host = usable_host(headers);
  const std::string relay_host = text::to_lower_ascii(sources.relay_host);

  PhoneLinkContext ctx;
  const auto via = query.find("via");
  const auto room = query.find("room");
  // The most explicit sign wins: "via=tailscale&room=7" is direct despite the room. An unknown
  // `via` value is ignored and the next signs decide. A relay_ticket counts even when empty, a
  // room only when it has a value, and the Host header is asked last.
  if (via != query.end() && via->second == "tailscale") {
    ctx.relay = false;
  } else if (via != query.end() && via->second == "relay") {
    ctx.relay = true;
  } else if (query.contains("relay_ticket")) {
    ctx.relay = true;
  } else if (room != query.end() && !room->second.empty()) {
    ctx.relay = true;
  } else {
    ctx.relay = host && names_relay(*host, relay_host);
  }

  if (const auto given = query.find("host"); given != query.end()) ctx.label = clean_phone_label(given->second);
  // Each source is tried only while the label is still empty. A direct request to "localhost:7730"
  // with nothing configured ends at the computer's name, whereas a relayed one may keep an empty
  // label, which the titles handle.
  if (ctx.label.empty() && sources.configured) ctx.label = sources.configured->get().value_or("");
  if (ctx.label.empty() && host) ctx.label = label_from_host(*host, relay_host);
  if (ctx.label.empty() && !ctx.relay) ctx.label = sources.computer ? sources.computer() : local_host_name();
  return ctx;
}

// Single quotes are left alone, so an attribute filled with this text must be enclosed in double
// quotes.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string phone_install_query(const PhoneLinkContext& ctx) {
  std::string out = ctx.relay ? "via=relay" : "via=tailscale";
  if (!ctx.label.empty()) out += "&host=" + tools::web::form_encode(ctx.label);
  return out;
}

std::string assemble_phone_page(const PhoneLinkContext& ctx, std::string_view grok_issuer_host) {
  std::string page(phone_page_html());
  // Every occurrence is replaced, so the embedded page should hold the closing body tag just once;
  // a second one would bring in the script twice.
  replace_every(page, kBodyEnd, resignin_element(grok_issuer_host) + std::string(kBodyEnd));
  replace_every(page, kManifestAnchor,
                "<link rel=\"manifest\" href=\"" +
                    html_escape("/manifest.webmanifest?" + phone_install_query(ctx)) + "\">");
  replace_every(page, kAppTitleAnchor,
                "<meta name=\"apple-mobile-web-app-title\" content=\"" + html_escape(phone_app_title(ctx)) + "\">");
  replace_every(page, kPageTitleAnchor, "<title>" + html_escape(phone_page_title(ctx)) + "</title>");
  return page;
}

std::string personalised_manifest(const PhoneLinkContext& ctx, std::string_view templ) {
  Json manifest = Json::object();
  // Template fields other than the three set below are kept. A template that is not a JSON object
  // is replaced by an empty one, leaving just those three.
  if (auto parsed = json::parse(templ); parsed && parsed->is_object()) manifest = std::move(*parsed);
  manifest["name"] = phone_page_title(ctx);
  manifest["short_name"] = phone_app_title(ctx);
  // The installed app opens at this address, so its first request already states the transport and
  // any label.
  manifest["start_url"] = "/?" + phone_install_query(ctx);
  std::string out = json::dump_compact(manifest);
  // The titles are clean ASCII with one "·", so writing cannot fail; should
  // it, the template goes out as it is.
  if (out == "null") return std::string(templ);
  return out;
}

std::string shell_version_body(std::string_view worker) {
  // The name is inserted without JSON escaping, so the worker's cache name must not contain double
  // quotes or backslashes.
  return "{\"shell\":\"" + cache_name_in(worker).value_or("unknown") + "\"}";
}

HttpResponse serve_phone_page(const HttpRequest& request, const PhoneLinkSources& sources) {
  return with_headers("text/html; charset=utf-8", std::nullopt,
                      assemble_phone_page(phone_link_context(request.target, request.headers, sources),
                                          sources.grok_issuer_host));
}

HttpResponse serve_manifest(const HttpRequest& request, const PhoneLinkSources& sources) {
  return with_headers("application/manifest+json", "no-cache",
                      personalised_manifest(phone_link_context(request.target, request.headers, sources)));
}

HttpResponse serve_shell_version() { return with_headers("application/json", "no-store", shell_version_body()); }

HttpResponse serve_static_asset(std::string_view content_type, std::string_view cache_control, std::string_view body) {
  return with_headers(std::string(content_type), std::string(cache_control), std::string(body));
}

void add_static_routes(Router& router, const PhoneLinkSources& sources) {
  router.add("/", "GET", [sources](const HttpRequest& request, const PathParams&) {
    return serve_phone_page(request, sources);
  });
  router.add("/sw.js", "GET", [](const HttpRequest&, const PathParams&) {
    return serve_static_asset("text/javascript", "no-cache", service_worker_js());
  });
  router.add("/manifest.webmanifest", "GET", [sources](const HttpRequest& request, const PathParams&) {
    return serve_manifest(request, sources);
  });
  router.add("/version", "GET", [](const HttpRequest&, const PathParams&) { return serve_shell_version(); });

  struct Asset {
    std::string_view route;
    std::string_view old_route;  // empty: one name only
    std::string_view type;
    // A function rather than the bytes themselves, which lets the table be constexpr although the
    // embedded data is defined elsewhere.
    std::span<const std::uint8_t> (*bytes)();
  };
  static constexpr Asset kAssets[] = {
      {"/icon-512-v2.png", "/icon-512.png", "image/png", web::icon_512},
      {"/icon-192-v2.png", "/icon-192.png", "image/png", web::icon_192},
      {"/icon-180-v2.png", "/icon-180.png", "image/png", web::icon_180},
      {"/icon-maskable-512-v2.png", "/icon-maskable-512.png", "image/png", web::icon_maskable_512},
      {"/codec/operator.jpg", "", "image/jpeg", web::codec_operator},
      {"/codec/agent.jpg", "", "image/jpeg", web::codec_agent},
  };
  for (const Asset& asset : kAssets) {
    // The captured type views a string literal, so it outlives the loop. Both route names get the
    // same handler, so the old address returns the current image.
    const RouteHandler handler = [type = asset.type, bytes = asset.bytes](const HttpRequest&, const PathParams&) {
      return serve_static_asset(type, kImageCache, as_text(bytes()));
    };
    router.add(std::string(asset.route), "GET", handler);
    if (!asset.old_route.empty()) router.add(std::string(asset.old_route), "GET", handler);
  }
}

}  // namespace vessarin::remote::mod
