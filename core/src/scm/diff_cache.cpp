/*
 * Holds diff entries in a hash map and their order of use in a separate queue. The two may differ
 * for a while: inserting leaves the queue alone, and touching can queue a key that has no entry. A
 * caller therefore inserts first and then calls remember, which brings them back in line and
 * evicts. No lock is taken, so calls must not overlap across threads.
 */
#include "scm/diff_cache.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace vessarin::scm {

DiffPreview classify_diff_failure(std::string text) {
  const bool skipped = text::contains_ignore_ascii_case(text, "binary") ||
                       text::contains_ignore_ascii_case(text, "too large") ||
                       text::contains_ignore_ascii_case(text, "not valid utf-8");
  if (skipped) return preview::Skipped{std::move(text)};
  return preview::Unavailable{std::move(text)};
}

// The pointer leads into `preview` itself, so it lasts only as long as that entry is neither
// replaced nor destroyed.
const std::string* preview_text(const DiffPreview& preview) {
  if (const auto* u = std::get_if<preview::Unavailable>(&preview)) return &u->text;
  if (const auto* s = std::get_if<preview::Skipped>(&preview)) return &s->text;
  return nullptr;
}

std::size_t DiffKeyHash::operator()(const git::DiffKey& key) const {
  std::size_t h = std::hash<std::string>{}(key.path) ^ (key.fingerprint * 0x9E3779B97F4A7C15ULL);
  if (key.revision) h ^= std::hash<std::string>{}(*key.revision) << 1;
  // Each flag gets its own bit, so keys that differ only in flags hash apart: staged and dark
  // together mix in 4 ^ 16 = 20.
  h ^= (static_cast<std::size_t>(key.staged) << 2) ^ (static_cast<std::size_t>(key.untracked) << 3) ^
       (static_cast<std::size_t>(key.dark) << 4);
  return h;
}

const DiffPreview* DiffCache::find(const git::DiffKey& key) const {
  const auto it = map_.find(key);
  return it == map_.end() ? nullptr : &it->second;
}

void DiffCache::insert(const git::DiffKey& key, DiffPreview preview) { map_.insert_or_assign(key, std::move(preview)); }

void DiffCache::touch(const git::DiffKey& key) {
  // Erasing first keeps a key in the queue at most once. Don't pass a reference obtained from
  // recency(): the erase would invalidate it before the push.
  std::erase(recency_, key);
  recency_.push_front(key);
}

std::vector<DiffPreview> DiffCache::remember(const git::DiffKey& key) {
  touch(key);
  // Every queued key must have an entry from here on, or the lookup of a victim below could miss.
  std::erase_if(recency_, [&](const git::DiffKey& k) { return !map_.contains(k); });
  std::vector<DiffPreview> evicted;
  while (map_.size() > kDiffCacheLimit) {
    std::optional<git::DiffKey> victim;
    for (auto it = recency_.rbegin(); it != recency_.rend(); ++it) {
      if (!(*it == key)) {
        victim = *it;
        break;
      }
    }
    // Reached when the queue holds nothing but `key`, as after many inserts without a touch; the
    // map's own order then picks the victim.
    if (!victim) {
      for (const auto& [k, entry] : map_) {
        if (!(k == key)) {
          victim = k;
          break;
        }
      }
    }
    if (!victim) break;
    const auto it = map_.find(*victim);
    evicted.push_back(std::move(it->second));
    map_.erase(it);
    std::erase(recency_, *victim);
  }
  return evicted;
}

std::vector<DiffPreview> DiffCache::remove_if(const std::function<bool(const git::DiffKey&)>& drop) {
  std::vector<DiffPreview> removed;
  for (auto it = map_.begin(); it != map_.end();) {
    if (drop(it->first)) {
      // Must come before the map erase, which destroys the key that `it->first` refers to.
      std::erase(recency_, it->first);
      removed.push_back(std::move(it->second));
      it = map_.erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

std::vector<DiffPreview> DiffCache::clear() {
  return remove_if([](const git::DiffKey&) { return true; });
}

std::vector<git::DiffKey> DiffCache::keys() const {
  std::vector<git::DiffKey> out;
  out.reserve(map_.size());
  for (const auto& [k, entry] : map_) out.push_back(k);
  return out;
}

}  // namespace vessarin::scm
