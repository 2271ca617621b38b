/*
 * Builds, stores, reinforces and looks up memory records on top of the record store. The paths
 * that add a record share one route: portable_memory_text prepares the text, a blank result is
 * refused, new_memory_record fills the record, and append_memory_record loads, adds, saves and
 * consolidates while the caller's lock is held. remember_or_reinforce_memory scans for a twin
 * first and falls back to remember_memory under its own lock, so the lock must admit its holder
 * again. Lookups take no lock and treat an unreadable store or file as having no records.
 */
#include "memory/ops.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "brain/base/embedding.hpp"
#include "brain/base/maintenance_services.hpp"
#include "brain/base/write_lock.hpp"
#include "memory/portable.hpp"
#include "memory/team.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::memory {

namespace ops_detail {

// An all-zero embedding has no direction and scores 0 against everything, so the caller skips the
// scan. An empty vector counts as all zero too.
bool all_zero(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

}  // namespace ops_detail

const Clock& MemoryOpsEnv::clock_or_system() const { return clock != nullptr ? *clock : system_clock(); }

std::string now_rfc3339_millis(const Clock& clock) { return timefmt::rfc3339_ms(clock.now_ms()); }

// "Use v1.2. Then restart" gives "Use v1.2.": the first dot is followed by 2 and is passed over,
// the second is followed by a space.
std::string derive_summary(std::string_view text) {
  const std::string flat = text::collapse_white_space(text);
  if (flat.empty()) return "Untitled memory";
  // The shortest start that ends in . ! or ? followed by a space or the end,
  // with at least one character before the mark: a version number such as
  // 1.2 does not end a sentence.
  for (std::size_t i = 1; i < flat.size(); ++i) {
    const char c = flat[i];
    if (c != '.' && c != '!' && c != '?') continue;
    if (i + 1 != flat.size() && flat[i + 1] != ' ') continue;
    const std::string_view sentence = text::trim(std::string_view(flat).substr(0, i + 1));
    if (!sentence.empty() && text::char_count(sentence) <= kSummaryMaxChars) return std::string(sentence);
    // A first sentence that is too long ends the search, since any later end would only make it
    // longer.
    break;
  }
  if (text::char_count(flat) <= kSummaryMaxChars) return flat;
  // Cutting at 120 - 3 = 117 characters leaves room for the three dots; whitespace at the cut is
  // removed, so the result may be shorter.
  return std::string(text::trim_end(text::take_chars(flat, kSummaryMaxChars - 3))) + "...";
}

// Comparison is case-sensitive: [" api ", "api", "", "API"] gives ["api", "API"].
std::vector<std::string> normalize_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  for (const std::string& tag : tags) {
    const std::string_view t = text::trim(tag);
    if (t.empty() || std::find(out.begin(), out.end(), t) != out.end()) continue;
    out.emplace_back(t);
  }
  return out;
}

MemoryRecord new_memory_record(MemoryKind kind, std::string_view text, const std::vector<std::string>& tags,
                               const Clock& clock) {
  MemoryRecord r;
  r.id = "mem_" + encoding::uuid_v4();
  r.kind = kind;
  r.status = MemoryStatus::Active;
  r.text = std::string(text);
  r.summary = derive_summary(text);
  r.tags = normalize_tags(tags);
  const std::string now = now_rfc3339_millis(clock);
  r.created_at = now;
  r.updated_at = now;
  r.valid_from = now;
  r.provenance.actor = "agent";
  r.provenance.source = "capture";
  return r;
}

std::vector<MemoryRecord> read_memory_folder(const stdfs::path& folder) {
  std::vector<MemoryRecord> out;
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec);
  if (ec) return out;
  // An error while moving to the next entry ends the listing but keeps the records read so far.
  // The order is the file system's, so it is not stable between machines.
  for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const stdfs::path& path = it->path();
    if (path.extension() != ".json") continue;
    auto bytes = fs::read_file(path);
    if (!bytes) continue;
    auto record = parse_memory_record(*bytes);
    if (record) out.push_back(std::move(*record));
  }
  return out;
}

