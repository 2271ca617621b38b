/*
 * Measures messages in characters and keeps one count per message beside a running sum, so an edit
 * costs only the messages it touches. The ledger stores no reference to the conversation and
 * mirrors it purely by index. A caller therefore changes the conversation first and then reports
 * the change, before using later indexes.
 */
#include "agent/context/size_estimate.hpp"

namespace vessarin::agent::context {

std::uint64_t estimate_message_chars(std::span<const ChatMessage> messages) {
  std::uint64_t n = 0;
  for (const ChatMessage& m : messages) n += message_char_count(m);
  return n;
}

SizeLedger::SizeLedger(const Conversation& conversation) {
  sizes_.reserve(conversation.size());
  for (const ChatMessage& m : conversation) {
    sizes_.push_back(message_char_count(m));
    total_ += sizes_.back();
  }
}

void SizeLedger::refresh(const Conversation& conversation, std::size_t i) {
  total_ -= sizes_[i];
  sizes_[i] = message_char_count(conversation[i]);
  total_ += sizes_[i];
}

void SizeLedger::replace(const Conversation& conversation, std::size_t first, std::size_t last,
                         std::size_t inserted) {
  // The old counts leave the sum while they are still stored. With counts 40, 10, 30, first 1,
  // last 3 and one new message of 8 characters, the total goes 80, 40, 48.
  for (std::size_t i = first; i < last; ++i) total_ -= sizes_[i];
  sizes_.erase(sizes_.begin() + static_cast<std::ptrdiff_t>(first), sizes_.begin() + static_cast<std::ptrdiff_t>(last));
  std::vector<std::uint64_t> fresh;
  fresh.reserve(inserted);
  for (std::size_t i = 0; i < inserted; ++i) {
    fresh.push_back(message_char_count(conversation[first + i]));
    total_ += fresh.back();
  }
  sizes_.insert(sizes_.begin() + static_cast<std::ptrdiff_t>(first), fresh.begin(), fresh.end());
}

void SizeLedger::appended(const Conversation& conversation) {
  sizes_.push_back(message_char_count(conversation.back()));
  total_ += sizes_.back();
}

// Survivors slide down in place: `out` never passes `i`, so no unread count is overwritten. `keep`
// needs a flag for each entry.
void SizeLedger::keep_only(const std::vector<bool>& keep) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < sizes_.size(); ++i) {
    if (keep[i]) {
      sizes_[out++] = sizes_[i];
    } else {
      total_ -= sizes_[i];
    }
  }
  sizes_.resize(out);
}

}  // namespace vessarin::agent::context
