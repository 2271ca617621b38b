// Campaign scheduling and settings: which of a campaign's missions may start
// now (readiness by dependencies, then an admission state for each under the
// worker limit), whether a mission whose run ended unfinished is retried,
// the record of each repair attempt, the inherited model route, the labels
// of a campaign's finishing action, the one-time approach, the campaign's
// model route, the test for open work, the deletion of a campaign with its
// missions, edges and worktrees, and the change signature of the background
// job rows.
//
// The conductor and the command views call admission every pass (every
// frame for a view): it is a pure function of its inputs. The settings
// writes and the deletion hold the brain write lock for their
// read-change-write; the reads take none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brain/campaign/campaign.hpp"
#include "brain/rpg/quest_records.hpp"
#include "util/result.hpp"

namespace vessarin::brain::rpg {
class QuestStore;
}

namespace vessarin::brain::missions {

namespace stdfs = std::filesystem;

inline constexpr std::uint32_t kMaxRepairAttempts = 2;
inline constexpr std::string_view kRepairAttemptKind = "repair-attempt";
inline constexpr std::string_view kNoChangeEvidence = "no-change";
inline constexpr std::string_view kDefaultRetryReason = "the run ended without completing the mission";

// The campaign's missions in quest-file order that are active and whose
// dependencies inside the campaign are all completed (rpg's
// next_ready_campaign_mission over the whole list).
std::vector<rpg::Quest> ready_campaign_missions(rpg::QuestStore& store, const stdfs::path& workspace,
                                                std::string_view campaign_id);

// What the caller knows of one admission pass.
struct AdmissionContext {
  std::vector<std::string> pending_merges;              // finished, waiting for their merge-back, in order
  std::set<std::string, std::less<>> in_flight;         // running in their worktrees
  std::map<std::string, std::uint32_t, std::less<>> retrying;  // the pending retry attempt
  std::map<std::string, std::string, std::less<>> blocked;     // the block reason
};

enum class AdmissionKind : std::uint8_t {
  Ready,
  Running,
  PendingMerge,
  WaitingDependency,
  WaitingCapacity,
  RetryPending,
  Blocked,
};

struct AdmissionState {
  AdmissionKind kind = AdmissionKind::WaitingCapacity;
  std::string dependency;    // WaitingDependency: the mission it waits for
  std::uint32_t attempt = 0;  // RetryPending
  std::string reason;        // Blocked
  bool operator==(const AdmissionState&) const = default;
};

// "ready", "running", "pending merge", "waiting dependency", "waiting
// capacity", "retry pending", "blocked".
std::string_view admission_label(const AdmissionState& state);
// The sentence the command views show beside the label.
std::string admission_description(const AdmissionState& state);

struct AdmissionEntry {
  AdmissionState state;
  rpg::Quest mission;
};

// One state per mission, in the given order; the earliest missions take the
// free slots (the limit less the pending merges and the missions in flight).
// A mission listed twice gets its first entry's state again and never a
// second slot.
std::vector<AdmissionEntry> admit_campaign_missions(const std::vector<rpg::Quest>& missions,
                                                    const AdmissionContext& context, std::size_t limit);

// Whether a mission whose run ended without a terminal status runs again.
struct RetryDecision {
  enum class Kind : std::uint8_t { Retry, GiveUp };
  Kind kind = Kind::Retry;
  std::string mission_id;
  std::string reason;
  std::uint32_t attempt = 1;  // Retry
  std::uint32_t max_attempts = kMaxRepairAttempts;
  std::vector<std::string> attempt_summaries;  // GiveUp
  bool operator==(const RetryDecision&) const = default;
};

// Never fails: an unknown mission is retried once with the default reason.
// Gives up after two repair attempts, or once the last one changed nothing.
RetryDecision decide_mission_retry(rpg::QuestStore& store, const stdfs::path& workspace, std::string_view mission_id);

// Appends a "repair-attempt" event (evidence "no-change" when the run
// changed nothing) to the mission (exact id, else one unique id prefix)
// under the brain write lock; the number of repair attempts now recorded.
// Errors: the lock's, "no mission matching {reference}", the store's.
Result<std::size_t> record_repair_attempt(rpg::QuestStore& store, const stdfs::path& workspace,
                                          std::string_view reference, std::string_view summary, bool changed);

// Where an effective setting comes from.
enum class RouteOrigin : std::uint8_t { Mission = 0, Campaign = 1, Agent = 2, None = 3 };

// The first of the three that is present and not blank, unchanged, with its
// origin; none with origin None (the application's default applies).
std::pair<std::optional<std::string>, RouteOrigin> resolve_inherited_route(const std::optional<std::string>& mission,
                                                                           const std::optional<std::string>& campaign,
                                                                           const std::optional<std::string>& agent);

// The texts of a campaign's finishing action.
struct FinishLabel {
  std::string location;  // "bytes on: campaign-{id}" or "bytes on: main"
  std::string summary;   // "{location} · {mode}"
  std::string long_label;
  std::string short_label;
  std::string mode;  // "serial" or "isolated"
  bool merges = false;
  bool operator==(const FinishLabel&) const = default;
};
FinishLabel campaign_finish_label(std::string_view campaign_id, bool isolated, bool has_integration_worktree);

// Sets the campaign's approach when it has none; the approach it has now.
// Errors: the lock's, "Campaign not found.", the save's.
Result<campaign::CampaignApproach> lock_campaign_approach(rpg::QuestStore& store, const stdfs::path& workspace,
                                                          std::string_view campaign_id,
                                                          campaign::CampaignApproach approach);

// The campaign's model route becomes the text trimmed, or none when it is
// absent or blank. Errors: the lock's, "Campaign not found.", the save's.
Status set_campaign_model_route(rpg::QuestStore& store, const stdfs::path& workspace, std::string_view campaign_id,
                                const std::optional<std::string>& route);

// The campaign exists, is Planning, Running or Paused, and has a mission
// that is not completed.
bool campaign_has_open_work(rpg::QuestStore& store, const stdfs::path& workspace, std::string_view campaign_id);

// What a deletion removed.
struct CampaignDeletion {
  std::vector<std::string> worktrees_removed;
  std::vector<std::string> worktree_failures;
  std::size_t missions_deleted = 0;
};

// Under the brain write lock to the end: the campaign's record, its missions,
// their graph edges and its worktrees are removed; nothing is archived.
// Errors: the lock's, "Campaign not found.", the campaign or quest save's
// (a failed campaign save touches nothing else; a failed quest save leaves
// the worktrees). Edge save errors and worktree failures are not errors.
Result<CampaignDeletion> delete_campaign(rpg::QuestStore& store, const stdfs::path& workspace,
                                         std::string_view campaign_id);

// One row of the agent panel's background jobs.
struct BackgroundJobRow {
  std::uint64_t key = 0;
  bool running = false;
  std::string label;
  std::optional<int> exit_code;
  std::optional<std::string> readiness;
  bool waiting = false;  // running, and not yet ready
};

// "{key}:{running 1|0}:{label}:{None|Some(code)}:{readiness}:{waiting 1|0}"
// per row, rows joined by a line feed: any change of a row changes it.
std::string background_job_signature(const std::vector<BackgroundJobRow>& rows);

}  // namespace vessarin::brain::missions
