// The one line that says, in plain words, what a busy agent is doing right
// now ("Connecting to the agent…", a running tool's latest progress line or
// intent, a phrase for the kind of tool), and the past-tense phrase of a
// finished call that summaries use. Pure functions over the entries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vessarin::sessions {
struct TranscriptEntry;
}

namespace vessarin::chat_text {

enum class ToolStatusKind : std::uint8_t {
  ProjectFiles = 0,
  ProjectContext = 1,
  Checks = 2,
  WorkPlan = 3,
  SpecialistCall = 4,
  OtherAction = 5,
};

// The kind of a tool name (exact, case-sensitive).
ToolStatusKind tool_status_kind(std::string_view name);
// "Reviewing project files…", "Running checks…", ... while a call runs.
std::string running_status_text(std::string_view name);
// "Reviewed project files", "Ran checks", ... once it has finished.
std::string finished_status_label(std::string_view name);

// The live line for the transcript as it stands; none: no line.
std::optional<std::string> live_status_line(std::span<const sessions::TranscriptEntry> entries);

}  // namespace vessarin::chat_text
