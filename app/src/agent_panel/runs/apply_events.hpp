// The event applier: each frame it takes what a chat's run sent since the
// last frame (a bounded amount), joins consecutive text and reasoning chunks
// and turns the events into the chat's state: transcript entries, the open
// question, usage and cost, requests for the window. End and Error close
// the run (run_end.hpp). It works on the chat it is given, with the panel's
// shared services, whether that chat is shown or not.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The event drain (`app/src/agent_panel/chats/event_drain.cpp`): `AgentPanel::drain_events`, called by the pass's
// `step_drain_events` under "agent.drain": the job channels of `AgentPanel::jobs` (`PanelJobChannels`: file index,
// sign-in results through `AgentPanel::poll_sign_in_results`, xAI and Copilot model lists, draft pull requests,
// campaign ships), then every chat's events (the shown chat, `channels` and every parked project, each swapped into
// the visible place), `advance_idle_chats` for the shown and each parked project, and the parked projects' operator
// queues. The applier (`agent_panel/runs/apply_events.hpp`: `apply_events`, `take_events` with 128 events or 2 ms a
// chat, Text and Reasoning coalesced, "agent_coalesced" and "agent_drain" counters) sets `last_stream_entry`,
// `pending_question`/`pending_ask`, `pending_app_actions` and, on a run's first output, the panel's
// `reply_chime_pending`; End and Error go to `agent_panel/runs/run_end.hpp` (`end_run`, `fail_run`: the panel's
// `run_end_chime_pending` once a run, summary entry with footer and `RunRecord`, the telemetry line only for a run with a
// `worktree_folder`, archiving at 121 provider messages through `sessions::append_evicted_messages`,
// `release_desktop_control`, the worktree hand-back into `AgentPanel::ship_requests` or "git worktree prune"). A
// chat holding for work it handed to another project keeps holding until the outcome comes back: `end_run`/`fail_run`
// leave it in `cross_project_reports`, `settle_cross_project_reports` (agent_panel/parts/cross_project_result.hpp) delivers it
// right after the closing chat's events, as does the agent side's `report_start_failure` for work that cannot start; the chat that
// asked (shown or parked) gets the note "Cross-project work in {} {}." and a wake-up kickoff, or the window a notice
// when it is gone. `release_hand_off_holds` (the pass's end step) ends the hold of work dropped before a run ended it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "agent/model/events.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "ui/context.hpp"

namespace vessarin::app {
class CommandList;
}

namespace vessarin::agent_panel {

class AgentPanel;

// A streaming run can send thousands of events a frame; taking at most this
// many, and stopping after the time budget, keeps the frame short. The rest
// waits for the next frame, which the repaint asks for.
inline constexpr std::size_t kMaxEventsPerFrame = 128;
inline constexpr std::chrono::nanoseconds kIntakeBudget{2'000'000};

// What one intake took from a channel: the events to apply (text and
// reasoning chunks joined), how many were received and how many joined.
struct EventIntake {
  std::vector<agent::AgentEvent> kept;
  std::size_t received = 0;
  std::size_t coalesced = 0;
};
EventIntake take_events(Channel<agent::AgentEvent>& channel, std::size_t max_events = kMaxEventsPerFrame,
                        std::chrono::nanoseconds budget = kIntakeBudget);

// Takes and applies the pending events of `chat`.
// `project_folder`: the chat's project (none when unknown); `foreground`:
// the chat is the one on screen (else applied events count as unread).
// The outcomes of cross-project work its runs' ends report are left in
// `svc.cross_project_reports`.
void apply_events(PanelServices& svc, ChatChannel& chat, ui::Context& ctx,
                  const std::optional<std::filesystem::path>& project_folder, bool foreground);
// The same for the shown project's shown chat, delivering the outcomes it
// reported to the chats that asked.
void apply_events(PanelServices& svc, app::CommandList& commands, PanelSessions chats, ui::Context& ctx,
                  const std::optional<std::filesystem::path>& project_folder, bool foreground);

// Applies one event to `chat` (what apply_events does per event).
// True when the event changes what the session file keeps.
bool apply_event(PanelServices& svc, ChatChannel& chat, ui::Context& ctx,
                 const std::optional<std::filesystem::path>& project_folder, agent::AgentEvent event);
// The same for the shown project's shown chat, delivering the outcomes it
// reported to the chats that asked.
bool apply_event(PanelServices& svc, app::CommandList& commands, PanelSessions chats, ui::Context& ctx,
                 const std::optional<std::filesystem::path>& project_folder, agent::AgentEvent event);

// The panel's run clock in seconds (the clock run start stamps runs with).
double panel_clock_s(const PanelServices& panel);
// Wall time in ms on the same clock source.
std::int64_t panel_wall_ms(const PanelServices& panel);

}  // namespace vessarin::agent_panel
