// Small thread-safe cells that a run shares with its tool workers, its
// sub-runs and the UI thread: a flag, a slot holding at most one value, and a
// queue. Each lock is held only to put, take or look, never across other work.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vessarin::agent {

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

inline SharedFlag make_shared_flag(bool initial = false) { return std::make_shared<std::atomic<bool>>(initial); }

// Reads a flag that may be absent (absent reads as false).
inline bool flag_is_set(const SharedFlag& flag) { return flag && flag->load(); }

// At most one value; putting replaces what was there.
template <typename T>
class SharedSlot {
 public:
  void put(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }
  std::optional<T> take() {
    std::lock_guard lock(mu_);
    std::optional<T> out = std::move(value_);
    value_.reset();
    return out;
  }
  std::optional<T> peek() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  bool has_value() const {
    std::lock_guard lock(mu_);
    return value_.has_value();
  }
  void clear() {
    std::lock_guard lock(mu_);
    value_.reset();
  }

 private:
  mutable std::mutex mu_;
  std::optional<T> value_;
};

// An ordered list that producers append to and the run empties whole.
template <typename T>
class SharedQueue {
 public:
  void push(T value) {
    std::lock_guard lock(mu_);
    items_.push_back(std::move(value));
  }
  std::vector<T> take_all() {
    std::lock_guard lock(mu_);
    std::vector<T> out;
    out.swap(items_);
    return out;
  }
  template <typename Pred>
  bool any_of(Pred pred) const {
    std::lock_guard lock(mu_);
    for (const T& item : items_) {
      if (pred(item)) return true;
    }
    return false;
  }
  std::size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

 private:
  mutable std::mutex mu_;
  std::vector<T> items_;
};

}  // namespace vessarin::agent
