/*
 * Runs one model-driven pass over a project's learned memories: it takes a snapshot, asks the
 * model, parses the reply into operations and applies them to a freshly loaded store under the
 * brain write lock. The lock is not held while the model answers, so records may change meanwhile.
 * Each operation is therefore checked against the snapshot, the store as just loaded, and the
 * working copy that earlier operations have already altered. The changes are saved together at the
 * end, and a pass reports them only after that save succeeds. A process-wide flag is held from
 * before the snapshot until the pass returns.
 */
#include "brain/maintenance/sleep_rewrite.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <set>

#include "brain/base/write_lock.hpp"
#include "brain/maintenance/model.hpp"
#include "memory/store.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::brain::maintenance {

// `parse_sleep_op` accepts these names along with other spellings, and `kSleepMaxOps` enforces the
// limit of six again. An operation or key renamed here must also be known to the parser, or the
// model's answers are dropped.
const char* const kSleepRewriteSystemPrompt =
    "You rewrite and consolidate learned project memories. Output ONLY a JSON array of 0\u20136 objects. Each object "
    "is one of: {\"op\":\"rewrite\",\"id\":\"mem_\u2026\",\"text\":\"improved 1\u20133 sentences\"} "
    "{\"op\":\"merge\",\"keeper\":\"mem_\u2026\",\"losers\":[\"mem_\u2026\"],\"text\":\"combined 1\u20133 "
    "sentences\"} {\"op\":\"archive\",\"id\":\"mem_\u2026\"}. Rewrite to be searchable by symptom (what broke) then "
    "the fix and why \u2014 name files and symbols. Merge only near-duplicates; archive only true duplicates or "
    "one-off noise. Preserve every distinct file, symbol, and decision. Never invent filesystems or new stores. If "
    "nothing needs changing, output []. No markdown, no narration.";

