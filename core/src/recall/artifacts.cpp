/*
 * Keeps a workspace's artifacts as records in one JSON store, with each body in a Markdown file of
 * its own. Reading is strict: the parsed JSON passes through `ArtifactFields` into typed records,
 * and one bad record fails the whole store. `ArtifactWriter` puts the records back in a fixed key
 * order. Changes go through `with_artifacts`, which holds the write lock while it loads, applies
 * the change and saves; on that path a store that does not parse is moved aside, not overwritten.
 * A save ends by writing a stamp made of a content hash and the store file's signature.
 */
#include "recall/artifacts.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <system_error>

#include "brain/base/confine.hpp"
#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "memory/record.hpp"
#include "memory/store.hpp"
#include "platform/paths.hpp"
#include "recall/corpus_hash.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/json_float.hpp"
#include "util/notice_sink.hpp"
#include "util/time.hpp"

namespace vessarin::recall {

namespace {

// A name's position is its `ArtifactKind` value, as `to_text` and `parse_artifact_kind` cast
// between the two. Reordering the names without the enum would make stored artifacts read back as
// another kind.
constexpr std::array<std::string_view, 7> kArtifactKindNames = {
    "guide", "runbook", "reference", "checklist", "code-template", "pattern", "retrospective"};
// `source_from_json` and `append_artifact_json` pick these by fixed position, so both must follow
// a change of order.
constexpr std::array<std::string_view, 3> kArtifactSourceNames = {"mission-retrospective", "memory-promotion",
                                                                  "manual"};

// The store's place below the workspace, the unit the confined reads and the
// write check take. Made on each call: these functions may run while other
// files' statics are still being set up.
stdfs::path artifact_store_below_root() { return stdfs::path(".vessarin") / "brain" / "artifacts.json"; }

// The error kind matters: `is_parse_failure` looks for it, so every error made here can lead to
// the store being moved aside and makes `save_artifacts` refuse to replace it.
Error artifact_invalid(std::string message) { return Error(ErrorKind::InvalidData, std::move(message)); }

Error artifact_wrong_type(std::string_view key, std::string_view expected) {
  return artifact_invalid("invalid type for `" + std::string(key) + "`: expected " + std::string(expected));
}

// Lists the accepted names in backquotes with commas between them, so the operator can see which
// spelling the store needs.
template <std::size_t N>
Error unknown_variant(std::string_view key, const std::string& value, const std::array<std::string_view, N>& names) {
  std::string list;
  for (std::string_view n : names) list += (list.empty() ? "`" : ", `") + std::string(n) + "`";
  return artifact_invalid("unknown variant `" + value + "` for `" + std::string(key) + "`, expected one of " + list);
}

// Reads the members of one JSON object, keeping the first error.
class ArtifactFields {
 public:
  // Holds a reference, so the JSON object has to outlive this reader and any pointer `get`
  // returned.
  explicit ArtifactFields(const Json& object) : object_(object) {}

  // A null pointer means the key is missing; a JSON null comes back as a value. The readers below
  // rely on this to treat the two differently.
  const Json* get(std::string_view key) const {
    auto it = object_.find(std::string(key));
    return it == object_.end() ? nullptr : &*it;
  }
  // Later errors are dropped, so a caller can read several fields in a row and check `ok` once,
  // and the message names the first field that failed.
  void fail(Error e) {
    if (!error_) error_ = std::move(e);
  }
  bool ok() const { return !error_; }
  // Call it only when `ok` is false; without an error this would dereference an empty optional.
  const Error& error() const { return *error_; }

