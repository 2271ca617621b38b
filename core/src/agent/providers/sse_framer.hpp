// Splits a server-sent-events byte stream into events, as the stream arrives.
//
// The bytes come from the network in pieces of any size, so a line, a CRLF
// pair or a multi-byte character may be cut between two reads; the framer
// keeps the unfinished tail and carries on with the next piece. Lines end with
// CRLF, LF or a lone CR; a leading UTF-8 byte-order mark is dropped; lines
// starting with ':' are comments; several "data" lines join with line feeds; an
// event is dispatched at a blank line, or at the end of the stream when the
// server did not send a final blank line (many providers do not). Bytes that
// are not UTF-8 reach the handler as U+FFFD. One event may not grow beyond a
// size limit, so a server cannot make the reader buffer without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin::agent::providers {

// One event as handed to a handler; the views are valid during the call only.
struct SseEventView {
  std::string_view event;  // the "event" field; "message" when none was given
  std::string_view data;   // the data lines joined with "\n"
  std::string_view id;     // the last event id seen so far in the stream
};

// An owned copy of an event (tests, small consumers).
struct SseEvent {
  std::string event;
  std::string data;
  std::string id;
  static SseEvent from(const SseEventView& v) { return {std::string(v.event), std::string(v.data), std::string(v.id)}; }
  bool operator==(const SseEvent&) const = default;
};

// Return false to stop: the framer then ignores the rest of the stream.
using SseHandler = std::function<bool(const SseEventView&)>;

class SseFramer {
 public:
  // Large enough for a provider that puts a whole file or image into one
  // event, small enough that a broken server cannot exhaust memory.
  static constexpr std::size_t kDefaultMaxEventBytes = 64u << 20;

  explicit SseFramer(std::size_t max_event_bytes = kDefaultMaxEventBytes) : max_event_bytes_(max_event_bytes) {}

  // Feeds the next bytes. Fails once an event or line outgrows the limit;
  // after a failure or a stop every later call does nothing (a failure keeps
  // being reported).
  Status feed(std::string_view bytes, const SseHandler& on_event);
  // The stream ended: a last line without a line end is taken as complete and
  // a pending event is dispatched. The framer is then ready for a new stream.
  Status finish(const SseHandler& on_event);

  // The reconnection time of the last valid "retry" field, in ms.
  std::optional<std::uint64_t> retry_ms() const { return retry_ms_; }
  bool stopped() const { return stopped_; }
  void reset();

 private:
  bool take_line(std::string_view line, const SseHandler& on_event);
  bool dispatch(const SseHandler& on_event);
  Status overflow();
  Status feed_lines(std::string_view bytes, const SseHandler& on_event);

  std::size_t max_event_bytes_;
  std::string line_;        // an unfinished line carried over from earlier reads
  std::string bom_;         // the first bytes while they may still be a byte-order mark
  bool bom_done_ = false;
  bool pending_cr_ = false; // the last read ended with CR; a leading LF belongs to it
  std::string event_;
  std::string data_;
  bool has_data_ = false;
  std::string last_id_;
  std::optional<std::uint64_t> retry_ms_;
  std::string scratch_event_, scratch_data_;  // lossy copies when bytes are not UTF-8
  bool stopped_ = false;
  std::optional<std::string> failure_;
};

// Frames a whole byte stream given as pieces (convenience for tests and
// replays): every event in order, or the framing error.
Result<std::vector<SseEvent>> frame_all(const std::vector<std::string>& pieces,
                                        std::size_t max_event_bytes = SseFramer::kDefaultMaxEventBytes);

}  // namespace vessarin::agent::providers
