/*
 * Turns parsed JSON into a MemoryRecord and a record back into JSON text. Reading goes from raw
 * bytes through a UTF-8 check and the JSON parser to record_from_json, where a Fields reader
 * fetches members by key and keeps the first error, which is tested once after the last read.
 * Writing has two paths that must agree on keys, order and omissions: record_to_json builds a JSON
 * value, while append_record_json puts the text straight into a string. The name tables serve both
 * directions, as a position in a table is the numeric value of its enumerator.
 */
#include "memory/record.hpp"

#include <array>
#include <limits>

#include "util/json_text.hpp"
#include "util/text.hpp"

namespace vessarin::memory {

namespace {

// Entries must stand in the order of MemoryKind, because to_text indexes this table with the
// enumerator and the readers cast the found index back. For example "warning" is at index 3, which
// is MemoryKind::Warning. A new enumerator needs its text at the same position and a larger array
// size. The three tables below follow the same rule for their enumerations.
constexpr std::array<std::string_view, 8> kKinds = {"lesson", "fact",          "handoff",  "warning",
                                                    "skill",  "open-question", "deferred", "event"};
constexpr std::array<std::string_view, 4> kStatuses = {"active", "archived", "superseded", "decided"};
constexpr std::array<std::string_view, 2> kUncertainties = {"uncertain", "contested"};
constexpr std::array<std::string_view, 2> kSensitivities = {"internal", "sensitive"};

// Linear search for an exact, case-sensitive match; "Fact" does not match "fact". The result is
// the position, which callers either cast to an enumerator or use just as a membership test.
template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return i;
  }
  return std::nullopt;
}

Error invalid(std::string message) { return Error(ErrorKind::InvalidData, std::move(message)); }

// The key is the member's own name without its parent, so a bad label inside a source reads
// "invalid type for `label`: expected a text".
Error wrong_type(std::string_view key, std::string_view expected) {
  return invalid("invalid type for `" + std::string(key) + "`: expected " + std::string(expected));
}

// Reads the members of one JSON object by key, remembering which keys were
// known so the rest can go to the record's extra map.
class Fields {
 public:
  // Keeps a reference to the object, so the JSON value must outlive this reader; pointers from
  // get() point into it as well.
  Fields(const Json& object, std::string_view record) : object_(object), record_(record) {}

  // The member, or nullptr when missing.
  const Json* get(std::string_view key) {
    auto it = object_.find(std::string(key));
    if (it == object_.end()) return nullptr;
    return &*it;
  }

  // The first error wins and later ones are dropped. Callers can therefore go on reading after a
  // failure and test ok() once at the end, and the message names the first problem in reading
  // order.
  void fail(Error e) {
    if (!error_) error_ = std::move(e);
  }
  bool ok() const { return !error_; }
  // Call only when ok() is false: the optional is dereferenced without a check.
  Error error() const { return *error_; }

