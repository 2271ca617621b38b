#include "agent/mcp_client/mcp_reply.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace vessarin::agent::mcp_client {
namespace {

constexpr std::string_view kDataField = "data:";

// A decimal integer with an optional sign, compared with `id` without
// overflow; a lone sign or any other character is no number.
bool decimal_text_is(std::string_view text, std::uint64_t id) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (negative) return value == 0 && id == 0;
  return value == id;
}

// One JSON value that answers `id`, or none. Servers may repeat a key: the
// last one counts, as in the readers servers are written against.
std::optional<Json> parse_reply(std::string_view trimmed, std::uint64_t id) {
  if (trimmed.empty()) return std::nullopt;
  // A reply has a "result" or an "error" member, spelled out or with a
  // \u escape in it; the notifications a stream is mostly made of have
  // neither and need no parse.
  if (trimmed.find("result") == std::string_view::npos && trimmed.find("error") == std::string_view::npos &&
      trimmed.find("\\u") == std::string_view::npos) {
    return std::nullopt;
  }
  json::ParseOptions options;
  options.reject_duplicate_keys = false;
  Result<Json> parsed = json::parse(trimmed, options);
  if (!parsed || !is_reply_for(*parsed, id)) return std::nullopt;
  return std::move(parsed).value();
}

bool is_white_space_at(std::string_view text, std::size_t at, std::size_t& length) {
  const text::DecodedChar ch = text::decode_char(text.substr(at));
  length = ch.length;
  return ch.valid && text::is_white_space(ch.cp);
}

}  // namespace

bool reply_id_matches(const Json& message, std::uint64_t id) {
  if (!message.is_object()) return false;
  const auto it = message.find("id");
  if (it == message.end()) return false;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>() == id;
  if (it->is_number_integer()) {
    const auto value = it->get<std::int64_t>();
    return value >= 0 && static_cast<std::uint64_t>(value) == id;
  }
  if (it->is_string()) return decimal_text_is(it->get_ref<const std::string&>(), id);
  return false;
}

bool is_reply_for(const Json& message, std::uint64_t id) {
  if (!message.is_object() || (!message.contains("result") && !message.contains("error"))) return false;
  const auto it = message.find("id");
  if (it == message.end() || it->is_null() || it->is_string()) return true;
  if (it->is_number()) return reply_id_matches(message, id);
  return false;
}

std::optional<Json> find_reply_in_body(std::string_view body, std::uint64_t id, bool event_stream) {
  const std::string_view trimmed = text::trim(body);
  if (trimmed.empty()) return std::nullopt;
  if (auto whole = parse_reply(trimmed, id)) return whole;
  if (!event_stream) return std::nullopt;

  std::string data;
  std::size_t data_lines = 0;
  std::string_view rest = trimmed;
  while (true) {
    const std::size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      if (auto reply = parse_reply(text::trim(data), id)) return reply;
      data.clear();
      data_lines = 0;
    } else {
      line = text::trim_start(line);
      if (!line.starts_with(':') && line.starts_with(kDataField)) {
        if (data_lines++ > 0) data += '\n';
        data += text::trim_start(line.substr(kDataField.size()));
      }
    }
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  return parse_reply(text::trim(data), id);
}

void JsonObjectEnd::feed(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    switch (state_) {
      case State::Before:
      case State::Closed: {
        std::size_t length = 1;
        if (is_white_space_at(text, i, length)) {
          i += length;
          continue;
        }
        if (state_ == State::Before && text[i] == '{') {
          state_ = State::Inside;
          depth_ = 1;
          ++i;
          continue;
        }
        state_ = State::Never;
        return;
      }
      case State::Inside: {
        for (; i < text.size() && state_ == State::Inside; ++i) {
          const char c = text[i];
          if (in_string_) {
            if (escaped_) {
              escaped_ = false;
            } else if (c == '\\') {
              escaped_ = true;
            } else if (c == '"') {
              in_string_ = false;
            }
          } else if (c == '"') {
            in_string_ = true;
          } else if (c == '{' || c == '[') {
            ++depth_;
          } else if ((c == '}' || c == ']') && --depth_ == 0) {
            state_ = State::Closed;
          }
        }
        continue;
      }
      case State::Never:
        return;
    }
  }
}

