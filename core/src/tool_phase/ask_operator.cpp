/*
 * Decides whether a question can be answered without the operator and otherwise shows it and polls
 * for the reply. Early returns come before the AskUser event, so they need no AskResolved; once
 * the event is sent, both ways out of the wait send one. make_operator_ask wraps the same path for
 * tool bodies and turns an unanswered outcome into an error.
 */
#include "tool_phase/ask_operator.hpp"

#include <nlohmann/json.hpp>

#include "tool_phase/ask_checks.hpp"

namespace vessarin::tool_phase {

bool is_unattended_run(const RunContext& ctx) {
  if (ctx.workspace_root.empty() || ctx.project_root.empty()) return false;
  // The comparison works on the path text without touching the disk, so "/w/a/../b" and "/w/b"
  // count as equal.
  return ctx.workspace_root.lexically_normal() != ctx.project_root.lexically_normal();
}

Json operator_question(std::string text, std::vector<std::string> options) {
  Json q = Json::object();
  q["question"] = std::move(text);
  q["options"] = std::move(options);
  // The explicit null matters: read_ask_request recommends the first option when the key is
  // absent, but nothing when it is null.
  q["recommended"] = nullptr;
  return q;
}

AskOutcome ask_operator(std::string_view request_id, const Json& args, const RunContext& ctx, const EventSink& sink) {
  return ask_operator(request_id, args, ctx, sink, system_clock());
}

AskOutcome ask_operator(std::string_view request_id, const Json& args, const RunContext& ctx, const EventSink& sink,
                        const Clock& clock) {
  if (!ctx.operator_channel) return {false, std::string(kAskUnavailableText)};
  // Nobody would see the card: waiting would hang the sub-run (for ever with
  // an ask time-out of 0).
  if (ctx.questions_unseen) return {false, std::string(kAskUnseenText)};
  const AskRequest request = read_ask_request(args);
  if (request.question.empty()) return {false, std::string(kAskMissingQuestionText)};

  // This test precedes the unattended one, so a full-access campaign run gets the notice for an
  // approval question, not an auto-selected option.
  if (ctx.full_access && is_full_access_approval_question(request.question, request.options)) {
    return {true, std::string(kAskFullAccessText)};
  }
  if (is_unattended_run(ctx)) {
    if (is_process_question(request.question, request.options)) return {false, std::string(kAskProcessRefusedText)};
    return {true, std::string(kOperatorAnsweredPrefix) + recommended_answer(request) +
                      "\n[auto-selected the recommended option \u2014 unattended campaign run; no operator standing by]"};
  }

  // An answer left over from an earlier question must not answer this one.
  ctx.operator_channel->clear();
  sink(agent::ev::AskUser{std::string(request_id), request.question, request.options, request.multi,
                          request.recommended});
  const std::int64_t started = clock.monotonic_ms();
  // Widened before multiplying so the product is computed in 64 bits. Zero turns the time-out off.
  const std::int64_t timeout_ms = static_cast<std::int64_t>(ctx.ask_timeout_secs) * 1000;

  std::string answer;
  for (;;) {
    // The order settles ties: a stop beats a waiting answer, and an answer that arrived during the
    // last sleep beats the time-out. With 2 s and 150 ms polls, the time-out is noticed after
    // about 2100 ms.
    if (ctx.cancel.is_cancelled()) {
      sink(agent::ev::AskResolved{std::string(request_id)});
      return {false, std::string(kAskCancelledText)};
    }
    if (auto taken = ctx.operator_channel->take()) {
      answer = std::move(*taken);
      break;
    }
    if (timeout_ms > 0 && clock.monotonic_ms() - started >= timeout_ms) {
      answer = recommended_answer(request) + "\n[auto-selected the recommended option after " +
               std::to_string(ctx.ask_timeout_secs) + "s with no operator response]";
      break;
    }
    clock.sleep_ms(kAskPollMs);
  }
  sink(agent::ev::AskResolved{std::string(request_id)});
  return {true, std::string(kOperatorAnsweredPrefix) + answer};
}

agent::OperatorAsk make_operator_ask(RunContext ctx, EventSink sink) {
  return [ctx = std::move(ctx), sink = std::move(sink)](const agent::OperatorQuestion& q) -> Result<std::string> {
    if (!ctx.operator_channel) return Error(ErrorKind::Other, "the operator cannot be asked from here");
    if (ctx.questions_unseen) return Error(ErrorKind::Other, std::string(kAskUnseenText));
    Json args = Json::object();
    args["question"] = q.question;
    args["options"] = q.options;
    AskOutcome outcome = ask_operator(q.request_id, args, ctx, sink);
    if (!outcome.answered) return Error(ErrorKind::Other, std::move(outcome.text));
    return std::move(outcome.text);
  };
}

}  // namespace vessarin::tool_phase
