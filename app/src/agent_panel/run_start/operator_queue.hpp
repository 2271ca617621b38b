// The work a chat keeps until it is free: the operator queue, the pending
// kickoff and finished background jobs whose agent went idle. Each start
// asks the run admission first; a refusal leaves a deferred notice and the
// work where it was. Each step works on the chat it is given, weighed
// against the chats of that chat's project, whether it is shown or not.
#pragma once

#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mission_board/agent_router.hpp"

#include "chat_parts/operator_prompt.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"

namespace vessarin::agent_panel {

class AgentPanel;
struct ChatChannel;

// Free to take the next queued prompt: not running, not parked on a
// background job, not held; no kickoff and no confirmation waiting;
// something queued; a paused queue lets only cross-project work through.
bool operator_queue_ready(const ChatChannel& chat);

// The folder the chat's runs work in: the override, else the project.
std::optional<std::filesystem::path> run_folder(const ChatChannel& chat);

// Takes the next queued prompt of `chat` (one of `project`'s chats) when it
// is ready and admitted; true when one was taken (the caller repaints). A
// failure before the run started puts the prompt back at the queue's front.
bool run_operator_queue(PanelServices& svc, ProjectSession& project, ChatChannel& chat,
                        const std::filesystem::path& chat_folder, const ui::Context& ctx, const std::string& model_id,
                        settings::PermissionMode mode);

// One operator prompt: admitted, it gets an agent (the chat's assignment,
// else the prompt router's, held for confirmation when that is switched on
// and there was a choice), a user entry and a run; refused, it goes to the
// back of the queue with a note. The router reads the roster, its
// acceptances and the skill statistics, so it answers from the pool: the
// prompt waits in `chat.prompts.routing` meanwhile, and a prompt sent then
// joins the queue behind it.
void send_operator_prompt(PanelServices& svc, ProjectSession& project, ChatChannel& chat,
                          const std::filesystem::path& chat_folder, const ui::Context& ctx, OperatorPrompt prompt,
                          const std::string& model_id, settings::PermissionMode mode);

// A prompt whose agent the router picks on the pool, with what its send
// needs once the pick is in.
struct PendingRoute {
  OperatorPrompt prompt;
  std::filesystem::path folder;
  std::string model_id;
  settings::PermissionMode mode = settings::PermissionMode::AcceptEdits;
  // The confirmation setting at the send: on, a choice is held for the
  // operator with the posture each roster agent could run with.
  bool manual_pick = false;
  std::vector<agent::roster::Agent> roster;
  std::mutex mu;
  bool done = false;
  std::optional<mission_board::AgentAssignment> routed;
  std::vector<agent::ToolPosture> roster_postures;  // one per `roster` agent
  std::exception_ptr failure;  // the router threw
};

// The routed prompt's send goes on once the pick is in; true when it did.
// The answer for a chat that started another run meanwhile puts the prompt
// back at the queue's front.
bool settle_routed_prompt(PanelServices& svc, ProjectSession& project, ChatChannel& chat, const ui::Context& ctx);

// Once a frame per project: requested kickoffs and wake-ups of finished
// background jobs, for every chat of `project`. `parked`: the project is
// not shown (wake-ups start at once, also in its shown chat).
void advance_idle_chats(PanelServices& svc, ProjectSession& project, const ui::Context& ctx, bool parked);

// The "[automatic wakeup]" prompt and its short display for finished job lines.
std::pair<std::string, std::string> wakeup_prompt(const std::vector<std::string>& job_lines);

}  // namespace vessarin::agent_panel
