// Run-long state of the areas above the shared model, kept on the run
// without the model naming their types: one value per type, made by the area
// that owns the type (the operator's hooks, the tool phase's memory across
// turns, Read's cache of what the run has seen) and found by it again later.
//
// Tool workers reach a run's slots while the run's own thread does too, so
// every access takes the slots' lock; the values are shared, and a worker
// that holds one keeps it even after the run replaced it.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>
#include <vector>

namespace vessarin::agent {

class RunSlots {
 public:
  RunSlots() = default;
  RunSlots(const RunSlots&) = delete;
  RunSlots& operator=(const RunSlots&) = delete;

  // The run's value of type T, made with T's default constructor on first
  // use (two threads asking at once get the same value).
  template <class T>
  std::shared_ptr<T> obtain() {
    std::lock_guard lock(mu_);
    if (std::shared_ptr<void>* found = find_locked(typeid(T))) return std::static_pointer_cast<T>(*found);
    auto made = std::make_shared<T>();
    slots_.emplace_back(std::type_index(typeid(T)), made);
    return made;
  }

  // The run's value of type T, or null when none was made or put.
  template <class T>
  std::shared_ptr<T> find() const {
    std::lock_guard lock(mu_);
    const std::shared_ptr<void>* found = const_cast<RunSlots*>(this)->find_locked(typeid(T));
    return found ? std::static_pointer_cast<T>(*found) : nullptr;
  }

  // Sets the run's value of type T (null: the run has none).
  template <class T>
  void put(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    if (std::shared_ptr<void>* found = find_locked(typeid(T))) {
      *found = std::move(value);
      return;
    }
    slots_.emplace_back(std::type_index(typeid(T)), std::move(value));
  }

 private:
  std::shared_ptr<void>* find_locked(std::type_index type) {
    for (auto& [key, value] : slots_) {
      if (key == type) return &value;
    }
    return nullptr;
  }

  mutable std::mutex mu_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> slots_;
};

}  // namespace vessarin::agent
