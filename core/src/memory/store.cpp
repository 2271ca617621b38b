#include "memory/store.hpp"

#include <sys/stat.h>

#include <system_error>

#include "brain/base/confine.hpp"
#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "platform/paths.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::memory {

namespace {

// The store's place below the root, the unit read_inside and the write checks take.
// Plain texts, not path objects: a pool job still reading the store while
// the process exits must not meet them destroyed.
constexpr const char* kStoreBelowRoot = ".vessarin/brain/memories.json";
constexpr const char* kLegacyBelowRoot = ".vessarin/project-memories.json";

Error invalid_store(std::string message) { return Error(ErrorKind::InvalidData, std::move(message)); }

// A store file's text: confined to the root, retried over a concurrent
// atomic replace, UTF-8 checked.
Result<std::string> read_store_text(const stdfs::path& root, const stdfs::path& below, const Clock& clock) {
  return brain::read_inside_with_retry(root, root, below, clock);
}

Result<std::vector<MemoryRecord>> records_of(const Json& list) {
  if (!list.is_array()) return invalid_store("invalid type for `memories`: expected a list of memory records");
  std::vector<MemoryRecord> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto record = record_from_json(list[i]);
    if (!record) return invalid_store("memories[" + std::to_string(i) + "]: " + record.error().message);
    out.push_back(std::move(*record));
  }
  return out;
}

Status check_version(const Json& v) {
  if (!v.is_number_integer() || (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) ||
      (v.is_number_unsigned() && v.get<std::uint64_t>() > 0xffffffffULL)) {
    return invalid_store("invalid type for `schemaVersion`: expected an integer from 0 to 4294967295");
  }
  return {};
}

// Which store file is current: the store, or the older file until the first
// save. An absent store and older file give the store's place.
stdfs::path current_below(const stdfs::path& root, const Clock& clock, Result<std::string>& text) {
  text = read_store_text(root, kStoreBelowRoot, clock);
  if (text || text.error().kind != ErrorKind::NotFound) return kStoreBelowRoot;
  auto legacy = read_store_text(root, kLegacyBelowRoot, clock);
  if (!legacy && legacy.error().kind == ErrorKind::NotFound) return kStoreBelowRoot;
  text = std::move(legacy);
  return kLegacyBelowRoot;
}

Result<std::vector<MemoryRecord>> load(const stdfs::path& root, const Clock& clock) {
  Result<std::string> text = std::string();
  current_below(root, clock, text);
  if (!text) {
    if (text.error().kind == ErrorKind::NotFound) return std::vector<MemoryRecord>{};
    return text.error();
  }
  return parse_memory_store(*text);
}

// The current records for a change, read under the write lock. A store file
// whose bytes are damaged (not UTF-8, not JSON, not a store) is moved aside
// as "<name>.corrupt-<ms>" and the change is refused with a text naming both
// files: nothing of the old store is lost, and the next change starts a fresh
// store instead of failing for ever. A file that cannot be read or is reached
// through a link is an error and stays where it is.
Result<std::vector<MemoryRecord>> load_for_change(const stdfs::path& root, const Clock& clock) {
  Result<std::string> text = std::string();
  const stdfs::path below = current_below(root, clock, text);
  Result<std::vector<MemoryRecord>> records = std::vector<MemoryRecord>{};
  if (!text) {
    if (text.error().kind == ErrorKind::NotFound) return records;
    records = text.error();
  } else {
    records = parse_memory_store(*text);
  }
  if (records || records.error().kind != ErrorKind::InvalidData) return records;
  const stdfs::path file = root / below;
  const std::string reason = records.error().message;
  auto moved = fs::move_aside_corrupt(file, clock);
  if (!moved) {
    return Error(ErrorKind::InvalidData, "\"" + file.string() + "\" is damaged (" + reason +
                                             ") and could not be moved aside: " + moved.error().message);
  }
  return Error(ErrorKind::InvalidData,
               "\"" + file.string() + "\" is damaged (" + reason + "); it was moved aside to \"" + moved->string() +
                   "\" and nothing was saved: run the change again to start a fresh memory store");
}

