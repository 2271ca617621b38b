// Records a chat keeps for its runs: the run's thread and a prompt held for
// the operator's agent confirmation. Included by the panel's state.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/model/events.hpp"
#include "agent/model/run_context.hpp"
#include "agent/roster/roster.hpp"
#include "agent/run_start/panel_sink.hpp"
#include "chat_parts/operator_prompt.hpp"
#include "mission_board/agent_router.hpp"
#include "sessions/session_save.hpp"
#include "sessions/transcript.hpp"
#include "settings/settings.hpp"
#include "util/cancel.hpp"
#include "util/channel.hpp"

namespace vessarin::agent_panel {

// Runs whose chat went away while they still worked: they end on their own
// (their stop signal is set) and the window's close waits for them, so no
// run outlives the services it was started with.
struct RunReaper {
  std::mutex mu;
  std::vector<std::pair<std::shared_ptr<std::atomic<bool>>, std::jthread>> threads;  // done flag, thread
  void adopt(std::shared_ptr<std::atomic<bool>> done, std::jthread thread);
  void join_all();
};

// The thread of one run. Going away stops the run; a run still working is
// handed to the reaper (no wait on the UI thread), else waited for.
struct RunThread {
  CancelFlag cancel;
  std::jthread thread;
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<RunReaper> reaper;
  RunThread() = default;
  RunThread(const RunThread&) = delete;
  RunThread& operator=(const RunThread&) = delete;
  ~RunThread();
};

// A prompt held until the operator confirms the agent the router chose:
// the prompt with its attachments, the parameters its run starts with once
// confirmed (so a setting changed meanwhile does not change the held run),
// the router's ranking and the roster the operator may pick from.
struct PendingDispatchConfirmation : OperatorPrompt, RunPlace {
  // Best first, with their scores and postures.
  std::vector<mission_board::RankedCandidate> candidates;
  std::string chosen_agent_id;
  // Roster order; `roster_postures` holds the posture a run of each has.
  std::vector<agent::roster::Agent> roster;
  std::vector<agent::ToolPosture> roster_postures;
  bool confident = false;
};

struct PanelRunServices;

}  // namespace vessarin::agent_panel
