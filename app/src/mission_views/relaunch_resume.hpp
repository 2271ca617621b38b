// What the chats do when the window quits for a self-restart: the running
// rows are closed as interrupted, the shown chat says what happened, a chat
// whose session holds a claimed mission queues the prompt that makes its
// agent go on, the mission gets its checkpoint, the project's brain folder
// its hand-off note, and every chat is saved so the relaunched window finds
// it. Nothing survives in memory across the restart: the next process reads
// these files like any other start.
//
// A chat that cannot be saved would die with the process, so then the
// restart is called off: everything this quit changed in the chats is taken
// back, the hand-off notes are removed, and the chat says why the window
// stayed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat_parts/chat_saves.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "relaunch/mission_board.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

class AgentPanel;

inline constexpr std::string_view kRestartNotice =
    "Vessarin restarted \u2014 same conversation. The previous window closed after a rebuild.";
inline constexpr std::string_view kInterruptedRowText = "Interrupted \u2014 Vessarin restarted.";
inline constexpr std::string_view kContinueAfterRestartLabel = "Continue after restart";
inline constexpr std::string_view kContinueAfterRestartPrompt =
    "The desktop just relaunched. Keep working the claimed mission Next action until it is complete. Do not recap or "
    "re-verify pre-restart work. Treat any operator text as extra context, not a new task.";
inline constexpr std::string_view kRestartPhoneTitle = "Vessarin restarted";
inline constexpr std::string_view kRestartPhoneBodyInterrupted =
    "The previous run was interrupted. Desktop Vessarin is coming back.";
inline constexpr std::string_view kRestartPhoneBodyIdle = "Desktop Vessarin is coming back.";
// Filled with the writer's reason.
inline constexpr std::string_view kRestartNotSavedNotice =
    "Vessarin did not restart: this chat could not be saved ({}). Nothing was lost.";

// Every tool row still running becomes Failed (the run that owned it is
// gone); one whose output is blank reads the interrupted text.
void mark_interrupted_rows(std::vector<sessions::TranscriptEntry>& transcript);

// Puts "Continue after restart" at the front of the chat's queue and clears
// its pause, when the chat's session holds a live claim in `workspace` and
// the queue holds no continuation yet. True when one was queued.
bool queue_restart_continuation(PanelServices& svc, ChatChannel& chat, const std::filesystem::path& workspace,
                                relaunch::MissionBoard* board);

// The texts of the chat's queued prompts, front first.
std::vector<std::string> queued_prompt_texts(const ChatChannel& chat);

struct RelaunchRequest {
  // The session key of the chat whose run asked for the restart: its mission
  // was checkpointed by the restart itself.
  std::string origin_session;
  // Where that run armed a campaign for the relaunch (disarmed when the
  // restart is called off); empty when not known.
  std::filesystem::path origin_workspace;
  // The workspace shown when the chat names no folder of its own.
  std::optional<std::filesystem::path> workspace;
  relaunch::MissionBoard* board = nullptr;  // null: no claims, no checkpoints
  const Clock* clock = nullptr;             // null: the system clock
};

struct RelaunchOutcome {
  // Whether a run was in progress in the shown chat or a parked project's
  // active chat (the phone body depends on it).
  bool run_in_progress = false;
  std::string phone_body;
  // Every save was written: the window may close. False: the restart is
  // called off and the chats are as they were, with the failure notice.
  bool saved = true;
  std::vector<SaveFailure> failures;
  // The workspaces a hand-off note was written into.
  std::vector<std::filesystem::path> handoffs;
};

// Prepares every chat of the panel for the relaunch and waits for the writer.
// The phone notice and the close are the window's. Once every save was
// written the panel starts no more runs (`closing_for_restart`): the queued
// continuation belongs to the relaunched window.
RelaunchOutcome prepare_relaunch(PanelServices& panel, PanelSessions chats, const RelaunchRequest& request);

}  // namespace vessarin::agent_panel
