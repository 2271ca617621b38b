// The fingerprint of every input a recall index build reads: the memory
// stores (their stamped hashes plus each record's lifecycle class and whether
// it is in force, both of which change with time alone), the team folder's
// records, the artifacts and their bodies, the embedding route, the learned
// vectors and the recall tuning variables. Equal fingerprints mean an equal
// index; usage counters alone leave it unchanged.
#pragma once

#include <cstdint>
#include <filesystem>

#include "brain/index/sources.hpp"
#include "memory/store.hpp"
#include "util/json.hpp"

namespace vessarin::brain::index {

// The value's kind (null 0, boolean 1, number 2, string 3, array 4, object 5)
// and its content; object members in ascending byte order of their keys, so
// key order does not matter; +0.0 and -0.0 feed the same bytes.
void hash_json_canonical(const Json& value, memory::StructuralHasher& hasher);

// The root's stamped memory hash, then each record's lifecycle class name and
// in-force byte for the origin.
void hash_brain_corpus(const stdfs::path& root, memory::MemoryOrigin origin, memory::StructuralHasher& hasher,
                       const RecallSources& sources);

std::uint64_t recall_fingerprint(const stdfs::path& workspace, const RecallSources& sources);

// "VESSARIN_FORCE_DETERMINISTIC_RECALL" is "1" or "true" (any letter case).
bool deterministic_recall();

// The build's embedding switch for the workspace: not deterministic, the
// learned vectors file reads and parses into a non-empty map, and a provider is
// configured.
bool recall_embedding_switch(const stdfs::path& workspace, const RecallSources& sources);

}  // namespace vessarin::brain::index
