// Placeholder bodies: no hooks run yet.
#include "agent/hooks/hooks.hpp"

namespace vessarin::hooks {

// The five runners ignore their arguments and return a value-initialised outcome, so what a caller
// sees is set by the default member values of each outcome type.
SessionStartHookOutcome run_session_start_hooks(const RunHooks&) { return {}; }
PromptHookOutcome run_user_prompt_hooks(const RunHooks&, std::string_view) { return {}; }
PreToolHookOutcome run_pre_tool_use_hooks(const RunHooks&, std::string_view, const Json&) { return {}; }
PostToolHookOutcome run_post_tool_use_hooks(const RunHooks&, std::string_view, const Json&, std::string_view) {
  return {};
}
StopHookOutcome run_stop_hooks(const RunHooks&) { return {}; }

// Fills just the run's workspace root, limits and cancel handle; the other members of HookSetup
// keep their defaults. The limits come from options, the other two from the run context, and the
// operator callback is not called.
HookSetup begin_run_hooks(const agent::RunContext& ctx, const AskOperator&, const HookOptions& options) {
  HookSetup setup;
  setup.run.workspace_root = ctx.workspace_root;
  setup.run.limits = options.limits;
  setup.run.cancel = ctx.cancel;
  return setup;
}
// The stages below neither emit to the sink nor write to the log.
std::optional<std::string> session_start_stage(const RunHooks&, const agent::EventSink&, const HookLog&) {
  return std::nullopt;
}
PromptStageResult user_prompt_stage(const RunHooks&, std::string_view, const agent::RunContext&,
                                    const agent::EventSink&, const AskOperator&, const HookLog&) {
  return {};
}
PreToolStageResult pre_tool_use_stage(const RunHooks&, std::string_view, std::string_view, const Json&,
                                      std::string_view, const agent::RunContext&, const agent::EventSink&,
                                      const AskOperator&, const HookLog&) {
  return {};
}
// The text is taken by value and handed back unchanged, so a caller that replaces its tool result
// with the return value loses nothing.
std::string post_tool_use_stage(const RunHooks&, std::string_view, const Json&, std::string result_text,
                                const agent::EventSink&, const HookLog&) {
  return result_text;
}
void report_mission_complete_hooks(const RunHooks&, std::string_view, bool, const agent::EventSink&) {}
StopStageResult stop_stage(RunHooks&, const agent::EventSink&, const HookLog&) { return {}; }

}  // namespace vessarin::hooks
