// What a chat's history says outside any view: the prompts a run adds by
// itself, and the history and model choices a paired phone is shown. The
// window's row index reads the first; the phone server the rest.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/transcript.hpp"

namespace vessarin::chat_text {

using EntrySpan = std::span<const sessions::TranscriptEntry>;

// Prompts a run adds to the conversation by itself (the closeout prompt, a
// mission prompt): after leading white space the text begins with "Before we
// wrap up" or "You are running the mission".
bool is_automatic_prompt(std::string_view text);

// One item of the phone's history.
struct HistoryItem {
  enum class Kind : std::uint8_t { User, Assistant, Tool, Notice };
  Kind kind = Kind::User;
  std::string text;  // user, assistant, notice
  // A tool call: its name, summary and result, and whether it succeeded.
  std::string tool_name;
  std::string tool_summary;
  std::string tool_result;
  bool ok = false;
  bool operator==(const HistoryItem&) const = default;
};

// The notice kept in the phone's history: a restart that kept the chat.
inline constexpr std::string_view kRestartNotice =
    "Vessarin restarted \u2014 same conversation. The previous window closed after a rebuild.";

// The operator's prompts (not automatic; trimmed at the start and without a
// leading "Phone:"), non-blank replies, finished tool calls and the restart
// notice, in order.
std::vector<HistoryItem> history_items(EntrySpan entries);

// A model offered to the phone; selected when both route and model are the
// current ones (bytes compared).
struct ModelChoice {
  std::string route;
  std::string label;
  std::string model;
  bool selected = false;
  bool operator==(const ModelChoice&) const = default;
};
ModelChoice model_choice(std::string_view current_route, std::string_view current_model, std::string_view route,
                         std::string_view label, std::string_view model);

}  // namespace vessarin::chat_text
