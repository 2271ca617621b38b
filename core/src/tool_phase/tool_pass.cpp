#include "tool_phase/tool_pass.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "agent/context/skill_paths.hpp"
#include "agent/model/tool_call_args.hpp"
#include "agent/model/tool_call_checks.hpp"
#include "agent/model/tool_run_result.hpp"
#include "agent/model/turn_helpers.hpp"
#include "brain/base/write_lock.hpp"
#include "relaunch/mission_card.hpp"
#include "tool_phase/ask_operator.hpp"
#include "tool_phase/delegation.hpp"
#include "tool_phase/mission_claim.hpp"
#include "tool_phase/tool_classes.hpp"
#include "tools/base/execute_tool.hpp"
#include "tools/base/overflow_store.hpp"
#include "tools/base/tool_args.hpp"
#include "tools/base/tool_labels.hpp"
#include "tools/base/tool_names.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::tool_phase {
namespace {

using agent::HookEvent;
using agent::ToolCall;
namespace ev = agent::ev;

// Brain tools are labelled by the registry the calls run through.
tools::BrainToolLabel brain_label_of(const ToolPhaseServices& services) {
  return services.calls.gates.registry ? services.calls.gates.registry->brain_label() : tools::BrainToolLabel{};
}

struct Pass {
  const ToolPassInput& in;
  agent::Run& run;
  ToolPhaseState& state;
  const ToolPhaseServices& services;
  bool handed_off = false;
  bool todos_ticked = false;

  const RunContext& ctx() const { return in.ctx; }
  const std::filesystem::path& mission_root() const {
    return ctx().project_root.empty() ? ctx().workspace_root : ctx().project_root;
  }

  void log(std::string_view tag, std::string_view detail) const {
    if (in.log) agent::append_agent_log(*in.log, in.run_label, tag, detail);
  }

  void answer(const std::string& id, std::string text) {
    in.conversation.push_back(agent::ChatMessage::tool(id, std::move(text)));
  }

  // A call answered without running: ToolStart (optional), ToolDone, Tool message.
  void answer_unrun(const ToolCall& call, bool with_start, std::string_view label, const std::string& text, bool ok) {
    if (with_start) in.sink(ev::ToolStart{call.id, call.name, std::string(label)});
    in.sink(ev::ToolDone{call.id, ok, text});
    answer(call.id, text);
  }

  AskOutcome ask(std::string_view id, const Json& args) const {
    return services.clock ? ask_operator(id, args, ctx(), in.sink, *services.clock)
                          : ask_operator(id, args, ctx(), in.sink);
  }

  relaunch::MissionBoard* board() const { return services.missions.board.get(); }
  const Clock& clock() const { return services.clock ? *services.clock : system_clock(); }

  std::optional<std::string> claimed_mission() const {
    if (ctx().session_id.empty() || !board()) return std::nullopt;
    return board()->find_claimed_mission(mission_root(), ctx().session_id);
  }

  // The mission a Mission tool call targets: named by its arguments, else the
  // session's claim; none without a board or when the lookup failed.
  std::optional<std::string> mission_of_call(const Json& args) const {
    if (!board()) return std::nullopt;
    auto found = relaunch::resolve_tool_mission(board(), mission_root(), ctx().session_id, args);
    if (!found) return std::nullopt;
    return *found;
  }

  void publish_card(const std::string& mission) const {
    if (board()) relaunch::publish_mission_card(*board(), in.sink, mission_root(), mission, clock());
  }

  void auto_claim(const ToolCall& call, const Json& args) const {
    if (!starts_mission_work(call.name, args) || ctx().session_id.empty()) return;
    if (!board() || claimed_mission()) return;
    auto claimed = claim_unplanned_mission(*board(), mission_root(), in.prompt, ctx().session_id, ctx().agent_id,
                                           ctx().agent_name, clock());
    if (!claimed) return;
    if (ctx().mission_active) ctx().mission_active->store(true);
    in.sink(ev::Mission{claimed->id, claimed->title, claimed->column_label});
  }