  // Only an absent key counts as missing. A key that is present with null goes on to read_text and
  // gives a type error instead.
  void required_text(std::string_view key, std::string& out) {
    const Json* v = get(key);
    if (v == nullptr) {
      fail(invalid("missing field `" + std::string(key) + "`"));
      return;
    }
    read_text(key, *v, out);
  }
  // Empty when missing; null is a type error.
  void text(std::string_view key, std::string& out) {
    if (const Json* v = get(key)) read_text(key, *v, out);
  }
  // Absent when missing or null.
  void optional_text(std::string_view key, std::optional<std::string>& out) {
    const Json* v = get(key);
    if (v == nullptr || v->is_null()) return;
    // Read into a local first, so that a wrong type leaves the optional unset rather than holding
    // an empty text.
    std::string s;
    if (read_text(key, *v, s)) out = std::move(s);
  }
  // A missing key leaves the list as it was, while null is a type error. A bad item stops the
  // reading with the earlier items already in the list, which does no harm because the recorded
  // error makes record_from_json discard the record.
  void texts(std::string_view key, std::vector<std::string>& out) {
    const Json* v = get(key);
    if (v == nullptr) return;
    if (!v->is_array()) {
      fail(wrong_type(key, "a list of texts"));
      return;
    }
    out.reserve(v->size());
    for (const Json& item : *v) {
      if (!item.is_string()) {
        fail(wrong_type(key, "a list of texts"));
        return;
      }
      out.push_back(item.get<std::string>());
    }
  }
  // Accepts integers that fit T and leaves the output untouched otherwise. For an 8-bit T, 255 is
  // stored, 256 and -1 fail the range tests, and 5.0 fails at once because the JSON library holds
  // it as a floating-point number.
  template <typename T>
  bool unsigned_number(std::string_view key, const Json& v, T& out) {
    const std::string words =
        "an integer from 0 to " + std::to_string(static_cast<std::uint64_t>(std::numeric_limits<T>::max()));
    // The comma operator records the error and then yields false as the return value; the same
    // form is used in the other failure exits.
    if (!v.is_number_integer()) return fail(wrong_type(key, words)), false;
    // The library keeps signed and unsigned integers as different types. Comparing in 64 bits
    // before narrowing matters: 300 cast to 8 bits first would become 44 and pass.
    if (v.is_number_unsigned()) {
      const auto n = v.get<std::uint64_t>();
      if (n > std::numeric_limits<T>::max()) return fail(wrong_type(key, words)), false;
      out = static_cast<T>(n);
      return true;
    }
    // Reached by negative numbers and by values built in code from signed integers. The sign is
    // tested before the cast to unsigned, since -1 would otherwise turn into a huge positive
    // number.
    const auto n = v.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) {
      return fail(wrong_type(key, words)), false;
    }
    out = static_cast<T>(n);
    return true;
  }
  // A missing counter keeps the record's default of 0; null, unlike a missing key, is a type
  // error.
  void counter(std::string_view key, std::uint32_t& out) {
    if (const Json* v = get(key)) unsigned_number(key, *v, out);
  }
  // Returns the index in the given table, for the caller to cast to the matching enumeration.
  // Passing a table of another enumeration would compile and give a wrong enumerator.
  template <std::size_t N>
  std::optional<std::size_t> variant(std::string_view key, const Json& v, const std::array<std::string_view, N>& names) {
    if (!v.is_string()) {
      fail(wrong_type(key, "a text"));
      return std::nullopt;
    }
    const std::string& s = v.get_ref<const std::string&>();
    auto i = index_of(names, s);
    if (!i) {
      std::string list;
      // The first name gets an opening backquote and the later ones a comma before it, so for a
      // status of "done" the message ends in: expected one of `active`, `archived`, `superseded`,
      // `decided`.
      for (std::string_view n : names) list += (list.empty() ? "`" : ", `") + std::string(n) + "`";
      fail(invalid("unknown variant `" + s + "` for `" + std::string(key) + "`, expected one of " + list));
    }
    return i;
  }

 private:
  bool read_text(std::string_view key, const Json& v, std::string& out) {
    if (!v.is_string()) return fail(wrong_type(key, "a text")), false;
    out = v.get<std::string>();
    return true;
  }

  const Json& object_;
  std::string_view record_;
  std::optional<Error> error_;
};

// Has to list exactly the top-level keys that record_from_json reads. A key listed but not read
// would be lost on load, and one read but not listed would also land in the extra map and be
// written twice by append_record_json. The array size must match the number of entries, as surplus
// slots would be empty texts and make the empty key count as known.
constexpr std::array<std::string_view, 29> kKnownKeys = {
    "id",           "kind",          "status",        "summary",        "text",         "tags",
    "relatedFiles", "relatedPages",  "sources",       "scope",          "salience",     "private",
    "triggerText",  "createdAt",     "updatedAt",     "lastRecalledAt", "recallCount",  "outcomeCount",
    "validFrom",    "invalidatedAt", "provenance",    "supersedes",     "supersededBy", "uncertainty",
    "conflictsWith", "sensitivity",  "retainUntil",   "qualityReview",  "missionOwnership"};

bool known_key(std::string_view key) { return index_of(kKnownKeys, key).has_value(); }

// A missing list leaves the sources empty, but null is an error. Within a source the three texts
// may be absent and then read as empty.
void read_sources(Fields& f, std::vector<MemorySource>& out) {
  const Json* v = f.get("sources");
  if (v == nullptr) return;
  if (!v->is_array()) return f.fail(wrong_type("sources", "a list of sources"));
  for (const Json& item : *v) {
    if (!item.is_object()) return f.fail(wrong_type("sources", "a list of sources"));
    Fields s(item, "source");
    MemorySource source;
    s.text("kind", source.kind);
    s.text("label", source.label);
    s.text("slug", source.slug);
    // The nested reader has its own error slot, so its error must be handed to the outer reader;
    // without this a bad source would go unnoticed. If the outer reader already holds an error,
    // that one stays.
    if (!s.ok()) return f.fail(s.error());
    out.push_back(std::move(source));
  }
  return;
}

