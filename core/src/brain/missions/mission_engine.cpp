// Lookups, claims, checkpoints, checklists, releases and blockers, with the
// evidence lines and lesson memories they leave.
#include "brain/missions/mission_engine.hpp"

#include <algorithm>

#include "brain/base/write_lock.hpp"
#include "brain/missions/quest_board.hpp"
#include "memory/ops.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions {

namespace {

// The test does not trim: " mem_a" fails, so callers trim first.
bool is_memory_id(std::string_view text) { return text.size() > 3 && text.starts_with("mem_"); }

// Treats a missing text and a blank one alike, so callers that assign only on a value keep what is
// stored: a blank next action cannot erase the old one. "  run tests " gives "run tests".
std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view t = text::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Claiming, a first checkpoint and a checklist start the work of a mission
// that waits on the board.
void start_work(Quest& quest, const Clock& clock, bool from_hailing) {
  // Missions in other columns, such as blocked ones, stay where they are. With `from_hailing`
  // false a hailing mission stays too; only a claim passes true.
  const BoardColumn column = quest.board_column(clock);
  if (column == BoardColumn::Assigned || (from_hailing && column == BoardColumn::Hailing)) {
    quest.column = BoardColumn::InProgress;
  }
}

}  // namespace

MissionEngine::MissionEngine(MissionEngineServices services) : services_(std::move(services)) {
  // Reads the member, not the parameter, which has been moved from by now. The store gets no such
  // fallback and must be set, since `clock()` and `store()` dereference it unchecked.
  if (!services_.roster) {
    own_roster_ = std::make_shared<const agent::roster::RosterServices>(agent::roster::RosterServices::per_user());
  }
}

// Exactly one of the two pointers is used: the constructor fills `own_roster_` whenever no roster
// was passed in, so neither branch meets a null. The reference lives as long as the engine.
const agent::roster::RosterServices& MissionEngine::roster() const {
  return services_.roster ? *services_.roster : *own_roster_;
}

// Returns a copy, so callers may change it or move missions out of it without touching the shared
// snapshot.
std::vector<Quest> MissionEngine::load_quests(const stdfs::path& workspace) {
  return store().load_shared(workspace)->quests;
}

Result<Quest> MissionEngine::find_mission(const stdfs::path& workspace, std::string_view reference) {
  // The snapshot is kept in a local because `found` points into it; it has to live until the
  // mission is copied out. Changes to that copy reach the store only through an upsert.
  const auto snapshot = store().load_shared(workspace);
  if (const Quest* found = find_mission_in(snapshot->quests, reference)) return *found;
  return Error(ErrorKind::NotFound, "Mission not found.");
}

std::optional<std::string> MissionEngine::find_claimed_mission(const stdfs::path& workspace,
                                                               std::string_view session_id) {
  // An empty session id finds nothing, even if a stored claim has an empty session too.
  if (session_id.empty()) return std::nullopt;
  return claimed_mission_in(store().load_shared(workspace)->quests, session_id, clock());
}

