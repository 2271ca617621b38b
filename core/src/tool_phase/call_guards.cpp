/*
 * Answers a repeated checklist call and counts consecutive identical work-tool calls, using the
 * GuardState that the caller keeps for the run.
 */
#include "tool_phase/call_guards.hpp"

#include <limits>

namespace vessarin::tool_phase {

std::optional<std::string> todos_duplicate_text(const GuardState& state, const std::optional<TodosKey>& key) {
  // This check only reads the state. The dereference below relies on same_todos_call being true
  // only for a key that holds a value.
  if (!same_todos_call(key, state.last_todos_key)) return std::nullopt;
  return std::string(kTodosDuplicatePrefix) + " Mission " + key->mission_id + ".";
}

std::optional<std::string> identical_call_guard(GuardState& state, std::string_view name,
                                                std::string_view compact_arguments) {
  if (!is_work_tool(name)) {
    state.last_call_key.reset();
    state.repeat_count = 0;
    return std::nullopt;
  }
  if (!state.last_call_key || state.last_call_key->first != name || state.last_call_key->second != compact_arguments) {
    state.last_call_key.emplace(std::string(name), std::string(compact_arguments));
    state.repeat_count = 1;
    return std::nullopt;
  }
  // The count before this call decides: the first call stores 1, the second sees 1 and runs, the
  // third sees 2 and is skipped. The increment saturates, since wrapping to 0 would let repeats
  // run again.
  const std::uint32_t before = state.repeat_count;
  if (state.repeat_count < std::numeric_limits<std::uint32_t>::max()) ++state.repeat_count;
  if (before < 2) return std::nullopt;
  return std::string(name) + " skipped \u2014 identical (tool, args) already ran " +
         std::to_string(state.repeat_count) +
         " times this run. That is not progress. Tick the mission card with MissionTodos or try a different "
         "approach.";
}

}  // namespace vessarin::tool_phase