  agent::ToolRunResult handoff(const Json& args) {
    if (!ctx().lead) return {false, std::string(kLeadOnlyHandoffText)};
    const std::string agent_name = tools::arg_string(args, "agent");
    const std::string reason = tools::arg_string(args, "reason");
    auto target = resolve_target_agent(services.roster, ctx().workspace_root, agent_name, reason);
    if (!target) return {false, std::string(kNoHandoffAgentText)};
    if (!ctx().session_id.empty() && board()) {
      if (auto mission = board()->find_claimed_mission(ctx().workspace_root, ctx().session_id)) {
        // The board's claim is written under the brain write lock; a lock
        // that cannot be had leaves the claim with the lead.
        if (auto lock = brain::BrainWriteLock::acquire(ctx().workspace_root)) {
          (void)board()->claim_mission(ctx().workspace_root, *mission, ctx().session_id, target->id,
                                       target->display_name, kUnplannedMissionLeaseSecs);
        }
      }
    }
    if (services.roster.record_agent_run) services.roster.record_agent_run(ctx().workspace_root, target->id);
    in.sink(ev::Handoff{target->id, target->display_name});
    handed_off = true;
    return {true, "Handed off to " + target->display_name + " \u2014 they are taking over this mission in the chat."};
  }

  agent::ToolRunResult delegate(const ToolCall& call, const Json& args) const {
    if (!ctx().lead) return {false, std::string(kNoDelegationText)};
    if (!services.run_delegate) return {false, "[error] Delegation is not available in this run."};
    auto report = services.run_delegate(call.id, args, ctx(), agent::forward_status_and_passthrough(call.id, in.sink));
    if (!report) return {false, "[error] " + report.error().message};
    return {true, std::move(*report)};
  }

  agent::ToolRunResult execute(const ToolCall& call, const Json& args) {
    const std::string canonical = tools::canonical_tool_name(call.name);
    if (canonical == "Handoff") return handoff(args);
    if (canonical == "AskUser") {
      const AskOutcome asked = ask(call.id, args);
      return {asked.answered, asked.text};
    }
    if (canonical == "Delegate") return delegate(call, args);
    return run_call(call, args);
  }

  agent::ToolRunResult run_call(const ToolCall& call, const Json& args) const {
    ToolCallServices call_services = services.calls;
    if (!call_services.gates.clock) call_services.gates.clock = services.clock;
    return run_tool_call(ctx(), call.id, call.name, args, in.sink, call_services);
  }

  // The first of "file_path" and "path" that holds a text, even an empty one.
  static std::optional<std::string> edited_path(const Json& args) {
    for (const char* key : {"file_path", "path"}) {
      const Json* v = tools::arg_member(args, key);
      if (v != nullptr && v->is_string()) return v->get<std::string>();
    }
    return std::nullopt;
  }

  // The PreToolUse stage; returns the call's outcome when the hooks decided
  // it (blocked or denied), or whether an approval sends it to run_tool_call.
  struct PreStage {
    std::optional<agent::ToolRunResult> decided;
    bool approved_by_operator = false;
  };
  PreStage pre_tool_stage(const ToolCall& call, const Json& args, std::string_view label) {
    PreStage stage;
    if (!services.hooks.pre_tool_use) return stage;
    const PreToolHookOutcome outcome = services.hooks.pre_tool_use(call.name, args, ctx());
    for (const std::string& warning : outcome.warnings) log("hook", warning);
    if (outcome.block) {
      agent::emit_hook_event(in.sink, HookEvent::PreToolUse, "blocked",
                             call.name + " blocked before running: " + *outcome.block);
      log("hook-block", call.name + " :: " + *outcome.block);
      stage.decided = agent::ToolRunResult{false, *outcome.block};
      return stage;
    }
    if (outcome.approval) {
      const std::string& reason = *outcome.approval;
      agent::emit_hook_event(in.sink, HookEvent::PreToolUse, "blocked",
                             call.name + " requires operator approval: " + reason);
      if (ctx().full_access) {
        stage.approved_by_operator = true;
      } else if (ctx().can_ask_operator()) {
        Json q = Json::object();
        q["question"] = "A PreToolUse hook requires approval before this tool can run.\n\nTool: " + call.name +
                        "\nSummary: " + std::string(label) + "\nReason: " + reason +
                        "\n\nApproving here only lets the call continue to Vessarin's normal gates (posture, sandbox, "
                        "command approval, edit review, allowlist, and secret protections still apply).";
        q["options"] = Json::array({"Deny", "Approve tool call"});
        q["recommended"] = nullptr;
        const AskOutcome asked = ask("hook-approval-" + call.id, q);
        if (!asked.answered) {
          stage.decided = agent::ToolRunResult{false, asked.text};
        } else if (asked.text.find("Approve tool call") != std::string::npos) {
          stage.approved_by_operator = true;
        } else {
          stage.decided = agent::ToolRunResult{
              false, "[denied] The operator declined the hook-required approval for " + call.name + ": " + reason};
        }
      } else {
        stage.decided = agent::ToolRunResult{
            false, "[denied] " + reason +
                       "\n\nThis PreToolUse hook requires operator approval, but no operator approval channel is "
                       "available in this context. The tool was not run."};
      }
      return stage;
    }
    if (!outcome.warnings.empty()) {
      agent::emit_hook_event(in.sink, HookEvent::PreToolUse, "failed",
                             std::to_string(outcome.warnings.size()) + " PreToolUse hook warning(s): " +
                                 join(outcome.warnings));
    }
    return stage;
  }

