#include "relaunch/mission_board.hpp"

#include "util/time.hpp"

namespace vessarin::relaunch {

std::string_view board_column_name(BoardColumn column) {
  switch (column) {
    case BoardColumn::Hailing: return "hailing";
    case BoardColumn::Assigned: return "assigned";
    case BoardColumn::InProgress: return "in-progress";
    case BoardColumn::Review: return "review";
    case BoardColumn::Done: return "done";
    case BoardColumn::Blocked: return "blocked";
    case BoardColumn::Aborted: return "aborted";
  }
  return "hailing";
}

BoardColumn Quest::board_column(const Clock& clock) const {
  if (column && *column != BoardColumn::InProgress) return *column;
  if (column) {
    if (campaign_id || !claim) return BoardColumn::InProgress;
    const auto expires = timefmt::parse_rfc3339(claim->expires_at);
    if (expires && *expires > clock.now_ms()) return BoardColumn::InProgress;
  }
  switch (status) {
    case QuestStatus::Completed: return BoardColumn::Done;
    case QuestStatus::Failed: return BoardColumn::Aborted;
    case QuestStatus::Blocked: return BoardColumn::Blocked;
    case QuestStatus::Active: break;
  }
  return assigned_agent ? BoardColumn::Assigned : BoardColumn::Hailing;
}

std::vector<Quest> missions_of_campaign(MissionBoard& board, const stdfs::path& workspace,
                                        std::string_view campaign_id) {
  auto quests = board.load_quests(workspace);
  if (!quests) return {};
  std::vector<Quest> out;
  for (Quest& q : *quests) {
    if (q.campaign_id && *q.campaign_id == campaign_id) out.push_back(std::move(q));
  }
  return out;
}

}  // namespace vessarin::relaunch
