// The rules a mission tool call's words are read by, shared by the tool arms
// and the mission engine: which block reason only the operator can clear,
// how a title is shortened for the board, and how a checklist argument
// becomes to-do items. All pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/rpg/quest_records.hpp"
#include "util/json.hpp"

namespace vessarin::relaunch {

// A block reason that only the operator can clear: a missing or refused
// credential or sign-in, an unavailable or unsupported model, money,
// irreversible or outward-facing work, a product decision. Plain substring
// tests on the text with its ASCII letters lower-cased; "http 403" counts
// only beside "credential", "oauth" or "unauthenticated".
bool is_blocking_provider_error(std::string_view reason);

// The board's form of a title: its first line (a carriage return before the
// line feed dropped), trimmed; over 60 characters it becomes its first 58
// with trailing white space removed and ".." added. None when nothing is
// left.
inline constexpr std::size_t kMissionTitleMaxChars = 60;
std::optional<std::string> normalize_mission_title(std::string_view title);

// The checklist of a "todos" argument: each element that is an object with
// a text "text" that is not blank becomes an item with that text trimmed;
// its "status" (a text, trimmed and ASCII-lower-cased) gives done for
// "done", "complete", "completed" and "finished", in-progress for "doing",
// "active", "inprogress", "in-progress" and "in_progress", and pending for
// any other word or when it is not a text. Anything but an array is no items.
std::vector<brain::rpg::TodoItem> parse_todo_items(const Json& todos);

}  // namespace vessarin::relaunch