// The save's steps after the current store was read: layout, the write
// (refusing a link below the root), the stamp. The caller holds the lock.
Status write_store(const stdfs::path& root, const std::vector<MemoryRecord>& records, const Clock& clock) {
  // Refuses a link anywhere below the root on the way to the store before
  // anything is created there.
  if (auto target = brain::write_target_inside(root, root, kStoreBelowRoot); !target) return target.error();
  if (auto st = brain::ensure_brain_layout(root, clock); !st) return st;
  auto target = brain::write_target_inside(root, root, kStoreBelowRoot);
  if (!target) return target.error();
  if (auto st = brain::write_file_atomically(*target, memory_store_text(records), clock); !st) return st;
  write_memory_recall_stamp(root, records, clock);
  return {};
}

}  // namespace

stdfs::path memory_store_path(const stdfs::path& root) { return platform::WorkspacePaths{root}.memories_json(); }

Result<std::vector<MemoryRecord>> parse_memory_store(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return memory_parse_error(doc.error());
  if (doc->is_array()) {
    if (doc->size() > 2) return invalid_store("invalid length " + std::to_string(doc->size()) + ", expected 2 elements");
    if (doc->size() >= 1) {
      if (auto st = check_version((*doc)[0]); !st) return st.error();
    }
    if (doc->size() < 2) return std::vector<MemoryRecord>{};
    return records_of((*doc)[1]);
  }
  if (!doc->is_object()) return invalid_store("invalid type: expected a memory store object");
  if (auto it = doc->find("schemaVersion"); it != doc->end()) {
    if (auto st = check_version(*it); !st) return st.error();
  }
  auto it = doc->find("memories");
  if (it == doc->end()) return std::vector<MemoryRecord>{};
  return records_of(*it);
}

std::string memory_store_text(const std::vector<MemoryRecord>& records) {
  std::string out = "{\"schemaVersion\":1,\"memories\":[";
  out.reserve(64 + records.size() * 512);
  bool first = true;
  for (const auto& r : records) {
    if (!first) out.push_back(',');
    first = false;
    append_record_json(out, r);
  }
  out += "]}\n";
  return out;
}

Result<std::vector<MemoryRecord>> load_memory_store(const stdfs::path& root) { return load(root, system_clock()); }

Status save_memory_store(const stdfs::path& root, const std::vector<MemoryRecord>& records) {
  return save_memory_store(root, records, system_clock());
}

Status save_memory_store(const stdfs::path& root, const std::vector<MemoryRecord>& records, const Clock& clock) {
  auto lock = brain::BrainWriteLock::acquire(root, clock);
  if (!lock) return lock.error();
  // A store that cannot be read or parsed is never replaced.
  if (auto current = load_for_change(root, clock); !current) return current.error();
  return write_store(root, records, clock);
}

Status with_memory_store(const stdfs::path& root, const std::function<Status(std::vector<MemoryRecord>&)>& change,
                         const Clock& clock) {
  auto lock = brain::BrainWriteLock::acquire(root, clock);
  if (!lock) return lock.error();
  // Loaded under this hold of the lock: the save needs no second read.
  auto records = load_for_change(root, clock);
  if (!records) return records.error();
  if (auto st = change(*records); !st) return st;
  return write_store(root, *records, clock);
}

std::optional<FileSignature> file_signature(const stdfs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  FileSignature sig;
  sig.len = static_cast<std::uint64_t>(st.st_size);
  sig.mtime_secs = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  sig.mtime_nanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  return sig;
}

void StructuralHasher::text(std::string_view value) {
  hasher_.write(value);
  hasher_.write_u8(0xff);
}
void StructuralHasher::texts(const std::vector<std::string>& values) {
  hasher_.write_u64_le(values.size());
  for (const auto& v : values) text(v);
}
void StructuralHasher::optional_text(const std::optional<std::string>& value) {
  hasher_.write_u64_le(value ? 1 : 0);
  if (value) text(*value);
}
void StructuralHasher::byte(std::uint8_t value) { hasher_.write_u8(value); }
void StructuralHasher::u64(std::uint64_t value) { hasher_.write_u64_le(value); }

std::uint64_t memory_structural_hash(const std::vector<MemoryRecord>& records, const Clock& clock) {
  StructuralHasher h;
  for (const auto& r : records) {
    h.text(r.id);
    h.text(r.text);
    h.text(to_text(r.kind));
    h.texts(r.tags);
    h.text(r.summary);
    h.texts(r.related_files);
    h.texts(r.related_pages);
    h.text(to_text(memory_recall_class(r, clock)));
    h.text(r.updated_at);
    h.byte(static_cast<std::uint8_t>(r.status));
    h.text(r.valid_from);
    h.optional_text(r.invalidated_at);
    h.u64(r.is_private ? 1 : 0);
    if (r.is_private) h.byte(*r.is_private ? 1 : 0);
    h.optional_text(r.scope ? std::optional(json::dump_compact(*r.scope)) : std::nullopt);
    h.byte(r.salience.value_or(0));
    h.optional_text(r.retain_until);
    h.optional_text(r.sensitivity ? std::optional(std::string(to_text(*r.sensitivity))) : std::nullopt);
  }
  return h.finish();
}