  // A field that is present but null counts as the wrong type, not as missing.
  void required_text(std::string_view key, std::string& out) {
    const Json* v = get(key);
    if (v == nullptr) return fail(artifact_invalid("missing field `" + std::string(key) + "`"));
    text_value(key, *v, out);
  }
  // Empty when missing; null is a type error.
  void text(std::string_view key, std::string& out) {
    if (const Json* v = get(key)) text_value(key, *v, out);
  }
  // Absent when missing or null.
  void optional_text(std::string_view key, std::optional<std::string>& out) {
    const Json* v = get(key);
    if (v == nullptr || v->is_null()) return;
    std::string s;
    // `out` is set only from a real text, so a value of the wrong type leaves it absent besides
    // recording the error.
    if (text_value(key, *v, s)) out = std::move(s);
  }
  // A missing key leaves the list as it was, while null is a type error. After a bad item `out`
  // may hold the items before it, so the caller has to check `ok` before using the record.
  void texts(std::string_view key, std::vector<std::string>& out) {
    const Json* v = get(key);
    if (v == nullptr) return;
    if (!v->is_array()) return fail(artifact_wrong_type(key, "a list of texts"));
    out.reserve(v->size());
    for (const Json& item : *v) {
      if (!item.is_string()) return fail(artifact_wrong_type(key, "a list of texts"));
      out.push_back(item.get<std::string>());
    }
  }
  // Unsigned 32-bit; an integral float such as 3.0 is refused, as is anything out of range.
  void u32(std::string_view key, std::uint32_t& out) {
    const Json* v = get(key);
    if (v == nullptr) return;
    const char* words = "an integer from 0 to 4294967295";
    if (!v->is_number_integer()) return fail(artifact_wrong_type(key, words));
    // The JSON parser stores integers without a minus sign as unsigned, so 5 goes this way and -1
    // the way below. Reading every integer as signed would turn 18446744073709551615 into -1.
    if (v->is_number_unsigned()) {
      const auto n = v->get<std::uint64_t>();
      if (n > std::numeric_limits<std::uint32_t>::max()) return fail(artifact_wrong_type(key, words));
      out = static_cast<std::uint32_t>(n);
      return;
    }
    const auto n = v->get<std::int64_t>();
    // The limit is widened to signed 64 bits, which keeps the comparison signed.
    if (n < 0 || n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
      return fail(artifact_wrong_type(key, words));
    }
    out = static_cast<std::uint32_t>(n);
  }
  // A 32-bit float; a number beyond its range reads as 0.5, the value the
  // writer gives a quality that is not finite.
  void quality(std::string_view key, float& out) {
    const Json* v = get(key);
    if (v == nullptr) return;
    if (!v->is_number()) return fail(artifact_wrong_type(key, "a number"));
    // No range is applied to finite numbers: 7 or -1 is kept as it stands.
    const float f = static_cast<float>(v->get<double>());
    out = std::isfinite(f) ? f : 0.5f;
  }

 private:
  bool text_value(std::string_view key, const Json& v, std::string& out) {
    // `fail` returns nothing, so the comma supplies the false that tells `optional_text` not to
    // take the value.
    if (!v.is_string()) return fail(artifact_wrong_type(key, "a text")), false;
    out = v.get<std::string>();
    return true;
  }

