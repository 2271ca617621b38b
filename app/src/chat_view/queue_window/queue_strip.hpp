// The composer's queue strip, shown while prompts wait in the chat's queue:
// the queue's state and size, the front prompt's label, and Hold/Resume,
// "Steer next" and the "Details" marker; a click elsewhere on it opens the
// "Prompt queue" window.
#pragma once

#include <cstddef>
#include <string>

#include "chat_parts/chat_channel.hpp"
#include "chat_parts/chat_records.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"

namespace vessarin::agent_panel {

inline constexpr ui::Color32 kQueueStripAccent = ui::Color32::rgb(255, 180, 84);
inline constexpr ui::Color32 kQueueResumeGreen = ui::Color32::rgb(57, 217, 138);
inline constexpr ui::Color32 kQueueSteerCyan = ui::Color32::rgb(90, 209, 230);

// The Hold/Resume control as the composer passes it.
struct HoldControl {
  char32_t glyph = ui::code_point(ui::Icon::Pause);
  std::string label;
  ui::Color32 color;
  std::string hover;
};
HoldControl hold_control(bool held);

struct QueueStripInputs {
  ui::Color32 accent = kQueueStripAccent;
  bool held = false;
  std::size_t count = 0;
  std::size_t image_count = 0;
  std::string preview;  // the front prompt's label, cut to 72 characters
  HoldControl hold;
  bool can_steer = false;
};

// What a frame's click did; the composer carries it out (first match wins:
// steer, hold, elsewhere).
struct QueueStripClicks {
  bool hold_clicked = false;
  bool steer_next_clicked = false;
  bool strip_clicked = false;  // on the strip, outside its buttons
};

// The strip's inputs from the chat: its queue, hold flag and run.
QueueStripInputs queue_strip_inputs(const ChatChannel& chat);

// The framed row: the accent at 10 % (8 % light) inside a 1-point stroke at
// 55 %, radius 6, margins 8 across and 5 down; hovered, the strong text
// colour at 12 % over it.
QueueStripClicks draw_queue_strip(ui::Context& ctx, const QueueStripInputs& in);
// The strip's height with its frame (the composer reserves it).
float queue_strip_height();

}  // namespace vessarin::agent_panel
