/*
 * Settles the stop reason of a model reply and words the message for a stalled connection.
 * final_stop_reason weighs the reply and passes the wording to normalize_stop_reason, so the
 * spellings of a normal end are kept in one place.
 */
#include "agent/model/run_outcome.hpp"

#include "util/text.hpp"

namespace vessarin::agent {

std::string http_stop_reason(int status) { return "http-" + std::to_string(status); }

std::string normalize_stop_reason(std::string_view finish_reason) {
  if (finish_reason == "stop" || finish_reason == "end_turn" || finish_reason == "unknown") {
    return std::string(stop_reason::kEndTurn);
  }
  return std::string(finish_reason);
}

std::string final_stop_reason(const std::optional<std::string>& finish_reason, std::string_view reply_text,
                              bool had_malformed_calls) {
  // A finish reason that is present wins even when it is empty; it then comes back as an empty
  // text, whatever the reply holds.
  if (finish_reason) return normalize_stop_reason(*finish_reason);
  if (!text::trim(reply_text).empty() || had_malformed_calls) return normalize_stop_reason("unknown");
  return std::string(stop_reason::kNone);
}

std::string stall_failure_message(std::string_view last_issue) {
  // Every stall gets the first attempt and two retries, hence always 3.
  std::string out =
      "The model connection stalled after 3 attempts. Partial assistant text was kept; no partial tool calls "
      "were run. Check your connection and retry. Last issue: ";
  out += last_issue;
  return out;
}

}  // namespace vessarin::agent
