// Board hygiene: the sweep that keeps the board truthful without a model.
// Idle empty shells and leftovers of ended campaigns are aborted, finished
// work nobody closed is completed, done and aborted cards are archived, and
// on a workspace's open the claims of sessions of an earlier process are
// released. Work with a registered command is never closed here: only
// MissionComplete runs that gate, so such a mission waits for it.
#include <algorithm>

#include "brain/base/write_lock.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/missions/mission_texts.hpp"
#include "util/text.hpp"

namespace vessarin::brain::missions {

namespace {

// Two hours, the same span kHygieneEvidence spells out as "2h idle", so the two change together.
// It applies to finished work only; empty shells are measured against the caller's idle_seconds.
constexpr std::uint64_t kFinishedIdleSeconds = 7200;
constexpr std::string_view kShellReason =
    "Auto-aborted idle empty mission shell (no plan, no campaign, claim expired).";
constexpr std::string_view kOrphanReason =
    "Auto-aborted orphan Ready leftover (no plan, no claim, no campaign) \u2014 without waiting for the model.";
constexpr std::string_view kLeftoverReason = "Auto-aborted leftover mission of a finished or aborted campaign.";
constexpr std::string_view kTodosDoneEvidence = "All mission todos were Done";
constexpr std::string_view kStaleEvidence = "Stale finished mission auto-closed by board hygiene";
constexpr std::string_view kHygieneEvidence =
    "Board hygiene auto-completed after 2h idle (agent never called MissionComplete)";

// A command step with a blank value does not count: such a plan neither keeps a mission out of the
// shell sweep nor holds back its auto-completion.
bool hygiene_has_command_step(const Quest& quest) {
  return std::any_of(quest.verification_plan.begin(), quest.verification_plan.end(),
                     [](const rpg::VerificationStep& step) {
                       return text::equals_ignore_ascii_case(step.kind, "command") && !text::trim(step.value).empty();
                     });
}

bool hygiene_live_claim(const Quest& quest, const Clock& clock) {
  return quest.claim && rpg::claim_is_live(*quest.claim, clock);
}

bool hygiene_finished_column(BoardColumn column) {
  return column == BoardColumn::Done || column == BoardColumn::Aborted;
}

}  // namespace

// The bound is strict: with seconds = 7200, exactly 7,200,000 ms since the last activity is not
// yet idle and 7,200,001 ms is.
bool idle_longer_than(const Quest& quest, std::uint64_t seconds, const Clock& clock) {
  const auto at = timefmt::parse_rfc3339(mission_last_activity(quest));
  // A time that does not parse counts as idle, so a mission with a broken stamp can still be
  // swept.
  if (!at) return true;
  const std::int64_t elapsed_ms = clock.now_ms() - *at;
  // A time in the future is not idle.
  if (elapsed_ms <= 0) return false;
  // elapsed_ms is above zero here, so the cast cannot turn a negative span into a huge unsigned
  // one.
  return static_cast<std::uint64_t>(elapsed_ms) > seconds * 1000;
}

bool is_empty_mission_shell(const Quest& quest) {
  if (quest.campaign_id || !quest.todos.empty() || hygiene_has_command_step(quest)) return false;
  // all_of is true for an empty log, so a mission that never had an event is a shell as well. One
  // event of a kind outside this list, such as "blocked", is enough to make it more than a shell.
  return std::all_of(quest.event_log.begin(), quest.event_log.end(), [](const rpg::MissionEvent& e) {
    return e.kind == "claimed" || e.kind == "aborted" || e.kind == "verified" || e.kind == "completed" ||
           e.kind == "checkpoint";
  });
}

// Campaign missions are left out because their campaign decides about them, and a live claim or a
// block means that somebody still has a say in the mission.
bool work_looks_done(const Quest& quest, const Clock& clock) {
  if (quest.campaign_id) return false;
  const BoardColumn column = quest.board_column(clock);
  if (hygiene_finished_column(column) || column == BoardColumn::Blocked) return false;
  if (hygiene_live_claim(quest, clock) || quest.status == rpg::QuestStatus::Blocked) return false;
  if (!quest.todos.empty()) {
    return std::all_of(quest.todos.begin(), quest.todos.end(),
                       [](const TodoItem& t) { return t.status == rpg::TodoStatus::Done; });
  }
  return std::any_of(quest.event_log.begin(), quest.event_log.end(), [](const rpg::MissionEvent& e) {
    return (e.kind == "verified" || e.kind == "checkpoint") && !e.evidence.empty();
  });
}

// Collects the evidence of the whole log in event order for complete_mission. The result is never
// empty, since the hygiene line always closes it.
std::vector<std::string> hygiene_evidence_lines(const Quest& quest) {
  std::vector<std::string> lines;
  for (const rpg::MissionEvent& event : quest.event_log) {
    for (const std::string& item : event.evidence) {
      if (text::trim(item).empty()) continue;
      // Only neighbouring repeats are dropped: A, A, B, A becomes A, B, A.
      if (!lines.empty() && lines.back() == item) continue;
      lines.push_back(item);
    }
  }
  if (lines.empty()) lines.emplace_back(quest.todos.empty() ? kStaleEvidence : kTodosDoneEvidence);
  lines.emplace_back(kHygieneEvidence);
  return lines;
}

std::uint64_t MissionEngine::clear_stale_leases(const stdfs::path& workspace) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return 0;
  std::uint64_t cleared = 0;
  for (Quest& quest : load_quests(workspace)) {
    // Whether a claim is still live is not tested: each one outside the conductor's sessions is
    // dropped. That is right only while no session of the running process holds a claim yet, as on
    // a workspace's open.
    if (!quest.claim || quest.claim->session_id.starts_with(kConductorSessionPrefix)) continue;
    // Copied before the reset, which destroys the claim that holds the string.
    const std::string session = quest.claim->session_id;
    quest.claim.reset();
    quest.event_log.push_back(rpg::MissionEvent{timefmt::rfc3339_ms(clock().now_ms()), "released",
                                                "Lease cleared \u2014 session `" + session +
                                                    "` has no live session after reopen/restart",
                                                {}});
    if (store().upsert(workspace, quest)) ++cleared;
  }
  return cleared;
}

