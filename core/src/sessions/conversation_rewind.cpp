/*
 * Pure helpers for taking a chat back to an earlier user turn. The `entry_index` and
 * `history_watermark` found by rewind_turns are what cut_conversation expects, and the preview
 * goes into the note text, which rewind_note_entry wraps for the transcript.
 */
#include "sessions/conversation_rewind.hpp"

#include "util/text.hpp"

namespace vessarin::sessions {

std::string rewind_preview(std::string_view text) {
  const std::string flat = text::collapse_white_space(text);
  if (flat.empty()) return "(empty prompt)";
  std::string out(text::take_chars(flat, kRewindPreviewChars));
  if (out.size() < flat.size()) out += "...";
  return out;
}

std::vector<RewindTurn> rewind_turns(const std::vector<TranscriptEntry>& entries, std::size_t limit) {
  std::vector<RewindTurn> out;
  // The test runs before the decrement, so an empty list ends at once and index 0 is still
  // visited. For the roles user, note, user the result holds indices 2 and 0.
  for (std::size_t i = entries.size(); i-- > 0 && out.size() < limit;) {
    const TranscriptEntry& e = entries[i];
    if (e.role != EntryRole::User) continue;
    out.push_back(RewindTurn{i, rewind_preview(e.text), e.checkpoint_watermark, e.history_watermark});
  }
  return out;
}

void cut_conversation(std::vector<TranscriptEntry>& entries, agent::Conversation& history, std::size_t entry_index,
                      std::uint64_t history_watermark) {
  // The size checks matter because resize would otherwise append blank entries.
  if (entries.size() > entry_index) entries.resize(entry_index);
  if (history.size() > history_watermark) history.resize(static_cast<std::size_t>(history_watermark));
}

std::string conversation_rewind_note(std::string_view preview, std::string_view file_result) {
  std::string out = "Conversation rewound to before: \"";
  out += preview;
  out += "\". ";
  out += file_result;
  out += " Removed that user turn and later chat turns.";
  return out;
}

TranscriptEntry rewind_note_entry(std::string text) {
  TranscriptEntry e;
  e.role = EntryRole::Note;
  e.text = std::move(text);
  return e;
}

}  // namespace vessarin::sessions
