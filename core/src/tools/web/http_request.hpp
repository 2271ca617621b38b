// One blocking GET through the engine's HTTP client for the web tools, with
// the two time limits (response head, then body), a body cap, cancellation
// and optional address pinning. Internal to the web tools.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tools/web/address_policy.hpp"
#include "util/cancel.hpp"
#include "util/result.hpp"

namespace vessarin::tools::web {

struct HttpGet {
  std::string url;
  std::string user_agent;
  std::string ca_file;  // empty = system store
  // When set: the host's name is answered with exactly these addresses, no
  // proxy is used, only https is spoken, redirects are not followed, and a
  // socket to any other address is refused.
  std::optional<std::vector<IpAddress>> pinned;
  std::string pinned_host;
  std::uint16_t pinned_port = 443;
  std::chrono::steady_clock::time_point response_deadline;
  std::chrono::milliseconds body_time{20000};
  std::size_t max_body_bytes = 5'000'000;
  // Read the body only for 2xx answers (other bodies are not needed).
  bool body_only_on_success = true;
  const CancelFlag* cancel = nullptr;
};

struct HttpAnswer {
  long status = 0;
  std::string redirect_url;  // absolute target of a 3xx answer with Location
  std::string content_type;
  std::string body;  // at most max_body_bytes
};

// The error text is a one-line description of what failed.
Result<HttpAnswer> http_get(const HttpGet& request);

}  // namespace vessarin::tools::web
