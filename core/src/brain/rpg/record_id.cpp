/*
 * Joins the prefix chosen by the record kind, an underscore and a fresh UUID, so repeated calls
 * with one kind give different ids.
 */
#include "brain/rpg/record_id.hpp"

#include "util/encoding.hpp"

namespace vessarin::brain::rpg {

std::string new_record_id(RecordKind kind) {
  // Also the result for a value outside the enumerators, which matches no case.
  const char* prefix = "qst";
  switch (kind) {
    case RecordKind::Artifact: prefix = "art"; break;
    case RecordKind::Skill: prefix = "skl"; break;
    case RecordKind::Agent: prefix = "agt"; break;
    case RecordKind::Quest: prefix = "qst"; break;
  }
  return std::string(prefix) + "_" + encoding::uuid_v4();
}

}  // namespace vessarin::brain::rpg
