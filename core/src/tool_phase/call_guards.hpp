// The two guards that keep an agent from spinning, and the run state they
// keep: a MissionTodos call that repeats the last checklist for the same
// mission is answered without running, and the third (and every further)
// consecutive identical call of a work tool is skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tool_phase/tool_classes.hpp"

namespace vessarin::tool_phase {

inline constexpr std::string_view kTodosDuplicatePrefix = "MissionTodos unchanged; duplicate suppressed.";

// Guard state kept for the whole run.
struct GuardState {
  std::optional<TodosKey> last_todos_key;
  std::optional<std::pair<std::string, std::string>> last_call_key;  // (name, compact arguments)
  std::uint32_t repeat_count = 0;
};

// "MissionTodos unchanged; duplicate suppressed. Mission {id}." when `key`
// repeats the last successful MissionTodos call; nothing otherwise.
std::optional<std::string> todos_duplicate_text(const GuardState& state, const std::optional<TodosKey>& key);

// Updates the identical-call sequence for a call and returns the skip text
// when the call must not run ("{name} skipped — identical (tool, args)
// already ran {n} times this run. ..."). A call outside the work tools breaks
// the sequence.
std::optional<std::string> identical_call_guard(GuardState& state, std::string_view name,
                                                std::string_view compact_arguments);

}  // namespace vessarin::tool_phase