  const Json& object_;
  std::optional<Error> error_;
};

// The kind is read and checked first because it decides which other fields are required. Keys a
// variant does not use are ignored.
Result<ArtifactSource> source_from_json(const Json& v) {
  if (!v.is_object()) return artifact_wrong_type("source", "an artifact source object");
  ArtifactFields f(v);
  std::string kind;
  f.required_text("kind", kind);
  if (!f.ok()) return f.error();
  if (kind == kArtifactSourceNames[0]) {
    MissionRetrospectiveSource s;
    f.required_text("mission_id", s.mission_id);
    f.optional_text("campaign_id", s.campaign_id);
    f.optional_text("thread_id", s.thread_id);
    f.optional_text("completed_at", s.completed_at);
    if (!f.ok()) return f.error();
    return ArtifactSource(std::move(s));
  }
  if (kind == kArtifactSourceNames[1]) {
    MemoryPromotionSource s;
    f.required_text("memory_id", s.memory_id);
    if (!f.ok()) return f.error();
    return ArtifactSource(std::move(s));
  }
  if (kind == kArtifactSourceNames[2]) return ArtifactSource(ManualSource{});
  return unknown_variant("kind", kind, kArtifactSourceNames);
}

// All fields may be missing, so an empty object gives an empty provenance. The keys are in camel
// case here and in snake case in the source object; the writer uses the same spellings.
Result<ArtifactProvenance> provenance_from_json(const Json& v) {
  if (!v.is_object()) return artifact_wrong_type("provenance", "an artifact provenance object");
  ArtifactFields f(v);
  ArtifactProvenance p;
  f.optional_text("createdByAgent", p.created_by_agent);
  f.optional_text("createdBySession", p.created_by_session);
  f.texts("evidence", p.evidence);
  f.texts("linkedMemories", p.linked_memories);
  f.texts("linkedFiles", p.linked_files);
  f.texts("skills", p.skills);
  if (!f.ok()) return f.error();
  return p;
}

Result<Artifact> artifact_from_json(const Json& v) {
  if (!v.is_object()) return artifact_invalid("invalid type: expected an artifact object");
  ArtifactFields f(v);
  Artifact a;
  f.required_text("id", a.id);
  f.required_text("title", a.title);
  std::string kind;
  f.required_text("kind", kind);
  f.required_text("slug", a.slug);
  // Checked before the kind is parsed, so a missing kind is reported as missing and not as an
  // unknown variant with an empty name.
  if (!f.ok()) return f.error();
  const auto parsed_kind = parse_artifact_kind(kind);
  if (!parsed_kind) return unknown_variant("kind", kind, kArtifactKindNames);
  a.kind = *parsed_kind;
  // From here on a missing field keeps the value a new `Artifact` starts with.
  f.texts("tags", a.tags);
  f.u32("version", a.version);
  f.u32("usageCount", a.usage_count);
  f.quality("quality", a.quality);
  f.text("createdAt", a.created_at);
  f.text("updatedAt", a.updated_at);
  if (!f.ok()) return f.error();
  if (const Json* s = f.get("source"); s != nullptr && !s->is_null()) {
    auto source = source_from_json(*s);
    if (!source) return source.error();
    a.source = std::move(*source);
  }
  // Unlike the source above, a null provenance is not skipped: it reaches `provenance_from_json`
  // and is refused because it is not an object.
  if (const Json* p = f.get("provenance")) {
    auto provenance = provenance_from_json(*p);
    if (!provenance) return provenance.error();
    a.provenance = std::move(*provenance);
  }
  return a;
}

// Compact writing in the record's key order.
class ArtifactWriter {
 public:
  // Opens the object at once; `close` must be called to end it, as no destructor does. Nested
  // writers append to the same string, so an inner one has to be closed before the outer one
  // writes its next key.
  explicit ArtifactWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  // Returns the output string so that the caller can append the value itself. Exactly one value
  // must follow each call, or the commas and colons no longer fit.
  std::string& key(std::string_view k) {
    if (!first_) out_.push_back(',');
    first_ = false;
    string_value(k);
    out_.push_back(':');
    return out_;
  }
  void text(std::string_view k, std::string_view v) {
    key(k);
    string_value(v);
  }
  // An absent value is written as null instead of leaving the key out, and
  // `ArtifactFields::optional_text` reads it back as absent.
  void optional_text(std::string_view k, const std::optional<std::string>& v) {
    key(k);
    if (v) {
      string_value(*v);
    } else {
      out_ += "null";
    }
  }
  void texts(std::string_view k, const std::vector<std::string>& v) {
    key(k).push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i > 0) out_.push_back(',');
      string_value(v[i]);
    }
    out_.push_back(']');
  }
  void number(std::string_view k, std::uint64_t v) { key(k) += std::to_string(v); }
  // The value goes in without quotes or escaping, so it must already be valid JSON, such as a
  // formatted number.
  void raw(std::string_view k, std::string_view v) { key(k) += v; }
  void close() { out_.push_back('}'); }

 private:
  // The JSON library does the quoting and escaping, for keys as well as values.
  void string_value(std::string_view s) { out_ += json::dump_compact(Json(std::string(s))); }
  std::string& out_;
  bool first_ = true;
};

