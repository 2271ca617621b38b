// Hooks within a run: the operator's own commands at fixed points of an
// agent run. This header is what the turn loop and the tool phase call:
//
//   run start    begin_run_hooks        trust question, then the run's hook list
//                session_start_stage    output becomes the workspace-context message
//                user_prompt_stage      may add context, block or require approval
//   each call    pre_tool_use_stage     may warn, block or require approval
//                post_tool_use_stage    feedback appended to the call's result
//                run_pre_mission_complete_hooks  inside MissionComplete, after its
//                                                verification commands passed
//                report_mission_complete_hooks   after a MissionComplete call
//   closeout     stop_stage             may send the run on (at most 3 times)
//
// Every stage reports through Hook events, logs its warnings under the tag
// "hook", and never fails: a hook that cannot start, times out or answers
// nonsense becomes a warning. Questions go through the caller's ask-operator
// callback, so this layer does not depend on the approval code. Every text
// taken from a hook's output passes redact_secrets before it reaches the
// model, the window or the log.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/events.hpp"
#include "agent/model/run_context.hpp"
#include "hooks/hook_runner.hpp"
#include "hooks/hooks_config.hpp"
#include "hooks/hooks_trust.hpp"
#include "tools/base/tool_call.hpp"
#include "util/cancel.hpp"
#include "util/json.hpp"