Result<relaunch::BoardHygieneReport> MissionEngine::board_hygiene(const stdfs::path& workspace,
                                                                  std::uint64_t idle_seconds, bool clear_leases) {
  relaunch::BoardHygieneReport report;
  // Runs before the missions are loaded, so the passes below see them without the released claims;
  // a live claim would exempt a mission from the first two passes.
  if (clear_leases) report.leases_cleared = clear_stale_leases(workspace);
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  std::vector<Quest> quests = load_quests(workspace);

  bool changed = false;
  for (const Quest& q : quests) {
    if (q.archived || hygiene_finished_column(q.board_column(clock())) || q.campaign_id) continue;
    // A shell whose log carries evidence also passes for finished work; it is left to the next
    // pass, which completes it instead of aborting it.
    if (hygiene_live_claim(q, clock()) || !is_empty_mission_shell(q) || work_looks_done(q, clock())) continue;
    if (!idle_longer_than(q, idle_seconds, clock())) continue;
    const bool orphan = q.board_column(clock()) == BoardColumn::Hailing && !q.claim;
    if (mark_mission_aborted(workspace, q.id, orphan ? kOrphanReason : kShellReason)) {
      ++report.aborted_shells;
      changed = true;
    }
  }
  // The aborts went to the store while this list kept the old states; without the reload a later
  // pass would judge missions by outdated data.
  if (changed) quests = load_quests(workspace);

  changed = false;
  for (const Quest& q : quests) {
    if (q.archived || !work_looks_done(q, clock()) || !idle_longer_than(q, kFinishedIdleSeconds, clock())) continue;
    // A registered command is a gate only MissionComplete runs.
    if (hygiene_has_command_step(q)) continue;
    if (!complete_mission(workspace, q.id, hygiene_evidence_lines(q))) continue;
    (void)archive_mission(workspace, q.id, true);
    // These are not part of report.archived as well: once archived here, a mission is skipped by
    // the last pass.
    ++report.auto_completed;
    changed = true;
  }
  if (changed) quests = load_quests(workspace);

  changed = false;
  for (const Quest& q : quests) {
    if (q.archived || hygiene_finished_column(q.board_column(clock())) || !q.campaign_id) continue;
    const auto record = campaign::find_campaign(workspace, *q.campaign_id, clock());
    // A campaign id without a record counts as ended too, so its open missions are aborted.
    // Neither idle time nor a live claim protects a mission in this pass.
    if (record && record->status != campaign::CampaignState::Done &&
        record->status != campaign::CampaignState::Aborted) {
      continue;
    }
    if (mark_mission_aborted(workspace, q.id, kLeftoverReason)) {
      ++report.campaign_leftovers;
      changed = true;
    }
  }
  if (changed) quests = load_quests(workspace);

  // Comes last so that it also archives what the passes above aborted. A failed write ends the
  // sweep with an error, while the changes already stored stay.
  for (Quest& q : quests) {
    if (q.archived || !hygiene_finished_column(q.board_column(clock()))) continue;
    q.archived = true;
    if (auto st = store().upsert(workspace, q); !st) return st.error();
    ++report.archived;
  }
  return report;
}

void MissionEngine::reopen_failed_campaign_missions(const stdfs::path& workspace, std::string_view campaign_id) {
  for (Quest& q : load_quests(workspace)) {
    if (!q.campaign_id || *q.campaign_id != campaign_id || q.status != rpg::QuestStatus::Failed) continue;
    q.status = rpg::QuestStatus::Active;
    // The stored column goes with the status, so a placement from the time of the failure does not
    // outlive it.
    q.column.reset();
    (void)store().upsert(workspace, q);
  }
}

}  // namespace vessarin::brain::missions