namespace {

using memory::MemoryKind;
using memory::MemoryRecord;
using memory::MemoryStatus;

// One pass per process: a second one gives up rather than waits.
std::atomic<bool> g_sleep_pass_running{false};

class SleepPassGuard {
 public:
  // `exchange` returns the previous value, so only the caller that saw false holds the pass.
  SleepPassGuard() : held_(!g_sleep_pass_running.exchange(true)) {}
  ~SleepPassGuard() {
    // A guard that did not get the pass must leave the flag alone, or it would end the running
    // pass's claim.
    if (held_) g_sleep_pass_running.store(false);
  }
  SleepPassGuard(const SleepPassGuard&) = delete;
  SleepPassGuard& operator=(const SleepPassGuard&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

bool sleep_kind(MemoryKind kind) {
  return kind == MemoryKind::Lesson || kind == MemoryKind::Fact || kind == MemoryKind::Warning ||
         kind == MemoryKind::Skill;
}

// Used twice: to choose what the model sees, and to test the working copy before each operation.
// Archived and superseded records fail it, so a memory retired by one operation cannot be used by
// a later one of the same reply.
bool sleep_candidate(const MemoryRecord& r) {
  return r.status == MemoryStatus::Active && is_unpinned(r) && sleep_kind(r.kind);
}

// The trimmed text of the first key whose value is a non-blank string.
std::optional<std::string> sleep_id(const Json& object, std::initializer_list<const char*> keys) {
  // The order of the keys is their priority, and a blank value falls through to the next: keeper
  // `" "` with id `mem_a` gives `mem_a`.
  for (const char* key : keys) {
    const std::string* v = json::text_member(object, key);
    if (v == nullptr) continue;
    const std::string_view t = text::trim(*v);
    if (!t.empty()) return std::string(t);
  }
  return std::nullopt;
}

std::optional<std::string> sleep_text(const Json& object) {
  // Unlike in `sleep_id`, one value is picked first and then judged, so a wrong type or a too
  // short text there is not made up for by another key.
  const Json* v = first_present(object, {"text", "after", "memory"});
  if (v == nullptr || !v->is_string()) return std::nullopt;
  const std::string_view t = text::trim(v->get_ref<const std::string&>());
  if (text::char_count(t) < kMinMaintenanceTextChars) return std::nullopt;
  return std::string(t);
}

void add_mark(std::vector<std::string>& tags, const char* tag) {
  if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.emplace_back(tag);
}

void mark_dreamed(MemoryRecord& r, const std::string& now) {
  r.updated_at = now;
  add_mark(r.tags, "sleep-time");
  add_mark(r.tags, "dream");
  r.extra["dreamed"] = true;
}

void keep_pre_dream_text(MemoryRecord& r) {
  // Written once and never replaced: after rewrites from A to B to C it still holds A. It has to
  // run before the new text is assigned.
  if (!r.extra.contains("preDreamText")) r.extra["preDreamText"] = r.text;
}

// The pointer aims into the vector and holds only while that is not resized; the pass edits
// records in place and adds or removes none.
MemoryRecord* find_record(std::vector<MemoryRecord>& records, std::string_view id) {
  for (MemoryRecord& r : records) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

std::string sleep_user_message(const std::vector<MemoryRecord>& shown, const std::optional<std::string>& context) {
  std::string user = "LEARNED MEMORIES:\n";
  for (const MemoryRecord& r : shown) {
    user += "- id=" + r.id + " kind=" + std::string(memory::to_text(r.kind)) + " tags=" + text::join(r.tags, ",") +
            "\n  ";
    std::string cut(text::take_chars(r.text, kSleepShownTextChars));
    // Line breaks become spaces so that each memory keeps to its own two lines of the list and its
    // text cannot look like another entry.
    std::replace(cut.begin(), cut.end(), '\n', ' ');
    user += cut + "\n";
  }
  if (context) {
    const std::string_view recent = text::take_chars(*context, kSleepContextChars);
    // Context that is too short is left out together with its heading.
    if (text::char_count(recent) >= kMinContextChars) {
      user += "\nRECENT CONTEXT:\n";
      user += recent;
    }
  }
  return user;
}

}  // namespace

// Reads one array element into an operation, or none when a required part is missing. The kind is
// settled first because it decides the rest: an archive needs an id, a rewrite an id and a text, a
// merge an id, a text and at least one loser other than the keeper.
std::optional<SleepOp> parse_sleep_op(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json* name = first_present(value, {"op", "action", "type"});
  if (name == nullptr || !name->is_string()) return std::nullopt;
  const std::string op = text::to_lower_ascii(text::trim(name->get_ref<const std::string&>()));
  SleepOp out;
  if (op == "edit" || op == "update" || op == "rewrite") {
    out.kind = SleepOp::Kind::Rewrite;
  } else if (op == "merge" || op == "dedup" || op == "consolidate") {
    out.kind = SleepOp::Kind::Merge;
  } else if (op == "retire" || op == "archive" || op == "supersede") {
    out.kind = SleepOp::Kind::Archive;
  } else {
    return std::nullopt;
  }
  std::optional<std::string> id = out.kind == SleepOp::Kind::Merge
                                      ? sleep_id(value, {"keeper", "keeper_id", "id", "canonical"})
                                      : sleep_id(value, {"id", "memory_id", "memoryId"});
  if (!id) return std::nullopt;
  out.id = std::move(*id);
  if (out.kind == SleepOp::Kind::Archive) return out;
  std::optional<std::string> body = sleep_text(value);
  if (!body) return std::nullopt;
  out.text = std::move(*body);
  if (out.kind == SleepOp::Kind::Rewrite) return out;
  if (const Json* list = first_present(value, {"losers", "loser_ids", "ids"}); list != nullptr && list->is_array()) {
    for (const Json& e : *list) {
      if (!e.is_string()) continue;
      const std::string_view t = text::trim(e.get_ref<const std::string&>());
      // A keeper listed among its own losers is dropped: keeper `mem_a` with losers `mem_a` and
      // `mem_b` leaves `mem_b`. Repeated losers stay in the list here and are removed when the
      // merge is applied.
      if (!t.empty() && t != out.id) out.losers.emplace_back(t);
    }
  }
  // The single-loser keys are consulted only when the list gave nothing usable.
  if (out.losers.empty()) {
    if (std::optional<std::string> one = sleep_id(value, {"loser", "loser_id"}); one && *one != out.id) {
      out.losers.push_back(std::move(*one));
    }
  }
  if (out.losers.empty()) return std::nullopt;
  if (out.losers.size() > kSleepMaxLosers) out.losers.resize(kSleepMaxLosers);
  return out;
}

std::string sleep_change_text(const SleepChange& change) {
  switch (change.kind) {
    case SleepChange::Kind::Rewrote:
      return "rewrote: " + change.summary;
    case SleepChange::Kind::Merged:
      return "merged: " + change.summary;
    case SleepChange::Kind::Archived:
      return "archived: " + change.summary;
  }
  return change.summary;
}

std::string sleep_changes_notice(const std::vector<SleepChange>& changes) {
  std::vector<std::string> texts;
  texts.reserve(changes.size());
  for (const SleepChange& c : changes) texts.push_back(sleep_change_text(c));
  return dream_notice_text(texts);
}

std::optional<std::vector<SleepChange>> sleep_rewrite_memories(const MaintenanceContext& ctx,
                                                               const stdfs::path& workspace,
                                                               const std::optional<std::string>& context) {
  if (sleep_memory_disabled_by_env() || !ctx.model_configured()) return std::nullopt;
  // A named local, so the flag stays taken through the model call and the save; an unnamed
  // temporary would release it at the end of this statement.
  const SleepPassGuard guard;
  if (!guard.held()) return std::nullopt;

  std::vector<MemoryRecord> snapshot;
  for (MemoryRecord& r : memory::load_project_memories(workspace)) {
    if (sleep_candidate(r)) snapshot.push_back(std::move(r));
  }
  if (snapshot.empty()) return std::nullopt;
  // Sorting has to come before the cut, so that the most recently updated records are the ones
  // kept. Equal times keep their load order.
  std::stable_sort(snapshot.begin(), snapshot.end(),
                   [](const MemoryRecord& a, const MemoryRecord& b) { return a.updated_at > b.updated_at; });
  if (snapshot.size() > kSleepShownMemories) snapshot.resize(kSleepShownMemories);

  const std::optional<std::string> reply = ctx.model->ask(kSleepRewriteSystemPrompt, sleep_user_message(snapshot, context));
  if (!reply || text::equals_ignore_ascii_case(*reply, "none")) return std::nullopt;
  const std::optional<std::vector<Json>> elements = reply_elements(*reply);
  if (!elements) return std::nullopt;
  std::vector<SleepOp> ops;
  for (const Json& e : *elements) {
    // Only parsed operations count toward the limit: of eight elements with two malformed ones,
    // the six good ones are all taken.
    if (ops.size() == kSleepMaxOps) break;
    if (std::optional<SleepOp> op = parse_sleep_op(e)) ops.push_back(std::move(*op));
  }
  if (ops.empty()) return std::nullopt;

  // The lock is taken only now because the model may need minutes. The store must be loaded after
  // it, so that no other holder of the lock can write between this load and the save.
  auto lock = BrainWriteLock::acquire(workspace, ctx.clock_or_system());
  if (!lock) return std::nullopt;
  auto loaded = memory::load_memory_store(workspace);
  if (!loaded) return std::nullopt;
  // A copy of the store as loaded, for comparing with the snapshot. The working records would not
  // do: once one operation had rewritten a memory, a later one naming it would see that edit as a
  // change from outside.
  const std::vector<MemoryRecord> untouched = *loaded;
  std::vector<MemoryRecord>& records = *loaded;
  const std::string now = maintenance_timestamp(ctx.clock_or_system());

  std::vector<SleepChange> changes;
  std::set<std::string, std::less<>> keepers;
  const auto usable = [&](const std::string& id) {
    // This also refuses an id the model made up or was never shown, since it is not in the
    // snapshot.
    if (!record_unchanged(snapshot, untouched, id)) return false;
    // The second test looks at the working copy, where an earlier operation may have retired the
    // record.
    const MemoryRecord* r = find_record(records, id);
    return r != nullptr && sleep_candidate(*r);
  };
  for (const SleepOp& op : ops) {
    // One unusable loser drops the whole merge, so a combined text is never applied to only part
    // of the memories it names.
    if (!usable(op.id) || !std::all_of(op.losers.begin(), op.losers.end(), usable)) continue;
    MemoryRecord& target = *find_record(records, op.id);
    if (op.kind == SleepOp::Kind::Rewrite) {
      const std::string_view body = text::trim(op.text);
      // A text equal to the present one is no change, so the record gets no new time, no marks and
      // no entry in the result.
      if (text::char_count(body) < kMinMaintenanceTextChars || body == text::trim(target.text)) continue;
      keep_pre_dream_text(target);
      target.text = std::string(body);
      target.summary = memory::derive_summary(target.text);
      mark_dreamed(target, now);
      changes.push_back({SleepChange::Kind::Rewrote, target.id, {}, target.summary});
    } else if (op.kind == SleepOp::Kind::Archive) {
      // A keeper carries the text of the memories merged into it. Were `mem_b` merged into `mem_a`
      // and `mem_a` then archived, neither would remain active.
      if (keepers.contains(op.id)) continue;
      target.status = MemoryStatus::Archived;
      mark_dreamed(target, now);
      changes.push_back({SleepChange::Kind::Archived, target.id, {}, target.summary});
    } else {
      // The same protection for merges: after `mem_b` went into `mem_a`, merging `mem_a` into
      // `mem_c` is skipped. In the opposite order `mem_a` is already superseded and fails
      // `usable`.
      if (std::any_of(op.losers.begin(), op.losers.end(), [&](const std::string& l) { return keepers.contains(l); })) {
        continue;
      }
      const std::string_view body = text::trim(op.text);
      if (text::char_count(body) < kMinMaintenanceTextChars) continue;
      std::vector<std::string> superseded;
      // Drops repeats, so that each superseded memory is recorded and marked once.
      for (const std::string& l : op.losers) {
        const MemoryRecord* r = find_record(records, l);
        if (l != op.id && r != nullptr && sleep_candidate(*r) &&
            std::find(superseded.begin(), superseded.end(), l) == superseded.end()) {
          superseded.push_back(l);
        }
      }
      keep_pre_dream_text(target);
      target.extra["consolidatedFrom"] = superseded;
      target.text = std::string(body);
      target.summary = memory::derive_summary(target.text);
      mark_dreamed(target, now);
      keepers.insert(target.id);
      const std::string keeper_id = target.id;
      const std::string keeper_summary = target.summary;
      for (const std::string& l : superseded) {
        MemoryRecord& loser = *find_record(records, l);
        loser.status = MemoryStatus::Superseded;
        // An invalidation time that is already set is kept.
        if (!loser.invalidated_at) loser.invalidated_at = now;
        loser.extra["consolidatedInto"] = keeper_id;
        mark_dreamed(loser, now);
      }
      // `superseded` is moved away here, so this must stay after the loop that reads it.
      changes.push_back({SleepChange::Kind::Merged, keeper_id, std::move(superseded), keeper_summary});
    }
  }
  // Returning here avoids rewriting an unchanged store and keeps a returned list from being empty.
  if (changes.empty()) return std::nullopt;
  if (!memory::save_memory_store(workspace, records, ctx.clock_or_system())) return std::nullopt;
  // Reached only after a successful save, and still before the write lock and the pass guard go
  // out of scope.
  ctx.refresh_edges(workspace);
  return changes;
}

}  // namespace vessarin::brain::maintenance
