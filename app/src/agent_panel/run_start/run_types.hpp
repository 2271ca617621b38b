// Records a chat keeps for its runs: the run's thread and a prompt held for
// the operator's agent confirmation. Included by the panel's state.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/events.hpp"
#include "agent/roster/roster.hpp"
#include "agent/run_context.hpp"
#include "agent/run_start/panel_sink.hpp"
#include "mission_board/agent_router.hpp"
#include "sessions/transcript.hpp"
#include "util/cancel.hpp"
#include "util/channel.hpp"

namespace vessarin::agent_panel {

// The thread of one run. Going away stops the run and waits for it, so no
// run outlives the services it was started with.
struct RunThread {
  CancelFlag cancel;
  std::jthread thread;
  RunThread() = default;
  RunThread(const RunThread&) = delete;
  RunThread& operator=(const RunThread&) = delete;
  ~RunThread() {
    cancel.cancel();
    if (thread.joinable()) thread.join();
  }
};

// A prompt held until the operator confirms the agent the router chose.
struct PendingDispatchConfirmation {
  std::string display;
  std::string prompt;
  std::vector<std::pair<std::string, std::string>> file_contexts;  // path, contents
  std::vector<std::string> image_data_urls;
  std::vector<sessions::AttachedDocument> documents;
  std::string chosen_agent_id;
  std::vector<agent::roster::Agent> roster;
  bool confident = false;
};

struct PanelRunServices;

}  // namespace vessarin::agent_panel
