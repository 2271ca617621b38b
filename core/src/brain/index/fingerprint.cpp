/*
 * Reduces what a recall index is built from to one 64-bit number, which the index cache uses as
 * part of its key. The inputs are fed to a single hasher in a fixed order: memories, team records,
 * artifacts, provider signature, learned vectors file, tuning variables. Optional inputs feed a
 * marker for their absence in most places, so that a missing value differs from an empty one. The
 * embedding switch is decided here too, from the same learned file and provider.
 */
#include "brain/index/fingerprint.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <nlohmann/json.hpp>

#include "brain/base/write_lock.hpp"
#include "brain/embed/vectors.hpp"
#include "recall/embedding_cache.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::brain::index {

namespace fingerprint_detail {

// Each variable is hashed in this order whether set or not, so setting, changing or unsetting one
// leads to another fingerprint and a new build.
constexpr std::string_view kTuningVariables[] = {"VESSARIN_FORCE_DETERMINISTIC_RECALL", "VESSARIN_LEARNED_LO",
                                                 "VESSARIN_LEARNED_HI", "VESSARIN_MMR_LAMBDA",
                                                 "VESSARIN_LTR_WEIGHTS"};

// The leading 1 or 0 tells an unset value from a stored false.
void optional_byte(memory::StructuralHasher& h, const std::optional<bool>& value) {
  h.u64(value ? 1 : 0);
  if (value) h.byte(*value ? 1 : 0);
}

// Hashes a team record field by field, with the class and in-force answers taken at the current
// time. The recall and outcome counters are not hashed, so using a memory does not force a
// rebuild; the graph context reads current counters instead.
void hash_team_record(memory::StructuralHasher& h, const memory::MemoryRecord& r, const Clock& clock) {
  h.text(r.id);
  h.text(r.text);
  h.text(memory::to_text(r.kind));
  h.texts(r.tags);
  h.text(r.summary);
  h.texts(r.related_files);
  h.texts(r.related_pages);
  h.text(memory::to_text(memory::memory_recall_class(r, clock)));
  h.byte(memory::memory_in_force(r, memory::MemoryOrigin::Team, clock) ? 1 : 0);
  h.text(r.updated_at);
  h.byte(static_cast<std::uint8_t>(r.status));
  h.text(r.valid_from);
  h.optional_text(r.invalidated_at);
  optional_byte(h, r.is_private);
  h.u64(r.scope ? 1 : 0);
  if (r.scope) hash_json_canonical(*r.scope, h);
  h.byte(r.salience.value_or(0));
}

std::optional<std::string> read_learned_file(const stdfs::path& path) {
  std::error_code ec;
  if (!stdfs::exists(path, ec)) return std::nullopt;
  auto text = read_to_string_with_retry(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace fingerprint_detail

// Feeds a kind number before the content, so the string "1" and the number 1 differ. Signed and
// unsigned integers share kind 2 and the same 64 bits, so 5 hashes alike however the parser stored
// it; a float feeds its bit pattern, so 1.0 and 1 differ.
void hash_json_canonical(const Json& value, memory::StructuralHasher& h) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      h.u64(0);
      return;
    case nlohmann::json::value_t::boolean:
      h.u64(1);
      h.byte(value.get<bool>() ? 1 : 0);
      return;
    case nlohmann::json::value_t::number_unsigned:
      h.u64(2);
      h.u64(value.get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_integer:
      h.u64(2);
      h.u64(static_cast<std::uint64_t>(value.get<std::int64_t>()));
      return;
    case nlohmann::json::value_t::number_float: {
      h.u64(2);
      const double d = value.get<double>();
      h.u64(d == 0.0 ? 0 : std::bit_cast<std::uint64_t>(d));
      return;
    }
    case nlohmann::json::value_t::string:
      h.u64(3);
      h.text(value.get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::array:
      h.u64(4);
      // The length keeps nesting apart: [[1],2] feeds 4 2 4 1 2 1 2 2, while [[1,2]] feeds 4 1 4 2
      // 2 1 2 2.
      h.u64(value.size());
      for (const auto& element : value) hash_json_canonical(element, h);
      return;
    case nlohmann::json::value_t::object: {
      h.u64(5);
      h.u64(value.size());
      // Pointers avoid copying the keys; they stay valid because the object is not changed during
      // the walk.
      std::vector<const std::string*> keys;
      keys.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(&it.key());
      std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
      for (const std::string* key : keys) {
        h.text(*key);
        hash_json_canonical(value.at(*key), h);
      }
      return;
    }
    case nlohmann::json::value_t::binary:
      h.u64(0);
      return;
  }
}

void hash_brain_corpus(const stdfs::path& root, memory::MemoryOrigin origin, memory::StructuralHasher& h,
                       const RecallSources& sources) {
  const RecallBackend* reads = sources.backend.get();
  h.u64(reads != nullptr ? reads->memory_corpus_hash(root) : 0);
  if (reads == nullptr) return;
  const Clock& clock = sources.clock_ref();
  // The class and in-force answers move with the clock while the stored hash stays the same, so
  // they are fed separately, in the order the backend returns the records.
  for (const auto& record : reads->memories(root)) {
    h.text(memory::to_text(memory::memory_recall_class(record, clock)));
    h.byte(memory::memory_in_force(record, origin, clock) ? 1 : 0);
  }
}

std::uint64_t recall_fingerprint(const stdfs::path& workspace, const RecallSources& sources) {
  memory::StructuralHasher h;
  const Clock& clock = sources.clock_ref();
  hash_brain_corpus(workspace, memory::MemoryOrigin::Project, h, sources);
  if (sources.global_brain) hash_brain_corpus(*sources.global_brain, memory::MemoryOrigin::Global, h, sources);
  const RecallBackend* reads = sources.backend.get();
  if (reads != nullptr) {
    if (auto folder = reads->team_folder(workspace)) {
      for (const auto& record : reads->team_memories(*folder)) fingerprint_detail::hash_team_record(h, record, clock);
    }
  }
  h.u64(reads != nullptr ? reads->artifact_corpus_hash(workspace) : 0);
  if (reads != nullptr) {
    // An unreadable body is hashed as absent, so the fingerprint changes once it becomes readable
    // and the build can include it.
    for (const auto& artifact : reads->artifacts(workspace)) h.optional_text(reads->artifact_body(workspace, artifact));
  }
  std::optional<std::string> signature;
  if (auto provider = sources.provider()) {
    signature = embed::embedding_provider_signature(
        *provider, reads != nullptr ? reads->accounts() : std::vector<credentials::Account>{});
  }
  h.optional_text(signature);
  if (auto learned = fingerprint_detail::read_learned_file(recall::learned_embeddings_path(workspace))) {
    // The marker and the length come before the raw bytes, so the end of the file's content is
    // fixed within the stream.
    h.u64(1);
    h.u64(learned->size());
    h.raw(*learned);
  } else {
    h.u64(0);
  }
  for (std::string_view name : fingerprint_detail::kTuningVariables) {
    auto value = env::text(name);
    // A value that is not valid UTF-8 is hashed as if the variable were unset.
    if (value && !text::is_valid_utf8(*value)) value.reset();
    h.optional_text(value);
  }
  return h.finish();
}

bool deterministic_recall() {
  auto value = env::text("VESSARIN_FORCE_DETERMINISTIC_RECALL");
  return value && (*value == "1" || text::equals_ignore_ascii_case(*value, "true"));
}

// Checks the cheap condition first and asks for the provider last. A learned file that is missing,
// malformed or an empty object turns the switch off, and the build then uses local vectors with
// bounds 0 and 1.
bool recall_embedding_switch(const stdfs::path& workspace, const RecallSources& sources) {
  if (deterministic_recall()) return false;
  auto learned = fingerprint_detail::read_learned_file(recall::learned_embeddings_path(workspace));
  if (!learned) return false;
  auto map = embed::parse_embedding_map(*learned);
  if (!map || map->empty()) return false;
  return sources.provider().has_value();
}

}  // namespace vessarin::brain::index
