// The JSON form of a prompt router's answer, as the headless driver prints
// it and tests compare it: {"id","name","class","candidates":[{"id","name",
// "class","score"}],"confident"}, or null for no assignment.
#pragma once

#include <optional>

#include "mission_board/agent_router.hpp"
#include "util/json.hpp"

namespace vessarin::mission_board {

Json assignment_json(const std::optional<AgentAssignment>& assignment);

}  // namespace vessarin::mission_board