  void post_tool_stage(const ToolCall& call, const Json& args, std::string& text) {
    if (!services.hooks.post_tool_use) return;
    const PostToolHookOutcome outcome = services.hooks.post_tool_use(call.name, args, text, ctx());
    if (!outcome.warnings.empty()) {
      for (const std::string& warning : outcome.warnings) log("hook", warning);
      agent::emit_hook_event(in.sink, HookEvent::PostToolUse, "failed",
                             std::to_string(outcome.warnings.size()) + " PostToolUse hook warning(s): " +
                                 join(outcome.warnings));
    } else if (!outcome.feedback.empty()) {
      agent::emit_hook_event(in.sink, HookEvent::PostToolUse, "ran", call.name + " PostToolUse hook feedback recorded.");
    }
    for (const std::string& feedback : outcome.feedback) text += "\n\n[hook] " + feedback;
  }

  void pre_mission_complete_report(const agent::ToolRunResult& result) const {
    const std::size_t n =
        services.hooks.count_pre_mission_complete ? services.hooks.count_pre_mission_complete(ctx()) : 0;
    const std::string& r = result.text;
    if (r.find("PreMissionComplete hook") != std::string::npos) {
      std::string_view body = r;
      while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
      const std::size_t nl = body.rfind('\n');
      std::string last(nl == std::string_view::npos ? body : body.substr(nl + 1));
      if (last.empty()) last = "MissionComplete hook blocked.";
      agent::emit_hook_event(in.sink, HookEvent::PreMissionComplete, "blocked", last);
    } else if (result.ran) {
      if (n > 0) {
        agent::emit_hook_event(in.sink, HookEvent::PreMissionComplete, "ran",
                               "Ran " + std::to_string(n) + " PreMissionComplete hook(s) after verification passed.");
      } else {
        agent::emit_hook_skipped(in.sink, HookEvent::PreMissionComplete,
                                 "No PreMissionComplete hooks configured; Verify-gated completion continued.");
      }
    } else if (n > 0 && r.find("verification command failed") != std::string::npos) {
      agent::emit_hook_skipped(in.sink, HookEvent::PreMissionComplete,
                               "Verify gate failed before PreMissionComplete hooks could run.");
    }
  }

