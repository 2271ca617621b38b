// Outcome credit of a completed mission's memories and the two credit logs.
#include <algorithm>
#include <limits>

#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/rpg/memory_use_log.hpp"
#include "brain/rpg/mission_credit.hpp"
#include "memory/store.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain::rpg {

namespace {

constexpr std::size_t kCreditQueryChars = 2000;

}  // namespace

// A record without a mission is written with `missionId` null, not with the key left out; the
// decoder reads both as no mission.
std::string encode_credit_record(const CreditRecord& record) {
  Json line = Json::object();
  line["at"] = record.at;
  line["query"] = record.query;
  line["memoryIds"] = record.memory_ids;
  line["missionId"] = record.mission_id ? Json(*record.mission_id) : Json(nullptr);
  return json::dump_compact(line);
}

// One wrong field refuses the whole line: a single id that is not a string loses the record, not
// just that id.
std::optional<CreditRecord> decode_credit_record(std::string_view line) {
  auto parsed = json::parse(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json* at = json::find_member(*parsed, "at");
  const Json* query = json::find_member(*parsed, "query");
  const Json* ids = json::find_member(*parsed, "memoryIds");
  const Json* mission = json::find_member(*parsed, "missionId");
  if (!at || !at->is_string() || !query || !query->is_string() || !ids || !ids->is_array()) return std::nullopt;
  CreditRecord record;
  record.at = at->get<std::string>();
  record.query = query->get<std::string>();
  for (const Json& id : *ids) {
    if (!id.is_string()) return std::nullopt;
    record.memory_ids.push_back(id.get<std::string>());
  }
  if (mission && !mission->is_null()) {
    if (!mission->is_string()) return std::nullopt;
    record.mission_id = mission->get<std::string>();
  }
  return record;
}

// A file that can't be read gives an empty list, and a line that does not decode is skipped
// without ending the read.
std::vector<CreditRecord> read_credit_events(const stdfs::path& workspace) {
  std::vector<CreditRecord> out;
  auto text = fs::read_file(brain_dir(workspace) / kCreditEventsFile);
  if (!text) return out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (auto record = decode_credit_record(line)) out.push_back(std::move(*record));
    // The last line may lack its line feed. Without this break, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would not end.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

// Trimming comes before the comparison, so " m1 " after "m1" adds nothing. The first occurrence
// sets the position.
void push_unique_trimmed(std::vector<std::string>& ids, std::string_view id) {
  const std::string_view t = text::trim(id);
  if (t.empty()) return;
  if (std::find(ids.begin(), ids.end(), t) != ids.end()) return;
  ids.emplace_back(t);
}

// Reads the marks that crediting leaves in the record's extra fields. A missing or non-array value
// counts as no marks, and entries that are not strings are passed over.
std::vector<std::string> outcome_mission_ids(const memory::MemoryRecord& record) {
  std::vector<std::string> out;
  const auto it = record.extra.find(std::string(kOutcomeMissionIdsKey));
  if (it == record.extra.end() || !it->second.is_array()) return out;
  for (const Json& v : it->second) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

bool credited_for_mission(const memory::MemoryRecord& record, std::string_view mission_id) {
  const std::vector<std::string> ids = outcome_mission_ids(record);
  return std::find(ids.begin(), ids.end(), mission_id) != ids.end();
}

// Works in three saved steps: marks in the memory store, a line in the credit log, a line in the
// use log. Each step first looks for its own trace of the mission, so a call repeated after a
// failure does only what is still undone.
Status credit_mission_memories(const stdfs::path& workspace, std::string_view mission_id,
                               std::string_view mission_name, const std::vector<std::string>& linked_memories,
                               const Clock& clock) {
  const std::string id(text::trim(mission_id));
  // 1. Candidates: what the mission recalled or linked through evidence,
  // then its own linked memories. Surfacing alone earns nothing.
  std::vector<std::string> candidates;
  for (const MemoryUse& use : read_memory_use_events(workspace)) {
    if (use.mission_id != std::optional<std::string>(std::string(mission_id))) continue;
    if (use.kind != MemoryUseKind::ExplicitRecall && use.kind != MemoryUseKind::EvidenceLinked) continue;
    for (const std::string& m : use.memory_ids) push_unique_trimmed(candidates, m);
  }
  for (const std::string& m : linked_memories) push_unique_trimmed(candidates, m);
  if (id.empty()) return Error(ErrorKind::InvalidInput, "Outcome credit requires a mission id.");

  // Held until the function returns, so that the checks for earlier marks and log lines and the
  // writes that depend on them fall under one lock.
  auto lock = BrainWriteLock::acquire(workspace, clock);
  if (!lock) return lock.error();
  auto records = memory::load_memory_store(workspace);
  if (!records) return records.error();

  // An earlier attempt that got as far as the memory save left its marks.
  std::vector<std::string> credited;
  for (const memory::MemoryRecord& r : *records) {
    if (credited_for_mission(r, id)) credited.push_back(r.id);
  }
  // Marks found mean the counts were already raised. If m1 and m2 were saved but the log append
  // failed, the next call takes both from their marks, skips this block and writes the missing
  // lines.
  if (credited.empty()) {
    for (memory::MemoryRecord& r : *records) {
      if (r.status != memory::MemoryStatus::Active) continue;
      if (std::find(candidates.begin(), candidates.end(), r.id) == candidates.end()) continue;
      credited.push_back(r.id);
      // The count stops at the 32-bit maximum instead of wrapping to 0; the mission's mark is
      // still added below.
      if (r.outcome_count < std::numeric_limits<std::uint32_t>::max()) r.outcome_count += 1;
      Json list = Json::array();
      for (const std::string& m : outcome_mission_ids(r)) list.push_back(m);
      list.push_back(id);
      r.extra[std::string(kOutcomeMissionIdsKey)] = std::move(list);
    }
    // The save comes before both logs because the marks are what a repeated call recognises.
    // Logging first could leave a log line for credit that was not stored.
    if (!credited.empty()) {
      if (auto st = memory::save_memory_store(workspace, *records, clock); !st) return st;
    }
  }
  // No marks and no active candidate is a success that writes nothing.
  if (credited.empty()) return {};
  if (auto st = ensure_brain_layout(workspace, clock); !st) return st;

  const std::string now = timefmt::rfc3339_ms(clock.now_ms());
  const std::optional<std::string> query = clip_query(mission_name, kCreditQueryChars);
  const auto credits = read_credit_events(workspace);
  const bool has_credit = std::any_of(credits.begin(), credits.end(), [&](const CreditRecord& c) {
    return c.mission_id && *c.mission_id == id;
  });
  if (!has_credit) {
    // The credit record needs a query text, so a missing one becomes empty here, while the use
    // event below keeps it optional.
    const CreditRecord record{now, query.value_or(std::string()), credited, id};
    if (auto st = append_jsonl_line(brain_dir(workspace) / kCreditEventsFile, encode_credit_record(record)); !st) {
      return st;
    }
  }
  const auto uses = read_memory_use_events(workspace);
  // Checked apart from the credit log, since a failure can fall between the two appends. Only a
  // completion credit counts; a recall by the same mission does not.
  const bool has_use = std::any_of(uses.begin(), uses.end(), [&](const MemoryUse& u) {
    return u.kind == MemoryUseKind::CompletionCredited && u.mission_id && *u.mission_id == id;
  });
  if (!has_use) {
    MemoryUse use;
    use.at = now;
    use.kind = MemoryUseKind::CompletionCredited;
    use.memory_ids = credited;
    use.mission_id = id;
    use.query = query;
    use.source = "complete_quest";
    if (auto st = append_jsonl_line(brain_dir(workspace) / kMemoryUseFile, encode_memory_use_event(use)); !st) {
      return st;
    }
  }
  return {};
}

}  // namespace vessarin::brain::rpg
