// Ranked memory hits joined to their records: the last step of every query
// recall (the briefing, MemoryRecall), so what reaches a model is the record
// as stored now, not the index's copy.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brain/index/ranking.hpp"
#include "brain/index/sources.hpp"
#include "memory/record.hpp"

namespace vessarin::brief {

namespace stdfs = std::filesystem;

struct HydratedHit {
  brain::index::RecallHit hit;
  memory::MemoryRecord record;
};

// A memory's flag words, in this order: "uncertain" or "contested";
// "conflict" (with conflicts and not contested); "sensitive". The flags of a
// briefing memory and the end of a memory shown by id.
std::vector<std::string> memory_flag_words(const memory::MemoryRecord& record);

// The records of the three brains a hit may come from, loaded once.
struct RecallRecords {
  std::vector<memory::MemoryRecord> project;
  std::vector<memory::MemoryRecord> global;
  std::vector<memory::MemoryRecord> team;

  // The record with this id in the store of `origin`; none when it is gone.
  const memory::MemoryRecord* find(const std::string& id, memory::MemoryOrigin origin) const;
};

// The project store, the global brain's store (when the sources name one)
// and the team folder's records (when the workspace has one).
RecallRecords load_recall_records(const brain::index::RecallSources& sources, const stdfs::path& workspace);

// The hits, in order and up to `limit` (none: all), whose record is found by
// id in the store of the hit's origin; hits without a record (deleted since
// the index was built) and artifact hits are dropped.
std::vector<HydratedHit> hydrate_recall_hits(const RecallRecords& records,
                                             const std::vector<brain::index::RecallHit>& hits,
                                             std::optional<std::size_t> limit = std::nullopt);
std::vector<HydratedHit> hydrate_recall_hits(const brain::index::RecallSources& sources, const stdfs::path& workspace,
                                             const std::vector<brain::index::RecallHit>& hits,
                                             std::optional<std::size_t> limit = std::nullopt);

}  // namespace vessarin::brief
