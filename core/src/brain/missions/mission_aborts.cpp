// Taking missions off the live board (aborts and archiving), column moves,
// and the durable part of a completion.
#include <algorithm>

#include "brain/base/write_lock.hpp"
#include "brain/campaign/campaign.hpp"
#include "brain/missions/change_records.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/mission_credit.hpp"
#include "brain/rpg/skill_stats.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions {

namespace {

// A campaign that is not finished still runs its missions: aborting one of
// them alone would leave the campaign stuck.
bool campaign_is_live(campaign::CampaignState state) { return !campaign::is_finished(state); }

// The list is taken by value so the match can be moved out instead of copied. Only the full id
// counts here, while `find_mission` also accepts the beginning of one, so callers holding a
// shortened reference have to resolve it first. If two missions carried the same id, the first
// would win.
std::optional<Quest> exact_mission(std::vector<Quest> quests, std::string_view id) {
  for (Quest& q : quests) {
    if (q.id == id) return std::move(q);
  }
  return std::nullopt;
}

// Same text as `find_mission` gives, so a caller sees one message whichever lookup failed.
Error mission_not_found() { return Error(ErrorKind::NotFound, "Mission not found."); }

// The "prior MissionCheckpoint" in this text matches the gate in `complete_mission`, which also
// accepts evidence already in the event log. Change the two together.
constexpr std::string_view kNoEvidence =
    "Completion needs verification evidence. Attach a command result, test, screenshot, or memory id (here or via a "
    "prior MissionCheckpoint) that proves the acceptance criteria are met.";

}  // namespace

// The checks run from cheap to binding: reason, mission, already closed, live campaign, foreign
// claim. `force` lifts only the last of them. The returned texts are successes meant to be shown;
// refusals come back as errors.
Result<std::string> MissionEngine::abort_mission(const stdfs::path& workspace, std::string_view mission_id,
                                                 std::string_view reason, std::string_view session_id, bool force,
                                                 const std::vector<relaunch::Campaign>& campaigns) {
  const std::string why(text::trim(reason));
  if (why.empty()) return Error(ErrorKind::InvalidInput, "MissionAbort: a one-line reason is required.");
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  auto quest = find_mission(workspace, mission_id);
  if (!quest) {
    return Error(ErrorKind::NotFound, "MissionAbort: mission '" + std::string(mission_id) + "' not found.");
  }
  // `mission_id` may be a shortened reference. From here on the full id is used, which
  // `archive_mission` needs because it matches exactly.
  const std::string& id = quest->id;
  const BoardColumn column = quest->board_column(clock());
  // A closed mission is only taken off the board: its status, events and column stay, so a
  // finished one is not turned into a failure. Aborting twice is harmless, as the second call
  // finds the mission archived and just says so.
  if (column == BoardColumn::Done || column == BoardColumn::Aborted) {
    if (quest->archived) return "Mission '" + id + "' is already closed and archived.";
    if (auto st = archive_mission(workspace, id, true); !st) return st.error();
    return "Mission '" + id + "' was already closed; archived it off the live board.";
  }
  if (quest->campaign_id) {
    const auto campaign = std::find_if(campaigns.begin(), campaigns.end(),
                                       [&](const relaunch::Campaign& c) { return c.id == *quest->campaign_id; });
    // A mission whose campaign is finished or absent from the list falls through and can be
    // aborted like one without a campaign.
    if (campaign != campaigns.end() && campaign_is_live(campaign->status)) {
      return Error(ErrorKind::InvalidInput,
                   "MissionAbort: this mission belongs to live campaign `" + campaign->id +
                       "`. Call CampaignAbort on that campaign if the whole effort is no longer relevant (aborting "
                       "one campaign mission would mark the campaign Stuck).");
    }
  }
  // The refusal needs all four conditions. A mission without a claim, one claimed by the calling
  // session and one whose lease has run out all pass without `force`.
  if (quest->claim && quest->claim->session_id != session_id && rpg::claim_is_live(*quest->claim, clock()) &&
      !force) {
    return Error(ErrorKind::InvalidInput, "MissionAbort: another session holds a live claim on '" + id +
                                              "'. Pass force=true to abort it anyway.");
  }
  // This takes the lock a second time on the same thread, which works because the lock is
  // re-entrant. The lock from above stays held, so the claim checked there cannot change before
  // the abort is stored.
  if (auto st = mark_mission_aborted(workspace, id, "Aborted \u2014 no longer relevant: " + why); !st) {
    return st.error();
  }
  return "Mission '" + id + "' aborted and archived (" + why + "). It is off the live board.";
}

