// Sending a turn's request: the wait for response headers in short ticks, the
// retries of time-outs, network errors and busy answers, the adapter's sign-in
// check before each request and its refresh after a 401, and the compaction
// after a too-large answer. A success response is read as a stream on the same
// connection (stream_phase.cpp).
#include <nlohmann/json.hpp>

#include <algorithm>

#include "agent/loop/finish_run.hpp"
#include "agent/loop/loop_internal.hpp"
#include "agent/loop/response_checks.hpp"
#include "agent/model/turn_helpers.hpp"
#include "agent/providers/http_stream.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::loop {

namespace {

namespace pv = providers;

bool retryable_status(long status) {
  switch (status) {
    case 429: case 500: case 502: case 503: case 504: case 520: case 521: case 522: case 523: case 524:
      return true;
    default:
      return false;
  }
}

std::string seconds_text(std::int64_t ms) { return std::to_string(ms / 1000); }

}  // namespace

// Drives one attempt: watches the header wait, then hands a success body's
// events to the stream reader.
class ExchangeHandler final : public pv::SseStreamHandler {
 public:
  enum class Phase { Waiting, Streaming, ErrorBody };

  ExchangeHandler(TurnLoop::StreamState& stream, const Clock& clock, std::int64_t header_deadline,
                  std::int64_t error_body_limit_ms, std::function<void(const pv::HttpResponseHead&)> on_ok,
                  std::function<bool(TurnLoop::StreamState&, std::string_view, std::string_view)> on_event,
                  std::function<bool(TurnLoop::StreamState&)> on_stream_tick, const RunContext& ctx)
      : stream_(stream),
        clock_(clock),
        deadline_(header_deadline),
        error_body_limit_ms_(error_body_limit_ms),
        on_ok_(std::move(on_ok)),
        on_event_(std::move(on_event)),
        on_stream_tick_(std::move(on_stream_tick)),
        ctx_(ctx) {}

  bool on_head(const pv::HttpResponseHead& head) override {
    if (head.success()) {
      phase = Phase::Streaming;
      on_ok_(head);
    } else {
      phase = Phase::ErrorBody;
      error_deadline_ = clock_.monotonic_ms() + error_body_limit_ms_;
    }
    return true;
  }

  bool on_event(const pv::SseEventView& event) override {
    if (phase != Phase::Streaming) return true;
    return on_event_(stream_, event.event, event.data);
  }

  bool on_tick() override {
    switch (phase) {
      case Phase::Waiting:
        if (ctx_.cancel.is_cancelled()) {
          cancel_seen = true;
          return false;
        }
        if (steering_pending(ctx_.steering)) {
          steer_seen = true;
          return false;
        }
        if (clock_.monotonic_ms() >= deadline_) {
          header_timeout = true;
          return false;
        }
        return true;
      case Phase::Streaming:
        return on_stream_tick_(stream_);
      case Phase::ErrorBody:
        if (clock_.monotonic_ms() >= error_deadline_) {
          error_body_cut = true;
          return false;
        }
        return true;
    }
    return true;
  }

  Phase phase = Phase::Waiting;
  bool cancel_seen = false;
  bool steer_seen = false;
  bool header_timeout = false;
  bool error_body_cut = false;

 private:
  TurnLoop::StreamState& stream_;
  const Clock& clock_;
  std::int64_t deadline_;
  std::int64_t error_body_limit_ms_;
  std::int64_t error_deadline_ = 0;
  std::function<void(const pv::HttpResponseHead&)> on_ok_;
  std::function<bool(TurnLoop::StreamState&, std::string_view, std::string_view)> on_event_;
  std::function<bool(TurnLoop::StreamState&)> on_stream_tick_;
  const RunContext& ctx_;
};

bool TurnLoop::wait_or_cancel(std::int64_t ms) {
  if (sleep_unless_cancelled(std::chrono::milliseconds(ms), run_->ctx.cancel, clock_)) return true;
  finish(stop_reason::kCancelled);
  return false;
}

