#include "skills/skill_download.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "platform/http_client.hpp"
#include "util/text.hpp"

namespace vessarin::skills {

namespace {

// Keeps the body of a reply that succeeded; a reply of another status ends
// the transfer at its head, unread.
class SkillBodySink final : public platform::HttpStreamSink {
 public:
  bool on_head(const platform::HttpHead& head) override {
    status_ = head.status;
    return head.success();
  }
  bool on_data(std::string_view bytes) override {
    body_.append(bytes);
    return true;
  }
  std::optional<long> status() const { return status_; }
  std::string take_body() { return std::move(body_); }

 private:
  std::optional<long> status_;
  std::string body_;
};

std::string status_text(long status) {
  const std::string_view phrase = platform::http_reason_phrase(status);
  return std::to_string(status) + " " + (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

Error failure(std::string message) { return Error(ErrorKind::Io, std::move(message)); }

}  // namespace

Result<std::string> fetch_skill_text(std::string_view url, const SkillFetchOptions& options) {
  auto created = platform::HttpClient::create();
  if (!created) return failure("builder error");
  // The client goes on every path out of this call.
  const std::unique_ptr<platform::HttpClient> client = std::move(created).value();

  auto parsed = platform::ParsedUrl::parse_without_host(url);
  if (!parsed) return failure("builder error");
  const std::string written = parsed->text();
  if (parsed->part(platform::UrlPart::Host).value_or("").empty()) return failure("builder error for url (" + written + ")");
  const std::string for_url = " for url (" + written + ")";

  platform::HttpRequest request;
  request.method = "GET";
  request.url = std::string(url);
  request.user_agent = std::string(kSkillFetchUserAgent);
  request.follow_redirects = true;
  request.max_redirects = 10;
  // The caller passes only https addresses; a redirect must not leave https.
  request.https_only = true;
  request.header_timeout_ms = kSkillFetchLimitMs;
  request.body_timeout_ms = kSkillFetchLimitMs;
  // One byte past the limit tells an over-long body; an endless one is not
  // held beyond that.
  request.max_body_bytes = kSkillTextLimitBytes + 1;
  request.clock = options.clock;
  request.ca_file = options.ca_file;

  SkillBodySink sink;
  const platform::HttpOutcome outcome = client->stream(request, sink);
  if (const std::optional<long> status = sink.status(); status && (*status < 200 || *status > 299)) {
    return failure("fetch failed: HTTP " + status_text(*status));
  }
  switch (outcome.end) {
    case platform::HttpEnd::Complete:
      break;
    case platform::HttpEnd::OverCap:
      return failure("Skill content exceeds the size limit.");
    case platform::HttpEnd::BodyTimeout:
      return failure("error decoding response body");
    default:
      if (outcome.failure.redirect) return failure("error following redirect" + for_url);
      if (!sink.status()) return failure("error sending request" + for_url);
      return failure(outcome.failure.detail);
  }
  std::string body = sink.take_body();
  if (body.size() > kSkillTextLimitBytes) return failure("Skill content exceeds the size limit.");
  if (!text::is_valid_utf8(body)) return failure("Skill content is not valid UTF-8.");
  return body;
}

}  // namespace vessarin::skills
