/*
 * Runs one tool pass for the turn loop. It rebuilds the phase state from the run state, fills the
 * services, calls run_tool_pass, writes the changed state back and turns the outcome into a
 * decision. Part of the state lives in typed fields of the run and the rest in one JSON object in
 * the run's scratch map, so load_phase_state and store_phase_state must agree on the keys and
 * shapes they use.
 */
#include "agent/tool_phase/loop_adapter.hpp"

#include <nlohmann/json.hpp>

#include <memory>

#include "agent/hooks/hooks.hpp"
#include "agent/tool_phase/app_control_asker.hpp"
#include "agent/tools/execute_tool.hpp"

namespace vessarin::tool_phase {
namespace {

constexpr const char* kScratchKey = "tool_phase";

// A missing, short or wrongly typed entry reads as an empty string, so a damaged scratch value
// cannot throw here.
std::string text_at(const Json& j, std::size_t i) {
  return j.is_array() && j.size() > i && j[i].is_string() ? j[i].get<std::string>() : std::string();
}

// Accepts only numbers held as unsigned; a missing key, a negative number or another type counts
// as 0.
std::uint32_t count_at(const Json& j, const char* key) {
  if (!j.is_object()) return 0;
  auto it = j.find(key);
  return it != j.end() && it->is_number_unsigned() ? it->get<std::uint32_t>() : 0;
}

// The newest operator message: the text an unplanned mission is made from.
std::string latest_user_text(const agent::Conversation& conversation) {
  // Searches from the end and stops at the first user message; without one the prompt is empty.
  for (auto it = conversation.rbegin(); it != conversation.rend(); ++it) {
    if (const auto* user = it->as<agent::UserMessage>()) return user->text;
  }
  return {};
}

// The operator's hooks of the run, as its set-up stage kept them (sub-runs
// and runs whose hooks were denied or absent have none).
void wire_hooks(const RunContext& ctx, HookSeams& seams) {
  // The lambdas below capture this pointer by value, so the hooks stay alive as long as the seams
  // do.
  std::shared_ptr<hooks::RunHooks> run = hooks::run_hooks_of(ctx);
  if (!run || run->hooks.empty()) return;
  seams.pre_tool_use = [run](std::string_view name, const Json& args, const RunContext&) {
    hooks::PreToolHookOutcome o = hooks::run_pre_tool_use_hooks(*run, name, args);
    return PreToolHookOutcome{std::move(o.block), std::move(o.approval), std::move(o.warnings)};
  };
  seams.post_tool_use = [run](std::string_view name, const Json& args, std::string_view result, const RunContext&) {
    hooks::PostToolHookOutcome o = hooks::run_post_tool_use_hooks(*run, name, args, result);
    return PostToolHookOutcome{std::move(o.feedback), std::move(o.warnings)};
  };
  seams.count_pre_mission_complete = [run](const RunContext&) {
    return hooks::count_matching_hooks(run->hooks, agent::HookEvent::PreMissionComplete);
  };
}

}  // namespace

// Typed fields are copied first, so they are restored even when the scratch object is missing or
// is not an object; the guards and counters then keep their defaults.
ToolPhaseState load_phase_state(const agent::loop::RunState& run) {
  ToolPhaseState state;
  state.tools_so_far = run.tools_so_far;
  state.edits_made = run.edits_made;
  state.edited_files = run.edited_files;
  state.auto_continue_off = run.auto_continue_off;
  state.report_phase = run.report_mode;
  state.closeout_asked = run.closeout_asked;
  auto it = run.scratch.find(kScratchKey);
  if (it == run.scratch.end() || !it->second.is_object()) return state;
  const Json& j = it->second;
  // An unset key is stored as null, which fails the array test and leaves the optional empty. A
  // set one is a pair: mission "m1" with arguments "{}" is stored as ["m1","{}"] and read back in
  // that order.
  if (auto k = j.find("last_todos_key"); k != j.end() && k->is_array()) {
    state.guards.last_todos_key = TodosKey{text_at(*k, 0), text_at(*k, 1)};
  }
  if (auto k = j.find("last_call_key"); k != j.end() && k->is_array()) {
    state.guards.last_call_key.emplace(text_at(*k, 0), text_at(*k, 1));
  }
  state.guards.repeat_count = count_at(j, "repeat_count");
  state.stale_passes = count_at(j, "stale_passes");
  state.harness_nudges = count_at(j, "harness_nudges");
  if (auto s = j.find("announced_skills"); s != j.end() && s->is_array()) {
    for (const Json& name : *s) {
      if (name.is_string()) state.announced_skills.insert(name.get<std::string>());
    }
  }
  return state;
}

void store_phase_state(const ToolPhaseState& state, agent::loop::RunState& run) {
  // The run's counter has 32 bits, so a larger count stays at the maximum instead of wrapping:
  // 4294967296 is stored as 4294967295, not 0.
  run.tools_so_far = static_cast<std::uint32_t>(std::min<std::uint64_t>(state.tools_so_far, UINT32_MAX));
  run.edits_made = state.edits_made;
  run.edited_files = state.edited_files;
  run.auto_continue_off = state.auto_continue_off;
  run.report_mode = state.report_phase;
  run.closeout_asked = state.closeout_asked;
  // The object is built anew and replaces the old one whole, so a value that load_phase_state
  // should find next turn has to be written here.
  Json j = Json::object();
  j["last_todos_key"] = state.guards.last_todos_key
                            ? Json::array({state.guards.last_todos_key->mission_id, state.guards.last_todos_key->arguments})
                            : Json(nullptr);
  j["last_call_key"] = state.guards.last_call_key
                           ? Json::array({state.guards.last_call_key->first, state.guards.last_call_key->second})
                           : Json(nullptr);
  j["repeat_count"] = state.guards.repeat_count;
  j["stale_passes"] = state.stale_passes;
  j["harness_nudges"] = state.harness_nudges;
  j["announced_skills"] = Json::array();
  for (const std::string& name : state.announced_skills) j["announced_skills"].push_back(name);
  run.scratch[kScratchKey] = std::move(j);
}

agent::loop::ToolPhaseDecision run_loop_tool_phase(agent::loop::ToolPhaseRequest& request,
                                                   const tools::ToolRegistry* registry) {
  using Decision = agent::loop::ToolPhaseDecision;
  ToolPhaseState state = load_phase_state(request.state);
  // Tool bodies that ask the operator themselves (OpenProject with a prompt)
  // reach this run's question cards while the pass runs.
  install_app_control_asker();
  // Must stay a named local: it is destroyed when the function returns, so the sink remains
  // registered throughout run_tool_pass.
  const ScopedAskSink ask_sink(request.ctx, request.sink);

  ToolPhaseServices services;
  services.clock = &request.clock;
  services.calls.gates.registry = registry;
  // Without a registry, or with an empty finder, the services keep the finder they were
  // constructed with.
  if (auto finder = registry ? registry->claimed_mission_finder() : tools::ClaimedMissionFinder{}) {
    services.missions.find_claimed_mission = finder;
  }
  wire_hooks(request.ctx, services.hooks);

  const std::string prompt = latest_user_text(request.conversation);
  const ToolPassInput input{request.calls,        request.finish_reason,   request.ctx,
                            request.sink,         request.conversation,    &request.log,
                            request.state.run_label, prompt,              request.state.delegated};

  const ToolPassNext next = run_tool_pass(input, state, services);
  // Stored before the outcome is examined, so the state is kept for each kind of decision,
  // including a run that ends here.
  store_phase_state(state, request.state);

  Decision decision;
  switch (next) {
    case ToolPassNext::FinalAnswer:
      decision.next = Decision::Next::FinalAnswer;
      decision.had_malformed_calls = true;
      break;
    case ToolPassNext::HandedOff:
      decision.next = Decision::Next::End;
      decision.stop_reason = std::string(agent::stop_reason::kHandedOff);
      break;
    case ToolPassNext::NextTurn:
      // Cancellation is looked at only when the pass asks for another turn; a final answer or a
      // hand-off keeps its own result. When not cancelled, the decision keeps its default values.
      if (request.ctx.cancel.is_cancelled()) {
        decision.next = Decision::Next::End;
        decision.stop_reason = std::string(agent::stop_reason::kCancelled);
      }
      break;
  }
  return decision;
}

}  // namespace vessarin::tool_phase
