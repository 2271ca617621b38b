// The turn loop's private parts, shared by its phase files (turn_loop.cpp,
// request_phase.cpp, stream_phase.cpp, closeout.cpp). Not for other modules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/loop/turn_loop.hpp"
#include "agent/loop/turn_text.hpp"
#include "agent/model/tool_call_accumulator.hpp"

namespace vessarin::agent::loop {

// What one model reply left when its stream was read to the end.
struct StreamReply {
  std::string text;
  std::vector<ToolCall> calls;
  std::optional<std::string> finish_reason;
};

// What a request-and-stream exchange ended in.
struct ExchangeResult {
  enum class Kind : std::uint8_t { Reply, NextTurn, Ended };
  Kind kind = Kind::Ended;
  StreamReply reply;
};

// What the final-answer path or the tool phase decided.
enum class TurnEnd : std::uint8_t { NextTurn, Ended };

class TurnLoop {
 public:
  explicit TurnLoop(TurnLoopInput input);
  RunOutcome run();

 private:
  // turn_loop.cpp
  bool set_up();  // false: the run ended during set-up
  void run_turn(bool& ended);
  void end_by_budget();
  void finish(std::string_view reason);
  void finish_with_error(std::string error, std::string_view reason);
  void keep_partial_text(const std::string& text);
  void log(std::string_view tag, std::string_view detail) const;
  void cancelled_bookkeeping();
  Json build_body() const;
  SubRunStarter sub_run_starter() const;

  // request_phase.cpp: sending with retries, then the stream.
  ExchangeResult exchange();
  bool wait_or_cancel(std::int64_t ms);  // false: cancelled (the run has ended)
  // After a 401: the adapter's own sign-in refresh.
  enum class Renewal : std::uint8_t { Resend, NotRenewed, Ended };
  Renewal renew_after_unauthorized();

  // stream_phase.cpp: reading one successful response.
  struct StreamState {
    std::int64_t start_ms = 0;          // acceptance (clock, monotonic)
    std::int64_t last_item_ms = 0;      // last event or error
    std::int64_t last_meaningful_ms = 0;
    bool first_pending = true;
    std::uint64_t ignored = 0;
    std::string text;
    ToolCallAccumulator calls;
    std::optional<std::string> finish_reason;
    std::optional<std::string> failure;  // why the stream counts as stalled
    bool stalled = false;
    bool stop_seen = false;
    bool steer_seen = false;
  };
  void begin_stream(StreamState& stream);
  bool on_stream_event(StreamState& stream, std::string_view event_name, std::string_view data);
  bool on_stream_tick(StreamState& stream);
  bool check_stop_and_steer(StreamState& stream);
  ExchangeResult stream_finished(StreamState& stream, const std::string& transport_error, bool cancelled);
  ExchangeResult end_of_stream(StreamState& stream);

  // closeout.cpp
  TurnEnd final_answer(const StreamReply& reply, bool had_malformed_calls);
  TurnEnd after_reply(const StreamReply& reply);

  TurnLoopInput in_;  // its ctx is moved into run_ at construction; its sink keeps turns' texts apart
  TurnTextBoundary text_boundary_;
  const Clock& clock_;
  std::shared_ptr<Run> run_;
  RunState state_;
  std::optional<RunOutcome> outcome_;

  // Per turn.
  TurnTools tools_;
  std::uint64_t tool_tokens_ = 0;
  ContextWindow window_;
  std::uint64_t reserve_ = 0;
  ImageAttachments turn_images_;
  bool tools_withheld_ = false;

  friend class ExchangeHandler;
};

std::string ms_text(std::int64_t ms);

}  // namespace vessarin::agent::loop
