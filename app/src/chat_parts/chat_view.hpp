// How a chat is shown: the conversation pane's reveal, jump and row state,
// the folded-away entries, the item asked to be revealed, the previews and
// the codec lights' last pulses. Replaced whole when the chat's content is
// (an open, a reset).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat_parts/conversation_slots.hpp"
#include "chat_parts/conversation_view.hpp"
#include "sessions/transcript.hpp"

namespace vessarin::agent_panel {

// The streaming heartbeat and the codec lights' last pulses.
struct ChatLights {
  std::uint64_t output_heartbeat = 0;
  double output_heartbeat_at = 0;
  double tool_pulse_at = 0;
  double memory_pulse_at = 0;
  double delegate_pulse_until = 0;
};

struct ChatView {
  ConversationView conversation;
  // The transcript index of the assistant or reasoning entry streaming last
  // opened (the applier sets it; the conversation host reveals it and clears
  // it).
  std::optional<std::size_t> last_stream_entry;
  // A conversation item the window was asked to reveal (its tool-call id),
  // highlighted and brought into view by the transcript, which clears
  // `scroll_to_entry` once it is in view.
  std::optional<std::string> highlighted_entry;
  std::optional<std::string> scroll_to_entry;
  // Entries folded away from the live view (shown again by show_earlier).
  std::vector<sessions::TranscriptEntry> earlier_transcript;
  // The document an attachment asked to preview, and the delegate report
  // open in the consult window.
  std::optional<DocumentPreviewRequest> document_preview;
  std::optional<ConsultReport> consult_report;
  bool consult_expanded = false;
  ChatLights lights;
};

}  // namespace vessarin::agent_panel
