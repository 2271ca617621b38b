// The front queued prompt handed to the running run as steering: the
// queue's "Steer next" (the strip, the "Prompt queue" window) and the
// composer's button both take it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "chat_parts/chat_channel.hpp"
#include "chat_parts/chat_records.hpp"

namespace vessarin::agent_panel {

// The front queued prompt handed to the running run as steering.
std::optional<std::string> queued_prompt_steer_text(const OperatorQueueEntry& entry);
bool steer_next_queued_prompt(ChatChannel& chat);
// Where the instruction a queued prompt goes with for the agent begins; the
// chat shows only the text before it.
inline constexpr std::string_view kQueuedTaskMark = "[queued task]";
// `text` up to that instruction, trimmed (all of it when there is none).
std::string without_queued_task_note(std::string_view text);

}  // namespace vessarin::agent_panel