// Turning an error into an empty list makes an unreadable store look the same as a missing memory
// to resolve_memory_by_id.
std::vector<MemoryRecord> load_project_memories(const stdfs::path& root) {
  auto records = load_memory_store(root);
  if (!records) return {};
  return std::move(*records);
}

std::string portable_memory_text(std::string_view text, const stdfs::path& root) {
  return rewrite_absolute_paths(text::trim(text), root);
}

// The load must happen under the caller's lock too: a record saved by another writer between this
// load and the save would be overwritten.
Status append_memory_record(const stdfs::path& root, const MemoryRecord& record, const MemoryOpsEnv& env) {
  auto records = load_memory_store(root);
  if (!records) return records.error();
  records->push_back(record);
  if (auto saved = save_memory_store(root, *records, env.clock_or_system()); !saved) return saved.error();
  brain::consolidate_memories_quietly(env.maintenance, root);
  return {};
}

Result<MemoryRecord> remember_memory(const stdfs::path& root, MemoryKind kind, std::string_view text,
                                     const std::vector<std::string>& tags, const MemoryOpsEnv& env) {
  const Clock& clock = env.clock_or_system();
  auto lock = brain::BrainWriteLock::acquire(root, clock);
  if (!lock) return lock.error();
  const std::string stored = portable_memory_text(text, root);
  if (text::is_blank(stored)) return Error(ErrorKind::InvalidInput, kEmptyMemoryText);
  MemoryRecord record = new_memory_record(kind, stored, tags, clock);
  if (auto st = append_memory_record(root, record, env); !st) return st.error();
  // The caller gets the record as built, without any change the consolidation pass makes to the
  // stored one.
  return record;
}

Result<RememberOutcome> remember_or_reinforce_memory(const stdfs::path& root, MemoryKind kind, std::string_view text,
                                                     const std::vector<std::string>& tags,
                                                     const MemoryOpsEnv& env) {
  const Clock& clock = env.clock_or_system();
  // Held to the end: the twin check and the write cannot interleave with
  // another writer, in this process or another.
  auto lock = brain::BrainWriteLock::acquire(root, clock);
  if (!lock) return lock.error();
  const std::string stored = portable_memory_text(text, root);
  if (text::is_blank(stored)) return Error(ErrorKind::InvalidInput, kEmptyMemoryText);
  const std::vector<float> embedding = brain::hashed_text_embedding(stored);
  auto records = load_memory_store(root);
  if (!records) return records.error();

  std::optional<std::size_t> best;
  float best_similarity = 0.0f;
  // The scan embeds every eligible text again, so its cost grows with the store. Exactly 4000
  // records are still scanned; from 4001 on a new record is created even if a twin exists.
  if (records->size() <= kNearDuplicateScanLimit && !ops_detail::all_zero(embedding)) {
    for (std::size_t i = 0; i < records->size(); ++i) {
      const MemoryRecord& r = (*records)[i];
      if (r.status != MemoryStatus::Active || r.kind == MemoryKind::Event || r.mission_ownership) continue;
      // Both vectors have unit length: the dot product is their cosine.
      const float similarity = brain::dot_product(brain::hashed_text_embedding(r.text), embedding);
      if (similarity < kNearDuplicateSimilarity) continue;
      // With similarities 0.94, 0.97 and 0.97 in store order, the third record wins.
      if (!best || similarity >= best_similarity) {
        best = i;
        best_similarity = similarity;
      }
    }
  }
  if (!best) {
    auto created = remember_memory(root, kind, stored, tags, env);
    if (!created) return created.error();
    return RememberOutcome{RememberOutcome::Kind::Created, std::move(*created)};
  }

  MemoryRecord& twin = (*records)[*best];
  // Stops at the maximum, as an unsigned count would otherwise wrap to 0.
  if (twin.recall_count < std::numeric_limits<std::uint32_t>::max()) ++twin.recall_count;
  const std::string now = now_rfc3339_millis(clock);
  twin.last_recalled_at = now;
  twin.updated_at = now;
  for (std::string& tag : normalize_tags(tags)) {
    // normalize_tags returns a fresh vector, so its strings can be moved from; the caller's tags
    // are untouched.
    if (std::find(twin.tags.begin(), twin.tags.end(), tag) == twin.tags.end()) twin.tags.push_back(std::move(tag));
  }
  // Reinforcing adds and retires no record, so no consolidation pass follows this save.
  if (auto saved = save_memory_store(root, *records, clock); !saved) return saved.error();
  return RememberOutcome{RememberOutcome::Kind::Reinforced, twin};
}

