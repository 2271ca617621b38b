/*
 * Translates the mission enums to and from their stored texts and works out the board column a
 * mission shows. Names and parsers share one table per enum, so a written text reads back as the
 * same value. The column is computed on each call from the stored column, claim, clock and status,
 * so it can change without the record changing.
 */
#include "brain/rpg/quest_records.hpp"

#include <array>

#include "util/time.hpp"

namespace vessarin::brain::rpg {

namespace {

// Each table is indexed by the enumerator's number, so its order must match the enum's
// declaration, counted from 0.
constexpr std::array<std::string_view, 4> kStatusNames = {"active", "completed", "failed", "blocked"};
constexpr std::array<std::string_view, 7> kColumnNames = {"hailing", "assigned", "in-progress", "review",
                                                          "done",    "blocked",  "aborted"};
constexpr std::array<std::string_view, 7> kColumnDisplayNames = {"Hailing", "Assigned", "In progress", "Review",
                                                                 "Done",    "Blocked",  "Aborted"};
constexpr std::array<std::string_view, 3> kTodoNames = {"pending", "in-progress", "done"};
constexpr std::array<std::string_view, 8> kEffortNames = {"auto", "none", "minimal", "low",
                                                          "medium", "high", "xhigh", "ultra"};

// The match is exact, case included. "failed" sits at index 2 of the status names and gives the
// enumerator numbered 2; "Failed" gives none.
template <typename Enum, std::size_t N>
std::optional<Enum> parse_name(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string_view quest_status_name(QuestStatus status) { return kStatusNames[static_cast<std::size_t>(status)]; }
std::string_view board_column_name(BoardColumn column) { return kColumnNames[static_cast<std::size_t>(column)]; }
std::string_view board_column_display_name(BoardColumn column) {
  return kColumnDisplayNames[static_cast<std::size_t>(column)];
}
std::string_view todo_status_name(TodoStatus status) { return kTodoNames[static_cast<std::size_t>(status)]; }
std::string_view reasoning_effort_name(ReasoningEffort effort) {
  return kEffortNames[static_cast<std::size_t>(effort)];
}

std::optional<QuestStatus> parse_quest_status(std::string_view text) {
  return parse_name<QuestStatus>(kStatusNames, text);
}
std::optional<BoardColumn> parse_board_column(std::string_view text) {
  return parse_name<BoardColumn>(kColumnNames, text);
}
std::optional<TodoStatus> parse_todo_status(std::string_view text) { return parse_name<TodoStatus>(kTodoNames, text); }
std::optional<ReasoningEffort> parse_reasoning_effort(std::string_view text) {
  return parse_name<ReasoningEffort>(kEffortNames, text);
}

// An expiry that can't be parsed counts as expired, and so does one equal to the present moment.
bool claim_is_live(const MissionClaim& claim, const Clock& clock) {
  const auto expires = timefmt::parse_rfc3339(claim.expires_at);
  return expires && *expires > clock.now_ms();
}

BoardColumn Quest::board_column(const Clock& clock) const {
  if (column && *column != BoardColumn::InProgress) return *column;
  if (column) {
    // In-progress holds for a campaign mission, one without a claim or one with a live claim.
    // Otherwise the claim has lapsed and the status decides: an active mission with an assigned
    // agent shows as Assigned.
    if (campaign_id || !claim || claim_is_live(*claim, clock)) return BoardColumn::InProgress;
  }
  switch (status) {
    case QuestStatus::Completed: return BoardColumn::Done;
    case QuestStatus::Failed: return BoardColumn::Aborted;
    case QuestStatus::Blocked: return BoardColumn::Blocked;
    case QuestStatus::Active: break;
  }
  return assigned_agent ? BoardColumn::Assigned : BoardColumn::Hailing;
}

}  // namespace vessarin::brain::rpg
