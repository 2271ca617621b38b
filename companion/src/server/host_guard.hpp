// Which names a request to the phone server may use. The server listens on
// loopback only, but a page the operator opens elsewhere can still reach the
// port through a name it controls (DNS rebinding) or post to it from its own
// origin; so before any route runs, the `Host` must be a loopback name with
// the bound port or the host of the operator's Tailscale HTTPS URL (the one
// public name Tailscale Serve forwards with), and an `Origin`, when sent,
// must be one of those origins.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "phone/router.hpp"

namespace vessarin::remote::mod {

// The operator's public address of the phone server (`remote_public_url`),
// read per request; the application sets it from the settings.
class PublicUrlSlot {
 public:
  void set(std::string url);
  std::string get() const;

 private:
  mutable std::mutex mu_;
  std::string url_;
};

inline constexpr std::string_view kUnknownHostMessage =
    "unknown host name: enter this address as the Tailscale HTTPS URL in Vessarin";

// The refusal for a request whose names are not the server's own, or none:
// 400 without a usable `Host` (absent, or a byte outside visible ASCII),
// 421 with kUnknownHostMessage for a foreign host, 403 for a foreign
// `Origin`. `public_url` may be blank (then only loopback names pass).
std::optional<HttpResponse> check_request_names(const HttpRequest& request, std::uint16_t bound_port,
                                                std::string_view public_url);

}  // namespace vessarin::remote::mod
