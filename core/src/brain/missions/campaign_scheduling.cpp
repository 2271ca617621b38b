#include "brain/missions/campaign_scheduling.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "brain/base/edge_store.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/campaign/campaign_status.hpp"
#include "brain/missions/quest_board.hpp"
#include "brain/rpg/mission_order.hpp"
#include "brain/rpg/quest_store.hpp"
#include "git/worktree/worktree.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions {

namespace {

using campaign::CampaignState;

Error scheduling_campaign_missing() { return Error(ErrorKind::NotFound, "Campaign not found."); }

std::vector<const rpg::MissionEvent*> repair_attempts_of(const rpg::Quest& quest) {
  std::vector<const rpg::MissionEvent*> out;
  for (const rpg::MissionEvent& e : quest.event_log) {
    if (e.kind == kRepairAttemptKind) out.push_back(&e);
  }
  return out;
}

// Loads the campaigns, changes the one with exactly this id and saves them,
// all under the brain write lock.
template <typename Change>
Status change_campaign_record(rpg::QuestStore& store, const stdfs::path& workspace, std::string_view campaign_id,
                              Change&& change) {
  auto lock = BrainWriteLock::acquire(workspace, store.clock());
  if (!lock) return lock.error();
  std::vector<campaign::Campaign> campaigns = campaign::load_campaigns(workspace, store.clock());
  auto it = std::find_if(campaigns.begin(), campaigns.end(),
                         [&](const campaign::Campaign& c) { return c.id == campaign_id; });
  if (it == campaigns.end()) return scheduling_campaign_missing();
  if (!change(*it)) return {};
  return campaign::save_campaigns(workspace, campaigns, store.clock(), store.notices());
}

}  // namespace

std::vector<rpg::Quest> ready_campaign_missions(rpg::QuestStore& store, const stdfs::path& workspace,
                                                std::string_view campaign_id) {
  const std::vector<rpg::Quest> missions =
      campaign::campaign_missions_in(store.load_shared(workspace)->quests, campaign_id);
  rpg::MissionIdSet ids;
  for (const rpg::Quest& q : missions) ids.insert(q.id);
  std::vector<rpg::Quest> out;
  rpg::MissionCursor cursor{missions};
  while (auto next = rpg::next_ready_campaign_mission(cursor, ids, missions)) out.push_back(std::move(*next));
  return out;
}

std::string_view admission_label(const AdmissionState& state) {
  switch (state.kind) {
    case AdmissionKind::Ready:
      return "ready";
    case AdmissionKind::Running:
      return "running";
    case AdmissionKind::PendingMerge:
      return "pending merge";
    case AdmissionKind::WaitingDependency:
      return "waiting dependency";
    case AdmissionKind::WaitingCapacity:
      return "waiting capacity";
    case AdmissionKind::RetryPending:
      return "retry pending";
    case AdmissionKind::Blocked:
      return "blocked";
  }
  return "blocked";
}

std::string admission_description(const AdmissionState& state) {
  switch (state.kind) {
    case AdmissionKind::Ready:
      return "Admitted by campaign readiness and no traffic gate is holding it.";
    case AdmissionKind::Running:
      return "Already dispatched to an isolated worktree.";
    case AdmissionKind::PendingMerge:
      return "Run finished; waiting for serialized merge-back.";
    case AdmissionKind::WaitingDependency:
      return "Waiting for dependency " + state.dependency + " to leave its worktree/merge state.";
    case AdmissionKind::WaitingCapacity:
      return "All isolated worker slots are occupied.";
    case AdmissionKind::RetryPending:
      return "Prior run ended without terminal status; retry attempt " + std::to_string(state.attempt) +
             " is pending.";
    case AdmissionKind::Blocked:
      return state.reason;
  }
  return state.reason;
}