// Status, column, archive flag, claim and event change on one copy and reach the store in a single
// upsert, so no reader finds the mission half aborted. Unlike `fail_mission`, it counts no skill
// attempt and records no lesson.
Status MissionEngine::mark_mission_aborted(const stdfs::path& workspace, std::string_view reference,
                                           std::string_view summary) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  auto quest = find_mission(workspace, reference);
  if (!quest) return quest.error();
  quest->status = rpg::QuestStatus::Failed;
  quest->column = BoardColumn::Aborted;
  quest->archived = true;
  quest->claim.reset();
  quest->event_log.push_back(
      rpg::MissionEvent{timefmt::rfc3339_ms(clock().now_ms()), "aborted", std::string(summary), {}});
  return store().upsert(workspace, *quest);
}

// Works both ways: `archived` false brings the card back. Column and status are kept, so it
// returns to where it was.
Status MissionEngine::archive_mission(const stdfs::path& workspace, std::string_view mission_id, bool archived) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  auto quest = exact_mission(load_quests(workspace), mission_id);
  if (!quest) return mission_not_found();
  quest->archived = archived;
  return store().upsert(workspace, *quest);
}

// Hands out plain pointers into this engine's services, so the result must not outlive the engine.
rpg::MissionCreditServices MissionEngine::credit_services() {
  return rpg::MissionCreditServices{services_.store.get(), &services_.maintenance};
}

Status MissionEngine::move_mission(const stdfs::path& workspace, std::string_view mission_id, BoardColumn column) {
  if (column == BoardColumn::Done) {
    // The credit comes before the column: when it fails, this function returns without setting the
    // column to done.
    if (auto awards = rpg::assign_mission_credit(workspace, mission_id, credit_services()); !awards) {
      return awards.error();
    }
    return set_mission_column(workspace, mission_id, BoardColumn::Done);
  }
  if (column == BoardColumn::Aborted) {
    // Failing the mission is best effort: the card lands in "aborted"
    // whatever happens here.
    fail_mission(workspace, mission_id);
  }
  // Only this write decides the result of an aborted move. A completed mission keeps its completed
  // status and still gets the aborted column.
  return set_mission_column(workspace, mission_id, column);
}

void MissionEngine::fail_mission(const stdfs::path& workspace, std::string_view mission_id) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return;
  // Loads the whole file rather than one mission, because the mission's status and the adventure
  // log change together and are saved together below.
  rpg::QuestStoreFile file = store().load(workspace);
  const auto quest =
      std::find_if(file.quests.begin(), file.quests.end(), [&](const Quest& q) { return q.id == mission_id; });
  if (quest == file.quests.end() || quest->status == rpg::QuestStatus::Completed) return;
  quest->status = rpg::QuestStatus::Failed;
  if (!quest->skill_slugs.empty()) {
    // Statistics that cannot be loaded cost only the attempt count; the mission is still failed.
    auto stats = rpg::load_skill_stats_for_change(workspace, clock(), store().notices());
    if (stats) {
      bool changed = false;
      for (const std::string& slug : quest->skill_slugs) {
        auto stat = std::find_if(stats->begin(), stats->end(), [&](const SkillStat& s) { return s.slug == slug; });
        // A skill without statistics is skipped, not created.
        if (stat == stats->end()) continue;
        stat->attempts += 1;
        // The attempt is added before the division, so the new failure already weighs in: 3
        // completions in 3 attempts become 3 / 4 = 0.75. The casts keep the fraction.
        stat->reliability = static_cast<float>(stat->completions) / static_cast<float>(stat->attempts);
        changed = true;
      }
      if (changed) (void)rpg::save_skill_stats(workspace, *stats, clock());
    }
  }
  file.log.push_back(
      rpg::AdventureEvent{timefmt::rfc3339_ms(clock().now_ms()), "quest-failed", "Quest failed: " + quest->name});
  const std::string id = quest->id;
  const std::string name = quest->name;
  // No lesson is left for a failure that was not stored.
  if (!store().save(workspace, file)) return;
  // The empty reason makes `record_mission_lesson` leave out its "Reason:" part.
  record_mission_lesson(workspace, id, name, "failed", "");
}