namespace vessarin::hooks {

// The operator question: ask id ("approve-hooks", "hook-prompt-approval",
// "hook-approval-<call id>") and the question object {"question", "options",
// "recommended"}. Returns whether it was answered and the text (the reported
// answer, or the refusal / cancellation text of an unanswered ask).
struct AskAnswer {
  bool answered = false;
  std::string text;
};
using AskOperator = std::function<AskAnswer(std::string_view ask_id, const Json& question)>;

// Where a stage writes its run-log lines (tag, detail); may be empty.
using HookLog = std::function<void(std::string_view tag, std::string_view detail)>;

struct HookOptions {
  HookRunLimits limits;
  // nullopt: the per-user store.
  std::optional<HooksTrustStore> trust_store;
};

// The hooks of one run, loaded once at its start and used by every stage.
struct RunHooks {
  std::filesystem::path workspace_root;
  std::vector<HookDef> hooks;  // empty for sub-runs and untrusted or broken files
  HookRunLimits limits;
  CancelFlag cancel;           // the run's; a stop kills a running hook
  int stop_blocks = 0;         // Stop-stage blocks honoured so far (at most 3)
};

inline constexpr int kMaxStopHookBlocks = 3;

// Outcomes of the per-event runners, every text labelled with the hook's name
// and in the order the hooks ran.
struct SessionStartHookOutcome {
  std::vector<std::string> context, warnings;
};
struct PromptHookOutcome {
  std::vector<std::string> context, warnings;
  std::optional<std::string> block, approval;
};
struct PreToolHookOutcome {
  std::vector<std::string> warnings;
  std::optional<std::string> block, approval;
};
struct PostToolHookOutcome {
  std::vector<std::string> feedback, warnings;
};
struct PreMissionCompleteHookOutcome {
  std::vector<std::string> warnings;
  std::optional<std::string> block, approval;
};
struct StopHookOutcome {
  std::vector<std::string> notes, warnings;
  std::optional<std::string> block;
};

// The runners: each matching hook in list order, one at a time.
SessionStartHookOutcome run_session_start_hooks(const RunHooks& run);
PromptHookOutcome run_user_prompt_hooks(const RunHooks& run, std::string_view prompt);
PreToolHookOutcome run_pre_tool_use_hooks(const RunHooks& run, std::string_view tool_name, const Json& args);
PostToolHookOutcome run_post_tool_use_hooks(const RunHooks& run, std::string_view tool_name, const Json& args,
                                            std::string_view result_text);
// The PreMissionComplete hooks, run by MissionComplete itself after its
// verification commands passed: exit 2 or a "block" decision blocks (the
// first one ends the list), an "ask" decision requires the operator's
// approval, anything else that is not an allow becomes a warning.
PreMissionCompleteHookOutcome run_pre_mission_complete_hooks(const RunHooks& run, const Json& args);
StopHookOutcome run_stop_hooks(const RunHooks& run);

// The hooks a tool call runs under: the list its run kept at start (none for
// sub-runs and runs whose hooks were denied), or, for a call from outside any
// run, the trusted hooks of the folder the call works in (a file whose
// content is not trusted runs nothing). Either way a stop of the call's run
// kills a running hook.
RunHooks run_hooks_of(const tools::ToolCallContext& call, const HooksTrustStore& store);

// ---- Stages ---------------------------------------------------------------

// Run start. A lead run (ctx.lead) with hooks whose content is not yet
// trusted asks "This workspace has hooks — allow?" (id "approve-hooks",
// options Deny / Allow once); full access trusts without asking. A denial is
// returned as the "[denied] ..." text: the caller then ends the run with
// finish_run_hooks_denied. A sub-run asks nothing and gets no hooks.
struct HookSetup {
  RunHooks run;
  std::optional<std::string> denial;
};
HookSetup begin_run_hooks(const agent::RunContext& ctx, const AskOperator& ask, const HookOptions& options = {});

// SessionStart: Hook event skipped/ran/failed; returns the user message
// "[SessionStart hook — workspace context]\n..." when hooks gave context.
std::optional<std::string> session_start_stage(const RunHooks& run, const agent::EventSink& sink,
                                               const HookLog& log);

// UserPromptSubmitted. When `end_reason` is set ("prompt-blocked" or
// "prompt-denied") the caller sends an Error event with `error` and finishes
// the run with that reason through finish_run, sending no request. Otherwise
// `context_message` (if any) is appended.
struct PromptStageResult {
  std::optional<std::string> context_message;
  std::optional<std::string> end_reason;
  std::optional<std::string> error;
};
PromptStageResult user_prompt_stage(const RunHooks& run, std::string_view prompt, const agent::RunContext& ctx,
                                    const agent::EventSink& sink, const AskOperator& ask, const HookLog& log);

// PreToolUse, before a call is dispatched. `call_label` is the call's
// one-line label (shown in the approval question). When `execute` is false the
// call is not run and `result_text` is its result (success false); the
// PostToolUse stage is skipped then.
struct PreToolStageResult {
  bool execute = true;
  std::string result_text;
};
PreToolStageResult pre_tool_use_stage(const RunHooks& run, std::string_view call_id, std::string_view tool_name,
                                      const Json& args, std::string_view call_label, const agent::RunContext& ctx,
                                      const agent::EventSink& sink, const AskOperator& ask, const HookLog& log);

// PostToolUse, after an executed call: returns the result text with each
// feedback text appended as "\n\n[hook] <text>".
std::string post_tool_use_stage(const RunHooks& run, std::string_view tool_name, const Json& args,
                                std::string result_text, const agent::EventSink& sink, const HookLog& log);

// After a MissionComplete call: the PreMissionComplete report (those hooks
// run inside the tool itself).
void report_mission_complete_hooks(const RunHooks& run, std::string_view result_text, bool call_ok,
                                   const agent::EventSink& sink);

// The Stop stage, entered from the run's closeout. With `keep_going` the
// finish is abandoned: the caller appends `user_message` and starts another
// turn. Counts honoured blocks in run.stop_blocks.
struct StopStageResult {
  bool keep_going = false;
  std::string user_message;
};
// Sends the notes as Notices, the Reasoning line of an honoured block and
// the "still blocking" Notice of one that is no longer honoured itself.
StopStageResult stop_stage(RunHooks& run, const agent::EventSink& sink, const HookLog& log);

}  // namespace vessarin::hooks
