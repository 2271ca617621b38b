// The diff cache of source control: one entry per computed diff, keyed by
// its DiffKey, with a recency queue (most recently used at the front) that
// picks what to evict once more than 64 entries are held. The key just
// stored is never the one evicted. Evicted and removed entries are handed
// back, so that the caller can free big diffs where it does not hurt.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "editor/highlight/query_highlighter.hpp"
#include "git/base/diff.hpp"

namespace vessarin::scm {

// A computed diff: its rows and one span list per new-side line. Shared by
// the cache and the diff on show, never copied.
struct DiffBody {
  std::vector<git::DiffRow> rows;
  editor::highlight::HighlightedLines spans;
};
using SharedDiffBody = std::shared_ptr<const DiffBody>;

namespace preview {
struct Pending {};            // its worker runs
struct Ready {                // the diff rows
  SharedDiffBody body;
};
struct Unavailable {          // the worker failed
  std::string text;
};
struct Skipped {              // binary, too large or not UTF-8
  std::string text;
};
}  // namespace preview

using DiffPreview = std::variant<preview::Pending, preview::Ready, preview::Unavailable, preview::Skipped>;

// A worker's failure as an entry: Skipped when the text, ASCII letters
// lower-cased, holds "binary", "too large" or "not valid utf-8"; else
// Unavailable. Both keep the text.
DiffPreview classify_diff_failure(std::string text);

// The text an entry shows instead of rows; none for Pending and Ready.
const std::string* preview_text(const DiffPreview& preview);

struct DiffKeyHash {
  std::size_t operator()(const git::DiffKey& key) const;
};

inline constexpr std::size_t kDiffCacheLimit = 64;

class DiffCache {
 public:
  const DiffPreview* find(const git::DiffKey& key) const;
  bool contains(const git::DiffKey& key) const { return find(key) != nullptr; }
  // Stores (or replaces) the entry; the recency queue is not touched.
  void insert(const git::DiffKey& key, DiffPreview preview);
  // Marks `key` as the most recently used.
  void touch(const git::DiffKey& key);
  // After an insertion for `key`: touches it, drops the queued keys that have
  // no entry, and evicts down to the limit: the queue's key nearest the back
  // other than `key`, else any other entry. The evicted entries come back.
  std::vector<DiffPreview> remember(const git::DiffKey& key);
  // Removes every entry whose key `drop` says so, with its queue copies.
  std::vector<DiffPreview> remove_if(const std::function<bool(const git::DiffKey&)>& drop);
  std::vector<DiffPreview> clear();

  std::size_t size() const { return map_.size(); }
  const std::deque<git::DiffKey>& recency() const { return recency_; }
  std::vector<git::DiffKey> keys() const;

 private:
  std::unordered_map<git::DiffKey, DiffPreview, DiffKeyHash> map_;
  std::deque<git::DiffKey> recency_;
};

}  // namespace vessarin::scm
