// The recall index cache: up to four built indexes, each under a workspace
// path and the fingerprint of everything its build read, least recently used
// out. One build runs per key; other callers of that key wait on the condition
// variable and then take the index it cached. The lock is held for list
// operations only, never while fingerprinting or building, so callers for
// different keys build in parallel.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

#include "brain/index/recall_index.hpp"

namespace vessarin::brain::index {

// How the cache fingerprints a workspace and builds its index.
struct RecallIndexSource {
  std::function<std::uint64_t(const stdfs::path& workspace)> fingerprint;
  std::function<RecallIndex(const stdfs::path& workspace)> build;
};

class RecallIndexCache {
 public:
  static constexpr std::size_t kCapacity = 4;

  explicit RecallIndexCache(RecallIndexSource source);

  // The workspace's index for its current fingerprint; builds it when no
  // entry has that key. Never fails. A build that throws leaves the key
  // absent (the waiters then build themselves) and the exception goes to its
  // caller.
  SharedRecallIndex get(const stdfs::path& workspace);

  // The cached keys, least recently used first.
  std::vector<std::pair<stdfs::path, std::uint64_t>> keys() const;

 private:
  struct Entry {
    stdfs::path workspace;
    std::uint64_t fingerprint = 0;
    SharedRecallIndex index;
  };

  RecallIndexSource source_;
  mutable std::mutex mu_;
  std::condition_variable built_;
  std::list<Entry> entries_;  // least recently used first
  std::vector<std::pair<stdfs::path, std::uint64_t>> building_;
};

}  // namespace vessarin::brain::index
