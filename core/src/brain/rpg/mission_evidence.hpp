// The verification evidence a mission's history records: what the run-end
// record shows as the mission's proof.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "brain/rpg/quest_records.hpp"

namespace vessarin::brain::rpg {

// The evidence of every "verified" and "complete" event, in order, then the
// texts of `extra` when given. Callers sort and de-duplicate.
std::vector<std::string> mission_evidence_texts(const std::vector<MissionEvent>& events,
                                                const std::optional<std::vector<std::string>>& extra = std::nullopt);

}  // namespace vessarin::brain::rpg