std::optional<Json> McpReplyScanner::feed(std::string_view bytes) { return take(decoder_.push(bytes), false); }

std::optional<Json> McpReplyScanner::finish() { return take(decoder_.finish(), true); }

std::optional<Json> McpReplyScanner::take(std::string_view text, bool at_end) {
  // The whole body is kept only while it may still be one reply.
  if (!body_object_.never()) {
    body_.append(text);
    body_object_.feed(text);
  }
  if (event_stream_) read_lines(text);
  // Bytes held back for the next piece stand where the text so far would
  // end in U+FFFD: nothing closed before them can be complete yet.
  const bool held_back = !at_end && decoder_.holds_partial();
  if (!body_tried_ && body_object_.closed() && !held_back) {
    body_tried_ = true;
    if (auto reply = try_parse(text::trim(body_))) return reply;
  }
  if (!event_stream_) return std::nullopt;
  if (event_reply_) return std::exchange(event_reply_, std::nullopt);
  if (held_back && role_ == LineRole::Data) return std::nullopt;
  return try_data();
}

void McpReplyScanner::read_lines(std::string_view text) {
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view piece = text.substr(0, newline);
    if (!piece.empty()) {
      if (pending_cr_) {
        pending_cr_ = false;
        add_line_char("\r");
      }
      if (piece.back() == '\r') {
        pending_cr_ = true;
        piece.remove_suffix(1);
      }
      if (!piece.empty()) add_line_char(piece);
    }
    if (newline == std::string_view::npos) return;
    end_line();
    text.remove_prefix(newline + 1);
  }
}

void McpReplyScanner::add_line_char(std::string_view chars) {
  line_empty_ = false;
  switch (role_) {
    case LineRole::Skip:
      return;
    case LineRole::Data:
      break;
    case LineRole::Unknown: {
      head_.append(chars);
      const std::string_view head = text::trim_start(head_);
      if (head.empty()) {
        head_.clear();
        return;
      }
      if (head.front() == ':' || !(head.starts_with(kDataField) || kDataField.starts_with(head))) {
        role_ = LineRole::Skip;
        head_.clear();
        return;
      }
      if (head.size() < kDataField.size()) {
        head_ = std::string(head);
        return;
      }
      role_ = LineRole::Data;
      if (data_lines_++ > 0) append_data("\n");
      const std::string value(head.substr(kDataField.size()));
      head_.clear();
      if (value.empty()) return;
      chars = value;
      if (!value_started_) {
        chars = text::trim_start(chars);
        if (chars.empty()) return;
        value_started_ = true;
      }
      append_data(chars);
      return;
    }
  }
  if (!value_started_) {
    chars = text::trim_start(chars);
    if (chars.empty()) return;
    value_started_ = true;
  }
  append_data(chars);
}

void McpReplyScanner::end_line() {
  pending_cr_ = false;
  if (line_empty_) {
    if (!event_reply_) {
      if (auto reply = try_data()) event_reply_ = std::move(reply);
    }
    data_.clear();
    data_lines_ = 0;
    data_object_ = JsonObjectEnd{};
    data_tried_ = false;
  }
  role_ = LineRole::Unknown;
  head_.clear();
  line_empty_ = true;
  value_started_ = false;
}

void McpReplyScanner::append_data(std::string_view text) {
  data_.append(text);
  data_object_.feed(text);
}

std::optional<Json> McpReplyScanner::try_data() {
  // Only a closed object can answer; once tried, white space after it
  // cannot change the answer and anything else makes it no object.
  if (data_lines_ == 0 || data_tried_ || !data_object_.closed()) return std::nullopt;
  data_tried_ = true;
  return try_parse(text::trim(data_));
}

std::optional<Json> McpReplyScanner::try_parse(std::string_view text) const { return parse_reply(text, id_); }

}  // namespace vessarin::agent::mcp_client
