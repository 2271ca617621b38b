// Run start from the panel: every run the window starts goes through
// start_run_from_panel on the chat it is for, after the caller asked the
// run admission. The start marks the chat, resolves the route (agent binding,
// account, sign-in route, with a note for every fallback), prepares the
// transcript and the conversation window, builds the run's sink onto the
// chat's event channel and starts the run task on a thread of its own. The
// helpers beside it: the traffic snapshot the admission reads, the deferred
// notices, the kickoff hand-over and the user turn of a prompt.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// Run start from the panel (`app/src/agent_panel/run_start/`): `start_run_from_panel` on the visible chat (the
// request from `agent::run_start::request_from` with the window's part; route, account and notes through
// `resolve_run_route`; the user turn of `compose_run_request`, whose
// `files::latest_checkpoint_seq` the run's thread reads first (`TurnWatermark`, `take_turn_watermark`); the sink onto the chat's `events` channel; one `RunThread` per run calling
// `run_start_task`), `admission_snapshot`, `push_deferred_notice`, `queue_kickoff`, `current_model_id`, the GitHub
// state and model offer (`refresh_github_login` asks the `gh` probes on the blocking pool, `drain_github_state`
// takes the answer at the panel's drain, `AgentPanel::jobs.github_state`; `available_models_for_route`,
// `has_model_connection`, `connected_providers`) and, in `operator_queue.hpp`, `operator_queue_ready`,
// `run_folder`, `run_operator_queue`, `send_operator_prompt` (router `mission_board::route_prompt_to_agent`, the "→
// Assigned to" note, the dispatch confirmation while `SettingsMirror::manual_agent_pick` is on, holding the ranked
// candidates, the roster's postures and the run's folders, model and mode) and `advance_idle_chats` (kickoffs and
// wake-ups through `JobTable::take_finished_job_notices`). Services: `PanelRunServices`
// (`AgentPanel::run_services`, built from the engine, settings and model choices by `App::create`). A chat's run
// stops through its `cancel_flag` (the sink sets the run's `run_cancel` at its next event) or when the chat goes
// (`RunThread`; a run still working is handed to the services' `RunReaper`); `App::~App` stops and joins every run
// (`stop_panel_runs`) before the engine goes. The pass's `step_operator_queue` is where `run_operator_queue` joins;
// `advance_idle_chats` runs in the event drain, which reads `ChatChannel::events`. The services and the helpers
// besides the start itself are in `chat_parts/run_services.hpp`, below the campaign scheduler.
#pragma once

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/run_start/run_start.hpp"
#include "chat_parts/run_services.hpp"
#include "ui/context.hpp"

namespace vessarin::credentials {
class SecretStore;
}
namespace vessarin::settings {
struct ModelChoices;
}
namespace vessarin::engine {
class Engine;
}

namespace vessarin::agent_panel {

struct ChatChannel;

// The services of a window whose engine and settings are these.
std::shared_ptr<PanelRunServices> panel_run_services(engine::Engine& engine, const settings::Settings& settings);

// Stops every run of the panel, also those of closed chats, and waits for
// their threads (the window's close, before the engine goes).
void stop_panel_runs(PanelServices& svc, PanelSessions chats);

// How a route resolved (the pure part of the run start, for tests).
struct ResolvedRun {
  agent::run_start::RouteKind kind = agent::run_start::RouteKind::Grok;
  std::optional<credentials::Account> account;
  std::string model;
  std::vector<std::string> notes;  // in the order they arose
};
// Resolves the agent's binding (or the panel's account selection) against
// the accounts and the model choices; an account that needs a key is usable
// only when `keyed` (the ids whose key is stored; null: none) names it.
ResolvedRun resolve_run_route(const settings::ModelChoices& choices, const std::vector<std::string>* keyed,
                              const std::optional<agent::roster::Agent>& agent, const std::string& model);

// The run start on `chat` (see the file comment). Without run services,
// the chat gets an error note and does not start.
void start_run_from_panel(PanelServices& svc, ChatChannel& chat, const ui::Context& ctx, RunStartArgs args);

}  // namespace vessarin::agent_panel