stdfs::path memory_recall_stamp_path(const stdfs::path& root) {
  return platform::WorkspacePaths{root}.memory_recall_stamp();
}

void write_memory_recall_stamp(const stdfs::path& root, const std::vector<MemoryRecord>& records, const Clock& clock) {
  const FileSignature sig = file_signature(memory_store_path(root)).value_or(FileSignature{});
  const std::uint64_t hash = memory_structural_hash(records, clock);
  const stdfs::path stamp = memory_recall_stamp_path(root);
  std::error_code ec;
  stdfs::create_directories(stamp.parent_path(), ec);
  const std::string text = "{\"version\":2,\"structuralHash\":" + std::to_string(hash) +
                           ",\"fileLen\":" + std::to_string(sig.len) + ",\"fileMtimeSecs\":" +
                           std::to_string(sig.mtime_secs) + ",\"fileMtimeNanos\":" + std::to_string(sig.mtime_nanos) +
                           "}\n";
  (void)brain::write_file_atomically(stamp, text, clock, /*sync=*/false);
}

std::string_view to_text(MemoryOrigin origin) {
  switch (origin) {
    case MemoryOrigin::Project: return "project";
    case MemoryOrigin::Global: return "global";
    case MemoryOrigin::Team: return "team";
  }
  return "project";
}

std::string_view to_text(MemoryLifecycleClass value) {
  static constexpr std::string_view kNames[] = {"Working", "Durable", "Episode", "Dormant", "Archived", "Superseded"};
  return kNames[static_cast<std::size_t>(value)];
}

bool memory_is_episode(const MemoryRecord& r) {
  for (const auto& tag : r.tags) {
    if (tag == "retrospective" || tag == "timeline" || tag == "episode" || tag == "history") return true;
  }
  return r.summary.starts_with("Episode:") || r.text.starts_with("Episode:");
}

bool memory_is_dormant(const MemoryRecord& r, const Clock& clock) {
  if (r.recall_count != 0 || r.outcome_count != 0 || r.updated_at.empty()) return false;
  const auto at = timefmt::parse_rfc3339(r.updated_at);
  if (!at) return false;
  // Whole seconds, truncated toward zero (a future time has a negative age).
  const std::int64_t age = (clock.now_ms() - *at) / 1000;
  return age >= kDormantAfterSeconds;
}

MemoryLifecycleClass memory_recall_class(const MemoryRecord& r, const Clock& clock) {
  switch (r.status) {
    case MemoryStatus::Archived: return MemoryLifecycleClass::Archived;
    case MemoryStatus::Superseded: return MemoryLifecycleClass::Superseded;
    case MemoryStatus::Decided: return MemoryLifecycleClass::Dormant;
    case MemoryStatus::Active: break;
  }
  if (r.kind == MemoryKind::Event || memory_is_episode(r)) return MemoryLifecycleClass::Episode;
  if (r.kind == MemoryKind::Handoff || r.kind == MemoryKind::OpenQuestion || r.kind == MemoryKind::Deferred) {
    return MemoryLifecycleClass::Working;
  }
  if (memory_is_dormant(r, clock)) return MemoryLifecycleClass::Dormant;
  return MemoryLifecycleClass::Durable;
}

bool memory_in_force(const MemoryRecord& r, MemoryOrigin origin, const Clock& clock) {
  if (r.status != MemoryStatus::Active || r.invalidated_at || r.is_private.value_or(false)) return false;
  const std::int64_t now = clock.now_ms();
  if (!r.valid_from.empty()) {
    const auto from = timefmt::parse_rfc3339(r.valid_from);
    if (!from || *from > now) return false;
  }
  if (r.retain_until) {
    const auto until = timefmt::parse_rfc3339(*r.retain_until);
    if (until && *until <= now) return false;
  }
  if (r.scope) {
    if (!r.scope->is_string()) return false;
    return text::equals_ignore_ascii_case(r.scope->get_ref<const std::string&>(), to_text(origin));
  }
  return true;
}

}  // namespace vessarin::memory
