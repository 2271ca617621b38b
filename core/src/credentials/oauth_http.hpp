// The small HTTP client of the sign-ins and token refreshes: GET with extra
// headers, and the form POST every OAuth endpoint request uses. Built on one
// engine HTTP client that a sign-in or refresh reuses for all its requests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace vessarin::credentials {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
  long status = 0;
  std::string body;
  bool success() const { return status >= 200 && status <= 299; }
};

// application/x-www-form-urlencoded as browsers serialise forms: UTF-8, space
// as "+", everything but ASCII letters, digits and * - . _ percent-encoded.
std::string form_urlencode(const FormPairs& pairs);

// Tokens and codes travel only over HTTPS; plain HTTP is accepted for the
// loopback interface alone (local issuers in tests and development).
Status check_oauth_url(std::string_view url);

class OAuthHttpClient {
 public:
  // Fails with the client error's text when the HTTP client cannot be made.
  static Result<std::unique_ptr<OAuthHttpClient>> create();
  // The same with an overall limit on each request (real time, ms): for
  // requests whose answer nobody waits for, such as a sign-out's revocation.
  static Result<std::unique_ptr<OAuthHttpClient>> create_with_limit(std::int64_t total_limit_ms);
  ~OAuthHttpClient();
  OAuthHttpClient(const OAuthHttpClient&) = delete;
  OAuthHttpClient& operator=(const OAuthHttpClient&) = delete;

  // A transport failure reads "error sending request for url (<url>): <cause>".
  Result<HttpReply> get(std::string_view url, const std::vector<std::string>& headers = {});
  // POST with Content-Type application/x-www-form-urlencoded and no Authorization.
  Result<HttpReply> post_form(std::string_view url, const FormPairs& pairs);

  static constexpr std::size_t kMaxReplyBytes = 1 << 20;

 private:
  OAuthHttpClient() = default;
  Result<HttpReply> perform(std::string_view url, const std::vector<std::string>& headers, const std::string* body);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessarin::credentials
