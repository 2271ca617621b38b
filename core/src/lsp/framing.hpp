// The wire form of a language server's messages, both ways: a header block of
// lines, an empty line, then exactly the announced number of bytes of JSON.
// The client writes one header, "Content-Length"; it reads only that one and
// skips every other header line.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lsp/body_parser.hpp"
#include "util/json.hpp"

namespace vessarin::lsp {

// A body announced above this is never allocated: the stream counts as
// broken. No server answer comes near it; a larger number is a fault or an
// attack on the editor's memory.
inline constexpr std::uint64_t kMaxLspBodyBytes = std::uint64_t{64} << 20;

// One message framed for a server: "Content-Length: N\r\n\r\n" and the body,
// compact JSON with members in insertion order and UTF-8 as it is.
std::string lsp_frame(const Json& message);

// The length a "Content-Length:" line announces, given the rest of the line
// after the colon: trimmed on both sides, unsigned decimal, one leading "+"
// allowed. Anything else, or an overflow, is 0 (no length).
std::uint64_t parse_content_length(std::string_view rest);

// Reads a server's output as it arrives, in pieces of any size, and hands
// each JSON body that parses to `on_message`. A frame without a usable length
// is skipped and a body that is not exactly one JSON value is dropped; the
// stream ends for good at a header line that is not valid UTF-8 or at a
// length (or header line) above kMaxLspBodyBytes.
//
// Header lines and bodies that lie whole inside one piece are read where they
// are; only what a piece cuts off is copied, into buffers kept for the next
// message.
class LspFrameReader {
 public:
  // Returns false when the caller wants no more messages.
  using Sink = std::function<bool(Json message)>;

  // False once the stream is broken or the sink said stop; later calls then
  // take nothing.
  bool feed(std::string_view bytes, const Sink& on_message);
  bool ended() const { return ended_; }
  // Whether the stream broke (as opposed to the sink stopping it).
  bool broken() const { return broken_; }

 private:
  bool take_header_line(std::string_view line);
  // Parses a whole body and hands it on; false when the sink said stop.
  bool take_body(std::string_view body, const Sink& on_message);

  LspBodyParser parser_;
  std::string line_;  // the start of a header line that a piece cut off
  std::string body_;  // the start of a body that a piece cut off
  std::uint64_t length_ = 0;
  bool in_body_ = false;
  bool ended_ = false;
  bool broken_ = false;
};

}  // namespace vessarin::lsp
