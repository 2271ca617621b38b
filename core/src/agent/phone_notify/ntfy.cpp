// The ntfy channel: the topic's address, the Title header, the post and the
// base address the operator may choose.
#include "agent/phone_notify/phone_notify.hpp"

#include <algorithm>
#include <utility>

#include "platform/http_client.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"
#include "util/notice_sink.hpp"
#include "util/text.hpp"

namespace vessarin::agent::phone_notify {

namespace {

// An encoded word may be at most 75 characters: "=?UTF-8?B?" and "?=" leave
// 63, so 60 Base64 characters, which carry 45 bytes.
constexpr std::size_t kEncodedWordBytes = 45;

bool printable_ascii(std::string_view s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c > 0x7E) return false;
  }
  return true;
}

// Encoded words of whole characters each, one space between two (which a
// decoder drops between adjacent words).
std::string encoded_words(std::string_view utf8) {
  std::string out;
  while (!utf8.empty()) {
    std::size_t cut = text::floor_char_boundary(utf8, std::min(kEncodedWordBytes, utf8.size()));
    // A well-formed character is never longer than the room of one word.
    if (cut == 0) cut = text::decode_char(utf8).length;
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?";
    out += encoding::base64_encode(utf8.substr(0, cut));
    out += "?=";
    utf8.remove_prefix(cut);
  }
  return out;
}

}  // namespace

std::optional<std::string> ntfy_topic_url(const PhoneNotifyHolders& holders) {
  const std::optional<std::string> topic = holders.ntfy_topic();
  if (!topic) return std::nullopt;
  const std::string_view trimmed = text::trim(*topic);
  if (trimmed.empty()) return std::nullopt;
  return holders.ntfy_base_url() + "/" + encoding::percent_encode(trimmed);
}

std::string ntfy_title_header(std::string_view title) {
  std::string line = text::lossy_utf8(title);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (printable_ascii(line)) return line;
  return encoded_words(line);
}

void post_ntfy_message(const std::string& address, const std::string& title, const std::string& body,
                       const Clock* clock) {
  auto client = platform::HttpClient::create();
  if (!client) return;
  platform::HttpRequest request;
  request.method = "POST";
  request.url = address;
  request.headers = {{"Title", ntfy_title_header(title)}};
  request.body = body;
  // The limit holds in real time as a whole, and on the clock for the wait
  // for the answer's head and for its body.
  request.total_timeout_ms = kNtfyPostLimitMs;
  request.header_timeout_ms = kNtfyPostLimitMs;
  request.body_timeout_ms = kNtfyPostLimitMs;
  request.clock = clock;
  // The answer is not read; a little of it is kept and the rest cut off.
  request.max_body_bytes = 4096;
  (void)(*client)->fetch(request);
}

std::string ntfy_base_url_from_text(std::string_view text, const NoticeSink& notices) {
  const std::string_view value = text::trim(text);
  if (value.empty()) return std::string(kDefaultNtfyBaseUrl);
  bool usable = false;
  if (auto url = platform::ParsedUrl::parse(value)) {
    const std::string scheme = url->part(platform::UrlPart::Scheme).value_or("");
    const std::string host = url->part(platform::UrlPart::Host).value_or("");
    usable = !host.empty() && !url->part(platform::UrlPart::Query) && !url->part(platform::UrlPart::Fragment) &&
             (scheme == "https" || (scheme == "http" && platform::is_loopback_host(host)));
  }
  if (!usable) {
    notices.notify("ntfy-base-url.txt does not hold an https address (or an http address on this computer), so "
                   "notifications go to " + std::string(kDefaultNtfyBaseUrl) + ".");
    return std::string(kDefaultNtfyBaseUrl);
  }
  return std::string(value);
}

std::string load_ntfy_base_url(const std::optional<std::filesystem::path>& file, const NoticeSink& notices) {
  if (!file) return std::string(kDefaultNtfyBaseUrl);
  auto bytes = fs::read_file(*file);
  if (!bytes) return std::string(kDefaultNtfyBaseUrl);
  return ntfy_base_url_from_text(text::lossy_utf8(*bytes), notices);
}

}  // namespace vessarin::agent::phone_notify
