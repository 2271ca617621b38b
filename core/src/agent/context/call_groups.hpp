// Call/result groups of a conversation. Providers insist that every tool call
// of an assistant message is answered by a Tool message and that every Tool
// message answers a call made before it, so whatever removes or replaces
// messages must take a call together with all of its results. A group is a
// message together with everything up to the last result of its calls (and
// the calls of anything in between, and Tool messages directly after).
//
// Compaction keeps a head (the first two messages, plus anything grouped with
// them) and a tail (the last eight messages, plus anything grouped with them)
// and works only on the whole groups in between.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "agent/model/chat_message.hpp"

namespace vessarin::agent::context {

inline constexpr std::size_t kKeptHead = 2;
inline constexpr std::size_t kKeptTail = 8;

class CallGroups {
 public:
  explicit CallGroups(const Conversation& conversation);

  // One past the end of the group that starts at `start`.
  std::size_t group_end(std::size_t start) const;

  // The middle that compaction may remove: [begin, end), both on group
  // boundaries, begin >= kKeptHead, end <= count - kKeptTail. Empty (begin ==
  // end) when no whole group fits.
  struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool empty() const { return end <= begin; }
    std::size_t size() const { return empty() ? 0 : end - begin; }
  };
  Range middle() const;

 private:
  const Conversation& conv_;
  // For each message: one past the last Tool message answering one of its
  // calls (the message's own index + 1 when it has none).
  std::vector<std::size_t> answered_until_;
};

// Checks that every Tool message answers a call of an earlier Assistant
// message not yet answered, and that every call is answered before the next
// Assistant message. nullopt when the conversation is well paired; otherwise
// a short description of the first fault.
std::optional<std::string> call_result_mismatch(const Conversation& conversation);

}  // namespace vessarin::agent::context