Result<Quest> MissionEngine::claim_mission(const stdfs::path& workspace, std::string_view reference,
                                           std::string_view session_id, std::string_view agent_id,
                                           std::string_view agent_name, std::uint64_t lease_seconds, bool force) {
  // A lease the expiry's millisecond count cannot hold is refused rather
  // than cut short or wrapped into the past.
  if (lease_seconds > kMaxLeaseSeconds) return Error(ErrorKind::InvalidInput, "Lease is too long.");
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  auto quest = find_mission(workspace, reference);
  if (!quest) return quest.error();
  const BoardColumn column = quest->board_column(clock());
  // `force` does not help here: it takes over a lease but never reopens a closed mission.
  if (column == BoardColumn::Done || column == BoardColumn::Aborted) {
    return Error(ErrorKind::InvalidInput,
                 "Mission is already " + std::string(rpg::board_column_name(column)) + " \u2014 nothing to claim.");
  }
  // The holder may claim again, which renews its lease, and an expired lease is open to anyone.
  // Only a live claim of another session needs `force`.
  if (quest->claim && quest->claim->session_id != session_id && rpg::claim_is_live(*quest->claim, clock()) &&
      !force) {
    const rpg::MissionClaim& held = *quest->claim;
    return Error(ErrorKind::InvalidInput, "Mission is already claimed by " +
                                              (held.agent_name.empty() ? held.agent_id : held.agent_name) +
                                              " (session " + held.session_id + ", lease until " + held.expires_at +
                                              "). Pass force to take over a stale or handed-off lease.");
  }
  // Zero means "use the default", so it gives 3600 seconds rather than a lease that ends at once.
  const std::uint64_t lease = lease_seconds < 1 ? kDefaultLeaseSeconds : lease_seconds;
  const std::int64_t now = clock().now_ms();
  // The limit checked above keeps the multiplication in range: 9223372036854775 * 1000 still fits
  // a signed 64-bit number. Adding the current time to that would overflow, so the sum stops at
  // the maximum instead of wrapping.
  const std::int64_t expires = timefmt::saturating_add(now, static_cast<std::int64_t>(lease) * 1000);
  quest->claim = rpg::MissionClaim{std::string(session_id), std::string(agent_id), std::string(agent_name),
                                   timefmt::rfc3339_ms(now), timefmt::rfc3339_ms(expires)};
  // A claim without an agent id keeps the agent assigned before.
  if (!agent_id.empty()) quest->assigned_agent = std::string(agent_id);
  start_work(*quest, clock(), true);
  quest->event_log.push_back(rpg::MissionEvent{timefmt::rfc3339_ms(now), "claimed",
                                               "Claimed by " + std::string(agent_name.empty() ? agent_id : agent_name),
                                               {}});
  // The mission is returned only once it is stored, so a caller that gets it does hold the lease.
  if (auto st = store().upsert(workspace, *quest); !st) return st.error();
  return std::move(*quest);
}

Status MissionEngine::checkpoint_mission(const stdfs::path& workspace, std::string_view reference,
                                         std::string_view summary, const std::optional<std::string>& next_action,
                                         const std::vector<std::string>& evidence) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  const std::string line(text::trim(summary));
  // A blank summary is refused before the mission is read, so nothing changes.
  if (line.empty()) return Error(ErrorKind::InvalidInput, "Checkpoint needs a one-line summary.");
  auto quest = find_mission(workspace, reference);
  if (!quest) return quest.error();
  // The event keeps all evidence as given, commands and paths included; only the memory ids are
  // picked out below.
  quest->event_log.push_back(
      rpg::MissionEvent{timefmt::rfc3339_ms(clock().now_ms()), "checkpoint", line, evidence});
  if (auto next = non_blank(next_action)) quest->next_action = std::move(*next);
  std::vector<std::string> memory_ids;
  for (const std::string& item : evidence) {
    const std::string id(text::trim(item));
    if (!is_memory_id(id)) continue;
    memory_ids.push_back(id);
    // Linking skips ids the mission already has, while `memory_ids` keeps each one named, so a
    // memory cited again in a later checkpoint is still logged as used.
    if (std::find(quest->linked_memories.begin(), quest->linked_memories.end(), id) == quest->linked_memories.end()) {
      quest->linked_memories.push_back(id);
    }
  }
  start_work(*quest, clock(), false);
  if (auto st = store().upsert(workspace, *quest); !st) return st;
  // Logged once the checkpoint is stored: evidence of a checkpoint that was
  // not kept links nothing.
  record_memory_use(workspace, MemoryUseKind::EvidenceLinked, memory_ids, std::string(reference), line,
                    "MissionCheckpoint");
  return {};
}

Status MissionEngine::set_mission_todos(const stdfs::path& workspace, std::string_view reference,
                                        const std::vector<TodoItem>& todos, const std::optional<std::string>& title) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  auto quest = find_mission(workspace, reference);
  if (!quest) return quest.error();
  // Without a title the name stays; a given one is taken as it is, untrimmed.
  if (title) quest->name = *title;
  // Replaces the whole checklist, so callers pass every item, the finished ones too; an empty list
  // clears it.
  quest->todos = todos;
  start_work(*quest, clock(), false);
  return store().upsert(workspace, *quest);
}

Status MissionEngine::release_mission(const stdfs::path& workspace, std::string_view reference,
                                      const std::optional<std::string>& next_action, std::string_view summary) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  auto quest = find_mission(workspace, reference);
  if (!quest) return quest.error();
  // Only the claim goes. The column stays, so a mission in progress is still shown there after its
  // release.
  quest->claim.reset();
  if (auto next = non_blank(next_action)) quest->next_action = std::move(*next);
  // Read after the update above, so a next step stored earlier is quoted when this call brings
  // none. With the summary "Parser done" and a stored next step "add tests", the line reads
  // "Parser done — next: add tests".
  const std::string next(text::trim(quest->next_action.value_or("")));
  const std::string said(text::trim(summary));
  std::string line = "Released";
  if (!said.empty() && !next.empty()) {
    line = said + " \u2014 next: " + next;
  } else if (!said.empty()) {
    line = said;
  } else if (!next.empty()) {
    line = "Released \u2014 next: " + next;
  }
  quest->event_log.push_back(rpg::MissionEvent{timefmt::rfc3339_ms(clock().now_ms()), "released", line, {}});
  return store().upsert(workspace, *quest);
}