  static std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
      if (!out.empty()) out += "; ";
      out += item;
    }
    return out;
  }

  void skill_hints(const ToolCall& call, const Json& args, std::string& text) {
    const brain::ProgressionServices* skills = services.skills;
    if (skills == nullptr || !skills->skills || !is_workspace_changing_tool(call.name)) return;
    const auto path = edited_path(args);
    if (!path) return;
    const agent::context::SkillLister lister = [skills](const std::filesystem::path& root) {
      std::vector<agent::context::SkillPaths> out;
      for (brain::InstalledSkill& skill : skills->skills->list_skills(root)) {
        if (!skill.globs.empty()) out.push_back({std::move(skill.name), std::move(skill.globs)});
      }
      return out;
    };
    for (const agent::context::SkillPaths& skill : agent::context::skills_matching_path(ctx().workspace_root, *path,
                                                                                        lister)) {
      if (!state.announced_skills.insert(skill.name).second) continue;
      text += skill_hint_text(skill.name, *path);
    }
  }

  void run_one(const ToolCall& call) {
    if (ctx().cancel.is_cancelled()) {
      answer_unrun(call, true, "", std::string(agent::kToolCancelledText), false);
      return;
    }
    auto prepared = agent::prepare_tool_invocation(call);
    if (!prepared) {
      const std::string& error = prepared.error().message;
      log("tool-args-invalid", call.name + " :: " + error);
      answer_unrun(call, true, "", agent::invalid_arguments_error(call.name, error), false);
      return;
    }
    const Json& args = *prepared;
    const auto started = std::chrono::steady_clock::now();
    std::string label;
    if (tools::canonical_tool_name(call.name) == "Delegate") {
      if (auto entry = delegate_roster_entry(services.roster, ctx().workspace_root, args)) {
        in.sink(ev::Roster{{std::move(*entry)}});
      }
      label = delegate_call_label(services.roster, ctx().workspace_root, args);
    } else {
      label = tools::tool_call_label(call.name, args, brain_label_of(services));
    }

    // Guards.
    const std::string compact = args.dump();
    std::optional<TodosKey> todos_key;
    if (call.name == "MissionTodos") {
      if (auto mission = mission_of_call(args)) todos_key = TodosKey{*mission, compact};
      if (auto duplicate = todos_duplicate_text(state.guards, todos_key)) {
        log("tool-noop", "MissionTodos duplicate suppressed");
        answer_unrun(call, false, label, *duplicate, true);
        return;
      }
    }
    if (auto skipped = identical_call_guard(state.guards, call.name, compact)) {
      log("tool-noop", *skipped);
      answer_unrun(call, true, label, *skipped, true);
      return;
    }

    log("tool-start", label);
    in.sink(ev::ToolStart{call.id, call.name, label});

    std::optional<std::string> call_mission;
    if (call.name.size() >= 7 && call.name.starts_with("Mission")) call_mission = mission_of_call(args);
    auto_claim(call, args);

    const PreStage pre = pre_tool_stage(call, args, label);
    agent::ToolRunResult result;
    bool skip_post = false;
    if (pre.decided) {
      result = *pre.decided;
      skip_post = true;
    } else if (pre.approved_by_operator) {
      result = run_call(call, args);
    } else {
      result = execute(call, args);
    }

    if (result.ran) skill_hints(call, args, result.text);
    if (!skip_post) post_tool_stage(call, args, result.text);
    if (call.name == "MissionComplete") pre_mission_complete_report(result);

    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    log("tool-done", call.name + " ok=" + (result.ran ? "true" : "false") +
                         " chars=" + std::to_string(text::char_count(result.text)) + " in " +
                         std::to_string(elapsed) + "ms");
    in.sink(ev::ToolDone{call.id, result.ran, result.text});
    for (agent::AgentEvent& event : agent::drain_side_slots(ctx())) in.sink(std::move(event));
    answer(call.id, tools::spill_tool_result(ctx().workspace_root, call.name, result.text, kToolMessageBudgetChars));

    if (!result.ran) return;
    if (call.name != "Delegate" && is_workspace_changing_tool(call.name)) {
      run.edits_made = true;
      if (auto path = edited_path(args)) {
        if (std::find(run.edited_files.begin(), run.edited_files.end(), *path) == run.edited_files.end()) {
          run.edited_files.push_back(*path);
        }
      }
    }
    const bool duplicate = call.name == "MissionTodos" && result.text.starts_with(kTodosDuplicatePrefix);
    if (call.name.size() >= 7 && call.name.starts_with("Mission") && !duplicate) {
      std::optional<std::string> mission = call_mission ? call_mission : claimed_mission();
      if (mission) publish_card(*mission);
    }
    if (call.name == "MissionTodos") {
      state.guards.last_todos_key = todos_key;
      if (!duplicate) todos_ticked = true;
    }
  }

  // Two or more Delegate calls of a lead reply: they run together before the
  // reply's other calls; each answered id is added to `handled`.
  void run_swarm(const std::vector<const ToolCall*>& delegates, std::set<std::string>& handled) {
    std::vector<SwarmJob> jobs;
    for (const ToolCall* call : delegates) {
      auto parsed = agent::parse_tool_arguments(call->arguments);
      if (!parsed) {
        const std::string& error = parsed.error().message;
        log("tool-args-invalid", "Delegate :: " + error);
        answer_unrun(*call, true, "", agent::invalid_arguments_error("Delegate", error), false);
        handled.insert(call->id);
        continue;
      }
      if (auto entry = delegate_roster_entry(services.roster, ctx().workspace_root, *parsed)) {
        in.sink(ev::Roster{{std::move(*entry)}});
      }
      const std::string label = delegate_call_label(services.roster, ctx().workspace_root, *parsed);
      log("tool-start", label + " (swarm)");
      in.sink(ev::ToolStart{call->id, call->name, label});
      jobs.push_back(SwarmJob{call->id, std::move(*parsed), agent::forward_status_as_subprogress(call->id, in.sink)});
    }
    if (jobs.empty()) return;

    // Nobody sees a swarm sub-run's questions: its context says so, and every
    // question it would put is answered at once as unanswered.
    RunContext swarm_ctx = ctx();
    swarm_ctx.questions_unseen = true;
    const unsigned processors =
        services.processor_count ? services.processor_count() : std::thread::hardware_concurrency();
    const std::size_t cap = parallelism_cap(processors);
    Swarm swarm(std::move(jobs), cap, [this, swarm_ctx](const SwarmJob& job) -> Result<std::string> {
      return services.run_delegate(job.call_id, job.args, swarm_ctx, job.sink);
    });
    while (auto done = next_swarm_result(swarm)) {
      const bool ok = done->result.ok();
      const std::string text = ok ? std::move(*done->result) : "[error] " + done->result.error().message;
      log("tool-done", std::string("Delegate ok=") + (ok ? "true" : "false") +
                           " chars=" + std::to_string(text::char_count(text)) + " (swarm)");
      in.sink(ev::ToolDone{done->call_id, ok, text});
      answer(done->call_id, tools::spill_tool_result(ctx().workspace_root, "Delegate", text, kToolMessageBudgetChars));
      handled.insert(done->call_id);
    }
  }

  void end_of_pass(const std::vector<const ToolCall*>& valid) {
    if (todos_ticked) {
      state.stale_passes = 0;
    } else if (std::any_of(valid.begin(), valid.end(), [](const ToolCall* c) { return is_work_tool(c->name); })) {
      if (state.stale_passes < std::numeric_limits<std::uint32_t>::max()) ++state.stale_passes;
    }
    if (handed_off) {
      if (auto mission = claimed_mission()) publish_card(*mission);
      return;
    }
    if (state.stale_passes < 2 || ctx().cancel.is_cancelled() || !board()) return;
    const std::optional<std::string> nudge =
        relaunch::checklist_harness_nudge(*board(), mission_root(), ctx().session_id, clock());
    if (!nudge) return;
    state.stale_passes = 0;
    if (state.harness_nudges >= kMaxHarnessNudges) {
      run.auto_continue_off = true;
      return;
    }
    ++state.harness_nudges;
    in.sink(ev::Notice{"Mission card is stale \u2014 tick the finished step before continuing (nudge " +
                       std::to_string(state.harness_nudges) + " of " + std::to_string(kMaxHarnessNudges) + ")."});
    in.conversation.push_back(agent::ChatMessage::user(*nudge));
    if (state.harness_nudges >= kMaxHarnessNudges) run.auto_continue_off = true;
  }
};

}  // namespace

