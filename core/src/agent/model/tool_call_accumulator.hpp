// Assembly of a reply's tool calls from streamed pieces. Providers number the
// pieces differently (an explicit index, or only a call id, or neither), so
// pieces are keyed by index with an id -> index map for the id-only case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "agent/model/provider_adapter.hpp"

namespace vessarin::agent {

// One per model reply; owned by the run's own task.
class ToolCallAccumulator {
 public:
  // Merges every delta of the chunk, then attaches the chunk item's caller.
  void merge(const StreamChunk& chunk);
  // The calls in ascending index order; the accumulator is left empty.
  std::vector<ToolCall> drain();

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  struct Entry {
    std::string id;
    std::string name;
    std::string arguments;
    std::optional<std::string> caller;
  };

  std::uint32_t index_for(const ToolCallDelta& delta);
  std::uint32_t smallest_free_index() const;
  void attach_caller(const Json& item);

  std::unordered_map<std::string, std::uint32_t> index_by_id_;
  std::map<std::uint32_t, Entry> entries_;
};

// The turn loop's names for the two steps.
inline void accumulate_stream_delta(ToolCallAccumulator& accumulator, const StreamChunk& chunk) {
  accumulator.merge(chunk);
}
inline std::vector<ToolCall> finalize_tool_calls(ToolCallAccumulator& accumulator) { return accumulator.drain(); }

}  // namespace vessarin::agent
