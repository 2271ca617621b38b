// Delegation: the lead agent hands a focused, read-only subtask to a roster
// specialist, who works in a sub-run (a second turn loop with its own system
// prompt, a briefing composed for the task and the delegated run's small
// budgets) and whose final text comes back as the Delegate call's report.
//
// `run_delegation` is one delegation, on the calling thread. A swarm (two or
// more Delegate calls of one lead reply) runs its delegations on threads of
// their own, at most `parallelism_cap` at once, and hands the results back in
// the order they finish (`Swarm`, `next_swarm_result`).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/model/agent_log.hpp"
#include "agent/model/events.hpp"
#include "agent/model/run.hpp"
#include "agent/model/run_context.hpp"
#include "tool_phase/phase_seams.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::tool_phase {

inline constexpr std::string_view kDelegateNoTaskText = "Delegate requires a non-empty 'task'.";
inline constexpr std::string_view kDelegateNoAgentText = "No agent on the roster to delegate to.";
// The tool calls a sub-agent is told it may use (the tool budget stops it one
// call later).
inline constexpr std::size_t kDelegateConsultBudget = 25;
inline constexpr std::size_t kDelegateLabelTaskChars = 72;
inline constexpr std::size_t kDelegateLogTaskChars = 80;
inline constexpr std::string_view kDelegateWebSentence =
    " You may also research the web with WebSearch (find pages) and WebFetch (read a page by URL).";

// What a sub-agent is, beyond its roster entry: its class's display name, its
// specialty (its own expertise, else its class's default) and the posture
// its run gets.
struct DelegateAgentProfile {
  std::string class_display_name;
  std::string specialty;
  std::optional<agent::ToolPosture> posture;
};

struct DelegationServices {
  RosterSeams roster;
  // The profile of a roster agent; empty: the class slug names the class, the
  // specialty is empty and the posture read-only.
  std::function<DelegateAgentProfile(const std::filesystem::path& root, const RosterAgent& agent)> agent_profile;
  // The project briefing for the task, rendered as untrusted context, with
  // what it recalled recorded in the brain; empty: no briefing.
  std::function<std::string(const std::filesystem::path& root, std::string_view task)> briefing;
  // The lead run's sub-run starter (required).
  agent::SubRunStarter start_sub_run;
  const agent::AgentLog* log = nullptr;  // null: nothing logged
};

// The sub-agent's system prompt without the briefing.
std::string delegate_system_prompt(std::string_view agent_name, std::string_view class_display_name,
                                   std::string_view specialty, std::optional<agent::ToolPosture> posture);

// The report text of a finished sub-run, or its did-not-complete failure.
Result<std::string> delegation_report(std::string_view agent_name, std::string_view class_slug,
                                      std::string_view stop_reason, std::string_view final_text);

// One delegation: the task checked, the agent resolved, the run counted, the
// prompt and briefing built, the sub-run run to its end on this thread and
// its report returned (or the failure text, without the "[error] " prefix).
Result<std::string> run_delegation(const DelegationServices& services, const Json& args, const agent::RunContext& ctx,
                                   const agent::EventSink& sink);

// The agent a Delegate call's arguments resolve to (display name, else class
// slug, else the best fit for the task).
std::optional<RosterAgent> delegate_target(const RosterSeams& roster, const std::filesystem::path& root,
                                           const Json& args);
// "Delegate → {agent}: {first 72 characters of the trimmed task}"; the agent
// is the resolved display name, else the trimmed `agent` argument, else
// "best-fit".
std::string delegate_call_label(const RosterSeams& roster, const std::filesystem::path& root, const Json& args);
// The resolved agent's Roster event entry, or none.
std::optional<agent::RosterEntry> delegate_roster_entry(const RosterSeams& roster, const std::filesystem::path& root,
                                                        const Json& args);

// How many swarm delegations run at once on a machine that reports
// `processors` logical processors: 4 when it reports 0, else at most 8.
std::size_t parallelism_cap(unsigned processors);
// The same for this machine (std::thread::hardware_concurrency).
std::size_t parallelism_cap();

// One valid Delegate call of a swarm.
struct SwarmJob {
  std::string call_id;
  Json args;
  agent::EventSink sink;  // forward_status_as_subprogress around the lead's sink
};
struct SwarmResult {
  std::string call_id;
  Result<std::string> result;
};
using SwarmRunner = std::function<Result<std::string>(const SwarmJob& job)>;

// A swarm of delegations: each job gets its own thread, at most `cap` of them
// run at once (a counting semaphore), and finished results queue in the order
// they finish. The destructor waits for every thread, so a swarm never
// outlives the run that started it; the sub-runs themselves end on the
// shared cancel flag.
class Swarm {
 public:
  Swarm(std::vector<SwarmJob> jobs, std::size_t cap, SwarmRunner run);
  ~Swarm();
  Swarm(const Swarm&) = delete;
  Swarm& operator=(const Swarm&) = delete;

  // The next finished delegation, waiting for one; none when all were taken.
  std::optional<SwarmResult> next();

 private:
  void start(const std::shared_ptr<SwarmRunner>& runner, SwarmJob job);

  std::counting_semaphore<> permits_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<SwarmResult> done_;
  std::size_t remaining_ = 0;
  std::vector<std::thread> threads_;
};

inline std::optional<SwarmResult> next_swarm_result(Swarm& swarm) { return swarm.next(); }

}  // namespace vessarin::tool_phase