std::string skill_hint_text(std::string_view skill, std::string_view path) {
  return "\n\n[skill] The \"" + std::string(skill) + "\" skill applies to " + std::string(path) +
         " \u2014 call SkillRead with name \"" + std::string(skill) +
         "\" to load its rules before continuing this kind of work.";
}

ToolPassNext run_tool_pass(const ToolPassInput& input, agent::Run& run, const ToolPhaseServices& services) {
  const std::shared_ptr<ToolPhaseState> phase = run.slots.obtain<ToolPhaseState>();
  Pass pass{input, run, *phase, services};

  std::vector<const ToolCall*> valid;
  for (const ToolCall& call : input.calls) {
    if (!tool_call_incomplete(call)) {
      valid.push_back(&call);
      continue;
    }
    pass.log("tool-args-invalid", call.name + " :: incomplete");
    pass.answer_unrun(call, true, "", incomplete_call_error(call), false);
  }
  if (valid.empty()) {
    return input.finish_reason && *input.finish_reason == "length" ? ToolPassNext::FinalAnswer
                                                                    : ToolPassNext::NextTurn;
  }

  run.tools_so_far += valid.size();
  if (input.delegated && run.tools_so_far >= kDelegatedToolBudget) {
    run.report_mode = true;
    for (const ToolCall* call : valid) {
      auto parsed = agent::parse_tool_arguments(call->arguments);
      const Json args = parsed ? std::move(*parsed) : Json::object();
      pass.log("tool-budget",
               call->name + " blocked after " + std::to_string(run.tools_so_far) + " tool call(s)");
      pass.answer_unrun(*call, true, tools::tool_call_label(call->name, args, brain_label_of(services)),
                       std::string(kToolBudgetText), false);
    }
    run.closeout_asked = true;
    input.conversation.push_back(agent::ChatMessage::user(std::string(kToolBudgetText)));
    return ToolPassNext::NextTurn;
  }

  std::set<std::string> handled;
  if (input.ctx.lead && services.run_delegate) {
    std::vector<const ToolCall*> delegates;
    for (const ToolCall* call : valid) {
      if (call->name == "Delegate") delegates.push_back(call);
    }
    if (delegates.size() >= 2) pass.run_swarm(delegates, handled);
  }
  for (const ToolCall* call : valid) {
    if (!handled.contains(call->id)) pass.run_one(*call);
  }
  pass.end_of_pass(valid);
  return pass.handed_off ? ToolPassNext::HandedOff : ToolPassNext::NextTurn;
}

}  // namespace vessarin::tool_phase
