// The quest file's writer: no white space between tokens, keys in
// declaration order, absent optionals as null except the three model keys,
// which are left out. Written by hand rather than through a JSON document so
// the bytes are fixed by this file alone and a save of 2000 missions builds
// no tree.
#include <cmath>
#include <cstdio>

#include "brain/rpg/quest_codec.hpp"
#include "util/json_float.hpp"
#include "util/json_text.hpp"

namespace vessarin::brain::rpg {

namespace {

// Appends JSON tokens to a string the caller owns. One flag replaces a stack of nesting levels: it
// says whether the next key is the first of its object. The writer does not check the order of
// calls, so each key must be followed by exactly one value.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void text(std::string_view s) { json::append_string_literal(out_, s); }
  void key(std::string_view k) {
    if (!first_) out_.push_back(',');
    first_ = false;
    text(k);
    out_.push_back(':');
  }
  void open_object() {
    out_.push_back('{');
    // Opening a nested object overwrites the outer object's flag. That loses nothing, because the
    // outer object has already written the key this object belongs to.
    first_ = true;
  }
  void close_object() {
    out_.push_back('}');
    // Back in the enclosing object, which already has a member, so its next key needs a comma. In
    // {"a":{"b":1},"c":2} this is what puts the comma before "c".
    first_ = false;
  }
  void number(std::uint64_t n) { out_ += std::to_string(n); }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void null() { out_ += "null"; }
  // Appends without quotes or escaping, so the text must already be a valid JSON token, such as
  // the number from strength_text.
  void raw(std::string_view s) { out_ += s; }

  void opt_text(std::string_view k, const std::optional<std::string>& v) {
    key(k);
    if (v) text(*v);
    else null();
  }
  void text_field(std::string_view k, std::string_view v) {
    key(k);
    text(v);
  }
  void texts(std::string_view k, const std::vector<std::string>& list) {
    key(k);
    out_.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Array elements get their commas from the index, not from the key flag, so the two kinds of
      // separator do not interfere.
      if (i) out_.push_back(',');
      text(list[i]);
    }
    out_.push_back(']');
  }
  template <typename T, typename Fn>
  void records(std::string_view k, const std::vector<T>& list, Fn&& each) {
    key(k);
    out_.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) out_.push_back(',');
      // The braces are written here, so the callback writes only the fields of one element. An
      // empty list calls it for nothing and gives [].
      open_object();
      each(list[i]);
      close_object();
    }
    out_.push_back(']');
    first_ = false;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// The shortest decimal that reads back as the same 32-bit value; a value
// JSON cannot hold (not finite) is stored as 0.0 so the strict reader reads
// the file back.
std::string strength_text(float value) {
  // JSON has no token for infinity or NaN.
  if (!std::isfinite(value)) return "0.0";
  return json::format_f32(value);
}

// Writes the fields of one mission without its braces, which the records call in
// encode_quest_store adds. The order of the statements is the order of the keys in the file, so
// moving a line changes the bytes of each saved mission.
void write_quest(Writer& w, const Quest& q) {
  w.text_field("id", q.id);
  w.text_field("name", q.name);
  w.text_field("description", q.description);
  w.text_field("status", quest_status_name(q.status));
  w.texts("skillSlugs", q.skill_slugs);
  w.key("xpReward");
  w.number(q.xp_reward);
  w.key("progress");
  w.number(q.progress);
  w.key("target");
  w.number(q.target);
  w.opt_text("retroArtifact", q.retro_artifact);
  // The callback uses the same writer as the outer mission, so the award's fields land inside the
  // element object that records has just opened.
  w.records("xpAwards", q.xp_awards, [&](const XpAward& a) {
    w.text_field("slug", a.slug);
    w.key("gained");
    w.number(a.gained);
    w.key("leveledUp");
    w.boolean(a.leveled_up);
    w.key("oldLevel");
    w.number(a.old_level);
    w.key("newLevel");
    w.number(a.new_level);
    w.key("newStrength");
    w.raw(strength_text(a.new_strength));
  });
  w.opt_text("assignedAgent", q.assigned_agent);
  w.opt_text("parentMission", q.parent_mission);
  w.opt_text("threadId", q.thread_id);
  w.key("column");
  // Null keeps "no explicit column" apart from a chosen one; board_column then works from the
  // mission's other fields.
  if (q.column) w.text(board_column_name(*q.column));
  else w.null();
  w.text_field("createdAt", q.created_at);
  w.opt_text("completedAt", q.completed_at);
  w.texts("acceptanceCriteria", q.acceptance_criteria);
  w.records("verificationPlan", q.verification_plan, [&](const VerificationStep& s) {
    w.text_field("kind", s.kind);
    w.text_field("value", s.value);
  });
  w.opt_text("nextAction", q.next_action);
  w.texts("dependsOn", q.depends_on);
  w.opt_text("campaignId", q.campaign_id);
  // Left out rather than written as null when unset, so a mission without model choices has none
  // of these three keys.
  if (q.model_route) w.text_field("modelRoute", *q.model_route);
  if (q.model_rationale) w.text_field("modelRationale", *q.model_rationale);
  if (q.reasoning_effort) w.text_field("reasoningEffort", reasoning_effort_name(*q.reasoning_effort));
  w.texts("linkedMemories", q.linked_memories);
  w.texts("recalledMemories", q.recalled_memories);
  w.key("claim");
  if (q.claim) {
    const MissionClaim& c = *q.claim;
    w.open_object();
    w.text_field("sessionId", c.session_id);
    w.text_field("agentId", c.agent_id);
    w.text_field("agentName", c.agent_name);
    w.text_field("claimedAt", c.claimed_at);
    w.text_field("expiresAt", c.expires_at);
    w.close_object();
  } else {
    w.null();
  }
  w.records("eventLog", q.event_log, [&](const MissionEvent& e) {
    w.text_field("at", e.at);
    w.text_field("kind", e.kind);
    w.text_field("summary", e.summary);
    w.texts("evidence", e.evidence);
  });
  w.records("todos", q.todos, [&](const TodoItem& t) {
    w.text_field("text", t.text);
    w.text_field("status", todo_status_name(t.status));
  });
  w.key("archived");
  w.boolean(q.archived);
}

}  // namespace

// Encodes the whole store in memory before anything reaches the disk, which lets the save replace
// the file in one step. It does not change the store.
std::string encode_quest_store(const QuestStoreFile& store) {
  std::string out;
  // A size estimate that spares repeated growth, not a limit: 2000 missions reserve 256 + 2000 *
  // 1024 = 2048256 bytes, and longer text still grows the string.
  out.reserve(256 + store.quests.size() * 1024);
  Writer w(out);
  w.open_object();
  w.key("schemaVersion");
  w.number(store.schema_version);
  w.records("quests", store.quests, [&](const Quest& q) { write_quest(w, q); });
  w.records("log", store.log, [&](const AdventureEvent& e) {
    w.text_field("at", e.at);
    w.text_field("kind", e.kind);
    w.text_field("message", e.message);
  });
  w.close_object();
  out.push_back('\n');
  return out;
}

}  // namespace vessarin::brain::rpg