// Fills the record's provenance in place, since it is not optional there: a missing key and an
// empty object give the same empty value. Null is a type error here, unlike in the two readers
// below.
void read_provenance(Fields& f, MemoryProvenance& out) {
  const Json* v = f.get("provenance");
  if (v == nullptr) return;
  if (!v->is_object()) return f.fail(wrong_type("provenance", "a provenance object"));
  Fields p(*v, "provenance");
  p.text("actor", out.actor);
  p.text("source", out.source);
  p.texts("evidence", out.evidence);
  if (!p.ok()) return f.fail(p.error());
  return;
}

// Null counts as absent. The review is built in a local and moved out only when it read without
// error, so the optional never holds a half-read review.
void read_quality_review(Fields& f, std::optional<MemoryQualityReview>& out) {
  const Json* v = f.get("qualityReview");
  if (v == nullptr || v->is_null()) return;
  if (!v->is_object()) return f.fail(wrong_type("qualityReview", "a quality review object"));
  Fields q(*v, "qualityReview");
  MemoryQualityReview review;
  q.required_text("verdict", review.verdict);
  q.text("note", review.note);
  if (!q.ok()) return f.fail(q.error());
  out = std::move(review);
  return;
}

// Null counts as absent. An ownership object must have missionId, while a missing
// retireOnCompletion stays false and a null one is a type error.
void read_ownership(Fields& f, std::optional<MissionMemoryOwnership>& out) {
  const Json* v = f.get("missionOwnership");
  if (v == nullptr || v->is_null()) return;
  if (!v->is_object()) return f.fail(wrong_type("missionOwnership", "a mission ownership object"));
  Fields m(*v, "missionOwnership");
  MissionMemoryOwnership own;
  m.required_text("missionId", own.mission_id);
  if (const Json* r = m.get("retireOnCompletion")) {
    if (!r->is_boolean()) return f.fail(wrong_type("retireOnCompletion", "true or false"));
    own.retire_on_completion = r->get<bool>();
  }
  m.optional_text("retiredAt", own.retired_at);
  if (!m.ok()) return f.fail(m.error());
  out = std::move(own);
  return;
}

// An empty vector is stored as an empty list, not left out; callers that want the key omitted test
// for empty before calling.
void put_texts(Json& object, const char* key, const std::vector<std::string>& values) {
  Json list = Json::array();
  for (const auto& v : values) list.push_back(v);
  object[key] = std::move(list);
}

// Valid UTF-8 takes the direct route. Other bytes go through the general dump, so that the text
// equals what dumping the record_to_json value gives for the same string.
void append_string(std::string& out, std::string_view s) {
  if (!text::is_valid_utf8(s)) {
    out += json::dump_compact(Json(std::string(s)));
    return;
  }
  json::append_string_literal(out, s);
}

// Writes `"key":` with a leading comma unless it is the first member.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  // Returns the output string so that the caller can append the value at once. Each call must be
  // followed by exactly one value, or the JSON is broken.
  std::string& key(std::string_view k) {
    if (!first_) out_.push_back(',');
    first_ = false;
    append_string(out_, k);
    out_.push_back(':');
    return out_;
  }
  void text(std::string_view k, std::string_view v) { append_string(key(k), v); }
  void texts(std::string_view k, const std::vector<std::string>& v) {
    std::string& o = key(k);
    o.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i > 0) o.push_back(',');
      append_string(o, v[i]);
    }
    o.push_back(']');
  }
  void number(std::string_view k, std::uint64_t v) { key(k) += std::to_string(v); }
  void boolean(std::string_view k, bool v) { key(k) += v ? "true" : "false"; }
  void value(std::string_view k, const Json& v) { key(k) += json::dump_compact(v); }
  void close() { out_.push_back('}'); }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace

