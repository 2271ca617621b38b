/*
 * Collects evidence in one pass over the events, copying the whole list of each kept event, so a
 * text recorded by two events comes out twice.
 */
#include "brain/rpg/mission_evidence.hpp"

namespace vessarin::brain::rpg {

std::vector<std::string> mission_evidence_texts(const std::vector<MissionEvent>& events,
                                                const std::optional<std::vector<std::string>>& extra) {
  std::vector<std::string> out;
  for (const MissionEvent& event : events) {
    if (event.kind != "verified" && event.kind != "complete") continue;
    out.insert(out.end(), event.evidence.begin(), event.evidence.end());
  }
  if (extra) out.insert(out.end(), extra->begin(), extra->end());
  return out;
}

}  // namespace vessarin::brain::rpg
