// The size of a conversation as the compaction budget counts it: Unicode
// characters of each message's content (an assistant message adds each call's
// name and arguments, never its id; an opaque item counts as its compact JSON
// text), with tokens estimated as characters / 4.
//
// SizeLedger keeps one count per message and their running sum, so the
// compaction steps update the total as they change messages instead of
// walking (and re-serialising) the whole conversation after every step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "agent/model/chat_message.hpp"

namespace vessarin::agent::context {

std::uint64_t estimate_message_chars(std::span<const ChatMessage> messages);

class SizeLedger {
 public:
  explicit SizeLedger(const Conversation& conversation);

  std::uint64_t total_chars() const { return total_; }
  std::uint64_t total_tokens() const { return total_ / 4; }
  std::uint64_t chars_at(std::size_t i) const { return sizes_[i]; }
  std::size_t size() const { return sizes_.size(); }

  // Message `i` changed: count it again.
  void refresh(const Conversation& conversation, std::size_t i);
  // Messages [first, last) were replaced by `inserted` messages now at `first`.
  void replace(const Conversation& conversation, std::size_t first, std::size_t last, std::size_t inserted);
  // A message was appended at the end.
  void appended(const Conversation& conversation);
  // Keeps the entries whose `keep` flag is set (in order), mirroring a
  // compaction of the conversation with the same flags.
  void keep_only(const std::vector<bool>& keep);

 private:
  std::vector<std::uint64_t> sizes_;
  std::uint64_t total_ = 0;
};

}  // namespace vessarin::agent::context