// Any change to a key, its position or its omission rule must be made in record_to_json too, as
// both have to give the same JSON.
void append_record_json(std::string& out, const MemoryRecord& r) {
  ObjectWriter o(out);
  o.text("id", r.id);
  o.text("kind", to_text(r.kind));
  o.text("status", to_text(r.status));
  o.text("summary", r.summary);
  o.text("text", r.text);
  o.texts("tags", r.tags);
  o.texts("relatedFiles", r.related_files);
  o.texts("relatedPages", r.related_pages);
  // This is the same string the outer writer uses, now ending in the key and colon. The array
  // brackets and commas are therefore written by hand, and each source gets a writer of its own on
  // it.
  std::string& sources = o.key("sources");
  sources.push_back('[');
  for (std::size_t i = 0; i < r.sources.size(); ++i) {
    if (i > 0) sources.push_back(',');
    ObjectWriter s(sources);
    s.text("kind", r.sources[i].kind);
    s.text("label", r.sources[i].label);
    s.text("slug", r.sources[i].slug);
    s.close();
  }
  sources.push_back(']');
  if (r.scope) o.value("scope", *r.scope);
  if (r.salience) o.number("salience", *r.salience);
  if (r.is_private) o.boolean("private", *r.is_private);
  // Optional texts are tested for presence, not for content: a trigger text that is present but
  // empty is written as "" and is still present after a reload. Plain texts such as valid_from
  // have no such distinction and are left out when empty.
  if (r.trigger_text) o.text("triggerText", *r.trigger_text);
  o.text("createdAt", r.created_at);
  o.text("updatedAt", r.updated_at);
  o.text("lastRecalledAt", r.last_recalled_at);
  o.number("recallCount", r.recall_count);
  o.number("outcomeCount", r.outcome_count);
  if (!r.valid_from.empty()) o.text("validFrom", r.valid_from);
  if (r.invalidated_at) o.text("invalidatedAt", *r.invalidated_at);
  // Requires at least one filled part, so this object never comes out as an empty pair of braces.
  if (!r.provenance.empty()) {
    ObjectWriter p(o.key("provenance"));
    if (!r.provenance.actor.empty()) p.text("actor", r.provenance.actor);
    if (!r.provenance.source.empty()) p.text("source", r.provenance.source);
    if (!r.provenance.evidence.empty()) p.texts("evidence", r.provenance.evidence);
    p.close();
  }
  if (!r.supersedes.empty()) o.texts("supersedes", r.supersedes);
  if (r.superseded_by) o.text("supersededBy", *r.superseded_by);
  if (r.uncertainty) o.text("uncertainty", to_text(*r.uncertainty));
  if (!r.conflicts_with.empty()) o.texts("conflictsWith", r.conflicts_with);
  if (r.sensitivity) o.text("sensitivity", to_text(*r.sensitivity));
  if (r.retain_until) o.text("retainUntil", *r.retain_until);
  if (r.quality_review) {
    ObjectWriter q(o.key("qualityReview"));
    q.text("verdict", r.quality_review->verdict);
    if (!r.quality_review->note.empty()) q.text("note", r.quality_review->note);
    q.close();
  }
  if (r.mission_ownership) {
    ObjectWriter m(o.key("missionOwnership"));
    m.text("missionId", r.mission_ownership->mission_id);
    m.boolean("retireOnCompletion", r.mission_ownership->retire_on_completion);
    if (r.mission_ownership->retired_at) m.text("retiredAt", *r.mission_ownership->retired_at);
    m.close();
  }
  // The extra map must not hold a known key. Here it would appear twice in the object, and the
  // strict reader refuses duplicate keys; in record_to_json the assignment would replace the known
  // value instead. The map being sorted gives these keys a stable order.
  for (const auto& [key, value] : r.extra) o.value(key, value);
  o.close();
}

// There is no range check in these four functions, so the value must be a declared enumerator. The
// returned view points to a string literal and stays valid for the whole run.
std::string_view to_text(MemoryKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }
std::string_view to_text(MemoryStatus status) { return kStatuses[static_cast<std::size_t>(status)]; }
std::string_view to_text(MemoryUncertainty value) { return kUncertainties[static_cast<std::size_t>(value)]; }
std::string_view to_text(MemorySensitivity value) { return kSensitivities[static_cast<std::size_t>(value)]; }

// Unknown text gives an empty result without an error, so the caller decides what that means;
// record_from_json uses Fields::variant instead to get a message that lists the choices.
std::optional<MemoryKind> parse_memory_kind(std::string_view text) {
  auto i = index_of(kKinds, text);
  return i ? std::optional(static_cast<MemoryKind>(*i)) : std::nullopt;
}
std::optional<MemoryStatus> parse_memory_status(std::string_view text) {
  auto i = index_of(kStatuses, text);
  return i ? std::optional(static_cast<MemoryStatus>(*i)) : std::nullopt;
}

