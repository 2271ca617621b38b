// The readiness wait of a dev server started as a background job: the URL
// the agent names must be a loopback http(s) address, and the probe then
// talks to exactly the addresses that were checked. The host is resolved
// once; the probe never asks the resolver again, so a name cannot answer
// "127.0.0.1" to the check and an outside address to the request.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.hpp"
#include "util/result.hpp"

namespace vessarin::jobs {

// Appended to the refusals of a URL that is not a dev server's.
inline constexpr std::string_view kReadinessUrlHint =
    " For a desktop app, put its literal executable path in command, set run_in_background:true, and omit "
    "readiness_url.";

struct ReadinessTarget {
  std::string url;                     // as the parser writes it back
  std::string host;                    // without IPv6 brackets
  int port = 0;                        // explicit, else the scheme's default
  std::vector<std::string> addresses;  // numeric, every one loopback
};

// Numeric addresses of host:port, or the resolver's error text.
using HostResolver = std::function<Result<std::vector<std::string>>(const std::string& host, int port)>;
Result<std::vector<std::string>> resolve_host(const std::string& host, int port);

// An IPv4 address whose first octet is 127, or exactly ::1.
bool is_loopback_address(std::string_view numeric);

// Checks the trimmed URL, stopping at the first failure; errors are the Bash
// tool's texts ("Bash: readiness_url ...", "Bash: couldn't resolve
// readiness_url host: ...").
Result<ReadinessTarget> check_readiness_url(std::string_view url, const HostResolver& resolver = resolve_host);

// One HTTP client for one readiness wait: GET with a 750 ms limit, redirects
// not followed, no proxy, connections pinned to the target's addresses. The
// body is never read. A loopback dev server's certificate is not checked: the
// probe sends nothing but the request line and learns only whether it is
// answered.
class ReadinessProbe {
 public:
  // Error: "Bash: couldn't create readiness client: {error}".
  static Result<std::unique_ptr<ReadinessProbe>> create();
  ~ReadinessProbe();
  // True for an answer with a status from 200 to 399.
  bool probe(const ReadinessTarget& target);

 private:
  ReadinessProbe() = default;
  std::unique_ptr<platform::HttpClient> client_;
};

}  // namespace vessarin::jobs