// Changes the column alone; status, claim and archive flag stay. It reads the missions afresh, so
// after `fail_mission` it keeps the failed status just saved.
Status MissionEngine::set_mission_column(const stdfs::path& workspace, std::string_view mission_id,
                                         BoardColumn column) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  auto quest = exact_mission(load_quests(workspace), mission_id);
  if (!quest) return mission_not_found();
  quest->column = column;
  return store().upsert(workspace, *quest);
}

Result<std::vector<XpAward>> MissionEngine::complete_mission(const stdfs::path& workspace,
                                                             std::string_view mission_id,
                                                             const std::vector<std::string>& evidence) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  auto quest = find_mission(workspace, mission_id);
  if (!quest) return quest.error();
  // The status decides, not the column. A mission whose credit failed already stands in the done
  // column but is not completed, so a repeated call goes through the full path below.
  if (quest->status == rpg::QuestStatus::Completed) {
    // Only the handoff clean-up is retried; nothing is awarded again.
    auto retired = rpg::retire_mission_handoffs(workspace, quest->id, credit_services());
    if (!retired) return retired.error();
    return std::vector<XpAward>{};
  }
  std::vector<std::string> given;
  // Blank items are dropped before the gate, so {"", " mem_ab "} becomes {"mem_ab"} and a list of
  // blanks counts as no evidence.
  for (const std::string& item : evidence) {
    const std::string_view t = text::trim(item);
    if (!t.empty()) given.emplace_back(t);
  }
  // Any earlier event with a non-empty evidence list satisfies the gate, so a mission checkpointed
  // with evidence can be completed without repeating it.
  const bool earlier = std::any_of(quest->event_log.begin(), quest->event_log.end(),
                                   [](const rpg::MissionEvent& e) { return !e.evidence.empty(); });
  if (given.empty() && !earlier) return Error(ErrorKind::InvalidInput, std::string(kNoEvidence));
  // Read once, so the "verified" and "completed" events carry the same time; their order in the
  // log is the order they are added in.
  const std::string now = timefmt::rfc3339_ms(clock().now_ms());
  std::vector<std::string> memory_ids;
  if (!given.empty()) {
    quest->event_log.push_back(rpg::MissionEvent{now, "verified", "Verification evidence attached", given});
    for (const std::string& item : given) {
      if (item.size() <= 3 || !item.starts_with("mem_")) continue;
      memory_ids.push_back(item);
      // A memory is linked once, even when a checkpoint already linked it or the evidence names it
      // twice.
      if (std::find(quest->linked_memories.begin(), quest->linked_memories.end(), item) ==
          quest->linked_memories.end()) {
        quest->linked_memories.push_back(item);
      }
    }
  }
  quest->claim.reset();
  quest->column = BoardColumn::Done;
  quest->event_log.push_back(rpg::MissionEvent{now, "completed", "Mission verified and completed", {}});
  // The credit below gets the mission's id, not this copy, so the events, links and column must be
  // in the store before it runs. The status is left alone here because the credit sets it.
  if (auto st = store().upsert(workspace, *quest); !st) return st.error();
  record_memory_use(workspace, MemoryUseKind::EvidenceLinked, memory_ids, quest->id, "mission completion evidence",
                    "MissionComplete");
  append_change_record(workspace, *quest, clock());
  // The credit marks the mission completed; it is saved last, so a failure
  // on the way leaves it open for a repeat that awards nothing twice.
  auto awards = rpg::assign_mission_credit(workspace, quest->id, credit_services());
  if (!awards) return awards.error();
  return awards;
}

}  // namespace vessarin::brain::missions
