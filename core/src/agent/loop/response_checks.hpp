// Small stateless checks around one model request: the provider's retry delay
// of a rate-limited answer, the error classes that decide a retry, whether a
// finished stream produced a usable reply, and the texts and labels the loop
// shows for what it could not use.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "agent/model/tool_call_checks.hpp"

namespace vessarin::agent::loop {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// The delay a 429 answer asks for: "retry-after-ms" (whole milliseconds, an
// optional "+", at most 2^64-1) when readable, else "retry-after" (decimal
// seconds, finite and not negative; the date form gives none). Header names
// are compared without case. Not capped here.
std::optional<std::chrono::nanoseconds> retry_after_delay(const HeaderPairs& headers);

// The error text of a failed send or a broken stream names a passing network
// problem (connection reset, time-out, ...). Covers the wording of libcurl's
// errors as well as the phrases providers' proxies use.
bool is_transient_network_error(std::string_view error_text);

// The body of an error answer says the request did not fit the model's context.
bool is_context_overflow_error(std::string_view body);

// A streamed call with a blank id or name, or arguments that are not JSON, and
// the tool result such a call gets: one definition in the shared model, used by the loop and the tool phase.
using agent::incomplete_call_error;
using agent::tool_call_incomplete;

// No finish reason and either an incomplete call, or no calls and blank text.
bool response_unusable(const std::optional<std::string>& finish_reason, std::string_view reply_text,
                       const std::vector<ToolCall>& calls);

// The label of an event the provider's parser ignored (for the log).
std::string stream_event_label(std::string_view event_name, std::string_view data);

}  // namespace vessarin::agent::loop
