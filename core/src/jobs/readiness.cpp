#include "jobs/readiness.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <optional>

#include "platform/http_client.hpp"

namespace vessarin::jobs {
namespace {

using platform::UrlPart;

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

Result<std::vector<std::string>> resolve_host(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) return Error(ErrorKind::NotFound, ::gai_strerror(rc));
  std::vector<std::string> out;
  for (addrinfo* a = found; a; a = a->ai_next) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (a->ai_family == AF_INET) {
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, buf, sizeof buf);
    } else if (a->ai_family == AF_INET6) {
      ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, buf, sizeof buf);
    } else {
      continue;
    }
    if (std::find(out.begin(), out.end(), buf) == out.end()) out.emplace_back(buf);
  }
  ::freeaddrinfo(found);
  if (out.empty()) return Error(ErrorKind::NotFound, "no address found");
  return out;
}

bool is_loopback_address(std::string_view numeric) {
  in_addr v4{};
  const std::string s(numeric);
  if (::inet_pton(AF_INET, s.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, s.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

Result<ReadinessTarget> check_readiness_url(std::string_view url, const HostResolver& resolver) {
  const std::string text(url);
  // Any scheme parses, so a wrong one is reported as such rather than as a
  // parse failure.
  auto parsed = platform::ParsedUrl::parse(text, true);
  if (!parsed) {
    if (parsed.error().kind != ErrorKind::InvalidInput)
      return Error("Bash: couldn't create readiness client: " + parsed.error().message);
    return Error(ErrorKind::InvalidInput, "Bash: readiness_url must be a loopback http(s) URL for a dev server: " +
                                              parsed.error().message + "." + std::string(kReadinessUrlHint));
  }
  platform::ParsedUrl& u = *parsed;
  const std::string scheme = lower(u.part(UrlPart::Scheme).value_or(""));
  if (scheme != "http" && scheme != "https") {
    return Error(ErrorKind::InvalidInput,
                 "Bash: readiness_url must use a loopback http or https URL." + std::string(kReadinessUrlHint));
  }
  const auto user = u.part(UrlPart::User);
  const auto password = u.part(UrlPart::Password);
  const auto fragment = u.part(UrlPart::Fragment);
  if ((user && !user->empty()) || (password && !password->empty()) || (fragment && !fragment->empty()) ||
      text.find('@') < text.find_first_of("/?#", scheme.size() + 3)) {
    return Error(ErrorKind::InvalidInput, "Bash: readiness_url cannot contain credentials or a fragment.");
  }
  // Host names compare without regard to ASCII case; the written-back URL
  // carries the lower-case form, as a browser would show it.
  std::string host = lower(u.part(UrlPart::Host).value_or(""));
  if (!host.empty()) u.set_host(host);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return Error(ErrorKind::InvalidInput, "Bash: couldn't resolve readiness_url host: the URL names no host");
  const auto port_text = u.part(UrlPart::Port, true);
  const int port = port_text ? std::atoi(port_text->c_str()) : (scheme == "https" ? 443 : 80);

  auto addresses = resolver(host, port);
  if (!addresses) {
    return Error(ErrorKind::NotFound, "Bash: couldn't resolve readiness_url host: " + addresses.error().message);
  }
  for (const auto& a : *addresses) {
    if (!is_loopback_address(a))
      return Error(ErrorKind::InvalidInput, "Bash: readiness_url must resolve only to loopback addresses.");
  }
  ReadinessTarget target;
  target.url = u.text().empty() ? text : u.text();
  target.host = std::move(host);
  target.port = port;
  target.addresses = std::move(*addresses);
  return target;
}

// -- ReadinessProbe --------------------------------------------------------------

namespace {

// Learns the status and stops at the first body byte.
class StatusOnly final : public platform::HttpStreamSink {
 public:
  bool on_data(std::string_view) override { return false; }
};

}  // namespace

Result<std::unique_ptr<ReadinessProbe>> ReadinessProbe::create() {
  auto client = platform::HttpClient::create();
  if (!client) return Error("Bash: couldn't create readiness client: " + client.error().message);
  auto probe = std::unique_ptr<ReadinessProbe>(new ReadinessProbe());
  probe->client_ = std::move(*client);
  return probe;
}

ReadinessProbe::~ReadinessProbe() = default;

bool ReadinessProbe::probe(const ReadinessTarget& target) {
  platform::HttpRequest request;
  request.url = target.url;
  // Pins host:port to the checked addresses: the request goes to one of them
  // and to nothing a second lookup might return.
  request.pin = platform::HttpPin{target.host, static_cast<std::uint16_t>(target.port), target.addresses};
  request.proxy = platform::HttpProxy::None;
  request.total_timeout_ms = 750;
  request.verify_tls = false;
  StatusOnly sink;
  const platform::HttpOutcome outcome = client_->stream(request, sink);
  const long status = outcome.head ? outcome.head->status : 0;
  return status >= 200 && status <= 399;
}

}  // namespace vessarin::jobs
