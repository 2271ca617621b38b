/*
 * Writes messages as length-prefixed frames and cuts a server's byte stream back into messages.
 * The reader has two states: header lines set length_, an empty line turns in_body_ on, and a
 * complete body goes through the parser to the sink before header lines are read again. line_ and
 * body_ carry what one piece leaves unfinished into the next call, so pieces must be fed in stream
 * order. Once ended_ is set, nothing more is read.
 */
#include "lsp/framing.hpp"

#include <nlohmann/json.hpp>

#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "util/text.hpp"

namespace vessarin::lsp {

namespace {

constexpr std::string_view kLengthHeader = "Content-Length:";

bool frame_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view frame_trim_end(std::string_view text) {
  while (!text.empty() && frame_space(text.back())) text.remove_suffix(1);
  return text;
}

// Empties a buffer for the next message; one grown by a rare huge message
// gives its memory back.
void release(std::string& buffer) {
  constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;
  // clear() keeps the capacity; swapping with a new empty string is what frees the memory.
  if (buffer.capacity() > kKeptCapacity) {
    std::string().swap(buffer);
  } else {
    buffer.clear();
  }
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
    // Tests before multiplying, so value never wraps. With value 1844674407370955161 a digit 5
    // still fits and gives the 64-bit maximum, while a digit 6 lowers the bound to
    // 1844674407370955160 and the result is 0.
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
    return true;
  }
  if (line.size() >= kLengthHeader.size() && line.substr(0, kLengthHeader.size()) == kLengthHeader) {
    // A repeated header replaces the earlier length and an unreadable one resets it to 0, so the
    // last such line before the empty line decides.
    length_ = parse_content_length(line.substr(kLengthHeader.size()));
  }
  return true;
}

bool LspFrameReader::take_body(std::string_view body, const Sink& on_message) {
  std::optional<Json> parsed;
  try {
    parsed = parser_.parse(body);
  } catch (const std::bad_alloc&) {
    return true;  // a body too large for memory is dropped like one that does not parse
  }
  return !parsed || on_message(std::move(*parsed));
}

bool LspFrameReader::feed(std::string_view bytes, const Sink& on_message) {
  while (!ended_ && !bytes.empty()) {
    if (in_body_) {
      // in_body_ is set only for lengths from 1 to kMaxLspBodyBytes, so the cast loses nothing.
      const auto length = static_cast<std::size_t>(length_);
      if (body_.empty() && bytes.size() >= length) {
        // The whole body is in this piece: parsed where it lies.
        const std::string_view body = bytes.substr(0, length);
        bytes.remove_prefix(length);
        in_body_ = false;
        length_ = 0;
        if (!take_body(body, on_message)) ended_ = true;
        continue;
      }
      if (body_.empty()) body_.reserve(length);
      // Takes no more than the body still lacks: with length 10 and 4 bytes kept, a piece of 9
      // gives 6, and the other 3 start the next header.
      const std::size_t take = std::min(bytes.size(), length - body_.size());
      body_.append(bytes.data(), take);
      bytes.remove_prefix(take);
      if (body_.size() < length) break;
      in_body_ = false;
      length_ = 0;
      const bool go_on = take_body(body_, on_message);
      // Must follow take_body, whose view points into body_.
      release(body_);
      if (!go_on) ended_ = true;
      continue;
    }
    const void* newline = std::memchr(bytes.data(), '\n', bytes.size());
    const std::size_t size = newline == nullptr
                                 ? bytes.size()
                                 : static_cast<std::size_t>(static_cast<const char*>(newline) - bytes.data()) + 1;
    if (line_.size() + size > kMaxLspBodyBytes) {
      // Both flags mark a broken stream; a sink that stops the reader sets ended_ alone.
      ended_ = broken_ = true;
      break;
    }
    const std::string_view piece = bytes.substr(0, size);
    bytes.remove_prefix(size);
    if (newline == nullptr) {
      line_.append(piece);
      break;
    }
    bool taken;
    if (line_.empty()) {
      taken = take_header_line(piece);
    } else {
      line_.append(piece);
      taken = take_header_line(line_);
      release(line_);
    }
    if (!taken) {
      ended_ = broken_ = true;
      break;
    }
  }
  return !ended_;
}

}  // namespace vessarin::lsp
