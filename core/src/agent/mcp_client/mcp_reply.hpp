// Which message of an MCP server answers a request: the id rules of a stdio
// line (`reply_id_matches`) and of an HTTP reply (`is_reply_for`), and the
// reply found in an HTTP body that is either one JSON message or an event
// stream whose events carry messages in their "data:" lines.
//
// `McpReplyScanner` reads a body piece by piece as it arrives and finds the
// same reply `find_reply_in_body` finds in the text received so far, without
// reading that text again for every piece: it keeps its place in the lines,
// the current event's data and whether the text so far can still be one
// complete JSON object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::agent::mcp_client {

// Whether `message` is an object whose `id` is the integer `id`, or a text
// holding it in decimal (optionally signed: "7" and "+7" match 7, "7.0" and
// 7.5 do not).
bool reply_id_matches(const Json& message, std::uint64_t id);

// Whether `message` answers request `id` over HTTP: an object with `result`
// or `error`, whose `id` is absent, null, any text, or a number that
// `reply_id_matches`.
bool is_reply_for(const Json& message, std::uint64_t id);

// The reply to `id` in `body`: the whole trimmed text when it is one such
// message; else, for an event stream, the first event whose data (its
// "data:" lines joined by "\n") is one; none when there is none yet.
std::optional<Json> find_reply_in_body(std::string_view body, std::uint64_t id, bool event_stream);

// Tracks whether a text that arrives in pieces holds exactly one JSON object
// so far: its first non-blank character opened it, the brace that closes it
// has come and only white space followed. It reads the structure only
// (strings, escapes, nesting): the parse decides whether the object is valid.
class JsonObjectEnd {
 public:
  void feed(std::string_view text);
  bool closed() const { return state_ == State::Closed; }
  // No more text can make it one object.
  bool never() const { return state_ == State::Never; }

 private:
  enum class State { Before, Inside, Closed, Never };
  State state_ = State::Before;
  std::size_t depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

class McpReplyScanner {
 public:
  McpReplyScanner(std::uint64_t id, bool event_stream) : id_(id), event_stream_(event_stream) {}

  // The next bytes of the body (invalid UTF-8 reads as U+FFFD); the reply
  // once the body so far holds it.
  std::optional<Json> feed(std::string_view bytes);
  // The end of the body: what is left is read and the whole is tried once more.
  std::optional<Json> finish();

 private:
  enum class LineRole { Unknown, Data, Skip };

  std::optional<Json> take(std::string_view text, bool at_end);
  void read_lines(std::string_view text);
  void add_line_char(std::string_view ch);
  void end_line();
  void append_data(std::string_view text);
  std::optional<Json> try_data();
  std::optional<Json> try_parse(std::string_view text) const;

  std::uint64_t id_;
  bool event_stream_;
  text::Utf8StreamDecoder decoder_;
  std::string body_;
  JsonObjectEnd body_object_;
  bool body_tried_ = false;

  // The line being read.
  LineRole role_ = LineRole::Unknown;
  std::string head_;          // the line's first characters while its role is open
  bool line_empty_ = true;    // nothing but a "\r" so far
  bool value_started_ = false;
  bool pending_cr_ = false;   // a "\r" that the line's end would remove
  // The current event's data.
  std::string data_;
  std::size_t data_lines_ = 0;
  JsonObjectEnd data_object_;
  bool data_tried_ = false;
  std::optional<Json> event_reply_;
};

}  // namespace vessarin::agent::mcp_client
