// The quest file's reader in three tiers (quest_codec.hpp). Both JSON tiers
// parse into a document and then read the records by the same strict field
// rules; they differ in what the parse accepts (a repeated key, text after
// the value) and in whether one broken record sinks the whole file.
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "brain/rpg/quest_codec.hpp"
#include "util/json.hpp"
#include "util/regex.hpp"

namespace vessarin::brain::rpg {

namespace {

// The members of one record, by declaration index: from an object (unknown
// keys skipped) or from an array of its values in order (missing trailing
// values left null). False when the value is neither, or an array is longer
// than the record.
template <std::size_t N>
bool gather(const Json& value, const std::array<std::string_view, N>& keys, std::array<const Json*, N>& out) {
  // The pointers lead into `value`, so its document must outlive `out`. Null means the member was
  // not given; a JSON null is a non-null pointer to a null value, and the field readers treat the
  // two differently.
  out.fill(nullptr);
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string& key = it.key();
      for (std::size_t i = 0; i < N; ++i) {
        if (keys[i] == key) {
          out[i] = &it.value();
          break;
        }
      }
    }
    return true;
  }
  if (value.is_array()) {
    if (value.size() > N) return false;
    // A short array acts like an object with keys missing: ["t", "k"] read as an adventure event
    // leaves the third slot null, and the required message then fails.
    for (std::size_t i = 0; i < value.size(); ++i) out[i] = &value[i];
    return true;
  }
  return false;
}

