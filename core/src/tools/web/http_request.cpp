/*
 * Performs one GET by translating an HttpGet into a platform request, streaming the answer into a
 * sink and turning the outcome into an HttpAnswer or a one-line error. The sink may end the
 * transfer early by returning false, and its flags tell http_get afterwards that the stop was
 * intended. With pinned addresses the request is tied to those addresses and a redirect is only
 * reported, so that the caller can check the target. Without them the client follows redirects
 * itself.
 */
#include "tools/web/http_request.hpp"

#include <memory>

#include "platform/http_client.hpp"

namespace vessarin::tools::web {
namespace {

using Steady = std::chrono::steady_clock;

// Keeps the body up to the cap, and stops on purpose at the cap or, when only
// a success's body is wanted, at the first byte of any other answer's body.
class BodySink final : public platform::HttpStreamSink {
 public:
  explicit BodySink(const HttpGet& req) : req_(req) {}

  bool on_head(const platform::HttpHead& head) override {
    status_ = head.status;
    return true;
  }
  bool on_data(std::string_view bytes) override {
    // Depends on on_head having stored the status first; the initial 0 would count as a failed
    // answer.
    if (req_.body_only_on_success && (status_ < 200 || status_ > 299)) {
      skipped_body = true;
      return false;
    }
    // Cannot wrap below zero, since body never grows past the cap. With a cap of 10 and 8 bytes
    // held, a 2-byte chunk fits and the transfer goes on, while a 3-byte chunk adds 2 bytes and
    // stops it.
    const std::size_t room = req_.max_body_bytes - body.size();
    if (bytes.size() > room) {
      body.append(bytes.substr(0, room));
      truncated = true;
      return false;
    }
    body.append(bytes);
    return true;
  }

  std::string body;
  bool truncated = false;     // stopped on purpose at the body cap
  bool skipped_body = false;  // stopped on purpose: body not wanted

 private:
  // A reference, so the request must outlive the sink; both last for the whole of http_get.
  const HttpGet& req_;
  long status_ = 0;
};

}  // namespace

Result<HttpAnswer> http_get(const HttpGet& req) {
  auto client = platform::HttpClient::create();
  if (!client) return Error("could not create an HTTP client");
  // The deadline is a point in time rather than a duration, so successive calls given the same one
  // share a single budget.
  const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(req.response_deadline - Steady::now());
  if (remaining.count() <= 0) return Error("timed out waiting for the response from " + req.url);

  platform::HttpRequest request;
  request.url = req.url;
  request.user_agent = req.user_agent;
  request.ca_file = req.ca_file;
  request.verify_tls = true;
  // Connecting and waiting for the head each get the full remaining time as their limit. With
  // 15000 ms left and a body time of 20000 ms, the total limit below comes to 36000 ms.
  request.connect_timeout_ms = remaining.count();
  request.header_timeout_ms = remaining.count();
  request.body_timeout_ms = req.body_time.count();
  // An outer bound in case the limits above are not reached.
  request.total_timeout_ms = remaining.count() + req.body_time.count() + 1000;
  request.cancel = req.cancel;

  // Filled by the socket callback and read when the error is built, so it has to live outside the
  // pinned branch.
  std::string refused_address;
  if (req.pinned) {
    std::vector<std::string> addresses;
    for (const auto& a : *req.pinned) addresses.push_back(a.to_string());
    request.pin = platform::HttpPin{req.pinned_host, req.pinned_port, std::move(addresses)};
    // The last line of defence for pinning: a socket is opened only toward
    // one of the checked addresses.
    request.allow_socket = [&req, &refused_address](const platform::SocketAddress& address) {
      // An address of unknown family cannot be compared with the checked ones, so it is refused.
      // Equality covers the family flag and all 16 bytes, so for IPv4 the unused twelve must match
      // as well.
      if (address.known) {
        IpAddress ip;
        ip.v6 = address.v6;
        ip.bytes = address.bytes;
        for (const auto& a : *req.pinned) {
          if (a == ip) return true;
        }
        refused_address = ip.to_string();
      } else {
        refused_address = "unknown address family";
      }
      return false;
    };
    // A proxy would open the connection on our behalf, and the socket check would then see the
    // proxy's address instead of the host's.
    request.proxy = platform::HttpProxy::None;
    request.follow_redirects = false;
    request.https_only = true;
  } else {
    request.proxy = platform::HttpProxy::Environment;
    request.follow_redirects = true;
    request.max_redirects = 10;
  }

  BodySink sink(req);
  const platform::HttpOutcome outcome = (*client)->stream(request, sink);
  // Both parts are needed: a stop counts as success only if the sink asked for it, and a sink flag
  // does not hide a different failure such as a timeout.
  const bool stopped_on_purpose = outcome.end == platform::HttpEnd::Stopped && (sink.truncated || sink.skipped_body);
  if (!outcome.ok() && !stopped_on_purpose) {
    switch (outcome.end) {
      case platform::HttpEnd::Cancelled:
        return Error("request to " + req.url + " cancelled");
      case platform::HttpEnd::HeaderTimeout:
        return Error("timed out waiting for the response from " + req.url);
      case platform::HttpEnd::BodyTimeout:
        return Error("timed out reading the body from " + req.url);
      case platform::HttpEnd::Refused:
        return Error("connection to " + refused_address + " refused: address was not checked for " + req.url);
      case platform::HttpEnd::ConnectTimeout:
      case platform::HttpEnd::TotalTimeout:
        // These two limits span both phases, so the presence of a head decides which one the
        // message names.
        return Error((outcome.head ? "timed out reading the body from " : "timed out waiting for the response from ") +
                     req.url);
      default:
        return Error("request to " + req.url + " failed: " + outcome.failure.detail);
    }
  }
  HttpAnswer answer;
  if (outcome.head) {
    answer.status = outcome.head->status;
    const std::string location = outcome.head->header("Location");
    if (answer.status >= 300 && answer.status <= 399 && !location.empty())
      answer.redirect_url = platform::resolve_url_reference(req.url, location);
    answer.content_type = outcome.head->header("Content-Type");
  }
  // After a stop at the cap this holds the first max_body_bytes bytes; after a skipped body it is
  // empty.
  answer.body = std::move(sink.body);
  return answer;
}

}  // namespace vessarin::tools::web
