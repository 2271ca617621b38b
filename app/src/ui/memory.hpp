// The window's temporary memory: typed values under widget ids (an element's
// id combined with a word, such as its id with "modal_pos"), kept for the
// life of the window and never written to disk. UI thread only.
#pragma once

#include <any>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include "ui/ids.hpp"

namespace vessarin::ui {

class Memory {
 public:
  // The value stored under `id` when it has type T; null otherwise.
  template <class T>
  T* get(WidgetId id) {
    auto it = values_.find(id);
    return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  template <class T>
  const T* get(WidgetId id) const {
    auto it = values_.find(id);
    return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  // Stores `value` under `id`, replacing whatever was there (of any type).
  template <class T>
  T& insert(WidgetId id, T value) {
    auto& slot = values_[id];
    slot = std::move(value);
    return *std::any_cast<T>(&slot);
  }
  // The value under `id`, first stored as `initial` when there is none of type T.
  template <class T>
  T& get_or_insert(WidgetId id, T initial) {
    if (T* v = get<T>(id)) return *v;
    return insert<T>(id, std::move(initial));
  }
  void remove(WidgetId id) { values_.erase(id); }
  bool contains(WidgetId id) const { return values_.count(id) != 0; }
  std::size_t size() const { return values_.size(); }
  void clear() { values_.clear(); }

 private:
  std::unordered_map<WidgetId, std::any> values_;
};

}  // namespace vessarin::ui
