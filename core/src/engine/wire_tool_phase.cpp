// The tool phase as the turn loop calls it: the loop's request (the run with
// its counters, conversation, sink, log, clock) is mapped onto `run_tool_pass` with
// the engine's services (the tool registry, the workspace's trusted hooks kept
// on the run, the registry's mission finder), and the pass's outcome onto the
// loop's decision.
//
// A call's mission target, the automatic claim of an unplanned mission, the
// mission card and the stale-card nudge go to the engine's mission board. Handoff and Delegate find their agent on
// the workspace's roster, which counts the run (agent/roster), and the Roster
// event carries the agent's card (avatars); a name that matches no agent
// falls back to the router's choice for the task (route_task_agent). A lead
// run's Delegate calls run sub-runs through the run's own sub-run starter
// (tool_phase/delegation.hpp). The mission board and the skills store are
// handed over as the engine holds them; absent, the phase claims, shows and
// nudges no mission and hints no skill.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

#include "agent/roster/agent_class.hpp"
#include "agent/roster/roster.hpp"
#include "avatars/avatars.hpp"
#include "engine/run_wiring.hpp"
#include "hooks/hooks.hpp"
#include "mission_board/agent_router.hpp"
#include "relaunch/mission_board.hpp"
#include "tool_phase/ask_operator.hpp"
#include "tool_phase/delegation.hpp"
#include "tool_phase/tool_pass.hpp"
#include "tools/base/execute_tool.hpp"
#include "util/text.hpp"

