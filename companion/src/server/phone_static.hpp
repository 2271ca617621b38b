// What a phone browser loads to run and install the phone web app: the page
// at "/", personalised for how the phone came (Tailscale or a relay) and for
// the name the installed app will carry; the service worker; the manifest;
// the shell version probe; the icons (each under its -v2 name and an older
// one) and the codec portraits. Every body is compiled into the program
// (companion/web, embedded at build time); the handlers hold no state, so a
// change of the configured label shows on the next load.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "phone/router.hpp"
#include "server/phone_label.hpp"

namespace vessarin::remote::mod {

// The embedded texts as the build made them.
std::string_view phone_page_html();       // the page template, with its anchors
std::string_view service_worker_js();     // first statement: const CACHE='…';
std::string_view manifest_template();     // JSON, keys in the manifest's order
// The cache name the worker and the page carry: "vessarin-codec-" and a short
// hash of the page and the worker.
std::string shell_cache_name();

std::string_view resignin_js();         // the re-sign-in overlay, run as its own script

// What the link context reads besides the request.
struct PhoneLinkSources {
  std::shared_ptr<const ConfiguredPhoneLabel> configured;  // none: no configured label
  std::string relay_host;                                  // the managed relay's host name
  ComputerLabel computer;                                  // none: local_host_name()
  // The host of the xAI issuer the desk signs in at (lower case, no port);
  // the overlay shows sign-in links on it.
  std::string grok_issuer_host;
};
// The host of an issuer origin such as "https://auth.x.ai" (lower case,
// without port); empty when the text is no absolute URL.
std::string issuer_host_of(std::string_view origin);
// The managed relay's host name the program was built with, no configured
// label, the computer's own name, the built-in xAI issuer's host.
PhoneLinkSources default_link_sources(std::shared_ptr<const ConfiguredPhoneLabel> configured);

// How the request came and the label it names: `via`, `relay_ticket` and
// `room` in the query, then the `Host` header (taken only when every byte is
// visible ASCII or a tab) containing the relay's name; the label from the
// query's `host`, the configured label, the `Host` name's first part (not a
// loopback name or the relay's), else, when not relayed, the computer's name.
PhoneLinkContext phone_link_context(std::string_view uri, const HttpHeaders& headers, const PhoneLinkSources& sources);

// "&", "<", ">" and the double quote as entities, in that order.
std::string html_escape(std::string_view text);

// "via=relay" or "via=tailscale", and "&host=<label form-encoded>" with a label.
std::string phone_install_query(const PhoneLinkContext& ctx);

// The replies: the page (assembled), the manifest (personalised), the shell
// version, and one constant body with its two headers.
HttpResponse serve_phone_page(const HttpRequest& request, const PhoneLinkSources& sources);
HttpResponse serve_manifest(const HttpRequest& request, const PhoneLinkSources& sources);
HttpResponse serve_shell_version();
HttpResponse serve_static_asset(std::string_view content_type, std::string_view cache_control, std::string_view body);

// The re-sign-in overlay's element, inserted before "</body>": its script
// with the issuer host handed in as a JSON string whose "<" are escaped, so
// no host text can end the element.
std::string resignin_element(std::string_view grok_issuer_host);
// The page assembled for one context (the page route's body).
std::string assemble_phone_page(const PhoneLinkContext& ctx, std::string_view grok_issuer_host = {});
// The manifest written for one context; `templ` is the template to start
// from (tests hand a broken one).
std::string personalised_manifest(const PhoneLinkContext& ctx, std::string_view templ = manifest_template());
// {"shell":"<the text after const CACHE=' in `worker`>"}, "unknown" without it.
std::string shell_version_body(std::string_view worker = service_worker_js());

// Mounts "/", "/sw.js", "/manifest.webmanifest", "/version", the icons under
// both names and the portraits.
void add_static_routes(Router& router, const PhoneLinkSources& sources);

}  // namespace vessarin::remote::mod