void append_artifact_json(std::string& out, const Artifact& a) {
  ArtifactWriter w(out);
  w.text("id", a.id);
  w.text("title", a.title);
  w.text("kind", to_text(a.kind));
  w.text("slug", a.slug);
  w.texts("tags", a.tags);
  w.number("version", a.version);
  w.number("usageCount", a.usage_count);
  // A null here would make the whole store unreadable at the next load.
  w.raw("quality", json::format_f32(std::isfinite(a.quality) ? a.quality : 0.5f));
  w.text("createdAt", a.created_at);
  w.text("updatedAt", a.updated_at);
  // Without a source the key is left out altogether, which `artifact_from_json` accepts.
  if (a.source) {
    ArtifactWriter s(w.key("source"));
    if (const auto* m = std::get_if<MissionRetrospectiveSource>(&*a.source)) {
      s.text("kind", kArtifactSourceNames[0]);
      s.text("mission_id", m->mission_id);
      s.optional_text("campaign_id", m->campaign_id);
      s.optional_text("thread_id", m->thread_id);
      s.optional_text("completed_at", m->completed_at);
    } else if (const auto* p = std::get_if<MemoryPromotionSource>(&*a.source)) {
      s.text("kind", kArtifactSourceNames[1]);
      s.text("memory_id", p->memory_id);
    } else {
      s.text("kind", kArtifactSourceNames[2]);
    }
    s.close();
  }
  ArtifactWriter p(w.key("provenance"));
  p.optional_text("createdByAgent", a.provenance.created_by_agent);
  p.optional_text("createdBySession", a.provenance.created_by_session);
  p.texts("evidence", a.provenance.evidence);
  p.texts("linkedMemories", a.provenance.linked_memories);
  p.texts("linkedFiles", a.provenance.linked_files);
  p.texts("skills", a.provenance.skills);
  p.close();
  w.close();
}

// The strict read: missing file -> empty; unreadable -> its error; text that
// does not parse -> InvalidData with the reader's message.
Result<std::vector<Artifact>> read_artifact_list(const stdfs::path& workspace, const Clock& clock) {
  auto store = read_artifact_store(workspace, clock);
  if (!store) {
    // A workspace that has no store yet is an ordinary case; any other failure must stay an error,
    // or a later save could replace a store that merely could not be read.
    if (store.error().kind == ErrorKind::NotFound) return std::vector<Artifact>{};
    return store.error();
  }
  return std::move(store->artifacts);
}

bool is_parse_failure(const Error& e) { return e.kind == ErrorKind::InvalidData; }

// A store that failed to parse: under the lock (nested when the caller holds
// it) it is read again and, when it still does not parse, moved aside and
// the operator told, and the error returned; a store that reads well the
// second time (replaced meanwhile) is returned as it is.
Result<std::vector<Artifact>> quarantine_artifact_store(const stdfs::path& workspace, const Error& first,
                                                        const Clock& clock, const NoticeSink& notices) {
  const stdfs::path file = artifacts_json_path(workspace);
  // Without the lock, another writer could replace the store between the second read and the move,
  // and its good file would be moved aside.
  auto lock = brain::BrainWriteLock::acquire(workspace, clock);
  if (!lock) {
    return Error(ErrorKind::InvalidData, file.string() + " is damaged (" + first.message +
                                             "); it was left in place: " + lock.error().message);
  }
  auto again = read_artifact_list(workspace, clock);
  // Goes on only when the store fails to parse again; a different error, such as a failed read, is
  // returned and moves nothing.
  if (again || !is_parse_failure(again.error())) return again;
  auto moved = fs::move_aside_corrupt(file, clock);
  if (!moved) {
    const std::string text = "The artifact store " + file.string() + " is damaged (" + again.error().message +
                             ") and could not be moved aside (" + moved.error().message +
                             "); artifacts will not be saved until it is repaired.";
    notices.notify(text);
    return Error(ErrorKind::InvalidData, text);
  }
  const std::string text = "The artifact store " + file.string() + " is damaged (" + again.error().message +
                           "); it was moved aside to " + moved->string() +
                           " and the change to the artifacts was not made.";
  notices.notify(text);
  // An error is returned although the move worked, so the pending change is dropped. The next load
  // finds no store and starts with an empty list.
  return Error(ErrorKind::InvalidData, text);
}

}  // namespace

// Uses the value as an index without a check, so `kind` must be one of the named enumerators.
std::string_view to_text(ArtifactKind kind) { return kArtifactKindNames[static_cast<std::size_t>(kind)]; }

