// The hook stages of a run: what each stage reports (Hook events, log lines),
// asks the operator and hands back to the turn loop.
#include <nlohmann/json.hpp>

#include "agent/model/run_outcome.hpp"
#include "agent/model/turn_helpers.hpp"
#include "hooks/hooks.hpp"
#include "util/text.hpp"

namespace vessarin::hooks {

namespace {

using text::join;

// Limits for the text shown to the operator: hook labels in the trust question, and characters of
// the prompt in the approval question.
constexpr std::size_t kTrustQuestionLabels = 8;
constexpr std::size_t kPromptQuestionChars = 240;

// What an ask without any way to reach the operator comes back with.
constexpr std::string_view kNoOperatorAnswer =
    "[error] AskUser is unavailable here (no operator channel). Decide using your best judgment without asking.";

Json question(std::string text, std::string_view refuse, std::string_view approve) {
  Json q = Json::object();
  q["question"] = std::move(text);
  // The refusing option comes first, so callers pass "Deny" before the approving text. They later
  // look for that approving text in the answer, so the two wordings must change together.
  q["options"] = Json::array({std::string(refuse), std::string(approve)});
  q["recommended"] = nullptr;
  return q;
}

AskAnswer ask_or_unanswered(const AskOperator& ask, std::string_view id, const Json& q) {
  // An empty callback counts as unanswered, and each approval below treats an unanswered question
  // as a refusal.
  if (!ask) return AskAnswer{false, std::string(kNoOperatorAnswer)};
  return ask(id, q);
}

void log_warnings(const HookLog& log, const std::vector<std::string>& warnings) {
  // The log callback is optional, and calling an empty one must be avoided.
  if (!log) return;
  for (const std::string& w : warnings) log("hook", w);
}

// "Ran N <Stage> hook(s)." or, with warnings, the "failed" form.
void report_ran(const agent::EventSink& sink, HookEvent event, std::size_t n,
                const std::vector<std::string>& warnings) {
  // `n` is the caller's count of matching hooks, not a tally kept while they ran. Any warning
  // switches the status to "failed", even though the stage itself goes on.
  const std::string stage(agent::hook_status_event_name(event));
  if (!warnings.empty()) {
    agent::emit_hook_event(sink, event, "failed",
                           "Ran " + std::to_string(n) + " " + stage + " hook(s) with " +
                               std::to_string(warnings.size()) + " warning(s): " + join(warnings, "; "));
  } else {
    agent::emit_hook_event(sink, event, "ran", "Ran " + std::to_string(n) + " " + stage + " hook(s).");
  }
}

}  // namespace

HookSetup begin_run_hooks(const agent::RunContext& ctx, const AskOperator& ask, const HookOptions& options) {
  HookSetup setup;
  // Filled before the early returns below, so even a setup without hooks carries a usable root,
  // limits and cancel flag.
  setup.run.workspace_root = ctx.workspace_root;
  setup.run.limits = options.limits;
  setup.run.cancel = ctx.cancel;
  if (!ctx.lead) return setup;  // sub-runs load no hooks and ask nothing

  // The caller's store wins when one is given; otherwise the per-user store is used.
  const HooksTrustStore store = options.trust_store ? *options.trust_store : HooksTrustStore::per_user();
  if (auto pending = pending_hooks_approval(ctx.workspace_root, store)) {
    // Full access skips the question but not the recording step that follows it.
    if (!ctx.full_access) {
      const std::vector<std::string> labels = hook_labels(pending->hooks, kTrustQuestionLabels);
      std::string more;
      // The size test also keeps the unsigned subtraction from wrapping. With 11 hooks, 8 labels
      // are shown and " (+3 more)" is added.
      if (pending->hooks.size() > kTrustQuestionLabels) {
        more = " (+" + std::to_string(pending->hooks.size() - kTrustQuestionLabels) + " more)";
      }
      const Json q = question(
          "This workspace has hooks — allow?\n\nThey can run local commands at agent lifecycle points "
          "(before/after tools, session start). Same kind of trust as enabling an MCP server.\n\nConfigured: " +
              join(labels, ", ") + more,
          "Deny", "Allow once");
      AskAnswer answer = ask_or_unanswered(ask, "approve-hooks", q);
      // Approval needs both an answer and the exact option text somewhere in it. Anything else
      // returns a denial, with the run's hook list still unfilled.
      if (!answer.answered || answer.text.find("Allow once") == std::string::npos) {
        setup.denial = "[denied] Workspace hooks were not approved: " + answer.text;
        return setup;
      }
    }
    // The approval is recorded before any hook is enabled. If recording fails, the setup comes
    // back with a denial and without hooks.
    if (auto recorded = record_hooks_allowed(ctx.workspace_root, *pending, store); !recorded) {
      setup.denial = "[denied] Could not record hooks allow: " + recorded.error().message;
      return setup;
    }
    // The hooks of this run are the ones the operator was shown, even if the
    // file changed while the question was open (the new content is not trusted).
    if (auto enabled = validate_hooks(pending->hooks)) setup.run.hooks = std::move(*enabled);
    return setup;
  }
  // Reached only when nothing awaits approval, so no question has been asked.
  setup.run.hooks = effective_hooks(ctx.workspace_root, store);
  return setup;
}

std::optional<std::string> session_start_stage(const RunHooks& run, const agent::EventSink& sink,
                                               const HookLog& log) {
  const std::size_t n = count_matching_hooks(run.hooks, HookEvent::SessionStart);
  // With no matching hooks the stage reports itself as skipped. The runner is still called, and
  // returns an empty outcome at once when no hook has this event.
  if (n == 0) agent::emit_hook_skipped(sink, HookEvent::SessionStart, "No SessionStart hooks configured.");
  SessionStartHookOutcome outcome = run_session_start_hooks(run);
  log_warnings(log, outcome.warnings);
  // Warnings go to the log line by line and then, joined, into the one status event.
  if (n > 0) report_ran(sink, HookEvent::SessionStart, n, outcome.warnings);
  // No value means there is no message to add. Otherwise the contexts are joined in hook order,
  // one per line, under a single heading.
  if (outcome.context.empty()) return std::nullopt;
  return "[SessionStart hook — workspace context]\n" + join(outcome.context, "\n");
}

PromptStageResult user_prompt_stage(const RunHooks& run, std::string_view prompt, const agent::RunContext& ctx,
                                    const agent::EventSink& sink, const AskOperator& ask, const HookLog& log) {
  PromptStageResult result;
  const std::size_t n = count_matching_hooks(run.hooks, HookEvent::UserPromptSubmitted);
  if (n == 0) {
    agent::emit_hook_skipped(sink, HookEvent::UserPromptSubmitted, "No UserPromptSubmitted hooks configured.");
  }
  PromptHookOutcome outcome = run_user_prompt_hooks(run, prompt);
  log_warnings(log, outcome.warnings);

  // Ends the stage early by setting both the end reason and the error. Paths that do not go
  // through it leave the two at their defaults.
  auto end = [&](std::string_view reason, std::string message) {
    result.end_reason = std::string(reason);
    result.error = std::move(message);
    return result;
  };

  // Tested before approval because both may be set: a first hook can ask and a second one block,
  // and then no question should reach the operator.
  if (outcome.block) {
    agent::emit_hook_event(sink, HookEvent::UserPromptSubmitted, "blocked",
                           "A UserPromptSubmitted hook blocked this prompt: " + *outcome.block);
    return end(agent::stop_reason::kPromptBlocked, *outcome.block);
  }
  if (outcome.approval) {
    const std::string& a = *outcome.approval;
    // Sent before the access checks, so a prompt that full access lets through still shows that a
    // hook asked for approval.
    agent::emit_hook_event(sink, HookEvent::UserPromptSubmitted, "blocked",
                           "A UserPromptSubmitted hook requires operator approval: " + a);
    if (!ctx.full_access) {
      // Without a way to ask, the prompt is refused, not let through.
      if (ctx.can_ask_operator()) {
        const Json q = question(
            "A UserPromptSubmitted hook requires approval before this prompt is sent to the model.\n\nPrompt: " +
                std::string(text::take_chars(prompt, kPromptQuestionChars)) + "\nReason: " + a,
            "Deny", "Allow prompt");
        AskAnswer answer = ask_or_unanswered(ask, "hook-prompt-approval", q);
        // With no answer, the text that came back explains why and is passed on as the error. An
        // answer lacking the approving option gets the "declined" message instead.
        if (!answer.answered) return end(agent::stop_reason::kPromptDenied, answer.text);
        if (answer.text.find("Allow prompt") == std::string::npos) {
          return end(agent::stop_reason::kPromptDenied,
                     "[denied] The operator declined the hook-required prompt approval: " + a);
        }
      } else {
        return end(agent::stop_reason::kPromptDenied,
                   "[denied] " + a +
                       "\n\nA UserPromptSubmitted hook requires operator approval, but no operator approval channel "
                       "is available in this context. The prompt was not sent to the model.");
      }
    }
  }
  // Reached when no hook blocked and any approval was granted or covered by full access. An
  // approved prompt thus yields a "blocked" event first and this report after it.
  if (n > 0) report_ran(sink, HookEvent::UserPromptSubmitted, n, outcome.warnings);
  if (!outcome.context.empty()) {
    result.context_message = "[UserPromptSubmitted hook — extra context]\n" + join(outcome.context, "\n");
  }
  return result;
}

PreToolStageResult pre_tool_use_stage(const RunHooks& run, std::string_view call_id, std::string_view tool_name,
                                      const Json& args, std::string_view call_label, const agent::RunContext& ctx,
                                      const agent::EventSink& sink, const AskOperator& ask, const HookLog& log) {
  PreToolStageResult result;
  PreToolHookOutcome outcome = run_pre_tool_use_hooks(run, tool_name, args);
  // Logged ahead of the block and approval branches, which return without sending the warning
  // event at the end.
  log_warnings(log, outcome.warnings);
  const std::string tool(tool_name);

  if (outcome.block) {
    agent::emit_hook_event(sink, HookEvent::PreToolUse, "blocked", tool + " blocked before running: " + *outcome.block);
    if (log) log("hook-block", tool + " :: " + *outcome.block);
    // Refusing a call takes both fields: `execute` stops the tool, and `result_text` stands in for
    // its result. Paths that let the call go on return them untouched.
    result.execute = false;
    result.result_text = *outcome.block;
    return result;
  }
  if (outcome.approval) {
    const std::string& a = *outcome.approval;
    agent::emit_hook_event(sink, HookEvent::PreToolUse, "blocked", tool + " requires operator approval: " + a);
    // Full access takes the hook's request as granted, after the event has recorded it.
    if (ctx.full_access) return result;
    // A request that nobody can answer refuses the call and explains this in the result text.
    if (!ctx.can_ask_operator()) {
      result.execute = false;
      result.result_text = "[denied] " + a +
                           "\n\nThis PreToolUse hook requires operator approval, but no operator approval channel is "
                           "available in this context. The tool was not run.";
      return result;
    }
    const Json q = question("A PreToolUse hook requires approval before this tool can run.\n\nTool: " + tool +
                                "\nSummary: " + std::string(call_label) + "\nReason: " + a +
                                "\n\nApproving here only lets the call continue to Vessarin's normal gates (posture, "
                                "sandbox, command approval, edit review, allowlist, and secret protections still "
                                "apply).",
                            "Deny", "Approve tool call");
    // The call id is part of the question id, so questions for different tool calls can be told
    // apart.
    AskAnswer answer = ask_or_unanswered(ask, "hook-approval-" + std::string(call_id), q);
    // An unanswered question hands back its own text as the tool result. An answer without
    // "Approve tool call" gets the "declined" message instead.
    if (!answer.answered) {
      result.execute = false;
      result.result_text = answer.text;
    } else if (answer.text.find("Approve tool call") == std::string::npos) {
      result.execute = false;
      result.result_text = "[denied] The operator declined the hook-required approval for " + tool + ": " + a;
    }
    return result;
  }
  // Reached when no hook blocked or asked. Hooks that pass without a warning send no event in this
  // stage.
  if (!outcome.warnings.empty()) {
    agent::emit_hook_event(sink, HookEvent::PreToolUse, "failed",
                           std::to_string(outcome.warnings.size()) +
                               " PreToolUse hook warning(s): " + join(outcome.warnings, "; "));
  }
  return result;
}

std::string post_tool_use_stage(const RunHooks& run, std::string_view tool_name, const Json& args,
                                std::string result_text, const agent::EventSink& sink, const HookLog& log) {
  // The hooks get the result as the tool gave it. Feedback is appended only after all of them have
  // run, so no hook reads another's feedback.
  PostToolHookOutcome outcome = run_post_tool_use_hooks(run, tool_name, args, result_text);
  // One event at most is sent, and warnings take precedence over feedback. The feedback is still
  // appended below in either case.
  if (!outcome.warnings.empty()) {
    log_warnings(log, outcome.warnings);
    agent::emit_hook_event(sink, HookEvent::PostToolUse, "failed",
                           std::to_string(outcome.warnings.size()) +
                               " PostToolUse hook warning(s): " + join(outcome.warnings, "; "));
  } else if (!outcome.feedback.empty()) {
    agent::emit_hook_event(sink, HookEvent::PostToolUse, "ran",
                           std::string(tool_name) + " PostToolUse hook feedback recorded.");
  }
  // A result "ok" with feedback "fmt: 2 files changed" becomes "ok", a blank line, then "[hook]
  // fmt: 2 files changed".
  for (const std::string& f : outcome.feedback) result_text += "\n\n[hook] " + f;
  return result_text;
}

void report_mission_complete_hooks(const RunHooks& run, std::string_view result_text, bool call_ok,
                                   const agent::EventSink& sink) {
  const std::size_t n = count_matching_hooks(run.hooks, HookEvent::PreMissionComplete);
  // The outcome is read from the wording of the result text, so this phrase must match what the
  // completing call writes. It is tested before `call_ok`, so the phrase decides even for a
  // successful call.
  if (result_text.find("PreMissionComplete hook") != std::string_view::npos) {
    std::string_view body = result_text;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
    std::string message = "MissionComplete hook blocked.";
    if (!body.empty()) {
      // Keeps the last line as the message. After trailing line breaks are removed, a text of two
      // lines ending in "fix the tests" reports just "fix the tests"; a text of one line is used
      // whole.
      const std::size_t nl = body.rfind('\n');
      message = std::string(nl == std::string_view::npos ? body : body.substr(nl + 1));
    }
    agent::emit_hook_event(sink, HookEvent::PreMissionComplete, "blocked", std::move(message));
    return;
  }
  if (call_ok) {
    if (n > 0) {
      agent::emit_hook_event(sink, HookEvent::PreMissionComplete, "ran",
                             "Ran " + std::to_string(n) + " PreMissionComplete hook(s) after verification passed.");
    } else {
      agent::emit_hook_skipped(sink, HookEvent::PreMissionComplete,
                               "No PreMissionComplete hooks configured; Verify-gated completion continued.");
    }
    return;
  }
  // A failed call is reported only if the verification text is found and hooks were waiting to
  // run. Other failures send no event from here.
  if (result_text.find("verification command failed") != std::string_view::npos && n > 0) {
    agent::emit_hook_skipped(sink, HookEvent::PreMissionComplete,
                             "Verify gate failed before PreMissionComplete hooks could run.");
  }
}

StopStageResult stop_stage(RunHooks& run, const agent::EventSink& sink, const HookLog& log) {
  StopStageResult result;
  // Counts under RunFinished, the same event that run_stop_hooks matches on.
  const std::size_t n = count_matching_hooks(run.hooks, HookEvent::RunFinished);
  if (n == 0) agent::emit_hook_skipped(sink, HookEvent::RunFinished, "No RunFinished hooks configured.");
  StopHookOutcome outcome = run_stop_hooks(run);
  log_warnings(log, outcome.warnings);
  // Notes are shown before the block is looked at, so output from allowing hooks is seen even when
  // another hook keeps the run going.
  for (const std::string& note : outcome.notes) sink(agent::ev::Notice{"[Stop hook] " + note});

  if (!outcome.block) {
    if (n > 0) report_ran(sink, HookEvent::RunFinished, n, outcome.warnings);
    return result;
  }
  const std::string& b = *outcome.block;
  agent::emit_hook_event(sink, HookEvent::RunFinished, "blocked", "A RunFinished hook blocked stopping: " + b);
  // The counter lives in `run`, which is why it is taken by mutable reference: the caller must
  // pass the same object at each stop for the limit to hold. A cancelled run is never kept going,
  // whatever the count.
  if (run.stop_blocks < kMaxStopHookBlocks && !run.cancel.is_cancelled()) {
    // Raised before the message is built, so the first block reads as block 1. The block that
    // finds the counter already at the limit ends the run.
    ++run.stop_blocks;
    sink(agent::ev::Reasoning{"[Stop hook] not done — continuing (block " + std::to_string(run.stop_blocks) + " of " +
                              std::to_string(kMaxStopHookBlocks) + "). Stop anytime to halt.\n"});
    result.keep_going = true;
    // Puts the hook's reason into a message for the next turn, so that the cause of the block is
    // known there.
    result.user_message =
        "A Stop hook blocked finishing this run:\n\n" + b + "\n\nKeep working to resolve it, then stop again.";
    return result;
  }
  // Ends the run despite the block. Without this way out, a hook that blocks every time would keep
  // the run going without end.
  sink(agent::ev::Notice{"[Stop hook] still blocking after " + std::to_string(kMaxStopHookBlocks) +
                         " attempts — ending the run anyway: " + b});
  return result;
}

}  // namespace vessarin::hooks
