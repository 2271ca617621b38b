// What a relaunch needs from the mission board: the missions and campaigns of
// a workspace as far as the relaunch reads them, the board-column rule, and
// the seam through which it checkpoints and re-claims a mission and arms a
// campaign. The mission board implements MissionBoard; tests use fakes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::relaunch {

namespace stdfs = std::filesystem;

enum class BoardColumn { Hailing, Assigned, InProgress, Review, Done, Blocked, Aborted };
enum class QuestStatus { Active, Completed, Failed, Blocked };
enum class TodoStatus { Pending, InProgress, Done };

// "hailing", "assigned", "in-progress", "review", "done", "blocked", "aborted".
std::string_view board_column_name(BoardColumn column);

struct QuestTodo {
  std::string text;
  TodoStatus status = TodoStatus::Pending;
};

struct QuestClaim {
  std::string session_id;
  std::string agent_id;
  std::string agent_name;
  std::string claimed_at;  // RFC 3339
  std::string expires_at;  // RFC 3339
};

struct Quest {
  std::string id;
  std::string title;
  QuestStatus status = QuestStatus::Active;
  std::optional<BoardColumn> column;  // explicit column, when set
  std::optional<std::string> campaign_id;
  std::optional<std::string> assigned_agent;
  std::string next_action;
  std::vector<QuestTodo> todos;
  std::optional<QuestClaim> claim;

  // The column the board shows. An explicit column wins, except that an
  // explicit in-progress of a lone mission whose claim expired (or whose
  // expiry cannot be read) falls back to the column its status implies.
  BoardColumn board_column(const Clock& clock) const;
};

enum class CampaignStatus { Planning, Running, Paused, Promoting, ReadyForReview, Done, Aborted };

struct Campaign {
  std::string id;
  bool auto_run = false;
  CampaignStatus status = CampaignStatus::Planning;
  bool restart_resume_pending = false;
};

class MissionBoard {
 public:
  virtual ~MissionBoard() = default;

  virtual Result<std::vector<Quest>> load_quests(const stdfs::path& workspace) = 0;
  // The mission whose live claim belongs to the session (the latest), if any.
  virtual std::optional<std::string> find_claimed_mission(const stdfs::path& workspace,
                                                          std::string_view session_id) = 0;
  virtual Result<Quest> find_mission(const stdfs::path& workspace, std::string_view id) = 0;
  // Appends a checkpoint event to the mission (under the brain write lock).
  virtual Status checkpoint_mission(const stdfs::path& workspace, std::string_view id, std::string_view summary,
                                    std::string_view next_action, const std::vector<std::string>& evidence) = 0;
  // Sets the mission's claim for `lease_seconds` (under the brain write lock).
  virtual Status claim_mission(const stdfs::path& workspace, std::string_view id, std::string_view session_id,
                               std::string_view agent_id, std::string_view agent_name,
                               std::uint64_t lease_seconds) = 0;

  virtual Result<std::vector<Campaign>> load_campaigns(const stdfs::path& workspace) = 0;
  // Loads the campaigns, sets restartResumePending on exactly `armed_ids`
  // (clearing it on every other campaign, keeping all their other fields)
  // and saves them. The caller holds the brain write lock.
  virtual Status set_restart_resume_pending(const stdfs::path& workspace,
                                            const std::vector<std::string>& armed_ids) = 0;
};

// The workspace's missions that belong to the campaign, in stored order
// (none when the missions cannot be loaded).
std::vector<Quest> missions_of_campaign(MissionBoard& board, const stdfs::path& workspace,
                                                std::string_view campaign_id);

}  // namespace vessarin::relaunch
