// Shipping a campaign whose missions are all verified done: an optional
// verification gate, the merge of its integration branch into the branch of
// the main worktree, the removal of its worktrees, and the state Done.
//
// One promotion per project runs at a time: each holds a non-blocking lock
// on ".vessarin/promote.lock" (released by a crash too), so a second call
// is refused instead of running beside the first and putting a shipped
// campaign back to ReadyForReview. The gate runs through the verification
// runner with the run's sandbox mode, its stop flag and the verification
// time limit, so a hanging command cannot hold the promotion for ever.
// State writes take the brain write lock only for their own change; the git
// work and the gate run without it on the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "git/worktree/worktree.hpp"
#include "shell/shell_runner.hpp"
#include "shell/verify.hpp"
#include "util/cancel.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}
namespace vessarin::brain::rpg {
class QuestStore;
}

namespace vessarin::git::worktree {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kPromotingReason = "shipping: final Grade gate / promote in flight";
inline constexpr std::size_t kGateTailBytes = 400;

// The five outcomes of a promotion. The note of the first three is the
// detail line of a gate that passed.
struct PromoteMerged {
  std::string merge;  // short hash
  CampaignWorktree worktree;
  std::optional<std::string> note;
};
struct PromoteMergedCleanupFailed {
  std::string merge;
  CampaignWorktree worktree;
  std::string error;
  std::optional<std::string> note;
};
struct PromoteNoIntegrationWorktree {
  std::string branch;
  std::string tip;
  bool clean = false;
  std::optional<std::string> note;
};
struct PromoteConflicted {
  std::vector<std::string> paths;
  CampaignWorktree worktree;
};
struct PromoteFailed {
  std::string message;
  bool gate = false;  // the verification gate failed
  std::optional<std::string> detail;
  std::optional<CampaignWorktree> worktree;
};
using PromoteOutcome =
    std::variant<PromoteMerged, PromoteMergedCleanupFailed, PromoteNoIntegrationWorktree, PromoteConflicted,
                 PromoteFailed>;

// The outcome's one line ("Promoted campaign into main (merge ...", ...).
std::string promote_outcome_text(const PromoteOutcome& outcome);

// How the gate runs: the run's sandbox mode (Advisory outside a run) with
// the engine's OS sandbox for its Os mode, the run's stop flag, the limit.
struct PromoteGate {
  shell::SandboxMode mode = shell::SandboxMode::Advisory;
  shell::SandboxWrapper os_sandbox;
  std::optional<CancelFlag> stop;
  std::uint64_t time_limit_ms = shell::kVerifyTimeLimitMs;
};

struct GateResult {
  bool passed = false;
  std::string message;  // why it failed
  std::string detail;   // "`{command}` → exit {code}; {tail}"
};

// The output's tail for the detail: the text when it is at most 400 bytes,
// else "…" and its last 400 bytes or fewer, cut on a character boundary.
std::string gate_output_tail(std::string_view text);

// Runs the command in `folder`. Not started: "verify command failed to
// spawn: {error}" with the detail "`{command}` failed to spawn: {error}".
// Otherwise the detail is "`{command}` → exit {code}" and "; {tail}" of the
// standard output trimmed (the standard error when that is blank); exit 0
// passes, any other code fails with "verify command exited {code}". A run
// ended by its limit or its stop flag shows the runner's status ("[killed
// after 600000ms]", "[killed: verification cancelled]") in place of the code.
GateResult run_promote_gate(const stdfs::path& folder, std::string_view command, const PromoteGate& gate);

struct PromoteServices {
  brain::rpg::QuestStore& quests;  // the campaign's missions
  const Clock& clock;
  NoticeSink notices;  // damaged campaign files, reclaimed build caches
  PromoteGate gate;
};

// Promotes the campaign: success "Campaign \"{title}\" shipped and marked
// Done. {report}", or the error texts of its steps ("Campaign '{id}' not
// found.", "Campaign '{title}' is already being promoted.", "Campaign
// '{title}' is {state}, not ReadyForReview.", "Campaign '{title}' is not
// fully verified Done ({completed}/{total} done).", a conflicted or failed
// outcome's line after the campaign went back to ReadyForReview, ...).
Result<std::string> promote_campaign(const stdfs::path& workspace, std::string_view campaign_id,
                                     const std::optional<std::string>& verify_command,
                                     const PromoteServices& services);

}  // namespace vessarin::git::worktree