namespace vessarin::engine {
namespace {

using agent::loop::ToolPhaseDecision;
using agent::loop::ToolPhaseRequest;

// The operator's hooks of the run, as its set-up stage kept them (sub-runs
// and runs whose hooks were denied or absent have none).
void wire_hooks(const agent::Run& run, tool_phase::HookSeams& seams) {
  std::shared_ptr<hooks::RunHooks> kept = run.slots.find<hooks::RunHooks>();
  if (!kept || kept->hooks.empty()) return;
  seams.pre_tool_use = [kept](std::string_view name, const Json& args, const agent::RunContext&) {
    hooks::PreToolHookOutcome o = hooks::run_pre_tool_use_hooks(*kept, name, args);
    return tool_phase::PreToolHookOutcome{std::move(o.block), std::move(o.approval), std::move(o.warnings)};
  };
  seams.post_tool_use = [kept](std::string_view name, const Json& args, std::string_view result,
                               const agent::RunContext&) {
    hooks::PostToolHookOutcome o = hooks::run_post_tool_use_hooks(*kept, name, args, result);
    return tool_phase::PostToolHookOutcome{std::move(o.feedback), std::move(o.warnings)};
  };
  seams.count_pre_mission_complete = [kept](const agent::RunContext&) {
    return hooks::count_matching_hooks(kept->hooks, agent::HookEvent::PreMissionComplete);
  };
}

// One roster agent as the phase reads it: its stored record with its card
// (level, bar, pictures) added, which the Roster event carries.
tool_phase::RosterAgent phase_agent(const agent::roster::Agent& agent, const std::filesystem::path& root,
                                    const agent::roster::RosterServices& roster, avatars::AvatarCache* avatars) {
  Json record = agent::roster::agent_json(agent);
  if (avatars) {
    const Json card = avatars::agent_card_json(avatars::agent_card(*avatars, root, agent, roster));
    for (auto it = card.begin(); it != card.end(); ++it) record[it.key()] = it.value();
  }
  return tool_phase::RosterAgent{agent.id, agent.display_name,
                                 std::string(agent::roster::agent_class_word(agent.agent_class)), std::move(record)};
}

void wire_roster(const RunWiring& wiring, tool_phase::RosterSeams& seams) {
  if (!wiring.roster) return;
  seams.load_agents = [roster = wiring.roster, avatars = wiring.avatars](const std::filesystem::path& root) {
    std::vector<tool_phase::RosterAgent> out;
    for (const agent::roster::Agent& agent : agent::roster::load_agents(root)) {
      out.push_back(phase_agent(agent, root, *roster, avatars.get()));
    }
    return out;
  };
  seams.best_fit_agent_for_task = [roster = wiring.roster, avatars = wiring.avatars,
                                   profiles = wiring.router_profiles](const std::filesystem::path& root,
                                                                      std::string_view task)
      -> std::optional<tool_phase::RosterAgent> {
    auto agent = mission_board::route_task_agent(root, task, *roster, profiles);
    if (!agent) return std::nullopt;
    return phase_agent(*agent, root, *roster, avatars.get());
  };
  seams.record_agent_run = [roster = wiring.roster](const std::filesystem::path& root, std::string_view agent_id) {
    (void)agent::roster::record_agent_run(root, agent_id, *roster);
  };
}

// A sub-agent's class text, specialty and posture. Its postureOverride
// counts only while the operator has accepted the roster (the roster's own
// rule), so a roster shipped with a repository cannot widen a sub-agent.
tool_phase::DelegateAgentProfile delegate_profile(const agent::roster::RosterServices& roster,
                                                  const std::filesystem::path& root,
                                                  const tool_phase::RosterAgent& target) {
  tool_phase::DelegateAgentProfile profile;
  const agent::roster::RosterSnapshot snapshot = agent::roster::load_roster_snapshot(root, roster);
  const auto found = std::find_if(snapshot.agents.begin(), snapshot.agents.end(),
                                  [&](const agent::roster::Agent& a) { return a.id == target.id; });
  const agent::roster::AgentClass cls = found != snapshot.agents.end()
                                            ? found->agent_class
                                            : agent::roster::parse_agent_class(target.class_slug)
                                                  .value_or(agent::roster::AgentClass::Scout);
  const agent::roster::AgentClassConfig config = agent::roster::find_agent_class(root, cls);
  profile.class_display_name = config.display_name;
  const bool has_expertise = found != snapshot.agents.end() && !text::is_blank(found->expertise);
  profile.specialty = has_expertise ? found->expertise : config.default_expertise;
  profile.posture = found != snapshot.agents.end()
                        ? agent::roster::agent_tool_posture(root, snapshot, *found, roster)
                        : agent::roster::tool_posture_for_class(root, cls, std::nullopt, roster);
  return profile;
}

// Delegate calls of a lead run: each runs a sub-run through the run's own
// sub-run starter, with the lead's log.
void wire_delegation(const RunWiring& wiring, ToolPhaseRequest& request, tool_phase::ToolPhaseServices& services) {
  services.processor_count = wiring.processor_count;
  if (!request.run.start_sub_run) return;
  tool_phase::DelegationServices delegation;
  delegation.roster = services.roster;
  if (wiring.roster) {
    delegation.agent_profile = [roster = wiring.roster](const std::filesystem::path& root,
                                                        const tool_phase::RosterAgent& target) {
      return delegate_profile(*roster, root, target);
    };
  }
  delegation.briefing = wiring.delegate_briefing;
  delegation.start_sub_run = request.run.start_sub_run;
  delegation.log = &request.log;
  services.run_delegate = [delegation = std::move(delegation)](std::string_view, const Json& args,
                                                               const agent::RunContext& ctx,
                                                               const agent::EventSink& sink) {
    return tool_phase::run_delegation(delegation, args, ctx, sink);
  };
}

ToolPhaseDecision run_phase(const RunWiring& wiring, ToolPhaseRequest& request) {
  agent::Run& run = request.run;
  // Tool bodies that ask the operator themselves (OpenProject with a prompt)
  // reach this run's question cards.
  if (!run.ask && run.ctx.operator_channel) run.ask = tool_phase::make_operator_ask(run.ctx, run.sink);

  tool_phase::ToolPhaseServices services;
  services.clock = &request.clock;
  services.calls.gates.registry = wiring.registry;
  // The worker holds the run while a call runs, so a body may still reach it
  // after the run has stopped waiting for the call.
  services.calls.run = run.weak_from_this().lock();
  services.missions.board = wiring.mission_board;
  services.skills = wiring.progression;
  wire_hooks(run, services.hooks);
  wire_roster(wiring, services.roster);
  wire_delegation(wiring, request, services);

  const tool_phase::ToolPassInput input{request.calls, request.finish_reason,     request.ctx,
                                        request.sink,  request.conversation,      &request.log,
                                        run.label,     run.prompt,                request.state.delegated};

  const tool_phase::ToolPassNext next = tool_phase::run_tool_pass(input, run, services);

  ToolPhaseDecision decision;
  switch (next) {
    case tool_phase::ToolPassNext::FinalAnswer:
      decision.next = ToolPhaseDecision::Next::FinalAnswer;
      decision.had_malformed_calls = true;
      break;
    case tool_phase::ToolPassNext::HandedOff:
      decision.next = ToolPhaseDecision::Next::End;
      decision.stop_reason = std::string(agent::stop_reason::kHandedOff);
      break;
    case tool_phase::ToolPassNext::NextTurn:
      // A stop during the pass ends the run at the next turn's start, after
      // the turn-limit check, like a stop at any other point between turns.
      break;
  }
  return decision;
}

}  // namespace

agent::loop::ToolPhaseSeams tool_phase_seams(const RunWiring& wiring) {
  agent::loop::ToolPhaseSeams seams;
  seams.run_tool_phase = [wiring](ToolPhaseRequest& request) { return run_phase(wiring, request); };
  return seams;
}

}  // namespace vessarin::engine
