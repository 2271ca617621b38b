/*
 * Sends sign-in GETs and form POSTs and turns each outcome into an HttpReply or an Error. Both
 * public calls funnel into perform, which checks the URL before it builds a request and hands that
 * to the platform client held in Impl. A completed exchange is a reply whatever its status, so
 * callers test success() themselves; transport failures and oversized bodies become errors.
 */
#include "credentials/oauth_http.hpp"

#include "platform/http_client.hpp"
#include "util/text.hpp"

namespace vessarin::credentials {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

// Works byte by byte, so a multi-byte UTF-8 character gets one escape per byte: "é" (C3 A9)
// becomes "%C3%A9". The loop variable is unsigned because a negative char would make c >> 4 a
// negative index into hex.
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
  auto parsed = platform::ParsedUrl::parse(url);
  if (!parsed) return std::nullopt;
  auto scheme = parsed->part(platform::UrlPart::Scheme);
  auto host = parsed->part(platform::UrlPart::Host);
  if (!scheme || !host) return std::nullopt;
  return UrlParts{text::to_lower_ascii(*scheme), text::to_lower_ascii(*host)};
}

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

}  // namespace

std::string form_urlencode(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Testing the output instead of an index works because each pair appends at least "=". The
    // pairs (a, "1 2") and (b, "") give "a=1+2&b=".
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
  std::unique_ptr<platform::HttpClient> http;
  // Empty means no overall limit; perform copies it into each request.
  std::optional<std::int64_t> total_limit_ms;
};

Result<std::unique_ptr<OAuthHttpClient>> OAuthHttpClient::create() {
  auto http = platform::HttpClient::create();
  if (!http) return Error(ErrorKind::Other, "the HTTP client could not be created");
  // The constructor is private, which std::make_unique cannot reach, hence the plain new.
  std::unique_ptr<OAuthHttpClient> client(new OAuthHttpClient());
  client->impl_ = std::make_unique<Impl>();
  client->impl_->http = std::move(*http);
  return client;
}

Result<std::unique_ptr<OAuthHttpClient>> OAuthHttpClient::create_with_limit(std::int64_t total_limit_ms) {
  auto client = create();
  if (client) (*client)->impl_->total_limit_ms = total_limit_ms;
  return client;
}

// Defined here because unique_ptr<Impl> needs the complete Impl to destroy it.
OAuthHttpClient::~OAuthHttpClient() = default;

Result<HttpReply> OAuthHttpClient::get(std::string_view url, const std::vector<std::string>& headers) {
  return perform(url, headers, nullptr);
}

Result<HttpReply> OAuthHttpClient::post_form(std::string_view url, const FormPairs& pairs) {
  std::string body = form_urlencode(pairs);
  return perform(url, {"Content-Type: application/x-www-form-urlencoded"}, &body);
}

// A null body leaves the request's method at its default; a non-null one makes it a POST, even
// when the string is empty.
Result<HttpReply> OAuthHttpClient::perform(std::string_view url, const std::vector<std::string>& headers,
                                           const std::string* body) {
  if (auto st = check_oauth_url(url); !st) return st.error();
  platform::HttpRequest request;
  request.url = std::string(url);
  for (const auto& line : headers) {
    // Splits at the first colon, so a value may hold more of them: "X-A: b:c" gives "X-A" and
    // "b:c". A line without a colon is skipped silently.
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers.emplace_back(std::string(text::trim(std::string_view(line).substr(0, colon))),
                                 std::string(text::trim(std::string_view(line).substr(colon + 1))));
  }
  if (body != nullptr) {
    request.method = "POST";
    request.body = *body;
  }
  auto parts = split_url(url);
  request.proxy = parts && is_loopback_host(parts->host) ? platform::HttpProxy::None : platform::HttpProxy::Environment;
  // No overall time limit (a sign-in may be slow), but a dead connection must
  // not hold a refresh, and every run waiting behind it, forever.
  request.connect_timeout_ms = 30'000;
  request.header_timeout_ms = 60'000;
  request.stall_timeout_ms = 60'000;
  request.max_body_bytes = kMaxReplyBytes;
  request.total_timeout_ms = impl_->total_limit_ms;

  platform::HttpResponse response = impl_->http->fetch(request);
  const std::string& u = request.url;
  switch (response.outcome.end) {
    case platform::HttpEnd::Complete:
      break;
    case platform::HttpEnd::OverCap:
      return Error(ErrorKind::InvalidData, "reply from " + u + " is larger than 1 MiB");
    case platform::HttpEnd::ConnectTimeout:
    case platform::HttpEnd::HeaderTimeout:
    case platform::HttpEnd::StallTimeout:
    case platform::HttpEnd::BodyTimeout:
    case platform::HttpEnd::TotalTimeout:
      return Error(ErrorKind::TimedOut, "error sending request for url (" + u + "): Timeout was reached");
    default:
      // Prefers the failure's own reason and falls back to the outcome's general message when that
      // is empty.
      return Error(ErrorKind::Io, "error sending request for url (" + u + "): " +
                                      (response.outcome.failure.reason.empty() ? response.outcome.error(request).message
                                                                               : response.outcome.failure.reason));
  }
  HttpReply reply;
  reply.status = response.status();
  reply.body = std::move(response.body);
  return reply;
}

}  // namespace vessarin::credentials
