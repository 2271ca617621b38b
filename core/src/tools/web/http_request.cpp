#include "tools/web/http_request.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "util/text.hpp"

namespace vessarin::tools::web {
namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
  const HttpGet* req = nullptr;
  CURL* curl = nullptr;
  std::string body;
  bool truncated = false;     // stopped on purpose at the body cap
  bool skipped_body = false;  // stopped on purpose: body not wanted
  bool head_done = false;
  std::string location;  // Location header of the latest response
  Clock::time_point body_deadline{};
  enum class Stop { None, ResponseTime, BodyTime, Cancelled } stop = Stop::None;
  bool refused_socket = false;
  std::string refused_address;
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  const std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    t->location.clear();
  } else if (line.size() > 9 && text::to_lower_ascii(line.substr(0, 9)) == "location:") {
    std::string_view v = line.substr(9);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t'))
      v.remove_suffix(1);
    t->location = std::string(v);
  }
  if (len <= 2 && (len == 0 || data[0] == '\r' || data[0] == '\n')) {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && !t->head_done) {
      t->head_done = true;
      t->body_deadline = Clock::now() + t->req->body_time;
    }
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (t->req->body_only_on_success) {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      t->skipped_body = true;
      return 0;
    }
  }
  const size_t room = t->req->max_body_bytes - t->body.size();
  if (len >= room) {
    t->body.append(data, room);
    t->truncated = true;
    return len == room ? len : 0;
  }
  t->body.append(data, len);
  return len;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (t->req->cancel != nullptr && t->req->cancel->is_cancelled()) {
    t->stop = Transfer::Stop::Cancelled;
    return 1;
  }
  if (!t->head_done && now >= t->req->response_deadline) {
    t->stop = Transfer::Stop::ResponseTime;
    return 1;
  }
  if (t->head_done && now >= t->body_deadline) {
    t->stop = Transfer::Stop::BodyTime;
    return 1;
  }
  return 0;
}

// The last line of defence for pinning: a socket is opened only toward one
// of the checked addresses.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  if (t->req->pinned) {
    IpAddress ip;
    bool known = false;
    if (address->family == AF_INET && address->addrlen >= sizeof(sockaddr_in)) {
      std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr, 4);
      known = true;
    } else if (address->family == AF_INET6 && address->addrlen >= sizeof(sockaddr_in6)) {
      ip.v6 = true;
      std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr, 16);
      known = true;
    }
    bool allowed = false;
    if (known) {
      for (const auto& a : *t->req->pinned) allowed = allowed || a == ip;
    }
    if (!allowed) {
      t->refused_socket = true;
      t->refused_address = known ? ip.to_string() : "unknown address family";
      return CURL_SOCKET_BAD;
    }
  }
  return socket(address->family, address->socktype, address->protocol);
}

std::string pin_host_text(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The absolute form of a Location value relative to the URL that answered;
// empty when it cannot be resolved.
std::string resolve_reference(const std::string& base, const std::string& reference) {
  CURLU* u = curl_url();
  if (u == nullptr) return {};
  std::string out;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* full = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK && full != nullptr) {
      out = full;
      curl_free(full);
    }
  }
  curl_url_cleanup(u);
  return out;
}

void global_init_once() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

}  // namespace

Result<HttpAnswer> http_get(const HttpGet& req) {
  global_init_once();
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return Error("could not create an HTTP client");
  CURL* c = handle.get();
  Transfer t;
  t.req = &req;
  t.curl = c;
  char errbuf[CURL_ERROR_SIZE] = {};

  std::unique_ptr<curl_slist, SlistDeleter> resolve;
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, req.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!req.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, req.ca_file.c_str());
  const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(req.response_deadline - Clock::now());
  if (remaining.count() <= 0) return Error("timed out waiting for the response from " + req.url);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(remaining.count()));
  // An outer bound in case the progress callback is not reached.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count() + req.body_time.count() + 1000));

  if (req.pinned) {
    std::string entry = pin_host_text(req.pinned_host) + ":" + std::to_string(req.pinned_port) + ":";
    for (std::size_t i = 0; i < req.pinned->size(); ++i) {
      if (i > 0) entry += ",";
      entry += pin_host_text((*req.pinned)[i].to_string());
    }
    resolve.reset(curl_slist_append(nullptr, entry.c_str()));
    curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  } else {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }

  const CURLcode rc = curl_easy_perform(c);
  const bool stopped_on_purpose = rc == CURLE_WRITE_ERROR && (t.truncated || t.skipped_body);
  if (rc != CURLE_OK && !stopped_on_purpose) {
    switch (t.stop) {
      case Transfer::Stop::Cancelled:
        return Error("request to " + req.url + " cancelled");
      case Transfer::Stop::ResponseTime:
        return Error("timed out waiting for the response from " + req.url);
      case Transfer::Stop::BodyTime:
        return Error("timed out reading the body from " + req.url);
      case Transfer::Stop::None:
        break;
    }
    if (t.refused_socket)
      return Error("connection to " + t.refused_address + " refused: address was not checked for " + req.url);
    if (rc == CURLE_OPERATION_TIMEDOUT)
      return Error((t.head_done ? "timed out reading the body from " : "timed out waiting for the response from ") +
                   req.url);
    const std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return Error("request to " + req.url + " failed: " + detail);
  }
  HttpAnswer answer;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  if (answer.status >= 300 && answer.status <= 399 && !t.location.empty())
    answer.redirect_url = resolve_reference(req.url, t.location);
  char* type = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) answer.content_type = type;
  answer.body = std::move(t.body);
  return answer;
}

}  // namespace vessarin::tools::web