// Reads the fields in a fixed order, which also decides which error is reported when several are
// wrong: an empty object fails with "missing field `id`", though kind and status are missing too.
// The partly filled record is never returned on failure.
Result<MemoryRecord> record_from_json(const Json& value) {
  if (!value.is_object()) return invalid("invalid type: expected a memory record object");
  Fields f(value, "memory");
  MemoryRecord r;
  f.required_text("id", r.id);
  if (const Json* v = f.get("kind")) {
    if (auto i = f.variant("kind", *v, kKinds)) r.kind = static_cast<MemoryKind>(*i);
  } else if (f.ok()) {
    f.fail(invalid("missing field `kind`"));
  }
  if (const Json* v = f.get("status")) {
    if (auto i = f.variant("status", *v, kStatuses)) r.status = static_cast<MemoryStatus>(*i);
  } else if (f.ok()) {
    f.fail(invalid("missing field `status`"));
  }
  f.text("summary", r.summary);
  f.text("text", r.text);
  f.texts("tags", r.tags);
  f.texts("relatedFiles", r.related_files);
  f.texts("relatedPages", r.related_pages);
  read_sources(f, r.sources);
  // Kept as raw JSON without a type check. Null is treated as absent, so such a key is not written
  // back.
  if (const Json* v = f.get("scope"); v != nullptr && !v->is_null()) r.scope = *v;
  if (const Json* v = f.get("salience"); v != nullptr && !v->is_null()) {
    // The local keeps the optional unset unless the number was accepted; 0 is a valid salience and
    // differs from an absent one.
    std::uint8_t s = 0;
    if (f.unsigned_number("salience", *v, s)) r.salience = s;
  }
  if (const Json* v = f.get("private"); v != nullptr && !v->is_null()) {
    if (!v->is_boolean()) {
      f.fail(wrong_type("private", "true or false"));
    } else {
      r.is_private = v->get<bool>();
    }
  }
  f.optional_text("triggerText", r.trigger_text);
  f.text("createdAt", r.created_at);
  f.text("updatedAt", r.updated_at);
  f.text("lastRecalledAt", r.last_recalled_at);
  f.counter("recallCount", r.recall_count);
  f.counter("outcomeCount", r.outcome_count);
  f.text("validFrom", r.valid_from);
  f.optional_text("invalidatedAt", r.invalidated_at);
  read_provenance(f, r.provenance);
  f.texts("supersedes", r.supersedes);
  f.optional_text("supersededBy", r.superseded_by);
  if (const Json* v = f.get("uncertainty"); v != nullptr && !v->is_null()) {
    if (auto i = f.variant("uncertainty", *v, kUncertainties)) r.uncertainty = static_cast<MemoryUncertainty>(*i);
  }
  f.texts("conflictsWith", r.conflicts_with);
  if (const Json* v = f.get("sensitivity"); v != nullptr && !v->is_null()) {
    if (auto i = f.variant("sensitivity", *v, kSensitivities)) r.sensitivity = static_cast<MemorySensitivity>(*i);
  }
  f.optional_text("retainUntil", r.retain_until);
  read_quality_review(f, r.quality_review);
  read_ownership(f, r.mission_ownership);
  // The single check for all the reads above. It must come after the last of them and before the
  // record is returned.
  if (!f.ok()) return f.error();
  // Collects the top-level keys that are not in kKnownKeys, values unchanged, so that saving the
  // record writes them back.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!known_key(it.key())) r.extra.emplace(it.key(), it.value());
  }
  return r;
}