// Compares exactly, letter case included: "guide" is known, "Guide" is not.
std::optional<ArtifactKind> parse_artifact_kind(std::string_view text) {
  for (std::size_t i = 0; i < kArtifactKindNames.size(); ++i) {
    if (kArtifactKindNames[i] == text) return static_cast<ArtifactKind>(i);
  }
  return std::nullopt;
}

Result<ArtifactStoreFile> parse_artifact_store(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return memory::memory_parse_error(doc.error());
  if (!doc->is_object()) return artifact_invalid("invalid type: expected an artifact store object");
  ArtifactStoreFile store;
  ArtifactFields f(*doc);
  f.u32("schemaVersion", store.schema_version);
  if (!f.ok()) return f.error();
  const Json* list = f.get("artifacts");
  // An object without the list is an empty store; a null list is refused by the array check.
  if (list == nullptr) return store;
  if (!list->is_array()) return artifact_wrong_type("artifacts", "a list of artifacts");
  store.artifacts.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto artifact = artifact_from_json((*list)[i]);
    // One bad record fails the whole store: skipping it would lose it at the next save. The
    // position leads the message, as in "artifacts[2]: missing field `slug`".
    if (!artifact) return artifact_invalid("artifacts[" + std::to_string(i) + "]: " + artifact.error().message);
    store.artifacts.push_back(std::move(*artifact));
  }
  return store;
}

Result<ArtifactStoreFile> read_artifact_store(const stdfs::path& workspace, const Clock& clock) {
  auto text = brain::read_inside_with_retry(workspace, workspace, artifact_store_below_root(), clock);
  if (!text) return text.error();
  return parse_artifact_store(*text);
}

std::string artifact_store_text(const std::vector<Artifact>& artifacts) {
  std::string out = "{\"schemaVersion\":1,\"artifacts\":[";
  // An estimate to save reallocations, not a limit: two artifacts reserve 64 + 2 * 384 = 832
  // bytes, and the string grows when they need more.
  out.reserve(64 + artifacts.size() * 384);
  for (std::size_t i = 0; i < artifacts.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_artifact_json(out, artifacts[i]);
  }
  out += "]}\n";
  return out;
}

// Built from the same relative path as the confined reads and the write check, so messages and the
// file signature speak of the file that is really used.
stdfs::path artifacts_json_path(const stdfs::path& workspace) { return workspace / artifact_store_below_root(); }

stdfs::path artifacts_dir(const stdfs::path& workspace) {
  return platform::WorkspacePaths{workspace}.brain() / "artifacts";
}

