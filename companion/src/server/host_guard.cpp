/*
 * Decides whether the names in a request belong to this server and turns a bad verdict into the
 * HTTP refusal. The stored address text is parsed anew for each check, so a changed setting
 * applies from the next request. The comparison itself is left to the platform's loopback rules.
 */
#include "server/host_guard.hpp"

#include "platform/loopback_names.hpp"
#include "tools/web/url_rules.hpp"
#include "util/text.hpp"

namespace vessarin::remote::mod {
namespace {

// The public URL's scheme, host and port; a bare host name counts as an
// https address, which is what Tailscale gives.
std::optional<platform::PublicName> parse_public_url(std::string_view url) {
  url = text::trim(url);
  if (url.empty()) return std::nullopt;
  auto parsed = tools::web::parse_url(url);
  // The second try covers a bare name such as "box.example", and also text that parses but yields
  // no host.
  if (!parsed || parsed->host.empty()) parsed = tools::web::parse_url("https://" + std::string(url));
  if (!parsed || parsed->host.empty()) return std::nullopt;
  if (parsed->scheme != "https" && parsed->scheme != "http") return std::nullopt;
  platform::PublicName out;
  out.scheme = parsed->scheme;
  out.host = text::to_lower_ascii(parsed->host);
  out.port = parsed->port.value_or(out.scheme == "https" ? 443 : 80);
  return out;
}

}  // namespace

void PublicUrlSlot::set(std::string url) {
  std::lock_guard lock(mu_);
  url_ = std::move(url);
}

std::string PublicUrlSlot::get() const {
  // Returns a copy, so a later set() cannot change the text a request is being checked against.
  std::lock_guard lock(mu_);
  return url_;
}

std::optional<HttpResponse> check_request_names(const HttpRequest& request, std::uint16_t bound_port,
                                                std::string_view public_url) {
  // An unusable public URL becomes an empty optional here, not a refusal.
  const platform::LoopbackNameRules rules{bound_port, parse_public_url(public_url)};
  switch (platform::check_loopback_names(request.header("Host"), request.header("Origin"), rules)) {
    case platform::NameVerdict::Allowed:
      return std::nullopt;
    case platform::NameVerdict::UnreadableHost:
      return empty_response(400);
    case platform::NameVerdict::ForeignHost:
      return text_response(421, std::string(kUnknownHostMessage));
    case platform::NameVerdict::ForeignOrigin:
      return empty_response(403);
  }
  return std::nullopt;
}

}  // namespace vessarin::remote::mod
