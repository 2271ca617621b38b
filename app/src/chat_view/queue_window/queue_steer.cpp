/*
 * Turns the front entry of a chat's operator queue into a steering message for the run in
 * progress. One helper builds the text for the agent and another cuts it back to what the operator
 * may see. The steering function ties them together: it takes the prompt off the queue, pushes it
 * to the chat's steering channel, leaves a transcript note and asks for a save.
 */
#include "chat_view/queue_window/queue_steer.hpp"

#include <algorithm>
#include <utility>

#include "chat_parts/run_services.hpp"
#include "chat_text/text_helpers.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

using sessions::EntryRole;

namespace {

void note(ChatChannel& chat, EntryRole role, std::string text) {
  chat.transcript.entries.push_back(new_transcript_entry(role, std::move(text)));
}

}  // namespace

std::optional<std::string> queued_prompt_steer_text(const OperatorQueueEntry& entry) {
  std::string text(text::trim(entry.prompt));
  if (text.empty()) text = std::string(text::trim(entry.display));
  // The larger of the two lists, not their sum: 2 URLs and 2 images count as 2.
  const std::size_t n = std::max(entry.image_data_urls.size(), entry.images.size());
  if (n > 0) {
    const std::string para = "[" + std::to_string(n) + " image" + (n != 1 ? "s" : "") +
                             " were queued with this prompt; they are not attached to this steer]";
    text = text.empty() ? para : text + "\n\n" + para;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

std::string without_queued_task_note(std::string_view text) {
  const std::size_t at = text.find(kQueuedTaskMark);
  return std::string(text::trim(at == std::string_view::npos ? text : text.substr(0, at)));
}

bool steer_next_queued_prompt(ChatChannel& chat) {
  if (!chat.run.running || chat.prompts.operator_queue.empty()) return false;
  const OperatorQueueEntry& front = chat.prompts.operator_queue.front();
  if (front.cross_project_origin) return false;
  const std::optional<std::string> text = queued_prompt_steer_text(front);
  if (!text) return false;
  // The note names what the operator wrote: the steer itself still carries
  // the instruction the queue adds for the agent, which the chat never shows.
  const std::string shown(text::trim(front.display.empty() ? std::string_view(*text) : std::string_view(front.display)));
  const std::string visible = without_queued_task_note(shown);
  // `front` refers into the queue and dangles after this erase. The steer text and the note's
  // wording are already copies, so both outlive it. The refusals all return earlier, with the
  // queue untouched.
  chat.prompts.operator_queue.erase(chat.prompts.operator_queue.begin());
  chat.steering->push(*text);
  note(chat, EntryRole::Note, "\u2192 steered next queued prompt: " + ::vessarin::chat_text::ellipsize_middle(visible, 96));
  chat.record.save_requested = true;
  return true;
}

}  // namespace vessarin::agent_panel
