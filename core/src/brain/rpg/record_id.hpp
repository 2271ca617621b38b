// Ids of the brain's records: a kind's prefix, an underscore and a random
// version-4 UUID in its hyphenated lower-case form ("qst_1b4e...").
#pragma once

#include <string>

namespace vessarin::brain::rpg {

enum class RecordKind { Artifact = 1, Skill = 2, Agent = 3, Quest = 4 };

// "art_", "skl_", "agt_" or "qst_" and a fresh UUID. Missions, campaigns and
// change records use RecordKind::Quest.
std::string new_record_id(RecordKind kind);

}  // namespace vessarin::brain::rpg
