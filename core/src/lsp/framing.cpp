#include "lsp/framing.hpp"

#include <nlohmann/json.hpp>

#include <cstring>
#include <limits>

#include "util/text.hpp"

namespace vessarin::lsp {

namespace {

constexpr std::string_view kLengthHeader = "Content-Length:";

bool frame_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view frame_trim_end(std::string_view text) {
  while (!text.empty() && frame_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view frame_trim(std::string_view text) {
  text = frame_trim_end(text);
  while (!text.empty() && frame_space(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

std::string lsp_frame(const Json& message) {
  std::string body;
  body.reserve(128);
  body = json::dump_compact(message);
  std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  frame += body;
  return frame;
}

std::uint64_t parse_content_length(std::string_view rest) {
  rest = frame_trim(rest);
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

bool LspFrameReader::take_header_line(std::string_view line) {
  if (!text::is_valid_utf8(line)) return false;
  line = frame_trim_end(line);
  if (line.empty()) {
    if (length_ == 0) return true;  // no usable length: nothing to read
    if (length_ > kMaxLspBodyBytes) return false;
    in_body_ = true;
    body_.assign(static_cast<std::size_t>(length_), '\0');
    body_filled_ = 0;
    return true;
  }
  if (line.size() >= kLengthHeader.size() && line.substr(0, kLengthHeader.size()) == kLengthHeader) {
    length_ = parse_content_length(line.substr(kLengthHeader.size()));
  }
  return true;
}

bool LspFrameReader::feed(std::string_view bytes, const Sink& on_message) {
  while (!ended_ && !bytes.empty()) {
    if (in_body_) {
      const std::size_t take = std::min(bytes.size(), body_.size() - body_filled_);
      std::memcpy(body_.data() + body_filled_, bytes.data(), take);
      body_filled_ += take;
      bytes.remove_prefix(take);
      if (body_filled_ < body_.size()) break;
      in_body_ = false;
      length_ = 0;
      // A repeated key keeps its last value, as a lenient reader of outside
      // JSON should.
      json::ParseOptions options;
      options.reject_duplicate_keys = false;
      auto parsed = json::parse(body_, options);
      std::string().swap(body_);
      if (parsed && !on_message(std::move(*parsed))) ended_ = true;
      continue;
    }
    const auto newline = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, newline == std::string_view::npos ? bytes.size() : newline + 1);
    bytes.remove_prefix(piece.size());
    if (line_.size() + piece.size() > kMaxLspBodyBytes) {
      ended_ = broken_ = true;
      break;
    }
    line_.append(piece);
    if (newline == std::string_view::npos) break;
    const std::string line = std::move(line_);
    line_.clear();
    if (!take_header_line(line)) {
      ended_ = broken_ = true;
      break;
    }
  }
  return !ended_;
}

}  // namespace vessarin::lsp
