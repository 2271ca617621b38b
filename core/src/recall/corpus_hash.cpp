/*
 * Answers the structural hash of the memory store and of the artifact store, taking a short way
 * when it can. Both public hashes first compare the store file's present signature with the one
 * kept in its stamp, and on a match return the stamped number without taking the lock. Otherwise
 * they take the brain write lock, load the store, rewrite the stamp and hash the loaded list, so
 * that the next call can take the short way again. No state is held in memory between calls: the
 * store file and its stamp carry it. Failure to get the lock or to load the store gives 0, not an
 * error.
 */
#include "recall/corpus_hash.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "brain/base/write_lock.hpp"
#include "recall/artifacts.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::recall {

namespace {

Error stamp_invalid(std::string message) { return Error(ErrorKind::InvalidData, std::move(message)); }

// An unsigned integer member no larger than `max`; `required` decides what a
// missing key is.
Result<std::optional<std::uint64_t>> stamp_number(const Json& doc, const char* key, std::uint64_t max) {
  auto it = doc.find(key);
  if (it == doc.end()) return std::optional<std::uint64_t>();
  // The sign is tested before the unsigned read: -1 read as unsigned would wrap to
  // 18446744073709551615 and pass the largest `max`. A number written as 2.0 is a float and is
  // refused.
  if (!it->is_number_integer() || (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) ||
      it->get<std::uint64_t>() > max) {
    return stamp_invalid("invalid type for `" + std::string(key) + "`: expected an integer from 0 to " +
                         std::to_string(max));
  }
  return std::optional<std::uint64_t>(it->get<std::uint64_t>());
}

// The stamp's hash when it was made for `file` as it is now.
std::optional<std::uint64_t> trusted_stamp_hash(const stdfs::path& stamp, const stdfs::path& file) {
  const auto sig = memory::file_signature(file);
  if (!sig) return std::nullopt;
  auto text = fs::read_file(stamp);
  if (!text) return std::nullopt;
  auto parsed = parse_corpus_stamp(*text);
  // Equality, not order: a store file put back with an older time also fails to match. A stamp
  // without a version parses as 0 and is refused here.
  if (!parsed || parsed->version != kCorpusStampVersion || parsed->file != *sig) return std::nullopt;
  return parsed->structural_hash;
}

}  // namespace

Result<CorpusStamp> parse_corpus_stamp(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return doc.error();
  if (!doc->is_object()) return stamp_invalid("invalid type: expected a corpus stamp object");
  CorpusStamp out;
  constexpr auto kU64 = std::numeric_limits<std::uint64_t>::max();
  // The limit makes 258 an error; cast unchecked to 8 bits it would become 2 and pass for the
  // current version.
  auto version = stamp_number(*doc, "version", std::numeric_limits<std::uint8_t>::max());
  if (!version) return version.error();
  out.version = static_cast<std::uint8_t>(version->value_or(0));
  struct Required {
    const char* key;
    std::uint64_t max;
    std::uint64_t* into;
  };
  // The table below writes through 64-bit pointers, so the 32-bit nanoseconds go through this
  // local; their `max` keeps the later cast from losing anything.
  std::uint64_t nanos = 0;
  for (const Required& r : {Required{"structuralHash", kU64, &out.structural_hash},
                            Required{"fileLen", kU64, &out.file.len},
                            Required{"fileMtimeSecs", kU64, &out.file.mtime_secs},
                            Required{"fileMtimeNanos", std::numeric_limits<std::uint32_t>::max(), &nanos}}) {
    auto v = stamp_number(*doc, r.key, r.max);
    if (!v) return v.error();
    if (!*v) return stamp_invalid("missing field `" + std::string(r.key) + "`");
    *r.into = **v;
  }
  out.file.mtime_nanos = static_cast<std::uint32_t>(nanos);
  return out;
}

std::string corpus_stamp_text(std::uint64_t structural_hash, const memory::FileSignature& file) {
  return "{\"version\":" + std::to_string(kCorpusStampVersion) + ",\"structuralHash\":" +
         std::to_string(structural_hash) + ",\"fileLen\":" + std::to_string(file.len) +
         ",\"fileMtimeSecs\":" + std::to_string(file.mtime_secs) +
         ",\"fileMtimeNanos\":" + std::to_string(file.mtime_nanos) + "}\n";
}

std::uint64_t artifact_corpus_hash(const stdfs::path& workspace) {
  return artifact_corpus_hash(workspace, system_clock());
}

std::uint64_t artifact_corpus_hash(const stdfs::path& workspace, const Clock& clock) {
  if (auto hash = trusted_stamp_hash(artifact_stamp_path(workspace), artifacts_json_path(workspace))) return *hash;
  auto lock = brain::BrainWriteLock::acquire(workspace, clock);
  if (!lock) return 0;
  // A missing or unreadable store writes no stamp; 0 is an ordinary
  // fingerprint value, so recall goes on.
  auto store = read_artifact_store(workspace, clock);
  if (!store) return 0;
  write_artifact_stamp(workspace, store->artifacts, clock);
  return artifact_structural_hash(store->artifacts);
}

std::uint64_t memory_corpus_hash(const stdfs::path& root) { return memory_corpus_hash(root, system_clock()); }

std::uint64_t memory_corpus_hash(const stdfs::path& root, const Clock& clock) {
  if (auto hash = trusted_stamp_hash(memory::memory_recall_stamp_path(root), memory::memory_store_path(root))) {
    return *hash;
  }
  auto lock = brain::BrainWriteLock::acquire(root, clock);
  if (!lock) return 0;
  auto records = memory::load_memory_store(root);
  if (!records) return 0;
  write_memory_recall_stamp(root, *records, clock);
  return memory::memory_structural_hash(*records, clock);
}

}  // namespace vessarin::recall
