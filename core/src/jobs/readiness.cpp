#include "jobs/readiness.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace vessarin::jobs {
namespace {

void curl_global() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() {
    if (h) curl_url_cleanup(h);
  }
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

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
  curl_global();
  UrlHandle u;
  if (!u.h) return Error("Bash: couldn't create readiness client: out of memory");
  const std::string text(url);
  // Any scheme parses, so a wrong one is reported as such rather than as a
  // parse failure.
  const CURLUcode parsed = curl_url_set(u.h, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (parsed != CURLUE_OK) {
    return Error(ErrorKind::InvalidInput, "Bash: readiness_url must be a loopback http(s) URL for a dev server: " +
                                              std::string(curl_url_strerror(parsed)) + "." +
                                              std::string(kReadinessUrlHint));
  }
  const std::string scheme = lower(u.get(CURLUPART_SCHEME).value_or(""));
  if (scheme != "http" && scheme != "https") {
    return Error(ErrorKind::InvalidInput,
                 "Bash: readiness_url must use a loopback http or https URL." + std::string(kReadinessUrlHint));
  }
  const auto user = u.get(CURLUPART_USER);
  const auto password = u.get(CURLUPART_PASSWORD);
  const auto fragment = u.get(CURLUPART_FRAGMENT);
  if ((user && !user->empty()) || (password && !password->empty()) || (fragment && !fragment->empty()) ||
      text.find('@') < text.find_first_of("/?#", scheme.size() + 3)) {
    return Error(ErrorKind::InvalidInput, "Bash: readiness_url cannot contain credentials or a fragment.");
  }
  // Host names compare without regard to ASCII case; the written-back URL
  // carries the lower-case form, as a browser would show it.
  std::string host = lower(u.get(CURLUPART_HOST).value_or(""));
  if (!host.empty()) curl_url_set(u.h, CURLUPART_HOST, host.c_str(), 0);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return Error(ErrorKind::InvalidInput, "Bash: couldn't resolve readiness_url host: the URL names no host");
  const auto port_text = u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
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
  target.url = u.get(CURLUPART_URL).value_or(text);
  target.host = std::move(host);
  target.port = port;
  target.addresses = std::move(*addresses);
  return target;
}

// -- ReadinessProbe --------------------------------------------------------------

namespace {

std::size_t discard_body(char*, std::size_t, std::size_t, void*) { return 0; }  // stop at the first body byte
std::size_t keep_headers(char*, std::size_t size, std::size_t n, void*) { return size * n; }

}  // namespace

Result<std::unique_ptr<ReadinessProbe>> ReadinessProbe::create() {
  curl_global();
  CURL* c = curl_easy_init();
  if (!c) return Error("Bash: couldn't create readiness client: curl_easy_init failed");
  auto probe = std::unique_ptr<ReadinessProbe>(new ReadinessProbe());
  probe->curl_ = c;
  return probe;
}

ReadinessProbe::~ReadinessProbe() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

bool ReadinessProbe::probe(const ReadinessTarget& target) {
  CURL* c = static_cast<CURL*>(curl_);
  curl_easy_reset(c);
  // Pins host:port to the checked addresses: the request goes to one of them
  // and to nothing a second lookup might return.
  std::string pinned = target.host + ":" + std::to_string(target.port) + ":";
  for (std::size_t i = 0; i < target.addresses.size(); ++i) {
    if (i) pinned += ",";
    const std::string& a = target.addresses[i];
    pinned += a.find(':') != std::string::npos ? "[" + a + "]" : a;
  }
  curl_slist* resolve = curl_slist_append(nullptr, pinned.c_str());
  curl_easy_setopt(c, CURLOPT_URL, target.url.c_str());
  curl_easy_setopt(c, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 750L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard_body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, keep_headers);
  curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_setopt(c, CURLOPT_RESOLVE, nullptr);
  curl_slist_free_all(resolve);
  return status >= 200 && status <= 399;
}

}  // namespace vessarin::jobs
