/*
 * Builds a question's record by moving its parts in and giving each option an unticked flag at the
 * same index.
 */
#include "chat_parts/conversation_view.hpp"

#include <utility>

namespace vessarin::agent_panel {

PendingQuestion make_pending_question(std::string id, std::string question, std::vector<std::string> options,
                                      bool multi, std::optional<std::size_t> recommended) {
  PendingQuestion q;
  q.id = std::move(id);
  q.question = std::move(question);
  // Sized before `options` is moved from, while its count still holds: three options give three
  // false flags, none gives an empty list.
  q.selected.assign(options.size(), false);
  q.options = std::move(options);
  q.multi = multi;
  q.recommended = recommended;
  return q;
}

}  // namespace vessarin::agent_panel
