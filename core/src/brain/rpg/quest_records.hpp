// The records of a project's quest file (.vessarin/brain/quests.json): the
// missions (`Quest`) with their claim, history, checklist and checks, and the
// project's activity log. The codec (quest_codec.hpp) reads and writes them;
// the store (quest_store.hpp) loads and saves the file.
//
// What the area holds: the records and their enumerated texts (this file);
// the compact writer and the three-tier reader (quest_codec.hpp); the cached
// store, its atomic save, the quest log's append and the upsert of one
// mission (quest_store.hpp); record ids (record_id.hpp); the brain's JSON
// Lines appends and the memory-use log (memory_use_log.hpp); the evidence
// texts of a mission's events (mission_evidence.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/xp_award.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::rpg {

enum class QuestStatus { Active, Completed, Failed, Blocked };
enum class BoardColumn { Hailing, Assigned, InProgress, Review, Done, Blocked, Aborted };
enum class TodoStatus { Pending, InProgress, Done };
enum class ReasoningEffort { Auto, None, Minimal, Low, Medium, High, XHigh, Ultra };

// The texts stored for each value, and their readers (none for any other text).
std::string_view quest_status_name(QuestStatus status);        // "active", ...
std::string_view board_column_name(BoardColumn column);        // "hailing", "in-progress", ...
// The column as the operator reads it: "Hailing", "Assigned", "In progress",
// "Review", "Done", "Blocked", "Aborted".
std::string_view board_column_display_name(BoardColumn column);
std::string_view todo_status_name(TodoStatus status);          // "pending", "in-progress", "done"
std::string_view reasoning_effort_name(ReasoningEffort effort);  // "auto", ..., "xhigh", "ultra"
std::optional<QuestStatus> parse_quest_status(std::string_view text);
std::optional<BoardColumn> parse_board_column(std::string_view text);
std::optional<TodoStatus> parse_todo_status(std::string_view text);
std::optional<ReasoningEffort> parse_reasoning_effort(std::string_view text);

// One entry of the project's activity log.
struct AdventureEvent {
  std::string at;  // RFC 3339 UTC with milliseconds
  std::string kind;
  std::string message;
  bool operator==(const AdventureEvent&) const = default;
};

// A session's lease on a mission.
struct MissionClaim {
  std::string session_id;
  std::string agent_id;
  std::string agent_name;
  std::string claimed_at;  // RFC 3339
  std::string expires_at;  // RFC 3339
  bool operator==(const MissionClaim&) const = default;
};

// One entry of a mission's history ("claimed", "checkpoint", "verified", ...).
struct MissionEvent {
  std::string at;
  std::string kind;
  std::string summary;
  std::vector<std::string> evidence;
  bool operator==(const MissionEvent&) const = default;
};

struct TodoItem {
  std::string text;
  TodoStatus status = TodoStatus::Pending;
  bool operator==(const TodoItem&) const = default;
};

// One check of a mission's verification plan. A step whose kind is "command"
// (in any ASCII letter case) is an executable check; others are kept as they are.
struct VerificationStep {
  std::string kind;
  std::string value;
  bool operator==(const VerificationStep&) const = default;
};

inline constexpr std::uint32_t kDefaultXpReward = 50;

struct Quest {
  std::string id;
  std::string name;  // the title
  std::string description;
  QuestStatus status = QuestStatus::Active;
  std::vector<std::string> skill_slugs;
  std::uint32_t xp_reward = kDefaultXpReward;
  std::uint32_t progress = 0;
  std::uint32_t target = 1;
  std::optional<std::string> retro_artifact;
  std::vector<XpAward> xp_awards;
  std::optional<std::string> assigned_agent;
  std::optional<std::string> parent_mission;
  std::optional<std::string> thread_id;
  std::optional<BoardColumn> column;  // explicit column, when set
  std::string created_at;
  std::optional<std::string> completed_at;
  std::vector<std::string> acceptance_criteria;
  std::vector<VerificationStep> verification_plan;
  std::optional<std::string> next_action;
  std::vector<std::string> depends_on;
  std::optional<std::string> campaign_id;
  std::optional<std::string> model_route;
  std::optional<std::string> model_rationale;
  std::optional<ReasoningEffort> reasoning_effort;
  std::vector<std::string> linked_memories;
  // Memories the mission's briefings recalled, oldest first (the newest
  // kRecalledMemoriesMax are kept).
  std::vector<std::string> recalled_memories;
  std::optional<MissionClaim> claim;
  std::vector<MissionEvent> event_log;  // oldest first
  std::vector<TodoItem> todos;
  // Archived missions are off the board whatever their status.
  bool archived = false;

  bool operator==(const Quest&) const = default;

  // The column the board shows. An explicit column wins, except that an
  // explicit in-progress of a lone mission whose claim expired (or whose
  // expiry cannot be read) falls back to the column its status implies.
  BoardColumn board_column(const Clock& clock) const;
};

inline constexpr std::size_t kRecalledMemoriesMax = 64;
inline constexpr std::uint32_t kQuestSchemaVersion = 1;

// The whole quest file.
struct QuestStoreFile {
  std::uint32_t schema_version = kQuestSchemaVersion;
  std::vector<Quest> quests;
  std::vector<AdventureEvent> log;  // oldest first
  bool operator==(const QuestStoreFile&) const = default;
};

// The mission list alone, for readers that ignore the rest of the file.
struct Missions {
  std::vector<Quest> quests;
};

// True when the claim's expiry parses and lies after the clock's now.
bool claim_is_live(const MissionClaim& claim, const Clock& clock);

}  // namespace vessarin::brain::rpg