Result<MemoryRecord> record_event_memory(const stdfs::path& root, std::string_view text,
                                         const std::vector<std::string>& tags,
                                         const std::vector<std::string>& related_files,
                                         const std::vector<Json>& related_artifacts, std::string_view mission_id,
                                         const MemoryOpsEnv& env) {
  const Clock& clock = env.clock_or_system();
  auto lock = brain::BrainWriteLock::acquire(root, clock);
  if (!lock) return lock.error();
  const std::string stored = portable_memory_text(text, root);
  if (text::is_blank(stored)) return Error(ErrorKind::InvalidInput, kEmptyMemoryText);
  MemoryRecord record = new_memory_record(MemoryKind::Event, stored, tags, clock);
  for (const std::string& file : related_files) record.related_files.push_back(portable_path(file, root));
  // Both extra keys are left out, not stored empty, when there is nothing to hold. The mission id
  // here is only a reference: mission_ownership is not set.
  if (!related_artifacts.empty()) record.extra["relatedArtifacts"] = Json(related_artifacts);
  if (!text::is_blank(mission_id)) record.extra["missionId"] = std::string(text::trim(mission_id));
  if (auto st = append_memory_record(root, record, env); !st) return st.error();
  return record;
}

Result<ResolvedMemory> resolve_memory_by_id(const stdfs::path& workspace, std::optional<MemoryOrigin> origin,
                                            std::string_view id, const MemoryOpsEnv& env) {
  const Clock& clock = env.clock_or_system();
  std::vector<MemoryOrigin> origins;
  if (origin) {
    origins.push_back(*origin);
  } else {
    origins = {MemoryOrigin::Project, MemoryOrigin::Global, MemoryOrigin::Team};
  }
  std::vector<ResolvedMemory> found;
  for (const MemoryOrigin o : origins) {
    std::vector<MemoryRecord> records;
    switch (o) {
      case MemoryOrigin::Project: records = load_project_memories(workspace); break;
      case MemoryOrigin::Global:
        // This continue leaves the switch and goes on to the next origin, so the lookup below is
        // skipped.
        if (!env.global_brain) continue;
        records = load_project_memories(*env.global_brain);
        break;
      case MemoryOrigin::Team: records = read_memory_folder(team_dir(workspace)); break;
    }
    const auto it = std::find_if(records.begin(), records.end(), [&](const MemoryRecord& r) { return r.id == id; });
    // Only records in force are collected, so an id whose project record is no longer in force but
    // whose global one is resolves to the global record without an ambiguity error.
    if (it != records.end() && memory_in_force(*it, o, clock)) found.push_back({*it, o});
  }
  if (found.size() == 1) return std::move(found.front());
  if (found.size() > 1) {
    return Error(ErrorKind::InvalidInput, "Memory " + std::string(id) +
                                              " exists in more than one brain; pass origin (project, global, or team).");
  }
  return Error(ErrorKind::NotFound,
               "Memory " + std::string(id) + " is not visible (missing, private, expired, or superseded).");
}

}  // namespace vessarin::memory