// The slug "setup" gives "setup.md" in the artifacts folder; an empty slug, ".setup", "a/b" and
// "a..b" give nothing.
std::optional<stdfs::path> artifact_path(const stdfs::path& workspace, std::string_view slug) {
  // The slug comes from a file a repository can ship: it must name a file
  // directly in the artifacts folder and nothing else.
  if (slug.empty() || slug.front() == '.' || slug.find('/') != std::string_view::npos ||
      slug.find('\\') != std::string_view::npos || slug.find("..") != std::string_view::npos ||
      slug.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return artifacts_dir(workspace) / (std::string(slug) + ".md");
}

std::optional<std::string> read_artifact_body(const stdfs::path& workspace, std::string_view slug) {
  return read_artifact_body(workspace, slug, system_clock());
}

// A refused slug and a failed read both come back as nullopt, so the caller cannot tell them
// apart.
std::optional<std::string> read_artifact_body(const stdfs::path& workspace, std::string_view slug, const Clock& clock) {
  const auto path = artifact_path(workspace, slug);
  if (!path) return std::nullopt;
  auto bytes = brain::read_inside_with_retry(workspace, artifacts_dir(workspace), path->filename(), clock);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// For callers that only want to look: every failure reads as an empty list. Use
// `load_artifact_store` before a change, where an unreadable store must not pass for an empty one.
std::vector<Artifact> load_artifacts(const stdfs::path& workspace) {
  auto list = read_artifact_list(workspace, system_clock());
  if (!list) return {};
  return std::move(*list);
}

Result<std::vector<Artifact>> load_artifact_store(const stdfs::path& workspace, const Clock& clock,
                                                  const NoticeSink& notices) {
  auto list = read_artifact_list(workspace, clock);
  // Only a parse failure leads to the move aside; a good list and every other error go straight
  // back.
  if (list || !is_parse_failure(list.error())) return list;
  return quarantine_artifact_store(workspace, list.error(), clock, notices);
}

Status save_artifacts(const stdfs::path& workspace, const std::vector<Artifact>& artifacts) {
  return save_artifacts(workspace, artifacts, system_clock());
}

// Takes no lock of its own. A caller that loads, edits and saves has to hold it throughout, as
// `with_artifacts` does, or it overwrites what another writer saved in between.
Status save_artifacts(const stdfs::path& workspace, const std::vector<Artifact>& artifacts, const Clock& clock) {
  // A store that cannot be parsed is never replaced: the caller's list was
  // not made from it.
  if (auto current = read_artifact_list(workspace, clock); !current && is_parse_failure(current.error())) {
    return current.error();
  }
  // Refuses a link anywhere below the workspace on the way to the store
  // before anything is created there.
  if (auto target = brain::write_target_inside(workspace, workspace, artifact_store_below_root()); !target) {
    return target.error();
  }
  if (auto st = brain::ensure_brain_layout(workspace, clock); !st) return st;
  // Checked a second time because the layout step has touched the folders since; the path from
  // this check is the one written to.
  auto target = brain::write_target_inside(workspace, workspace, artifact_store_below_root());
  if (!target) return target.error();
  if (auto st = brain::write_file_atomically(*target, artifact_store_text(artifacts), clock); !st) return st;
  // Comes after the store is written, so the signature in the stamp is that of the new file.
  write_artifact_stamp(workspace, artifacts, clock);
  return {};
}

// The lock is taken before the load so that `change` works on the current list. When `change`
// fails, its edits are dropped with the list and nothing is saved.
Status with_artifacts(const stdfs::path& workspace, const std::function<Status(std::vector<Artifact>&)>& change,
                      const Clock& clock, const NoticeSink& notices) {
  auto lock = brain::BrainWriteLock::acquire(workspace, clock);
  if (!lock) return lock.error();
  auto artifacts = load_artifact_store(workspace, clock, notices);
  if (!artifacts) return artifacts.error();
  if (auto st = change(*artifacts); !st) return st;
  return save_artifacts(workspace, *artifacts, clock);
}

// Covers just the fields fed in below. A new usage count, quality or tag leaves the hash as it was
// unless `updated_at` changes with it.
std::uint64_t artifact_structural_hash(const std::vector<Artifact>& artifacts) {
  memory::StructuralHasher h;
  for (const auto& a : artifacts) {
    h.text(a.id);
    h.text(a.slug);
    h.text(a.title);
    h.text(to_text(a.kind));
    h.text(a.updated_at);
  }
  return h.finish();
}

stdfs::path artifact_stamp_path(const stdfs::path& workspace) {
  return platform::WorkspacePaths{workspace}.brain_index() / "artifact-stamp.json";
}

void write_artifact_stamp(const stdfs::path& workspace, const std::vector<Artifact>& artifacts) {
  write_artifact_stamp(workspace, artifacts, system_clock());
}

// Reads the signature from disk, so the store must already hold `artifacts`; when no signature can
// be had, an empty one is stamped.
void write_artifact_stamp(const stdfs::path& workspace, const std::vector<Artifact>& artifacts, const Clock& clock) {
  const memory::FileSignature sig =
      memory::file_signature(artifacts_json_path(workspace)).value_or(memory::FileSignature{});
  const std::uint64_t hash = artifact_structural_hash(artifacts);
  const stdfs::path stamp = artifact_stamp_path(workspace);
  std::error_code ec;
  // The error code is not looked at: without the folder the write below fails, and its result is
  // dropped as well, so a lost stamp does not fail the save.
  stdfs::create_directories(stamp.parent_path(), ec);
  // A derived file: rebuilt from the store when lost, so no sync.
  (void)brain::write_file_atomically(stamp, corpus_stamp_text(hash, sig), clock, /*sync=*/false);
}

}  // namespace vessarin::recall
