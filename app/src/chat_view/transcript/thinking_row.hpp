// The thinking row: a model's reasoning as one quiet header ("Thought ·
// 4.2s", "Thinking · 1.3s" while it streams) that opens to the reasoning in
// weak italic text; while it streams, the part not yet revealed is announced
// by the flicker tail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sessions/transcript.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel::transcript {

struct ThinkingRowInputs {
  std::uint64_t row_key = 0;
  // Present while the reasoning still arrives: the characters revealed so far.
  std::optional<std::uint32_t> live;
  // When the reasoning began, in seconds on the toolkit's clock; 0: not set.
  double start_seconds = 0;
};

// "Thinking" while live, else "Thought".
std::string_view thinking_title(bool live);
// The header's duration: the time since the start while live (a start that
// is set and a number; a future start reads 0ms), else the entry's stored
// duration, else none.
std::optional<std::string> thinking_duration_text(double now, const ThinkingRowInputs& in,
                                                  const sessions::TranscriptEntry& entry);
// Seconds on the toolkit's clock `now` of a steady-clock instant.
double toolkit_seconds_of(double now, std::chrono::steady_clock::time_point at,
                          std::chrono::steady_clock::time_point steady_now);

void draw_thinking_row(ui::Context& ctx, const ThinkingRowInputs& in, const sessions::TranscriptEntry& entry);

}  // namespace vessarin::agent_panel::transcript
