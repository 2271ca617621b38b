// Reading a success response: events become Text / Reasoning / Usage events
// and one reply; the connection is watched for silence and for events that
// carry nothing usable; stop and steering end the reading; at the end the
// turn is retried, restarted, ended or handed on with the reply.
#include <nlohmann/json.hpp>

#include "agent/loop/finish_run.hpp"
#include "agent/loop/loop_internal.hpp"
#include "agent/loop/response_checks.hpp"
#include "agent/model/turn_helpers.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::loop {

namespace {

// The test for zero is needed because 0 & (0 - 1) is 0 as well and would pass for a power of two.
bool is_power_of_two(std::uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is the two bytes 0xC3
// 0xA9 and counts as 1.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

constexpr std::string_view kIncompleteEnd = "stream ended with no finish_reason and empty text or incomplete tool JSON";

}  // namespace

void TurnLoop::begin_stream(StreamState& stream) {
  text_boundary_.next_turn();
  const std::int64_t now = clock_.monotonic_ms();
  // Both stall timers start at the same moment as the stream, so a connection that never delivers
  // anything is measured from here.
  stream.start_ms = now;
  stream.last_item_ms = now;
  stream.last_meaningful_ms = now;
}

// Returns false when reading should end. Stop is tested first, so when both are pending only
// stop_seen is set and end_of_stream takes the cancel path, not the restart.
bool TurnLoop::check_stop_and_steer(StreamState& stream) {
  if (run_->ctx.cancel.is_cancelled()) {
    stream.stop_seen = true;
    return false;
  }
  if (steering_pending(run_->ctx.steering)) {
    stream.steer_seen = true;
    return false;
  }
  return true;
}

bool TurnLoop::on_stream_event(StreamState& stream, std::string_view event_name, std::string_view data) {
  const std::int64_t now = clock_.monotonic_ms();
  // Every event resets the silence timer, even one that carries nothing. last_meaningful_ms moves
  // only for a meaningful chunk, so a stream of empty events still runs into the second limit.
  stream.last_item_ms = now;
  if (stream.first_pending) {
    stream.first_pending = false;
    log("stream-first", "after " + ms_text(now - stream.start_ms));
  }
  // The end marker is caught before parsing, so it is neither counted nor logged as an ignored
  // event.
  if (in_.adapter->is_done(data)) return check_stop_and_steer(stream);

  std::optional<StreamChunk> chunk = in_.adapter->parse_event(event_name, data);
  if (!chunk) {
    const std::uint64_t n = ++stream.ignored;
    // Thins out the log on a noisy stream: counts 1 to 5 are written, then 8, 16, 32 and so on.
    if (n <= 5 || is_power_of_two(n)) {
      log("stream-ignored", "event=" + stream_event_label(event_name, data) + " count=" + std::to_string(n));
    }
    if (now - stream.last_meaningful_ms >= in_.timing.stall_ms) {
      const std::string secs = std::to_string(in_.timing.stall_ms / 1000);
      log("stream-meaningful-stall", "no usable content/tool/finish events for " + secs +
                                         "s; ignored_events=" + std::to_string(stream.ignored));
      stream.stalled = true;
      stream.failure = "stream stalled: the model connection stayed open but produced no usable text, tool calls, or "
                       "finish event for " + secs + "s";
      return false;
    }
    return check_stop_and_steer(stream);
  }

  if (chunk->is_meaningful()) stream.last_meaningful_ms = now;
  accumulate_stream_delta(stream.calls, *chunk);
  if (chunk->text) {
    // The piece is copied into the reply before its string is moved into the event; the other way
    // round a moved-from string would be appended.
    stream.text += *chunk->text;
    in_.sink(ev::Text{std::move(*chunk->text)});
  }
  if (chunk->reasoning) in_.sink(ev::Reasoning{std::move(*chunk->reasoning)});
  if (chunk->usage) in_.sink(ev::Usage{*chunk->usage});
  // Written only when the chunk carries a reason, so a later chunk without one cannot erase it.
  if (chunk->finish_reason) stream.finish_reason = std::move(chunk->finish_reason);
  return check_stop_and_steer(stream);
}

bool TurnLoop::on_stream_tick(StreamState& stream) {
  const std::int64_t now = clock_.monotonic_ms();
  const std::string secs = std::to_string(in_.timing.stall_ms / 1000);
  // Total silence is tested first: last_meaningful_ms is never later than last_item_ms, so a
  // silent connection meets both conditions and would otherwise be reported as one that stayed
  // open without usable output.
  if (now - stream.last_item_ms >= in_.timing.stall_ms) {
    log("stream-stall", "no data for " + secs + "s");
    stream.stalled = true;
    stream.failure = "stream stalled: no data from the model for " + secs + "s";
    return false;
  }
  if (now - stream.last_meaningful_ms >= in_.timing.stall_ms) {
    log("stream-meaningful-stall", "no usable content/tool/finish events for " + secs +
                                       "s; ignored_events=" + std::to_string(stream.ignored));
    stream.stalled = true;
    stream.failure = "stream stalled: the model connection stayed open but produced no usable text, tool calls, or "
                     "finish event for " + secs + "s";
    return false;
  }
  return check_stop_and_steer(stream);
}

ExchangeResult TurnLoop::stream_finished(StreamState& stream, const std::string& transport_error, bool cancelled) {
  if (cancelled) stream.stop_seen = true;
  // A transport error that follows a detected stall is ignored, because stream.failure already
  // holds the reason. A transient error is turned into a stall here and so shares the retry limit
  // of end_of_stream; any other error ends the run at once.
  if (!transport_error.empty() && !stream.stalled) {
    if (stream.first_pending) {
      stream.first_pending = false;
      log("stream-first", "after " + ms_text(clock_.monotonic_ms() - stream.start_ms));
    }
    log("stream-error", transport_error);
    if (is_transient_network_error(transport_error)) {
      stream.stalled = true;
      stream.failure = "stream interrupted: " + transport_error;
    } else {
      keep_partial_text(stream.text);
      finish_with_error("stream error: " + transport_error, stop_reason::kNetworkError);
      return {ExchangeResult::Kind::Ended, {}};
    }
  }
  return end_of_stream(stream);
}

ExchangeResult TurnLoop::end_of_stream(StreamState& stream) {
  const ExchangeResult ended{ExchangeResult::Kind::Ended, {}};
  const ExchangeResult next_turn{ExchangeResult::Kind::NextTurn, {}};

  // 1. Finalise the calls.
  std::vector<ToolCall> calls = finalize_tool_calls(stream.calls);

  // 2. A stopped delegated run ends here.
  if (state_.delegated && (stream.stop_seen || run_->ctx.cancel.is_cancelled())) {
    keep_partial_text(stream.text);
    finish(stop_reason::kCancelled);
    return ended;
  }

  // 3. A stream that ended without saying so and left nothing usable.
  if (!tools_withheld_ && !stream.stalled && !stream.stop_seen && !stream.steer_seen &&
      response_unusable(stream.finish_reason, stream.text, calls)) {
    stream.stalled = true;
    stream.failure = std::string(kIncompleteEnd);
  }

  // 4. The stream-end line.
  log("stream-end", "chars=" + std::to_string(char_count(stream.text)) + " tool_calls=" +
                        std::to_string(calls.size()) + " finish=" + stream.finish_reason.value_or("none"));

  // 5. Stalled: retry as a new turn, at most twice per run.
  if (stream.stalled) {
    // The counter belongs to the run, not to the turn. The first stall waits 2000 ms and announces
    // attempt 2, the second waits 5000 ms and announces attempt 3, and the third finds the counter
    // at 2 and ends the run.
    if (state_.stream_retries >= 2 || stream.stop_seen) {
      keep_partial_text(stream.text);
      finish_with_error(stall_failure_message(stream.failure.value_or(std::string(kNoUsableOutput))),
                        stop_reason::kNetworkError);
      return ended;
    }
    const std::uint32_t r = state_.stream_retries;
    const std::int64_t wait = r == 0 ? 2000 : 5000;
    ++state_.stream_retries;
    log("stream-stall-retry", "attempt=" + std::to_string(r + 2) + " wait=" + ms_text(wait) +
                                  " reason=" + stream.failure.value_or("stall"));
    in_.sink(ev::Notice{"Model connection interrupted — retrying request (attempt " + std::to_string(r + 2) +
                        " of 3) — waiting " + std::to_string(wait / 1000) + "s for the connection to recover…"});
    // Kept before the wait, so the text is in the conversation both for the retried request and
    // for a run cancelled while waiting.
    keep_partial_text(stream.text);
    if (!sleep_unless_cancelled(std::chrono::milliseconds(wait), run_->ctx.cancel, clock_)) {
      cancelled_bookkeeping();
      finish(stop_reason::kCancelled);
      return ended;
    }
    return next_turn;
  }

  // 6. Steering: restart with the operator's words.
  if (stream.steer_seen && !stream.stop_seen) {
    log("steer-interrupt", "restarting turn with operator steer");
    keep_partial_text(stream.text);
    return next_turn;
  }

  // 7. The delegated run's own endings.
  if (state_.delegated && !stream.stop_seen) {
    // Calls made although no tools were offered are dropped, and report_mode keeps tools withheld
    // on the next turn.
    if (!calls.empty() && tools_withheld_) {
      run_->report_mode = true;
      return next_turn;
    }
    if (calls.empty()) {
      // Only non-blank text with the reason "stop" ends a delegated run. Text cut off for another
      // reason, or an empty reply, leads to a report turn instead.
      if (!text::is_blank_ascii(stream.text) && stream.finish_reason == "stop") {
        keep_partial_text(stream.text);
        finish(stop_reason::kStop);
        return ended;
      }
      keep_partial_text(stream.text);
      run_->report_mode = true;
      return next_turn;
    }
  }

  // A stopped reply keeps its text only: calls that will never run must not
  // stay in the conversation without results.
  if (stream.stop_seen) {
    keep_partial_text(stream.text);
    cancelled_bookkeeping();
    finish(stop_reason::kCancelled);
    return ended;
  }

  // 8. Record the reply.
  if (!stream.text.empty()) state_.final_text = stream.text;
  in_.conversation.push_back(
      ChatMessage::assistant(stream.text.empty() ? std::nullopt : std::optional<std::string>(stream.text), calls));
  ExchangeResult reply{ExchangeResult::Kind::Reply, {}};
  // The moves come last because the conversation entry above is built from the same text and
  // calls.
  reply.reply.text = std::move(stream.text);
  reply.reply.calls = std::move(calls);
  reply.reply.finish_reason = std::move(stream.finish_reason);
  return reply;
}

}  // namespace vessarin::agent::loop
