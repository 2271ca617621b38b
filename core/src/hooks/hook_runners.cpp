// The per-event runners: every hook of the run's list that matches the step,
// one after the other in file order, each outcome read the way its event
// reads it. Texts taken from a hook's output are redacted here, once, so no
// secret a hook prints reaches the model, the window or the log.
#include <nlohmann/json.hpp>

#include "hooks/hooks.hpp"
#include "tools/base/redaction.hpp"

namespace vessarin::hooks {

namespace {

// One matching hook's run: its output, or the labelled error text.
struct Ran {
  // Points into the hook list of the RunHooks being walked, so it must not outlive that list.
  const HookDef* hook = nullptr;
  std::optional<HookRunOutput> output;
  std::string error;  // labelled, redacted; set when output is absent
};

// Callers hand over raw hook text and get it back redacted and prefixed with the hook's name, so
// text that goes through here needs no further redaction.
std::string labelled(const HookDef& hook, std::string_view text) {
  return hook_labelled_text(hook.name, tools::redact_secrets(text));
}

// Runs the matching hooks in order; `on_ran` returns false to stop early.
// `told` is the event the hook itself is given (the Stop stage matches as
// RunFinished but tells its hooks "Stop").
template <typename OnRan>
void for_each_matching(const RunHooks& run, const HookContext& ctx, HookEvent told, std::string_view tool_name,
                       const std::string& payload, OnRan&& on_ran) {
  for (const HookDef& hook : run.hooks) {
    // Matching uses `ctx`, while the command is given `told`; the two events may differ. Every
    // matching hook gets the same payload, so no hook sees what an earlier one answered.
    if (!hook_matches(hook, ctx)) continue;
    // A stopped run starts no further hook.
    if (run.cancel.is_cancelled()) return;
    Ran ran;
    ran.hook = &hook;
    auto out = run_hook_command(hook.command, told, tool_name, run.workspace_root, payload, run.limits, run.cancel);
    if (out) {
      ran.output = std::move(*out);
    } else {
      // A launch error does not end the loop. The callback gets a Ran without output and decides
      // whether the next hook runs.
      ran.error = labelled(hook, out.error().message);
    }
    if (!on_ran(ran)) return;
  }
}

bool any_hook_for(const RunHooks& run, HookEvent event) {
  // Looks at the event alone, not at tool or path matchers. It lets a runner return before
  // building a payload, while hook_matches still decides for each hook.
  for (const HookDef& h : run.hooks) {
    if (h.event == event) return true;
  }
  return false;
}

// The tool stage's context. Resolving argument paths touches the file
// system, so it is done only when some hook of the event has path matchers.
HookContext tool_context(const RunHooks& run, HookEvent event, std::string_view tool_name, const Json& args) {
  // One hook of this event with path matchers is enough to need the full context, which is then
  // shared by all hooks of the stage.
  for (const HookDef& h : run.hooks) {
    if (h.event == event && !h.paths.empty()) return HookContext::for_tool(event, tool_name, args, run.workspace_root);
  }
  // No hook of this event has paths to compare here, so the event and the tool name are filled in
  // and the arguments are left unresolved.
  HookContext ctx = HookContext::for_event(event);
  ctx.tool_name = std::string(tool_name);
  return ctx;
}

// Looks at both streams, as hook_verdict does, so a JSON answer on either one is recognised as an
// answer and not taken for prose.
bool carries_decision(const HookRunOutput& out) {
  return parse_hook_decision(out.stdout_text) || parse_hook_decision(out.stderr_text);
}

// Stderr comes first for text, whereas hook_verdict looks for a decision on stdout first.
std::string picked(const HookRunOutput& out) { return pick_hook_text(out.stderr_text, out.stdout_text); }

// The gate reading shared by UserPromptSubmitted and PreToolUse. Returns false
// when the hook blocked (the stage ends there).
bool read_gate(const Ran& ran, std::vector<std::string>& warnings, std::optional<std::string>& block,
               std::optional<std::string>& approval, std::vector<std::string>* context) {
  // A hook that could not be run becomes a warning and leaves the gate open for the next hook.
  if (!ran.output) {
    warnings.push_back(ran.error);
    return true;
  }
  const HookDef& hook = *ran.hook;
  HookVerdict v = hook_verdict(*ran.output);
  if (auto* b = std::get_if<verdict::Block>(&v)) {
    // An approval noted by an earlier hook stays set beside the block, so a caller must test
    // `block` before `approval`.
    block = hook_block_text(hook.name, tools::redact_secrets(b->reason));
    return false;
  }
  if (auto* a = std::get_if<verdict::NeedsApproval>(&v)) {
    // The first request for approval is kept and later ones are dropped. The walk still goes on,
    // because a later hook may block outright.
    if (!approval) approval = hook_approval_text(hook.name, tools::redact_secrets(a->reason));
  } else if (auto* w = std::get_if<verdict::Warning>(&v)) {
    warnings.push_back(labelled(hook, w->text));
  } else if (context && !carries_decision(*ran.output)) {
    // Plain output of an allowing hook becomes context, but a JSON decision does not. With exit 0,
    // "use tabs" from hook "style" adds "style: use tabs", while {"decision":"allow"} adds
    // nothing. A null `context` drops such output.
    std::string text = picked(*ran.output);
    if (!text.empty()) context->push_back(labelled(hook, text));
  }
  return true;
}

}  // namespace

SessionStartHookOutcome run_session_start_hooks(const RunHooks& run) {
  SessionStartHookOutcome outcome;
  if (!any_hook_for(run, HookEvent::SessionStart)) return outcome;
  const std::string payload = hook_payload(HookEvent::SessionStart, "", Json::object(), run.workspace_root);
  // The exit code and any JSON decision are not interpreted for this event, so a session start
  // hook cannot block. Whatever text it prints, even with exit code 2, becomes context, and a hook
  // that fails to run gives a warning.
  for_each_matching(run, HookContext::for_event(HookEvent::SessionStart), HookEvent::SessionStart, "", payload,
                    [&](const Ran& ran) {
                      if (!ran.output) {
                        outcome.warnings.push_back(ran.error);
                      } else if (std::string text = picked(*ran.output); !text.empty()) {
                        outcome.context.push_back(labelled(*ran.hook, text));
                      }
                      return true;
                    });
  return outcome;
}

PromptHookOutcome run_user_prompt_hooks(const RunHooks& run, std::string_view prompt) {
  PromptHookOutcome outcome;
  if (!any_hook_for(run, HookEvent::UserPromptSubmitted)) return outcome;
  const std::string payload = prompt_hook_payload(prompt, run.workspace_root);
  for_each_matching(run, HookContext::for_event(HookEvent::UserPromptSubmitted), HookEvent::UserPromptSubmitted, "",
                    payload, [&](const Ran& ran) {
                      // This is the one gate that passes a context list, so plain output of a
                      // prompt hook is kept for the caller.
                      return read_gate(ran, outcome.warnings, outcome.block, outcome.approval, &outcome.context);
                    });
  return outcome;
}

PreToolHookOutcome run_pre_tool_use_hooks(const RunHooks& run, std::string_view tool_name, const Json& args) {
  PreToolHookOutcome outcome;
  if (!any_hook_for(run, HookEvent::PreToolUse)) return outcome;
  const HookContext ctx = tool_context(run, HookEvent::PreToolUse, tool_name, args);
  const std::string payload = hook_payload(HookEvent::PreToolUse, tool_name, args, run.workspace_root);
  for_each_matching(run, ctx, HookEvent::PreToolUse, tool_name, payload, [&](const Ran& ran) {
    // With no context list, the plain output of an allowing hook is discarded here.
    return read_gate(ran, outcome.warnings, outcome.block, outcome.approval, nullptr);
  });
  return outcome;
}

PostToolHookOutcome run_post_tool_use_hooks(const RunHooks& run, std::string_view tool_name, const Json& args,
                                            std::string_view result_text) {
  PostToolHookOutcome outcome;
  if (!any_hook_for(run, HookEvent::PostToolUse)) return outcome;
  const HookContext ctx = tool_context(run, HookEvent::PostToolUse, tool_name, args);
  const std::string payload =
      hook_payload(HookEvent::PostToolUse, tool_name, args, run.workspace_root, std::string(result_text));
  // The tool has already run, so there is nothing left to gate: the output is taken as feedback
  // whatever the exit code, and each hook's callback lets the next one run.
  for_each_matching(run, ctx, HookEvent::PostToolUse, tool_name, payload, [&](const Ran& ran) {
    if (!ran.output) {
      outcome.warnings.push_back(ran.error);
    } else if (std::string text = picked(*ran.output); !text.empty()) {
      outcome.feedback.push_back(labelled(*ran.hook, text));
    }
    return true;
  });
  return outcome;
}

PreMissionCompleteHookOutcome run_pre_mission_complete_hooks(const RunHooks& run, const Json& args) {
  PreMissionCompleteHookOutcome outcome;
  // The tool name is fixed, so matchers, payload and environment all see "MissionComplete"
  // whatever the caller holds.
  constexpr std::string_view kTool = "MissionComplete";
  if (!any_hook_for(run, HookEvent::PreMissionComplete)) return outcome;
  const HookContext ctx = tool_context(run, HookEvent::PreMissionComplete, kTool, args);
  const std::string payload = hook_payload(HookEvent::PreMissionComplete, kTool, args, run.workspace_root);
  for_each_matching(run, ctx, HookEvent::PreMissionComplete, kTool, payload, [&](const Ran& ran) {
    return read_gate(ran, outcome.warnings, outcome.block, outcome.approval, nullptr);
  });
  return outcome;
}

RunHooks run_hooks_of(const tools::ToolCallContext& call, const HooksTrustStore& store) {
  if (call.run != nullptr) {
    RunHooks kept;
    // Takes a copy, so changes to the returned value do not reach the one stored in the run's
    // slots.
    if (auto found = call.run->slots.find<RunHooks>()) kept = *found;
    // An empty root is filled from the call, since it becomes the hook's working directory. The
    // cancel flag is replaced in any case, so that stopping this call also stops its hooks.
    if (kept.workspace_root.empty()) kept.workspace_root = call.ctx.workspace_root;
    kept.cancel = call.ctx.cancel;
    return kept;
  }
  // A call outside a run has no stored hooks, so the list is worked out from the workspace and the
  // trust store each time.
  RunHooks outside;
  outside.workspace_root = call.ctx.workspace_root;
  outside.hooks = effective_hooks(call.ctx.workspace_root, store);
  outside.cancel = call.ctx.cancel;
  return outside;
}

StopHookOutcome run_stop_hooks(const RunHooks& run) {
  StopHookOutcome outcome;
  // Either event name opens this stage, although the matching context below is built for
  // RunFinished.
  if (!any_hook_for(run, HookEvent::Stop) && !any_hook_for(run, HookEvent::RunFinished)) return outcome;
  const std::string payload = hook_payload(HookEvent::Stop, "", Json::object(), run.workspace_root);
  for_each_matching(run, HookContext::for_event(HookEvent::RunFinished), HookEvent::Stop, "", payload,
                    [&](const Ran& ran) {
                      if (!ran.output) {
                        outcome.warnings.push_back(ran.error);
                        return true;
                      }
                      const HookDef& hook = *ran.hook;
                      HookVerdict v = hook_verdict(*ran.output);
                      if (auto* b = std::get_if<verdict::Block>(&v)) {
                        // Unlike read_gate, a block does not end the walk: later hooks still run
                        // and may add warnings or notes, while the first reason is the one kept.
                        if (!outcome.block) outcome.block = labelled(hook, b->reason);
                      } else if (auto* a = std::get_if<verdict::NeedsApproval>(&v)) {
                        // Nothing can be approved when a run is stopping, so the request is turned
                        // into a warning and the stop is not held up.
                        outcome.warnings.push_back(
                            labelled(hook, "Stop hook requested approval (ignored for Stop): " + a->reason));
                      } else if (auto* w = std::get_if<verdict::Warning>(&v)) {
                        outcome.warnings.push_back(labelled(hook, w->text));
                      } else if (std::string text = picked(*ran.output); !text.empty()) {
                        outcome.notes.push_back(labelled(hook, text));
                      }
                      return true;
                    });
  return outcome;
}

}  // namespace vessarin::hooks
