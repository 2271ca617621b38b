/*
 * Judges what one model request brought back, keeping no state between calls. Retry headers are
 * looked up, screened, trimmed and then read by strict number parsers, so text that does not parse
 * yields no delay. Error texts are lowercased and searched for fixed phrases. The reply and event
 * checks work through their inputs in order, and the first that settles the matter decides.
 */
#include "agent/loop/response_checks.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "agent/model/tool_call_args.hpp"
#include "util/text.hpp"

namespace vessarin::agent::loop {

namespace {

// The result points into the caller's list, so it is valid only while that list is unchanged. With
// duplicate headers the first one wins.
const std::string* find_header(const HeaderPairs& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (text::equals_ignore_ascii_case(key, name)) return &value;
  }
  return nullptr;
}

// Visible ASCII and tab only: anything else makes a retry header unreadable.
bool printable_header(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

std::string_view trim_ws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole text must be digits after one optional plus: "+5" gives 5, while "", "+", "-5" and
// "1.5" give nothing.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. With digit 5 the
    // largest value let through is 1844674407370955161, which yields exactly 2^64-1; digit 6 there
    // is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Decimal and exponent forms only ("2", "1.5", "3e1", ".5"); strtod would
// also take hexadecimal floats, "inf" and "nan", which a header never means.
std::optional<double> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // Digits on both sides of the point count together, so "5." and ".5" pass while "." and "+" do
  // not.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  // Leftover text refuses the whole value: "2s" stops at index 1 of 2. This is also what turns
  // away a date.
  if (i != text.size()) return std::nullopt;
  // strtod needs a terminating null, which a view does not guarantee.
  std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

// Phrases must be written in lowercase, since callers pass text already lowered; one with a
// capital letter would never match.
bool contains_any(std::string_view lowered, std::initializer_list<std::string_view> phrases) {
  for (std::string_view phrase : phrases) {
    if (lowered.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}


// The first `count` Unicode scalar values of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0, n = 0;
  while (i < text.size() && n < count) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length. A stray continuation byte counts as one character,
    // so the loop advances on malformed input too.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    i += len;
    ++n;
  }
  // A sequence cut off at the end can push the index past the text, hence the clamp.
  return std::string(text.substr(0, std::min(i, text.size())));
}

}  // namespace


std::optional<std::chrono::nanoseconds> retry_after_delay(const HeaderPairs& headers) {
  // An unreadable millisecond value is not final: control falls through to the seconds header.
  if (const std::string* ms = find_header(headers, "retry-after-ms"); ms && printable_header(*ms)) {
    if (auto value = parse_u64(trim_ws(*ms))) {
      // Milliseconds beyond what nanoseconds hold are far above any cap.
      constexpr std::uint64_t kMaxMs = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1'000'000);
      // Clamping comes before the cast and the multiplication, so neither can overflow the signed
      // 64-bit count.
      return std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(*value, kMaxMs)) * 1'000'000);
    }
  }
  const std::string* secs = find_header(headers, "retry-after");
  if (!secs || !printable_header(*secs)) return std::nullopt;
  auto value = parse_decimal(trim_ws(*secs));
  // A negative number parses and is refused here, as is "1e999", which strtod turns into infinity.
  if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
  // Seconds that do not fit the duration count as "very long"; the caller caps them.
  constexpr double kMaxSeconds = 9.0e9;
  // The cap gives 9.0e18 nanoseconds, just under the signed 64-bit limit of about 9.22e18, so the
  // rounding below stays in range. "1.5" becomes 1500000000.
  const double seconds = std::min(*value, kMaxSeconds);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

bool is_transient_network_error(std::string_view error_text) {
  const std::string lowered = text::to_lower_ascii(error_text);
  return contains_any(lowered,
                      {"connection reset", "connection aborted", "connection closed", "broken pipe", "unexpected eof",
                       "error decoding response body", "error reading chunk body", "connection refused",
                       "network is unreachable", "network unreachable", "host is down", "timed out", "timeout",
                       "temporarily unavailable", "software caused connection abort", "os error 10054",
                       "os error 10053", "os error 10060", "os error 104", "os error 32", "os error 54",
                       "os error 57", "econnreset", "econnaborted", "epipe", "etimedout", "transport error",
                       "stream closed", "failed to read", "incomplete message", "connection error",
                       // libcurl's own wording of the same failures.
                       "empty reply from server", "server returned nothing", "transfer closed with",
                       "failure when receiving data", "failed sending data", "recv failure", "send failure",
                       "couldn't connect to server", "failed to connect"});
}

bool is_context_overflow_error(std::string_view body) {
  const std::string lowered = text::to_lower_ascii(body);
  return contains_any(lowered, {"context_length_exceeded", "maximum context length", "prompt is too long",
                                "too many tokens", "exceeds the context window", "input exceeds", "context window",
                                "request too large"});
}

bool response_unusable(const std::optional<std::string>& finish_reason, std::string_view reply_text,
                       const std::vector<ToolCall>& calls) {
  // Any reason that is present settles it, even an empty string or one that came with incomplete
  // calls.
  if (finish_reason) return false;
  for (const ToolCall& call : calls) {
    if (tool_call_incomplete(call)) return true;
  }
  // Reached only when every call is complete; such calls make the reply usable even if its text is
  // blank.
  if (!calls.empty()) return false;
  return text::trim(reply_text).empty();
}

std::string stream_event_label(std::string_view event_name, std::string_view data) {
  std::string label;
  const std::string_view name = text::trim(event_name);
  if (!name.empty() && event_name != "message") {
    label = std::string(name);
  } else {
    // Parsing with exceptions off turns bad JSON into a discarded value, which is not an object
    // and so ends as "message".
    Json parsed = Json::parse(data.begin(), data.end(), nullptr, false);
    if (parsed.is_object() && parsed.contains("type") && parsed["type"].is_string()) {
      label = parsed["type"].get<std::string>();
    } else if (parsed.is_object() && parsed.contains("object") && parsed["object"].is_string()) {
      label = parsed["object"].get<std::string>();
    } else {
      label = "message";
    }
  }
  // Bounds the label, which comes from the stream, to 80 characters without splitting a valid
  // multi-byte one.
  return first_chars(label, 80);
}

}  // namespace vessarin::agent::loop
