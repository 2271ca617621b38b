// Corpus hashes: the structural hash of a brain's memory store and of its
// artifact store, asked for on every recall (through the index cache's
// fingerprint) and by the window's memory views. Each store keeps a stamp in
// ".vessarin/brain/.index" remembering its hash together with the signature
// (length, modification time) of the store file it was computed for; while
// the file keeps that signature the hash comes from the stamp, without
// reading or parsing the store and without the lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "memory/store.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::recall {

namespace stdfs = std::filesystem;

// The stamp form both stores share ("recall-stamp.json",
// "artifact-stamp.json"): {"version":2,"structuralHash":..,"fileLen":..,
// "fileMtimeSecs":..,"fileMtimeNanos":..}.
inline constexpr std::uint8_t kCorpusStampVersion = 2;
struct CorpusStamp {
  std::uint8_t version = 0;  // 0 when the key is missing
  std::uint64_t structural_hash = 0;
  memory::FileSignature file;
  bool operator==(const CorpusStamp&) const = default;
};
// Strict: the four hash and file keys are required, a key given twice, a
// wrong type or a number out of range is an InvalidData error. Unknown keys
// are ignored.
Result<CorpusStamp> parse_corpus_stamp(std::string_view text);
// Compact JSON, "version" 2 first, one line feed at the end.
std::string corpus_stamp_text(std::uint64_t structural_hash, const memory::FileSignature& file);

// The artifact store's structural hash for the workspace, 0 when it cannot
// be had (no artifacts.json, a store that does not parse, the brain write
// lock timed out). A stamp of version 2 matching artifacts.json's signature
// is trusted as it is; otherwise the store is read in full under the brain
// write lock, the stamp rewritten and the hash returned.
std::uint64_t artifact_corpus_hash(const stdfs::path& workspace);
std::uint64_t artifact_corpus_hash(const stdfs::path& workspace, const Clock& clock);

// The same for the memory store of a brain root (a workspace or the global
// brain). An absent store hashes as the empty list; a store found only at
// its older location has no signature, so its stamp is never trusted.
std::uint64_t memory_corpus_hash(const stdfs::path& root);
std::uint64_t memory_corpus_hash(const stdfs::path& root, const Clock& clock);

}  // namespace vessarin::recall
