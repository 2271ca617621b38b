/*
 * Orders missions by a text key and walks a list for runnable ones. The walk's position lives in
 * the caller's cursor, so repeated calls continue where the last one stopped.
 */
#include "brain/rpg/mission_order.hpp"

namespace vessarin::brain::rpg {

namespace {

std::string_view mission_recency_key(const Quest& quest) {
  if (quest.claim) return quest.claim->claimed_at;
  return quest.created_at;
}

bool mission_order_dependency_done(std::string_view id, const std::vector<Quest>& campaign_missions) {
  for (const Quest& q : campaign_missions) {
    if (q.id == id) return q.status == QuestStatus::Completed;
  }
  return false;
}

}  // namespace

bool compare_missions_by_recency(const Quest& a, const Quest& b) {
  return mission_recency_key(a) > mission_recency_key(b);
}

std::optional<Quest> next_ready_campaign_mission(MissionCursor& cursor, const MissionIdSet& campaign_ids,
                                                 const std::vector<Quest>& campaign_missions) {
  while (cursor.next < cursor.missions.size()) {
    // The cursor advances before any check, so a mission found not ready is passed for good: if
    // its dependency completes later, only a cursor set back will find it.
    const Quest& q = cursor.missions[cursor.next++];
    if (q.status != QuestStatus::Active) continue;
    bool ready = true;
    for (const std::string& dep : q.depends_on) {
      if (!campaign_ids.contains(dep)) continue;
      if (!mission_order_dependency_done(dep, campaign_missions)) {
        ready = false;
        break;
      }
    }
    if (ready) return q;
  }
  return std::nullopt;
}

}  // namespace vessarin::brain::rpg
