#include "agent/context/call_groups.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vessarin::agent::context {

CallGroups::CallGroups(const Conversation& conversation) : conv_(conversation) {
  const std::size_t n = conv_.size();
  answered_until_.resize(n);
  for (std::size_t i = 0; i < n; ++i) answered_until_[i] = i + 1;
  // A result belongs to the nearest earlier assistant message that made a
  // call with its id (some local models reuse ids such as "call_0").
  std::unordered_map<std::string_view, std::size_t> caller_of;
  for (std::size_t i = 0; i < n; ++i) {
    if (const auto* a = conv_[i].as<AssistantMessage>()) {
      for (const ToolCall& call : a->tool_calls) caller_of[call.id] = i;
    } else if (const auto* t = conv_[i].as<ToolMessage>()) {
      auto it = caller_of.find(t->tool_call_id);
      if (it != caller_of.end()) answered_until_[it->second] = std::max(answered_until_[it->second], i + 1);
    }
  }
}

std::size_t CallGroups::group_end(std::size_t start) const {
  const std::size_t n = conv_.size();
  if (start >= n) return n;
  std::size_t end = answered_until_[start];
  for (std::size_t r = start + 1; r < end; ++r) end = std::max(end, answered_until_[r]);
  while (end < n && conv_[end].role() == Role::Tool) {
    end = std::max(end + 1, answered_until_[end]);
  }
  return end;
}

CallGroups::Range CallGroups::middle() const {
  const std::size_t n = conv_.size();
  Range out;
  if (n < kKeptHead + kKeptTail + 1) return out;
  const std::size_t limit = n - kKeptTail;
  std::size_t p = 0;
  while (p < kKeptHead) p = group_end(p);
  out.begin = p;
  out.end = p;
  while (p < limit) {
    const std::size_t q = group_end(p);
    if (q > limit) break;
    p = q;
  }
  out.end = std::max(out.begin, p);
  return out;
}

std::optional<std::string> call_result_mismatch(const Conversation& conversation) {
  std::unordered_set<std::string> open;  // calls of the current assistant message not yet answered
  std::size_t open_at = 0;
  auto unanswered = [&]() -> std::optional<std::string> {
    if (open.empty()) return std::nullopt;
    return "call " + *open.begin() + " of message " + std::to_string(open_at) + " has no result";
  };
  for (std::size_t i = 0; i < conversation.size(); ++i) {
    const ChatMessage& m = conversation[i];
    if (const auto* a = m.as<AssistantMessage>()) {
      if (auto fault = unanswered()) return fault;
      open.clear();
      open_at = i;
      for (const ToolCall& call : a->tool_calls) open.insert(call.id);
    } else if (const auto* t = m.as<ToolMessage>()) {
      if (open.erase(t->tool_call_id) == 0) {
        return "tool result " + t->tool_call_id + " at message " + std::to_string(i) + " answers no open call";
      }
    }
  }
  return unanswered();
}

}  // namespace vessarin::agent::context
