// Putting one question to the operator: the AskUser tool and every approval
// question of a run go through `ask_operator`. The question goes out as an
// AskUser event; the window (or a paired phone) writes the answer into the
// run's operator channel, which is polled every 150 ms. The wait ends with
// the answer, the run's stop, or the operator's ask time-out (which picks the
// recommended option). A run without an operator channel cannot ask, and a
// run whose questions nobody sees (a swarm sub-run) is answered at once as
// unanswered.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agent/model/events.hpp"
#include "agent/model/run.hpp"
#include "agent/model/run_context.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::tool_phase {

using agent::EventSink;
using agent::RunContext;

inline constexpr std::int64_t kAskPollMs = 150;

inline constexpr std::string_view kAskUnavailableText =
    "[error] AskUser is unavailable here (no operator channel). Decide using your best judgment without asking.";
// The answer to every question of a swarm sub-run (nobody sees its cards).
inline constexpr std::string_view kAskUnseenText =
    "[error] No operator can answer here (a parallel sub-agent's questions are not shown). Decide using your best "
    "judgment without asking.";
inline constexpr std::string_view kAskMissingQuestionText = "[error] AskUser: missing 'question'.";
inline constexpr std::string_view kAskFullAccessText =
    "The operator already granted Full access for this run. Do not ask them to approve tools, commands, edits, MCP, "
    "hooks, or other functionality \u2014 just do the work. AskUser is only for a genuine product decision they alone "
    "can make.";
inline constexpr std::string_view kAskProcessRefusedText =
    "[error] AskUser refused \u2014 that is a process question (Start/Continue/Merge/teammate/verify), not a product "
    "decision. Decide yourself and keep working; do not wait for the operator.";
inline constexpr std::string_view kAskCancelledText = "[cancelled] the operator stopped the run before answering.";
inline constexpr std::string_view kOperatorAnsweredPrefix = "The operator answered: ";

// answered = false: nobody answered (no channel, refused, stopped); `text`
// says why. answered = true: `text` is "The operator answered: ..." (or the
// full-access notice).
struct AskOutcome {
  bool answered = false;
  std::string text;
  bool operator==(const AskOutcome&) const = default;
};

// An unattended run works in a campaign worktree: its workspace root differs
// from its project root, and no operator stands by to answer.
bool is_unattended_run(const RunContext& ctx);

// The arguments of an operator question: its text and the options to pick
// from, none recommended.
Json operator_question(std::string text, std::vector<std::string> options);

AskOutcome ask_operator(std::string_view request_id, const Json& args, const RunContext& ctx, const EventSink& sink);
AskOutcome ask_operator(std::string_view request_id, const Json& args, const RunContext& ctx, const EventSink& sink,
                        const Clock& clock);

// The run's way for tool bodies to ask the operator in the middle of their
// work (OpenProject before it queues work elsewhere): the same AskUser card
// and answer channel as the approval gates, on the system clock. The answer
// text is the full "The operator answered: ..." text (the full-access notice
// names no option, so a body looking for its approving option refuses); an
// error when the run was stopped or no one can answer.
agent::OperatorAsk make_operator_ask(RunContext ctx, EventSink sink);

}  // namespace vessarin::tool_phase