Status MissionEngine::block_mission(const stdfs::path& workspace, std::string_view reference,
                                    std::string_view reason, const std::optional<std::string>& blocked_on) {
  std::string id, name;
  const std::string why(text::trim(reason));
  {
    auto lock = BrainWriteLock::acquire(workspace, clock());
    if (!lock) return lock.error();
    if (why.empty()) return Error(ErrorKind::InvalidInput, "A blocker needs a reason.");
    auto quest = find_mission(workspace, reference);
    if (!quest) return quest.error();
    // The dependency is added once, so blocking again on the same thing does not repeat it. It is
    // stored as text without checking that such a mission exists.
    if (auto waits_on = non_blank(blocked_on);
        waits_on && std::find(quest->depends_on.begin(), quest->depends_on.end(), *waits_on) ==
                        quest->depends_on.end()) {
      quest->depends_on.push_back(std::move(*waits_on));
    }
    // Status and column are set together so that the board and the mission's state agree. The
    // claim is not dropped.
    quest->status = rpg::QuestStatus::Blocked;
    quest->column = BoardColumn::Blocked;
    quest->event_log.push_back(rpg::MissionEvent{timefmt::rfc3339_ms(clock().now_ms()), "blocked", why, {}});
    if (auto st = store().upsert(workspace, *quest); !st) return st;
    // Copied out because `quest` ends with this scope, and set only after the store succeeded; a
    // failed store returns above and leaves no lesson.
    id = quest->id;
    name = quest->name;
  }
  record_mission_lesson(workspace, id, name, "blocked", why);
  return {};
}

void MissionEngine::record_memory_use(const stdfs::path& workspace, MemoryUseKind kind,
                                      const std::vector<std::string>& memory_ids, std::optional<std::string> mission_id,
                                      std::optional<std::string> query, std::string_view source) {
  if (!services_.maintenance.use_log) return;
  MemoryUse use;
  use.kind = kind;
  for (const std::string& id : memory_ids) {
    const std::string_view t = text::trim(id);
    if (!t.empty()) use.memory_ids.emplace_back(t);
  }
  // Checked after blank ids are dropped, so a list holding only blanks writes no line either.
  if (use.memory_ids.empty()) return;
  use.mission_id = std::move(mission_id);
  use.query = std::move(query);
  use.source = std::string(source);
  services_.maintenance.use_log->record_memory_use(workspace, use);
}

void MissionEngine::record_mission_lesson(const stdfs::path& workspace, std::string_view mission_id,
                                          std::string_view name, std::string_view outcome, std::string_view reason) {
  // The name only adds to the label: a mission with a blank name is called by its id alone.
  const std::string_view title = text::trim(name);
  const std::string label = title.empty() ? std::string(mission_id)
                                          : std::string(mission_id) + " \u2014 " + std::string(title);
  const std::string_view why = text::trim(reason);
  const std::string reason_part = why.empty() ? std::string() : " Reason: " + std::string(why) + ".";
  // For id "m1", name "Port parser", outcome "blocked" and reason "no spec", the text begins:
  // Lesson: mission "m1 — Port parser" blocked. Reason: no spec. Without a reason that sentence is
  // left out and no gap remains, because the part brings its own leading space.
  const std::string lesson = "Lesson: mission \"" + label + "\" " + std::string(outcome) + "." + reason_part +
                             " Recall before planning or assigning similar work so the same dead-end is not repeated.";
  // The environment only borrows the clock and the maintenance services from this engine, so it is
  // built for this one call and not kept.
  memory::MemoryOpsEnv env;
  env.clock = &clock();
  env.maintenance = &services_.maintenance;
  // remember_memory runs the memory graph's pass after the record is stored.
  (void)memory::remember_memory(workspace, memory::MemoryKind::Fact, lesson, {"lesson"}, env);
}

}  // namespace vessarin::brain::missions