// The counterpart of append_record_json that yields a value instead of text; memory_record_pretty
// uses it for the indented form.
Json record_to_json(const MemoryRecord& r) {
  Json o = Json::object();
  o["id"] = r.id;
  o["kind"] = std::string(to_text(r.kind));
  o["status"] = std::string(to_text(r.status));
  o["summary"] = r.summary;
  o["text"] = r.text;
  put_texts(o, "tags", r.tags);
  put_texts(o, "relatedFiles", r.related_files);
  put_texts(o, "relatedPages", r.related_pages);
  Json sources = Json::array();
  for (const auto& s : r.sources) {
    Json item = Json::object();
    item["kind"] = s.kind;
    item["label"] = s.label;
    item["slug"] = s.slug;
    sources.push_back(std::move(item));
  }
  o["sources"] = std::move(sources);
  if (r.scope) o["scope"] = *r.scope;
  if (r.salience) o["salience"] = *r.salience;
  if (r.is_private) o["private"] = *r.is_private;
  if (r.trigger_text) o["triggerText"] = *r.trigger_text;
  o["createdAt"] = r.created_at;
  o["updatedAt"] = r.updated_at;
  o["lastRecalledAt"] = r.last_recalled_at;
  o["recallCount"] = r.recall_count;
  o["outcomeCount"] = r.outcome_count;
  if (!r.valid_from.empty()) o["validFrom"] = r.valid_from;
  if (r.invalidated_at) o["invalidatedAt"] = *r.invalidated_at;
  if (!r.provenance.empty()) {
    Json p = Json::object();
    if (!r.provenance.actor.empty()) p["actor"] = r.provenance.actor;
    if (!r.provenance.source.empty()) p["source"] = r.provenance.source;
    if (!r.provenance.evidence.empty()) put_texts(p, "evidence", r.provenance.evidence);
    o["provenance"] = std::move(p);
  }
  if (!r.supersedes.empty()) put_texts(o, "supersedes", r.supersedes);
  if (r.superseded_by) o["supersededBy"] = *r.superseded_by;
  if (r.uncertainty) o["uncertainty"] = std::string(to_text(*r.uncertainty));
  if (!r.conflicts_with.empty()) put_texts(o, "conflictsWith", r.conflicts_with);
  if (r.sensitivity) o["sensitivity"] = std::string(to_text(*r.sensitivity));
  if (r.retain_until) o["retainUntil"] = *r.retain_until;
  if (r.quality_review) {
    Json q = Json::object();
    q["verdict"] = r.quality_review->verdict;
    if (!r.quality_review->note.empty()) q["note"] = r.quality_review->note;
    o["qualityReview"] = std::move(q);
  }
  if (r.mission_ownership) {
    Json m = Json::object();
    m["missionId"] = r.mission_ownership->mission_id;
    m["retireOnCompletion"] = r.mission_ownership->retire_on_completion;
    if (r.mission_ownership->retired_at) m["retiredAt"] = *r.mission_ownership->retired_at;
    o["missionOwnership"] = std::move(m);
  }
  for (const auto& [key, value] : r.extra) o[key] = value;
  return o;
}

// Rewrites by searching the message text, so it depends on the exact wording of the JSON reader;
// if that changes, messages simply pass through. For `invalid JSON at byte 12: duplicate key "id"`
// the marker is at 25, the key spans 40 to 42, and the result is "duplicate field `id` (invalid
// JSON at byte 12)".
Error memory_parse_error(const Error& parse_error) {
  const std::string& m = parse_error.message;
  const std::string marker = "duplicate key \"";
  const auto at = m.find(marker);
  if (at == std::string::npos) return parse_error;
  const auto start = at + marker.size();
  // Searching from the end finds the closing quote even when the key itself contains quotes. If
  // there is no closing quote, the search finds the marker's own quote at start - 1, and the test
  // below returns the message unchanged.
  const auto end = m.rfind('"');
  if (end == std::string::npos || end < start) return parse_error;
  std::string where = m.substr(0, at);  // "invalid JSON at byte N: "
  if (where.ends_with(": ")) where.resize(where.size() - 2);
  return Error(ErrorKind::InvalidData, "duplicate field `" + m.substr(start, end - start) + "` (" + where + ")");
}

// The encoding is checked before parsing, so bad bytes give this message whatever the JSON parser
// would have said about them. Duplicate keys have to be caught in the parsing step, as an already
// parsed object holds each key once.
Result<MemoryRecord> parse_memory_record(std::string_view bytes) {
  if (!text::is_valid_utf8(bytes)) return invalid("stream did not contain valid UTF-8");
  auto doc = json::parse(bytes);
  if (!doc) return memory_parse_error(doc.error());
  return record_from_json(*doc);
}

std::string memory_record_pretty(const MemoryRecord& record) {
  return json::dump_pretty(record_to_json(record)) + "\n";
}

}  // namespace vessarin::memory
