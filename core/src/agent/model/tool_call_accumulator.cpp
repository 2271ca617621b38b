/*
 * Puts streamed tool calls back together: merge folds each delta into the entry that index_for
 * picks, and drain hands out the collected calls in index order and leaves the accumulator empty.
 * Entries are keyed by index, while index_by_id_ lets later deltas that carry only an id find the
 * same entry.
 */
#include "agent/model/tool_call_accumulator.hpp"

namespace vessarin::agent {

std::uint32_t ToolCallAccumulator::smallest_free_index() const {
  std::uint32_t i = 0;
  // The map is ordered, so walking it from the start finds the first gap.
  for (const auto& [index, entry] : entries_) {
    if (index != i) break;
    ++i;
  }
  return i;
}

std::uint32_t ToolCallAccumulator::index_for(const ToolCallDelta& delta) {
  const bool has_id = delta.id && !delta.id->empty();
  if (delta.index) {
    if (has_id) index_by_id_[*delta.id] = *delta.index;
    return *delta.index;
  }
  // A delta with neither index nor id falls to entry 0.
  if (!has_id) return 0;
  auto known = index_by_id_.find(*delta.id);
  if (known != index_by_id_.end()) return known->second;
  // With entries 0 and 2 present, a new id gets 1. merge creates the entry at once, so the next
  // new id finds that index taken.
  std::uint32_t index = smallest_free_index();
  index_by_id_.emplace(*delta.id, index);
  return index;
}

void ToolCallAccumulator::merge(const StreamChunk& chunk) {
  for (const ToolCallDelta& delta : chunk.tool_calls) {
    Entry& entry = entries_[index_for(delta)];
    // An empty id or name never erases an earlier one, while arguments arrive in pieces and are
    // joined in order.
    if (delta.id && !delta.id->empty()) entry.id = *delta.id;
    if (delta.name && !delta.name->empty()) entry.name = *delta.name;
    if (delta.arguments) entry.arguments += *delta.arguments;
  }
  // Done after the deltas, so the item can find a call that begins in the same chunk.
  if (chunk.item) attach_caller(*chunk.item);
}

void ToolCallAccumulator::attach_caller(const Json& item) {
  if (!item.is_object()) return;
  auto caller = item.find("caller");
  if (caller == item.end() || !caller->is_object()) return;

  Entry* target = nullptr;
  auto key = item.find("call_id");
  if (key == item.end()) key = item.find("id");
  if (key != item.end() && key->is_string()) {
    const std::string& id = key->get_ref<const std::string&>();
    auto mapped = index_by_id_.find(id);
    if (mapped != index_by_id_.end()) {
      auto it = entries_.find(mapped->second);
      if (it != entries_.end()) target = &it->second;
    }
    if (target == nullptr) {
      for (auto& [index, entry] : entries_) {
        if (entry.id == id) {
          target = &entry;
          break;
        }
      }
    }
  }
  // Without a usable id the caller can only belong to a call when there is
  // exactly one; with several it is ambiguous and dropped.
  if (target == nullptr && entries_.size() == 1) target = &entries_.begin()->second;
  if (target != nullptr) target->caller = json::dump_compact(*caller);
}

std::vector<ToolCall> ToolCallAccumulator::drain() {
  std::vector<ToolCall> calls;
  calls.reserve(entries_.size());
  for (auto& [index, entry] : entries_) {
    calls.push_back(ToolCall{std::move(entry.id), std::move(entry.name), std::move(entry.arguments),
                             std::move(entry.caller)});
  }
  entries_.clear();
  index_by_id_.clear();
  return calls;
}

}  // namespace vessarin::agent
