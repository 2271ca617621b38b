// The finished conversations screenshot mode shows: the sample run (a user
// ask, reasoning, seven finished tool calls, the answer and its summary with
// the run's record and progression) and the console preview (two asks, each
// dispatched to a specialist whose delegation card follows). Plain transcript
// entries, drawn by the agent panel as any other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chat_text/notice_records.hpp"
#include "sessions/transcript.hpp"

namespace vessarin::app::demo_mode {

// A finished tool call: the tool is the label's first word, the label its
// summary and `preview` its result; started `start_s` seconds into the run
// (toolkit seconds) and `duration_ms` long.
sessions::TranscriptEntry demo_tool_call_entry(std::string_view id, std::string_view label, double start_s,
                                               std::uint64_t duration_ms, std::string_view preview);

// A note entry carrying a specialist's delegation card (name, title,
// summary or progress line, accent, running or done).
struct DelegationCard {
  std::string agent;
  std::string title;
  std::string line;  // the summary of a done card, the progress of a running one
  chat_text::Rgba8 accent;
  bool running = false;
};
sessions::TranscriptEntry delegation_card_entry(const DelegationCard& card);

// "<dispatch icon>  Dispatched to <agent>" as a note.
sessions::TranscriptEntry dispatch_line_entry(std::string_view agent);

// The sample run, in order (eleven entries).
std::vector<sessions::TranscriptEntry> sample_conversation();
// The console preview, in order (six entries).
std::vector<sessions::TranscriptEntry> console_preview();

}  // namespace vessarin::app::demo_mode
