/*
 * Stores memories along three paths: a handoff tied to a claimed mission, a correction that
 * retires older records, and a capture into the team folder. Each path makes the text portable,
 * refuses it when blank, and holds the brain write lock from its first read of stored state to its
 * last write. The handoff appends one record, the correction saves the whole loaded store again,
 * and the team path first looks for an active record with equal text. The mission board may be
 * null: the handoff then refuses, while the team path carries on without staging.
 */
#include "agent/vessarin/capture.hpp"

#include <algorithm>

#include "brain/base/maintenance_services.hpp"
#include "brain/base/write_lock.hpp"
#include "memory/team.hpp"
#include "relaunch/mission_board.hpp"
#include "util/text.hpp"

namespace vessarin::agent::vessarin {

using memory::MemoryKind;
using memory::MemoryRecord;

MemoryKind parse_memory_kind(std::string_view word) {
  const std::string w = text::to_lower_ascii(text::trim(word));
  if (w == "fact") return MemoryKind::Fact;
  if (w == "handoff") return MemoryKind::Handoff;
  if (w == "warning") return MemoryKind::Warning;
  if (w == "skill") return MemoryKind::Skill;
  if (w == "open-question") return MemoryKind::OpenQuestion;
  if (w == "deferred") return MemoryKind::Deferred;
  if (w == "event") return MemoryKind::Event;
  // The fallback also takes near misses: "open question" with a space in place of the hyphen is
  // stored as a Lesson, and the caller gets no error.
  return MemoryKind::Lesson;
}

std::vector<std::string> string_list_arg(const Json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const Json& element : value) {
    if (!element.is_string()) continue;
    // get_ref asks for a string by reference, so the type test has to come first. The view points
    // into the JSON value until emplace_back copies it: ["a ", 3, "  "] gives just "a".
    const std::string_view t = text::trim(element.get_ref<const std::string&>());
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

Result<MemoryRecord> remember_temporary_handoff(relaunch::MissionBoard* board, const stdfs::path& root,
                                                std::string_view session_id, std::string_view text,
                                                const std::vector<std::string>& tags, const memory::MemoryOpsEnv& env) {
  const Clock& clock = env.clock_or_system();
  // Held until return, so the claim check, the status check and the append are one step towards
  // every other holder of this lock.
  auto lock = brain::BrainWriteLock::acquire(root, clock);
  if (!lock) return lock.error();
  // A null board yields nullopt here, so a set claim also proves that board is not null; the
  // load_quests call below relies on that.
  const auto claimed = board != nullptr ? board->find_claimed_mission(root, session_id) : std::nullopt;
  if (!claimed) return Error(ErrorKind::InvalidInput, kHandoffNeedsClaim);
  auto quests = board->load_quests(root);
  if (!quests) return quests.error();
  const auto mission = std::find_if(quests->begin(), quests->end(),
                                    [&](const relaunch::Quest& q) { return q.id == *claimed; });
  if (mission == quests->end()) return Error(ErrorKind::NotFound, kHandoffMissionMissing);
  // A claim can name a quest that is archived or has left Active, so the state is tested apart
  // from the claim.
  if (mission->archived || mission->status != relaunch::QuestStatus::Active) {
    return Error(ErrorKind::InvalidInput, kHandoffMissionInactive);
  }
  const std::string stored = memory::portable_memory_text(text, root);
  if (text::is_blank(stored)) return Error(ErrorKind::InvalidInput, memory::kEmptyMemoryText);
  MemoryRecord record = memory::new_memory_record(MemoryKind::Handoff, stored, tags, clock);
  // Must be set before the append, which is what stores the record; a later change would reach
  // just the returned copy.
  record.mission_ownership = memory::MissionMemoryOwnership{mission->id, true, std::nullopt};
  if (auto st = memory::append_memory_record(root, record, env); !st) return st.error();
  return record;
}

Result<CorrectionOutcome> remember_correction(const stdfs::path& root, MemoryKind kind, std::string_view text,
                                              const std::vector<std::string>& tags,
                                              const std::vector<std::string>& supersede_ids,
                                              const memory::MemoryOpsEnv& env) {
  const Clock& clock = env.clock_or_system();
  auto lock = brain::BrainWriteLock::acquire(root, clock);
  if (!lock) return lock.error();
  const std::string stored = memory::portable_memory_text(text, root);
  if (text::is_blank(stored)) return Error(ErrorKind::InvalidInput, memory::kEmptyMemoryText);
  // Trimmed, empty and repeated ids dropped, order kept: normalize_tags' rule.
  const std::vector<std::string> ids = memory::normalize_tags(supersede_ids);
  // Tested after normalizing, so a list such as {" ", ""} is refused like an empty one.
  if (ids.empty()) return Error(ErrorKind::InvalidInput, "A replacement must supersede at least one memory.");
  auto records = memory::load_memory_store(root);
  if (!records) return records.error();
  // Every id is checked before any record is changed, so one unknown id refuses the whole
  // correction: with A held and Z missing, A keeps its status.
  for (const std::string& id : ids) {
    const bool held =
        std::any_of(records->begin(), records->end(), [&](const MemoryRecord& r) { return r.id == id; });
    if (!held) return Error(ErrorKind::NotFound, "Memory " + id + " to supersede was not found.");
  }
  MemoryRecord record = memory::new_memory_record(kind, stored, tags, clock);
  record.supersedes = ids;
  record.provenance = memory::MemoryProvenance{"agent", "correction", ids};
  // One timestamp serves all retired records, so updated_at and a newly set invalidated_at agree.
  const std::string now = memory::now_rfc3339_millis(clock);
  for (MemoryRecord& r : *records) {
    if (std::find(ids.begin(), ids.end(), r.id) == ids.end()) continue;
    r.status = memory::MemoryStatus::Superseded;
    r.updated_at = now;
    r.superseded_by = record.id;
    // A record that was already invalidated keeps its first date; updated_at alone moves forward.
    if (!r.invalidated_at) r.invalidated_at = now;
  }
  // Added as a copy, since record is still moved into the outcome below, and after the loop, which
  // holds references into this vector.
  records->push_back(record);
  // One save: every named record is superseded together with the new one, or nothing is.
  if (auto saved = memory::save_memory_store(root, *records, clock); !saved) return saved.error();
  // Runs once the save has succeeded; its result has no part in the outcome returned to the
  // caller.
  brain::consolidate_memories_quietly(env.maintenance, root);
  return CorrectionOutcome{std::move(record), ids};
}

Result<TeamCaptureOutcome> remember_in_team(relaunch::MissionBoard* board, const stdfs::path& workspace,
                                            MemoryKind kind, std::string_view text,
                                            const std::vector<std::string>& tags, const memory::MemoryOpsEnv& env) {
  const Clock& clock = env.clock_or_system();
  const stdfs::path team = memory::team_dir(workspace);
  const std::string stored = memory::portable_memory_text(text, workspace);
  if (text::is_blank(stored)) return Error(ErrorKind::InvalidInput, memory::kEmptyMemoryText);
  auto lock = brain::BrainWriteLock::acquire(workspace, clock);
  if (!lock) return lock.error();
  // The plain folder read is wrapped in a Result so that both branches share one type and one
  // error test.
  auto listed = board != nullptr ? board->list_team_records(team)
                                 : Result<std::vector<MemoryRecord>>(memory::read_memory_folder(team));
  if (!listed) return listed.error();
  for (const MemoryRecord& r : *listed) {
    // Kind and tags are not compared, so a match returns the existing record with its own kind and
    // tags. Retired records do not count: text that was superseded can be captured again.
    if (r.status == memory::MemoryStatus::Active && text::trim(r.text) == stored) {
      // Staging again refreshes the proposal; a failure there does not undo knowing it.
      if (board != nullptr) (void)board->stage_team_memory_publication(team, r.id);
      return TeamCaptureOutcome{TeamCaptureOutcome::Kind::Known, r};
    }
  }
  MemoryRecord record = memory::new_memory_record(kind, stored, tags, clock);
  if (auto written = memory::write_team_record(workspace, record); !written) return written.error();
  if (board != nullptr) {
    // A board without an outbox stages nothing; the record stands written.
    if (auto staged = board->stage_team_memory_publication(team, record.id);
        !staged && !relaunch::MissionBoard::is_not_provided(staged.error())) {
      return staged.error();
    }
  }
  return TeamCaptureOutcome{TeamCaptureOutcome::Kind::New, std::move(record)};
}

}  // namespace vessarin::agent::vessarin
