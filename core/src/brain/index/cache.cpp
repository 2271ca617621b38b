/*
 * Serves built indexes by workspace and fingerprint. A call computes the fingerprint, then under
 * the lock either takes a cached entry, waits for a running build of the same key, or marks the
 * key as building and builds it unlocked. The list order carries the recency that eviction relies
 * on.
 */
#include "brain/index/cache.hpp"

#include <algorithm>

namespace vessarin::brain::index {

RecallIndexCache::RecallIndexCache(RecallIndexSource source) : source_(std::move(source)) {}

std::vector<std::pair<stdfs::path, std::uint64_t>> RecallIndexCache::keys() const {
  std::lock_guard lock(mu_);
  std::vector<std::pair<stdfs::path, std::uint64_t>> out;
  for (const auto& e : entries_) out.emplace_back(e.workspace, e.fingerprint);
  return out;
}

SharedRecallIndex RecallIndexCache::get(const stdfs::path& workspace) {
  const std::uint64_t fingerprint = source_.fingerprint(workspace);
  auto same_key = [&](const stdfs::path& path, std::uint64_t fp) { return fp == fingerprint && path == workspace; };
  auto take_cached = [&]() -> SharedRecallIndex {
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& e) { return same_key(e.workspace, e.fingerprint); });
    if (found == entries_.end()) return nullptr;
    // Moves the node to the back, which marks it as most recently used; nothing is copied.
    entries_.splice(entries_.end(), entries_, found);
    return entries_.back().index;
  };
  {
    std::unique_lock lock(mu_);
    while (true) {
      if (auto cached = take_cached()) return cached;
      const bool in_progress = std::any_of(building_.begin(), building_.end(),
                                           [&](const auto& key) { return same_key(key.first, key.second); });
      if (!in_progress) break;
      // After waking, the loop checks both lists again, since the wake-up may concern another key,
      // or the build may have thrown.
      built_.wait(lock);
    }
    building_.emplace_back(workspace, fingerprint);
  }

  // Removes the building mark and wakes every waiter on each way out of the
  // build, a throwing build included.
  struct BuildingMark {
    RecallIndexCache& cache;
    const stdfs::path& workspace;
    std::uint64_t fingerprint;
    ~BuildingMark() {
      std::lock_guard lock(cache.mu_);
      auto found = std::find_if(cache.building_.begin(), cache.building_.end(), [&](const auto& key) {
        return key.second == fingerprint && key.first == workspace;
      });
      if (found != cache.building_.end()) cache.building_.erase(found);
      cache.built_.notify_all();
    }
  };

  SharedRecallIndex built;
  {
    // Must be declared before the lock below. Locals are destroyed in reverse order, so the lock
    // is released first and the mark's destructor can then take the same mutex; the other way
    // round it would deadlock.
    BuildingMark mark{*this, workspace, fingerprint};
    built = std::make_shared<const RecallIndex>(source_.build(workspace));
    // The entry goes in before the mark is dropped, so a woken waiter finds it.
    std::lock_guard lock(mu_);
    if (auto cached = take_cached()) return cached;
    const bool full = entries_.size() >= kCapacity;
    entries_.push_back(Entry{workspace, fingerprint, built});
    if (full) entries_.pop_front();
  }
  return built;
}

}  // namespace vessarin::brain::index
