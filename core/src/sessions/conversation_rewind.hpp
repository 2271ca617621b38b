// The conversation half of a rewind: the user turns a chat can be taken back
// to, the cut of its entries and provider history, and the note that tells
// the operator what happened. The file half lives with the checkpoints
// (files/rewind.hpp); the window joins the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "sessions/transcript.hpp"

namespace vessarin::sessions {

inline constexpr std::size_t kRewindTurnsShown = 10;
inline constexpr std::size_t kRewindPreviewChars = 60;

// A user turn the conversation can be rewound to. Turns saved before the
// watermarks existed carry none and cannot be rewound.
struct RewindTurn {
  std::size_t entry_index = 0;
  std::string preview;
  std::optional<std::uint64_t> checkpoint_watermark;
  std::optional<std::uint64_t> history_watermark;
  bool rewindable() const { return checkpoint_watermark && history_watermark; }
  bool operator==(const RewindTurn&) const = default;
};

// White space runs collapsed to single spaces, the first 60 characters with
// "..." when there were more; "(empty prompt)" when nothing is left.
std::string rewind_preview(std::string_view text);

// The newest `limit` "user" entries, newest first.
std::vector<RewindTurn> rewind_turns(const std::vector<TranscriptEntry>& entries,
                                     std::size_t limit = kRewindTurnsShown);

// Removes the entry at `entry_index` and everything after it, and keeps the
// first `history_watermark` provider messages; each cut only when the list
// is longer.
void cut_conversation(std::vector<TranscriptEntry>& entries, agent::Conversation& history, std::size_t entry_index,
                      std::uint64_t history_watermark);

// "Conversation rewound to before: "{preview}". {file result} Removed that
// user turn and later chat turns."
std::string conversation_rewind_note(std::string_view preview, std::string_view file_result);

// A "note" entry with `text`, as the chat shows system notices.
TranscriptEntry rewind_note_entry(std::string text);

}  // namespace vessarin::sessions
