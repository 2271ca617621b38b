/*
 * Decides which extra text and images accompany a turn's request. The nudge depends on its
 * arguments alone, while the image step can empty the shared slot and grow the conversation, so
 * calling it twice for a turn can give different results.
 */
#include "agent/context/turn_preparation.hpp"

#include <nlohmann/json.hpp>

namespace vessarin::agent::context {

std::optional<std::string> scope_check_nudge(std::uint32_t turns_taken, std::uint32_t turn_limit, bool delegated) {
  if (delegated || turn_limit < 10) return std::nullopt;
  const std::string of = std::to_string(turns_taken) + " of " + std::to_string(turn_limit);
  // Integer division picks one exact turn for each nudge, so neither repeats on the following
  // turns: a limit of 50 gives 45 here and 33 below, a limit of 10 gives 9 and 6.
  if (turns_taken == turn_limit * 9 / 10) {
    return "[scope check] You're at " + of +
           " turns \u2014 nearly out. Land what you have NOW: finish or safely checkpoint the core task, write a "
           "brief handoff/lesson (MemoryRemember) for anything unfinished, and stop expanding scope. Running out of "
           "turns mid-edit loses work.";
  }
  if (turns_taken == turn_limit * 2 / 3) {
    return "[scope check] You've used " + of +
           " turns on this task. If you've drifted beyond the original request, prefer landing the core task and "
           "filing the rest as a follow-up (a MemoryRemember lesson/open-question, or a new mission) over widening "
           "scope. If you're still on the core task (e.g. a legitimate fix\u2192verify loop), ignore this and "
           "continue.";
  }
  return std::nullopt;
}

ImageAttachments request_images(const std::shared_ptr<SharedSlot<std::string>>& pending_image,
                                Conversation& conversation, const ImageAttachments& prompt_images) {
  if (pending_image) {
    // Taking the image empties the slot, so later turns fall back to the prompt's images.
    if (std::optional<std::string> image = pending_image->take()) {
      conversation.push_back(ChatMessage::user(std::string(kImageAttachedText)));
      ImageAttachments out;
      out.urls.push_back(std::move(*image));
      // Computed after the push, so the index names the message just added.
      out.message_index = conversation.size() - 1;
      return out;
    }
  }
  return prompt_images;
}

}  // namespace vessarin::agent::context
