// What a chat keeps for the mission card over its `mission_focus`: whether
// the card is offered, the claim seen, the fingerprint that opens the card on
// a change and the time it folds again, the todos last read from the quest
// store, and the unfinished mission an empty chat offers to resume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/model/events.hpp"

namespace vessarin::agent_panel {

struct MissionTodoCache {
  std::string mission_id;
  double read_at = 0;  // UI clock seconds
  bool filled = false;
  std::vector<agent::TodoEntry> todos;
};

// The unfinished mission an empty chat offers to resume, worked out on the
// blocking pool a second after the last answer.
struct MissionResumeOffer {
  std::string mission_id;
  std::string title;
  bool operator==(const MissionResumeOffer&) const = default;
};
// The resume card's offer as the pool last answered it: asked again a
// second after the last answer (the quest store reads the file only when
// it changed), for the project and session it was asked for.
struct MissionResumeCache {
  std::string workspace;
  std::string session_key;
  double asked_at = -1;  // UI clock seconds of the last ask; -1: never
  std::uint64_t ask_no = 0;
  bool asking = false;
  std::optional<MissionResumeOffer> offer;
};

struct MissionCardState {
  // The card is offered once the run reported a non-empty checklist.
  bool visible = false;
  // This chat's session was seen holding the focus mission's claim.
  bool claim_confirmed = false;
  std::uint64_t fingerprint = 0;
  double fold_at = 0;  // UI clock seconds; 0: no fold pending
  MissionTodoCache todo_cache;
  MissionResumeCache resume;
  // A gate removal asked for and not answered yet: the card's remove
  // buttons wait for it.
  bool gate_removal_pending = false;
  // A resume asked for and not answered yet: the resume card's Resume waits.
  bool resume_pending = false;
};

}  // namespace vessarin::agent_panel