std::vector<AdmissionEntry> admit_campaign_missions(const std::vector<rpg::Quest>& missions,
                                                    const AdmissionContext& context, std::size_t limit) {
  const std::size_t busy = context.pending_merges.size() + context.in_flight.size();
  std::size_t capacity = limit > busy ? limit - busy : 0;
  const std::unordered_set<std::string_view> pending(context.pending_merges.begin(), context.pending_merges.end());
  std::unordered_map<std::string_view, std::size_t> first_entry;
  first_entry.reserve(missions.size());

  std::vector<AdmissionEntry> out;
  out.reserve(missions.size());
  for (const rpg::Quest& q : missions) {
    AdmissionEntry entry{{}, q};
    AdmissionState& state = entry.state;
    if (auto seen = first_entry.find(q.id); seen != first_entry.end()) {
      state = out[seen->second].state;
      out.push_back(std::move(entry));
      continue;
    }
    first_entry.emplace(q.id, out.size());
    const auto first_dependency_in = [&q](const auto& holds) -> const std::string* {
      for (const std::string& dep : q.depends_on) {
        if (holds(dep)) return &dep;
      }
      return nullptr;
    };
    if (auto b = context.blocked.find(q.id); b != context.blocked.end()) {
      state.kind = AdmissionKind::Blocked;
      state.reason = b->second;
    } else if (pending.contains(q.id)) {
      state.kind = AdmissionKind::PendingMerge;
    } else if (context.in_flight.contains(q.id)) {
      state.kind = AdmissionKind::Running;
    } else if (const std::string* dep = first_dependency_in([&](const std::string& d) { return pending.contains(d); })) {
      state.kind = AdmissionKind::WaitingDependency;
      state.dependency = *dep;
    } else if (const std::string* flying =
                   first_dependency_in([&](const std::string& d) { return context.in_flight.contains(d); })) {
      state.kind = AdmissionKind::WaitingDependency;
      state.dependency = *flying;
    } else if (auto r = context.retrying.find(q.id); r != context.retrying.end()) {
      state.kind = AdmissionKind::RetryPending;
      state.attempt = r->second;
    } else if (capacity > 0) {
      state.kind = AdmissionKind::Ready;
      --capacity;
    } else {
      state.kind = AdmissionKind::WaitingCapacity;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

RetryDecision decide_mission_retry(rpg::QuestStore& store, const stdfs::path& workspace, std::string_view mission_id) {
  RetryDecision out;
  out.mission_id = std::string(mission_id);
  out.reason = std::string(kDefaultRetryReason);
  const auto snapshot = store.load_shared(workspace);
  const auto it = std::find_if(snapshot->quests.begin(), snapshot->quests.end(),
                               [&](const rpg::Quest& q) { return q.id == mission_id; });
  if (it == snapshot->quests.end()) return out;
  if (it->next_action) out.reason = *it->next_action;
  const std::vector<const rpg::MissionEvent*> attempts = repair_attempts_of(*it);
  const bool no_change =
      !attempts.empty() && std::ranges::find(attempts.back()->evidence, kNoChangeEvidence) != attempts.back()->evidence.end();
  if (no_change || attempts.size() >= kMaxRepairAttempts) {
    out.kind = RetryDecision::Kind::GiveUp;
    out.attempt = 0;
    for (const rpg::MissionEvent* e : attempts) out.attempt_summaries.push_back(e->summary);
    return out;
  }
  out.attempt = static_cast<std::uint32_t>(attempts.size()) + 1;
  return out;
}

Result<std::size_t> record_repair_attempt(rpg::QuestStore& store, const stdfs::path& workspace,
                                          std::string_view reference, std::string_view summary, bool changed) {
  auto lock = BrainWriteLock::acquire(workspace, store.clock());
  if (!lock) return lock.error();
  const Error missing(ErrorKind::NotFound, "no mission matching " + std::string(reference));
  const rpg::QuestStoreFile file = store.load(workspace);
  const rpg::Quest* found = find_mission_in(file.quests, reference);
  if (found == nullptr) return missing;
  rpg::Quest quest = *found;
  quest.event_log.push_back(rpg::MissionEvent{timefmt::rfc3339_ms(store.clock().now_ms()),
                                              std::string(kRepairAttemptKind), std::string(summary),
                                              changed ? std::vector<std::string>{}
                                                      : std::vector<std::string>{std::string(kNoChangeEvidence)}});
  const std::size_t count = repair_attempts_of(quest).size();
  if (auto st = store.upsert(workspace, quest); !st) return st.error();
  return count;
}

std::pair<std::optional<std::string>, RouteOrigin> resolve_inherited_route(const std::optional<std::string>& mission,
                                                                           const std::optional<std::string>& campaign,
                                                                           const std::optional<std::string>& agent) {
  const std::pair<const std::optional<std::string>*, RouteOrigin> order[] = {
      {&mission, RouteOrigin::Mission}, {&campaign, RouteOrigin::Campaign}, {&agent, RouteOrigin::Agent}};
  for (const auto& [value, origin] : order) {
    if (*value && !text::is_blank(**value)) return {**value, origin};
  }
  return {std::nullopt, RouteOrigin::None};
}

FinishLabel campaign_finish_label(std::string_view campaign_id, bool isolated, bool has_integration_worktree) {
  FinishLabel out;
  out.mode = isolated ? "isolated" : "serial";
  if (has_integration_worktree) {
    out.location = "bytes on: campaign-" + std::string(campaign_id);
    out.merges = isolated;
  } else {
    out.location = "bytes on: main";
  }
  out.long_label = out.merges ? "Merge to main" : "Commit / finalize";
  out.short_label = out.merges ? "Merge" : "Commit";
  out.summary = out.location + " \u00b7 " + out.mode;
  return out;
}

Result<campaign::CampaignApproach> lock_campaign_approach(rpg::QuestStore& store, const stdfs::path& workspace,
                                                          std::string_view campaign_id,
                                                          campaign::CampaignApproach approach) {
  campaign::CampaignApproach now = approach;
  auto st = change_campaign_record(store, workspace, campaign_id, [&](campaign::Campaign& c) {
    if (c.approach) {
      now = *c.approach;
      return false;
    }
    c.approach = approach;
    return true;
  });
  if (!st) return st.error();
  return now;
}

Status set_campaign_model_route(rpg::QuestStore& store, const stdfs::path& workspace, std::string_view campaign_id,
                                const std::optional<std::string>& route) {
  return change_campaign_record(store, workspace, campaign_id, [&](campaign::Campaign& c) {
    const std::string_view trimmed = route ? text::trim(*route) : std::string_view();
    c.model_route = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
    return true;
  });
}

bool campaign_has_open_work(rpg::QuestStore& store, const stdfs::path& workspace, std::string_view campaign_id) {
  const auto record = campaign::find_campaign(workspace, campaign_id, store.clock());
  if (!record) return false;
  if (record->status != CampaignState::Planning && record->status != CampaignState::Running &&
      record->status != CampaignState::Paused) {
    return false;
  }
  const campaign::CampaignMissionTally tally = campaign::tally_campaign_missions(store, workspace, campaign_id);
  return tally.completed < tally.total;
}

Result<CampaignDeletion> delete_campaign(rpg::QuestStore& store, const stdfs::path& workspace,
                                         std::string_view campaign_id) {
  auto lock = BrainWriteLock::acquire(workspace, store.clock());
  if (!lock) return lock.error();
  std::vector<std::string> ids;
  for (const rpg::Quest& q : campaign::campaign_missions_in(store.load_shared(workspace)->quests, campaign_id)) {
    ids.push_back(q.id);
  }

  std::vector<campaign::Campaign> campaigns = campaign::load_campaigns(workspace, store.clock());
  const auto dropped = std::erase_if(campaigns, [&](const campaign::Campaign& c) { return c.id == campaign_id; });
  if (dropped == 0) return scheduling_campaign_missing();
  if (auto st = campaign::save_campaigns(workspace, campaigns, store.clock(), store.notices()); !st) {
    return st.error();
  }

  CampaignDeletion out;
  if (!ids.empty()) {
    const std::unordered_set<std::string_view> doomed(ids.begin(), ids.end());
    rpg::QuestStoreFile file = store.load(workspace);
    out.missions_deleted = std::erase_if(file.quests, [&](const rpg::Quest& q) { return doomed.contains(q.id); });
    if (out.missions_deleted != 0) {
      if (auto st = store.save(workspace, file); !st) return st.error();
    }
    std::vector<Edge> edges = load_edges(workspace, store.clock());
    if (std::erase_if(edges, [&](const Edge& e) { return doomed.contains(e.from) || doomed.contains(e.to); }) != 0) {
      (void)save_edges(workspace, edges, store.clock(), store.notices());
    }
  }
  git::worktree::TidyReport tidy =
      git::worktree::tidy_campaign_worktrees(workspace, campaign_id, ids, store.notices(), store.clock());
  out.worktrees_removed = std::move(tidy.removed);
  out.worktree_failures = std::move(tidy.failures);
  return out;
}

std::string background_job_signature(const std::vector<BackgroundJobRow>& rows) {
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BackgroundJobRow& row = rows[i];
    if (i != 0) out.push_back('\n');
    out += std::to_string(row.key);
    out += row.running ? ":1:" : ":0:";
    out += row.label;
    out += row.exit_code ? ":Some(" + std::to_string(*row.exit_code) + "):" : std::string(":None:");
    if (row.readiness) out += *row.readiness;
    out += row.waiting ? ":1" : ":0";
  }
  return out;
}

}  // namespace vessarin::brain::missions