TurnLoop::Renewal TurnLoop::renew_after_unauthorized() {
  auto renewed = in_.adapter->refresh_after_unauthorized();
  if (!renewed) {
    const std::string message = renewed.error().message;
    finish_with_error(message, message);
    return Renewal::Ended;
  }
  if (!*renewed) return Renewal::NotRenewed;
  log("auth-refresh", "retried " + in_.adapter->name() + " request after session refresh");
  return Renewal::Resend;
}

ExchangeResult TurnLoop::exchange() {
  const ExchangeResult ended{ExchangeResult::Kind::Ended, {}};
  const std::int64_t request_start = clock_.monotonic_ms();
  auto elapsed = [&] { return clock_.monotonic_ms() - request_start; };
  std::uint32_t attempts = 0;
  std::uint32_t overflow_attempts = 0;
  bool renewed_this_turn = false;
  std::string body_text = build_body().dump(-1, ' ', false, Json::error_handler_t::replace);

  for (;;) {
    if (run_->ctx.cancel.is_cancelled()) {
      finish(stop_reason::kCancelled);
      return ended;
    }
    if (auto ready = in_.adapter->prepare_request(); !ready) {
      const std::string message = ready.error().message;
      finish_with_error(message, message);
      return ended;
    }
    RequestHeaders headers = in_.adapter->apply_headers(RequestHeaders{});
    if (headers.error()) {
      log("http-error", "network err=" + *headers.error());
      finish_with_error("network error: " + *headers.error(), stop_reason::kNetworkError);
      return ended;
    }

    pv::HttpStreamRequest request;
    request.url = in_.adapter->endpoint_url();
    request.headers = pv::header_list(headers);
    request.body = body_text;
    request.connect_timeout_ms = in_.timing.connect_timeout_ms;
    request.tick_interval_ms = in_.timing.tick_ms;
    request.clock = &clock_;
    request.cancel = &run_->ctx.cancel;

    StreamState stream;
    ExchangeHandler handler(
        stream, clock_, clock_.monotonic_ms() + in_.timing.header_timeout_ms, in_.timing.stall_ms,
        [&](const pv::HttpResponseHead& head) {
          log("http-ok", "status=" + std::to_string(head.status) + " in " + ms_text(elapsed()));
          begin_stream(stream);
        },
        [this](StreamState& s, std::string_view name, std::string_view data) { return on_stream_event(s, name, data); },
        [this](StreamState& s) { return on_stream_tick(s); }, run_->ctx);

    pv::SseStreamResult result = pv::perform_sse_stream(request, handler);
    const auto end = result.http.end;

    if (handler.phase == ExchangeHandler::Phase::Streaming) {
      std::string transport_error;
      if (end == pv::HttpStreamEnd::TransportError || end == pv::HttpStreamEnd::TooLarge) {
        transport_error = result.http.error.empty() ? "stream failed" : result.http.error;
      } else if (result.framing) {
        transport_error = *result.framing;
      }
      return stream_finished(stream, transport_error, end == pv::HttpStreamEnd::Cancelled);
    }
    if (end == pv::HttpStreamEnd::Cancelled || handler.cancel_seen) {
      finish(stop_reason::kCancelled);
      return ended;
    }
    if (handler.steer_seen) {
      log("steer-interrupt", "operator steered before the model responded");
      return {ExchangeResult::Kind::NextTurn, {}};
    }
    if (handler.header_timeout) {
      if (attempts < 3) {
        static constexpr std::int64_t kWaits[] = {2000, 5000, 10000};
        const std::int64_t wait = kWaits[attempts];
        ++attempts;
        log("http-retry", "timeout after " + ms_text(elapsed()) + " attempt=" + std::to_string(attempts) +
                              " wait=" + ms_text(wait));
        in_.sink(ev::Notice{"No response from the model yet — waiting " + seconds_text(wait) + "s before retrying (" +
                            std::to_string(attempts) + "/3)…"});
        if (!wait_or_cancel(wait)) return ended;
        continue;
      }
      log("http-error", "timed out waiting for headers after " + ms_text(elapsed()));
      finish_with_error("network error: timed out waiting for the model to respond", stop_reason::kNetworkError);
      return ended;
    }
    if (!result.http.head) {
      const std::string error = result.http.error.empty() ? "request failed" : result.http.error;
      if (attempts < 3) {
        ++attempts;
        static constexpr std::int64_t kTransientWaits[] = {2000, 5000, 10000};
        const std::int64_t wait =
            is_transient_network_error(error) ? kTransientWaits[attempts - 1] : (500LL << (attempts - 1));
        log("http-retry", "err=" + error + " attempt=" + std::to_string(attempts) + " wait=" + ms_text(wait));
        if (wait >= 2000) {
          in_.sink(ev::Notice{"Connection blip — waiting " + seconds_text(wait) + "s before retrying the request (" +
                              std::to_string(attempts) + "/3)…"});
        }
        if (!wait_or_cancel(wait)) return ended;
        continue;
      }
      log("http-error", "network err=" + error);
      finish_with_error("network error: " + error, stop_reason::kNetworkError);
      return ended;
    }

    const pv::HttpResponseHead& head = *result.http.head;
    const int status = static_cast<int>(head.status);
    if (status == 401 && !renewed_this_turn) {
      renewed_this_turn = true;
      const Renewal renewal = renew_after_unauthorized();
      if (renewal == Renewal::Ended) return ended;
      if (renewal == Renewal::Resend) continue;
    }
    const std::uint32_t limit = status == 429 ? 5 : 3;
    if (retryable_status(status) && attempts < limit) {
      const std::uint32_t k = attempts;
      ++attempts;
      std::int64_t wait = 0;
      if (status == 429) {
        if (auto delay = retry_after_delay(head.headers)) {
          const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*delay).count();
          wait = std::clamp<std::int64_t>(ms, 1000, 90'000);
        } else {
          wait = std::min<std::int64_t>(2000LL << std::min<std::uint32_t>(k, 5), 45'000);
        }
      } else {
        wait = 500LL << std::min<std::uint32_t>(k, 4);
      }
      log("http-retry",
          "code=" + std::to_string(status) + " attempt=" + std::to_string(attempts) + " wait=" + ms_text(wait));
      if (status == 429 && wait >= 5000) {
        in_.sink(ev::Notice{"Rate limited by the provider — waiting " + seconds_text(wait) + "s before retrying (" +
                            std::to_string(attempts) + "/" + std::to_string(limit) + ")."});
      }
      if (!wait_or_cancel(wait)) return ended;
      continue;
    }

    // A body that could not be read whole counts as empty.
    const bool body_read = end == pv::HttpStreamEnd::Complete && !handler.error_body_cut;
    const std::string body = body_read ? text::lossy_utf8(result.error_body) : std::string();
    log("http-error", "code=" + std::to_string(status) + " body=" + std::string(text::take_chars(body, 200)));
    if ((status == 413 || (status == 400 && is_context_overflow_error(body))) && overflow_attempts < 2) {
      ++overflow_attempts;
      const std::uint64_t forced = overflow_attempts == 1 ? window_.tokens * 3 / 4 : window_.tokens / 2;
      const std::size_t elided =
          in_.seams.context
              ? in_.seams.context->compact_forced(in_.conversation, forced, reserve_, run_->ctx.workspace_root)
              : 0;
      log("overflow-compact", "code=" + std::to_string(status) + " forced_window=" + std::to_string(forced) +
                                  " elided=" + std::to_string(elided) + " attempt=" + std::to_string(overflow_attempts));
      if (elided > 0) {
        in_.sink(ev::Notice{"The provider rejected the request as too large — compacted " + std::to_string(elided) +
                            " older message(s) and retrying."});
        if (in_.seams.memory.start_compaction_memory_job) {
          in_.seams.memory.start_compaction_memory_job(
              MemoryJobRequest{run_->ctx, in_.lead, run_->edits_made, in_.conversation, in_.sink});
        }
        body_text = build_body().dump(-1, ' ', false, Json::error_handler_t::replace);
        continue;
      }
    }
    finish_with_error("HTTP " + std::to_string(status) + ": " + std::string(text::take_chars(body, 400)),
                      http_stop_reason(status));
    return ended;
  }
}

}  // namespace vessarin::agent::loop
