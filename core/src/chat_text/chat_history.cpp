/*
 * Filters a transcript into the items a phone is shown, and marks which offered model is the
 * current one. Entries are taken in order, and each either becomes one item or is skipped; the
 * prompt test decides which user entries count as the operator's own.
 */
#include "chat_text/chat_history.hpp"

#include "util/text.hpp"

namespace vessarin::chat_text {

using sessions::EntryRole;
using sessions::TranscriptEntry;

bool is_automatic_prompt(std::string_view text_in) {
  // The match is case-sensitive and looks at the start alone, so the same words later in a prompt
  // do not count.
  const std::string_view t = text::trim_start(text_in);
  return t.starts_with("Before we wrap up") || t.starts_with("You are running the mission");
}

// In the switch, `continue` drops the entry by moving the outer loop on, while `break` leads to
// the push_back below. A role without a case of its own is dropped.
std::vector<HistoryItem> history_items(EntrySpan entries) {
  std::vector<HistoryItem> out;
  for (const TranscriptEntry& e : entries) {
    HistoryItem item;
    switch (e.role) {
      case EntryRole::User: {
        // Tested before "Phone:" is removed, so "Phone: Before we wrap up" still counts as the
        // operator's and is kept.
        if (is_automatic_prompt(e.text)) continue;
        std::string_view t = text::trim_start(e.text);
        // 6 is the length of "Phone:"; "  Phone:  hi" becomes "hi". One prefix is removed, not
        // repeated ones.
        if (t.starts_with("Phone:")) t = text::trim_start(t.substr(6));
        item.kind = HistoryItem::Kind::User;
        item.text = std::string(t);
        break;
      }
      case EntryRole::Assistant:
        if (text::is_blank(e.text)) continue;
        item.kind = HistoryItem::Kind::Assistant;
        item.text = e.text;
        break;
      case EntryRole::Tool:
        // A call still running has no final result to show, and an entry without tool data has
        // nothing to copy.
        if (!e.tool || e.tool->status == sessions::ToolStatus::Running) continue;
        item.kind = HistoryItem::Kind::Tool;
        item.tool_name = e.tool->name;
        item.tool_summary = e.tool->summary;
        item.tool_result = e.tool->result;
        // Any finished status other than Done is shown as not succeeded.
        item.ok = e.tool->status == sessions::ToolStatus::Done;
        break;
      case EntryRole::Note:
        // The whole text must equal the notice, so changing kRestartNotice also hides notices
        // stored with the old wording.
        if (e.text != kRestartNotice) continue;
        item.kind = HistoryItem::Kind::Notice;
        item.text = e.text;
        break;
      default:
        continue;
    }
    out.push_back(std::move(item));
  }
  return out;
}

ModelChoice model_choice(std::string_view current_route, std::string_view current_model, std::string_view route,
                         std::string_view label, std::string_view model) {
  return {std::string(route), std::string(label), std::string(model), route == current_route && model == current_model};
}

}  // namespace vessarin::chat_text
