// A run's upkeep of the mission its chat session holds: the plan check of
// the quality gate, the nudge that keeps an unfinished mission going, the
// mission card, and the close of the mission when the run ends (completed
// when the run finished its work, aborted when it was an empty shell) or
// when the operator stopped it mid-reply.
//
// Every lookup and write goes to the run's project root (the workspace root
// when the run names none): the board lives in the project's brain, and a
// campaign worktree has none of its own (".vessarin" is not tracked), so a
// run there must still find, nudge and close its claimed mission. Nothing
// is kept between calls; each answer is read afresh from the board.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/model/events.hpp"
#include "agent/model/run_context.hpp"
#include "brain/missions/mission_engine.hpp"
#include "relaunch/mission_board.hpp"

namespace vessarin::brain::missions {

// Some event is of a kind other than "claimed", "verified", "completed" or
// "checkpoint" (an empty log has none).
bool has_substantive_events(const std::vector<rpg::MissionEvent>& events);

// The edited files as completion evidence: trimmed, blank ones dropped, an
// entry equal to the one kept just before it dropped, order kept.
std::vector<std::string> completion_evidence(const std::vector<std::string>& edited_files);

// The folder whose brain holds the run's mission board.
const std::filesystem::path& mission_board_root(const agent::RunContext& ctx);

// What the end of a run tells the auto-close.
struct RunEndFacts {
  std::vector<std::string> edited_files;
  bool edits_made = false;
  bool diagnostics_fed_back = false;
  bool stopped = false;
  // A background shell job still runs in the project root.
  bool background_job_running = false;
};

// The summaries of the two abort writes.
inline constexpr const char* kEmptyShellAbortSummary = "Auto-aborted empty mission shell with no workspace changes";
inline constexpr const char* kCancelledAbortSummary = "Cancelled before the agent produced a response";

class RunMissionUpkeep {
 public:
  RunMissionUpkeep(std::shared_ptr<relaunch::MissionBoard> board, std::shared_ptr<MissionEngine> engine);

  // The claimed mission has no to-dos and its assigned agent is supervised
  // (on the roster with trust tier 0).
  bool mission_needs_plan(const agent::RunContext& ctx);
  // The text that sends the agent on with its open claimed mission: the
  // steps still open, or the call to finalize when every step is done; none
  // for a mission without to-dos, past In progress, or assigned to an agent
  // of trust tier 0.
  std::optional<std::string> mission_continue_nudge(const agent::RunContext& ctx);
  void publish_claimed_mission_card(const agent::RunContext& ctx, const agent::EventSink& sink);
  // Completes, aborts or leaves the session's claimed mission at the run's
  // end.
  void auto_close_mission(const agent::RunContext& ctx, const RunEndFacts& facts, const agent::EventSink& sink);
  // Aborts the claimed mission when the operator stopped the run and the
  // mission is still an empty shell; no Notice.
  void abort_mission_on_cancel(const agent::RunContext& ctx, const agent::EventSink& sink);

 private:
  std::optional<rpg::Quest> claimed_quest(const agent::RunContext& ctx);
  // Reloads the mission under the brain write lock and writes the abort;
  // false when the lock, the mission or the write failed.
  bool write_abort(const std::filesystem::path& root, const std::string& id, const char* summary);
  void complete(const agent::RunContext& ctx, const rpg::Quest& quest, const RunEndFacts& facts,
                const agent::EventSink& sink);
  void abort_empty_shell(const agent::RunContext& ctx, const std::string& id, const agent::EventSink& sink);

  std::shared_ptr<relaunch::MissionBoard> board_;
  std::shared_ptr<MissionEngine> engine_;
};

}  // namespace vessarin::brain::missions
