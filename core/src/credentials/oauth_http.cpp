#include "credentials/oauth_http.hpp"

#include <curl/curl.h>

#include <mutex>

#include "util/text.hpp"

namespace vessarin::credentials {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

void append_encoded(std::string& out, std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (is_unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

std::optional<UrlParts> split_url(std::string_view url) {
  CURLU* h = curl_url();
  if (h == nullptr) return std::nullopt;
  std::string u(url);
  std::optional<UrlParts> out;
  if (curl_url_set(h, CURLUPART_URL, u.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      out = UrlParts{text::to_lower_ascii(scheme), text::to_lower_ascii(host)};
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(h);
  return out;
}

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

struct BodySink {
  std::string* body;
  bool overflow = false;
};

size_t on_body(char* data, size_t size, size_t nmemb, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  size_t n = size * nmemb;
  if (sink->body->size() + n > OAuthHttpClient::kMaxReplyBytes) {
    sink->overflow = true;
    return 0;  // aborts the transfer
  }
  sink->body->append(data, n);
  return n;
}

}  // namespace

std::string form_urlencode(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    append_encoded(out, name);
    out.push_back('=');
    append_encoded(out, value);
  }
  return out;
}

Status check_oauth_url(std::string_view url) {
  auto parts = split_url(url);
  if (!parts) return Error(ErrorKind::InvalidInput, "not a usable URL: " + std::string(text::take_chars(url, 200)));
  if (parts->scheme == "https") return {};
  if (parts->scheme == "http" && is_loopback_host(parts->host)) return {};
  return Error(ErrorKind::InvalidInput,
               "refusing to send sign-in data to " + std::string(text::take_chars(url, 200)) + " (HTTPS required)");
}

struct OAuthHttpClient::Impl {
  std::mutex mu;
  CURL* curl = nullptr;
  ~Impl() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

Result<std::unique_ptr<OAuthHttpClient>> OAuthHttpClient::create() {
  global_init();
  std::unique_ptr<OAuthHttpClient> client(new OAuthHttpClient());
  client->impl_ = std::make_unique<Impl>();
  client->impl_->curl = curl_easy_init();
  if (client->impl_->curl == nullptr) return Error(ErrorKind::Other, "the HTTP client could not be created");
  return client;
}

OAuthHttpClient::~OAuthHttpClient() = default;

Result<HttpReply> OAuthHttpClient::get(std::string_view url, const std::vector<std::string>& headers) {
  return perform(url, headers, nullptr);
}

Result<HttpReply> OAuthHttpClient::post_form(std::string_view url, const FormPairs& pairs) {
  std::string body = form_urlencode(pairs);
  return perform(url, {"Content-Type: application/x-www-form-urlencoded"}, &body);
}

Result<HttpReply> OAuthHttpClient::perform(std::string_view url, const std::vector<std::string>& headers,
                                           const std::string* body) {
  if (auto st = check_oauth_url(url); !st) return st.error();
  std::lock_guard lock(impl_->mu);
  CURL* c = impl_->curl;
  curl_easy_reset(c);
  std::string u(url);
  HttpReply reply;
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  // libcurl adds "Expect: 100-continue" to larger POSTs; OAuth servers need no such round trip.
  if (body != nullptr) list = curl_slist_append(list, "Expect:");

  curl_easy_setopt(c, CURLOPT_URL, u.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // No overall time limit (a sign-in may be slow), but a dead connection must
  // not hold a refresh, and every run waiting behind it, forever.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  if (auto parts = split_url(url); parts && is_loopback_host(parts->host)) {
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  BodySink sink{&reply.body};
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (body != nullptr) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(list);
  if (rc == CURLE_WRITE_ERROR && sink.overflow) {
    return Error(ErrorKind::InvalidData, "reply from " + u + " is larger than 1 MiB");
  }
  if (rc != CURLE_OK) {
    return Error(rc == CURLE_OPERATION_TIMEDOUT ? ErrorKind::TimedOut : ErrorKind::Io,
                 "error sending request for url (" + u + "): " + curl_easy_strerror(rc));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

}  // namespace vessarin::credentials