// Field readers: false on a rule broken (the record is then invalid).
// Not json::RecordReader's: here a null in a non-optional field breaks the record; there it reads as absent.
bool required_text(const Json* v, std::string& out) {
  if (v == nullptr || !v->is_string()) return false;
  out = v->get_ref<const std::string&>();
  return true;
}
// A missing member leaves `out` untouched, so the record's own default stands. An explicit null is
// not missing and fails.
bool text_or_empty(const Json* v, std::string& out) {
  if (v == nullptr) return true;
  return required_text(v, out);
}
// Missing and null both leave `out` as it was, which is none in a fresh record.
bool optional_text(const Json* v, std::optional<std::string>& out) {
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get_ref<const std::string&>();
  return true;
}
// Written without sign, fraction or exponent, and within 32 bits.
bool u32_value(const Json& v, std::uint32_t& out) {
  // The parser keeps 5 as unsigned, -1 as signed, and 5.0 or 1e2 as floating point, so this one
  // test refuses the last three.
  if (!v.is_number_unsigned()) return false;
  const auto n = v.get<std::uint64_t>();
  // Checked before the cast, which would turn 4294967296 into 0.
  if (n > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}
bool u32_or(const Json* v, std::uint32_t& out) { return v == nullptr || u32_value(*v, out); }
bool required_u32(const Json* v, std::uint32_t& out) { return v != nullptr && u32_value(*v, out); }
bool bool_or(const Json* v, bool& out) {
  if (v == nullptr) return true;
  if (!v->is_boolean()) return false;
  out = v->get<bool>();
  return true;
}
// One item that is not a string fails the list and with it the record that holds it. `out` may
// then be partly filled, so callers must drop the record.
bool texts_or_empty(const Json* v, std::vector<std::string>& out) {
  if (v == nullptr) return true;
  if (!v->is_array()) return false;
  out.reserve(v->size());
  for (const Json& item : *v) {
    if (!item.is_string()) return false;
    out.push_back(item.get_ref<const std::string&>());
  }
  return true;
}
// Strict about its items: the first one that `read` refuses fails the whole list. A broken award
// therefore sinks its mission, and in the strict tier a broken mission sinks the file.
template <typename T, typename Fn>
bool records_or_empty(const Json* v, std::vector<T>& out, Fn&& read) {
  if (v == nullptr) return true;
  if (!v->is_array()) return false;
  out.reserve(v->size());
  for (const Json& item : *v) {
    T record;
    if (!read(item, record)) return false;
    out.push_back(std::move(record));
  }
  return true;
}
// `parse` returns an optional, and a text it does not know breaks the record instead of falling
// back to a default.
template <typename Enum, typename Parse>
bool required_enum(const Json* v, Enum& out, Parse parse) {
  if (v == nullptr || !v->is_string()) return false;
  const auto parsed = parse(v->get_ref<const std::string&>());
  if (!parsed) return false;
  out = *parsed;
  return true;
}
template <typename Enum, typename Parse>
bool optional_enum(const Json* v, std::optional<Enum>& out, Parse parse) {
  if (v == nullptr || v->is_null()) return true;
  // Read into a local first, so `out` is set only when the text is valid.
  Enum value{};
  if (!required_enum(v, value, parse)) return false;
  out = value;
  return true;
}

// In this and the following key tables, a key's position is both its place in the array form and
// its index in the reader's `f`. Moving or inserting a key shifts the indices the reader must use.
constexpr std::array<std::string_view, 3> kEventKeys = {"at", "kind", "message"};
// The chain stops at the first failure, and gather must come first because it fills the slots that
// the later readers look at.
bool read_adventure(const Json& value, AdventureEvent& e) {
  std::array<const Json*, 3> f{};
  return gather(value, kEventKeys, f) && required_text(f[0], e.at) && required_text(f[1], e.kind) &&
         required_text(f[2], e.message);
}

constexpr std::array<std::string_view, 6> kAwardKeys = {"slug",     "gained",   "leveledUp",
                                                        "oldLevel", "newLevel", "newStrength"};
// All six members are required; none falls back to a default.
bool read_award(const Json& value, XpAward& a) {
  std::array<const Json*, 6> f{};
  if (!gather(value, kAwardKeys, f) || !required_text(f[0], a.slug) || !required_u32(f[1], a.gained)) return false;
  if (f[2] == nullptr || !f[2]->is_boolean()) return false;
  a.leveled_up = f[2]->get<bool>();
  if (!required_u32(f[3], a.old_level) || !required_u32(f[4], a.new_level)) return false;
  if (f[5] == nullptr || !f[5]->is_number()) return false;
  const double strength = f[5]->get<double>();
  a.new_strength = static_cast<float>(strength);
  // Tested after narrowing: 1e39 is finite as a double but beyond the float range of about 3.4e38,
  // so a test on the double would let it through.
  return std::isfinite(a.new_strength);
}

constexpr std::array<std::string_view, 5> kClaimKeys = {"sessionId", "agentId", "agentName", "claimedAt",
                                                        "expiresAt"};
// Only `agentName` may be missing; the other four texts are required.
bool read_claim(const Json& value, MissionClaim& c) {
  std::array<const Json*, 5> f{};
  return gather(value, kClaimKeys, f) && required_text(f[0], c.session_id) && required_text(f[1], c.agent_id) &&
         text_or_empty(f[2], c.agent_name) && required_text(f[3], c.claimed_at) && required_text(f[4], c.expires_at);
}

constexpr std::array<std::string_view, 4> kMissionEventKeys = {"at", "kind", "summary", "evidence"};
bool read_mission_event(const Json& value, MissionEvent& e) {
  std::array<const Json*, 4> f{};
  return gather(value, kMissionEventKeys, f) && required_text(f[0], e.at) && required_text(f[1], e.kind) &&
         required_text(f[2], e.summary) && texts_or_empty(f[3], e.evidence);
}

constexpr std::array<std::string_view, 2> kTodoKeys = {"text", "status"};
bool read_todo(const Json& value, TodoItem& t) {
  std::array<const Json*, 2> f{};
  if (!gather(value, kTodoKeys, f) || !required_text(f[0], t.text)) return false;
  // A missing status keeps the item's default, while a null or unknown one breaks the item and so
  // its mission.
  return f[1] == nullptr || required_enum(f[1], t.status, parse_todo_status);
}

constexpr std::array<std::string_view, 2> kStepKeys = {"kind", "value"};
bool read_step(const Json& value, VerificationStep& s) {
  std::array<const Json*, 2> f{};
  return gather(value, kStepKeys, f) && required_text(f[0], s.kind) && required_text(f[1], s.value);
}

// The reader below addresses these by number: status is 3, column 13, claim 26 and archived 29.
// The table size, the size of `f` and the indices must change together.
constexpr std::array<std::string_view, 30> kQuestKeys = {
    "id",           "name",          "description",       "status",           "skillSlugs",
    "xpReward",     "progress",      "target",            "retroArtifact",    "xpAwards",
    "assignedAgent", "parentMission", "threadId",         "column",           "createdAt",
    "completedAt",  "acceptanceCriteria", "verificationPlan", "nextAction",    "dependsOn",
    "campaignId",   "modelRoute",    "modelRationale",    "reasoningEffort",  "linkedMemories",
    "recalledMemories", "claim",     "eventLog",          "todos",            "archived"};

// Only id, name and status are required. On false `q` may be half filled, so callers pass a fresh
// Quest and drop it on failure.
bool read_quest(const Json& value, Quest& q) {
  std::array<const Json*, 30> f{};
  if (!gather(value, kQuestKeys, f)) return false;
  if (!required_text(f[0], q.id) || !required_text(f[1], q.name) || !text_or_empty(f[2], q.description) ||
      !required_enum(f[3], q.status, parse_quest_status) || !texts_or_empty(f[4], q.skill_slugs) ||
      !u32_or(f[5], q.xp_reward) || !u32_or(f[6], q.progress) || !u32_or(f[7], q.target) ||
      !optional_text(f[8], q.retro_artifact) || !records_or_empty(f[9], q.xp_awards, read_award) ||
      !optional_text(f[10], q.assigned_agent) || !optional_text(f[11], q.parent_mission) ||
      !optional_text(f[12], q.thread_id) || !optional_enum(f[13], q.column, parse_board_column) ||
      !text_or_empty(f[14], q.created_at) || !optional_text(f[15], q.completed_at) ||
      !texts_or_empty(f[16], q.acceptance_criteria) || !records_or_empty(f[17], q.verification_plan, read_step) ||
      !optional_text(f[18], q.next_action) || !texts_or_empty(f[19], q.depends_on) ||
      !optional_text(f[20], q.campaign_id) || !optional_text(f[21], q.model_route) ||
      !optional_text(f[22], q.model_rationale) || !optional_enum(f[23], q.reasoning_effort, parse_reasoning_effort) ||
      !texts_or_empty(f[24], q.linked_memories) || !texts_or_empty(f[25], q.recalled_memories)) {
    return false;
  }
  // Missing or null means no claim. A claim that is present but broken fails the whole mission, so
  // it is not mistaken for an unclaimed one.
  if (f[26] != nullptr && !f[26]->is_null()) {
    MissionClaim claim;
    if (!read_claim(*f[26], claim)) return false;
    q.claim = std::move(claim);
  }
  return records_or_empty(f[27], q.event_log, read_mission_event) && records_or_empty(f[28], q.todos, read_todo) &&
         bool_or(f[29], q.archived);
}

constexpr std::array<std::string_view, 3> kFileKeys = {"schemaVersion", "quests", "log"};

// Since gather takes arrays too, a file written as [1, [], []] is read here as version, missions
// and log.
bool read_store(const Json& value, QuestStoreFile& store) {
  std::array<const Json*, 3> f{};
  return gather(value, kFileKeys, f) && u32_or(f[0], store.schema_version) &&
         records_or_empty(f[1], store.quests, read_quest) && records_or_empty(f[2], store.log, read_adventure);
}

// No JSON reader of the format's own skips a byte-order mark; the document
// parser would, so it is refused here first.
bool starts_with_bom(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

std::optional<Json> parse_document(std::string_view text, bool strict) {
  if (starts_with_bom(text)) return std::nullopt;
  json::ParseOptions options;
  options.reject_duplicate_keys = strict;
  auto parsed = json::parse(text, options);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Compiled once, on the first call, and shared after that. The throw can be reached only if the
// fixed pattern itself fails to compile.
const rx::Pcre2Regex& surrogate_escape() {
  static const rx::Pcre2Regex compiled = [] {
    rx::Pcre2Options options;
    options.utf = false;  // the pattern is ASCII; the text need not be UTF-8
    auto r = rx::Pcre2Regex::compile(R"(\\u[dD][89a-fA-F][0-9a-fA-F]{2})", options);
    if (!r) throw std::logic_error("surrogate escape pattern");
    return std::move(*r);
  }();
  return compiled;
}

}  // namespace

// Any broken record gives none, and the partly filled store is discarded.
std::optional<QuestStoreFile> decode_quest_store_strict(std::string_view text) {
  const auto document = parse_document(text, true);
  if (!document) return std::nullopt;
  QuestStoreFile store;
  if (!read_store(*document, store)) return std::nullopt;
  return store;
}

std::optional<QuestStoreFile> salvage_quest_store(std::string_view text) {
  const auto document = parse_document(text, false);
  if (!document) return std::nullopt;
  QuestStoreFile store;
  // JSON that is not an object still counts as read: the text 42 gives an empty store, not none,
  // so the tiered reader stops at Salvaged.
  if (!document->is_object()) return store;
  if (const auto it = document->find("quests"); it != document->end() && it->is_array()) {
    for (const Json& item : *it) {
      // A fresh record for each item keeps the fields of a refused one out of the next. Items are
      // read one by one here because records_or_empty would give up at the first failure.
      Quest quest;
      if (read_quest(item, quest)) store.quests.push_back(std::move(quest));
    }
  }
  if (const auto it = document->find("log"); it != document->end() && it->is_array()) {
    for (const Json& item : *it) {
      AdventureEvent event;
      if (read_adventure(item, event)) store.log.push_back(std::move(event));
    }
  }
  if (const auto it = document->find("schemaVersion"); it != document->end() && it->is_number_unsigned()) {
    // A version beyond 32 bits keeps its low 32 bits, so 4294967297 becomes 1. A negative or
    // fractional one is passed over and the default stays.
    store.schema_version = static_cast<std::uint32_t>(it->get<std::uint64_t>() & 0xFFFF'FFFFULL);
  }
  return store;
}

std::string remove_surrogate_escapes(std::string_view text) {
  return surrogate_escape().replace_all(text, "");
}

// Tiers run from the least loss to the most, and the first that reads the text wins.
DecodedQuests decode_quest_store_tiered(std::string_view text) {
  if (auto strict = decode_quest_store_strict(text)) return {std::move(*strict), QuestTier::Strict};
  if (auto salvaged = salvage_quest_store(text)) return {std::move(*salvaged), QuestTier::Salvaged};
  if (auto cleaned = salvage_quest_store(remove_surrogate_escapes(text))) {
    return {std::move(*cleaned), QuestTier::SurrogatesRemoved};
  }
  return {QuestStoreFile{}, QuestTier::Unreadable};
}

QuestStoreFile decode_quest_store(std::string_view text) { return decode_quest_store_tiered(text).store; }

// Unlike the strict tier, this refuses the array form of the file and a missing `quests`; a null
// `quests` fails as well, since it is not an array.
std::optional<Missions> decode_missions(std::string_view text) {
  const auto document = parse_document(text, true);
  if (!document || !document->is_object()) return std::nullopt;
  const auto it = document->find("quests");
  if (it == document->end()) return std::nullopt;
  Missions missions;
  if (!records_or_empty(&*it, missions.quests, read_quest)) return std::nullopt;
  return missions;
}

}  // namespace vessarin::brain::rpg
