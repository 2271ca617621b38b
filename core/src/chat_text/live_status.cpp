/*
 * Words the activity of an agent from the last transcript entry alone. The entry's role decides
 * first; for a tool call its status, its activity in the tool table, its latest progress and its
 * intent are then tried in that order, and the first that fits gives the line. The tool phrases
 * come from one mapping of names to kinds, which the running and the finished wording share, so
 * both group tools alike.
 */
#include "chat_text/live_status.hpp"

#include "chat_text/text_helpers.hpp"
#include "chat_text/tool_intent.hpp"
#include "sessions/transcript.hpp"
#include "tools/base/tool_table.hpp"
#include "util/text.hpp"

namespace vessarin::chat_text {

namespace {

using tools::ToolActivity;

// The table's live activity of a tool name (a former name read as the current one).
ToolActivity live_activity(std::string_view name) {
  // A name the table does not know has no descriptor and counts as Other, so callers need no null
  // check of their own.
  const tools::ToolDescriptor* tool = tools::find_tool(tools::current_tool_name(name));
  return tool == nullptr ? ToolActivity::Other : tool->activity;
}

bool writes_project_files(std::string_view name) {
  const tools::ToolDescriptor* tool = tools::find_tool(name);
  return tool != nullptr && tool->risk == tools::ToolRisk::EditsFiles;
}

bool is_live_planning_tool(std::string_view name) { return live_activity(name) == ToolActivity::Planning; }

// Same byte length and equal with ASCII letters compared without case.
bool same_as_tool_name(std::string_view text, std::string_view name) {
  return text.size() == name.size() && text::equals_ignore_ascii_case(text, name);
}

constexpr std::string_view kLiveConnecting = "Connecting to the agent…";
constexpr std::string_view kLiveContinuing = "Continuing the task…";

}  // namespace

ToolStatusKind tool_status_kind(std::string_view name) {
  switch (live_activity(name)) {
    case ToolActivity::ProjectFiles: return ToolStatusKind::ProjectFiles;
    case ToolActivity::ProjectContext: return ToolStatusKind::ProjectContext;
    case ToolActivity::Checks: return ToolStatusKind::Checks;
    // Both activities share one kind; the wording functions tell them apart again with
    // is_live_planning_tool.
    case ToolActivity::WorkPlan:
    case ToolActivity::Planning: return ToolStatusKind::WorkPlan;
    case ToolActivity::Specialist: return ToolStatusKind::SpecialistCall;
    // Leaves the switch for the prefix test on the name, so Other is not yet the final answer.
    case ToolActivity::Other: break;
  }
  // A name of the mission or campaign families the table does not list yet.
  if ((name.size() >= 7 && name.starts_with("Mission")) || (name.size() >= 8 && name.starts_with("Campaign")))
    return ToolStatusKind::WorkPlan;
  return ToolStatusKind::OtherAction;
}

std::string running_status_text(std::string_view name) {
  switch (tool_status_kind(name)) {
    case ToolStatusKind::ProjectFiles:
      return writes_project_files(name) ? "Updating project files…" : "Reviewing project files…";
    case ToolStatusKind::ProjectContext:
      return "Reviewing project context…";
    case ToolStatusKind::Checks:
      return "Running checks…";
    case ToolStatusKind::WorkPlan:
      // Names that became WorkPlan through their "Mission" or "Campaign" prefix have the activity
      // Other, not Planning, and so get the second phrase.
      return is_live_planning_tool(name) ? "Planning the work…" : "Updating the work plan…";
    case ToolStatusKind::SpecialistCall:
      return "Consulting a specialist…";
    case ToolStatusKind::OtherAction:
      break;
  }
  return "Working on the task…";
}

std::string finished_status_label(std::string_view name) {
  switch (tool_status_kind(name)) {
    case ToolStatusKind::ProjectFiles:
      return writes_project_files(name) ? "Updated project files" : "Reviewed project files";
    case ToolStatusKind::ProjectContext:
      return "Reviewed project context";
    case ToolStatusKind::Checks:
      return "Ran checks";
    case ToolStatusKind::WorkPlan:
      return is_live_planning_tool(name) ? "Planned the work" : "Updated the work plan";
    case ToolStatusKind::SpecialistCall:
      return "Consulted a specialist";
    case ToolStatusKind::OtherAction:
      break;
  }
  return "Completed an action";
}

std::optional<std::string> live_status_line(std::span<const sessions::TranscriptEntry> entries) {
  using sessions::EntryRole;
  if (entries.empty()) return std::nullopt;
  // Earlier entries are never looked at, so each new entry replaces the status of the one before
  // it.
  const sessions::TranscriptEntry& last = entries.back();
  switch (last.role) {
    case EntryRole::User:
      return std::string(kLiveConnecting);
    case EntryRole::Assistant:
      // A reply that streams speaks for itself.
      if (!text::trim(last.text).empty()) return std::nullopt;
      // An assistant entry with nothing but white space has no visible reply yet, so it reads the
      // same as a user message still waiting for one.
      return std::string(kLiveConnecting);
    case EntryRole::Reasoning:
      return std::string("Thinking through the work…");
    case EntryRole::Tool:
      break;
    default:
      return std::string(kLiveContinuing);
  }
  // A tool entry without call data offers neither status nor name, so no line is given.
  if (!last.tool) return std::nullopt;
  const sessions::TranscriptTool& tool = *last.tool;
  // The two settled states are handled first; everything after them deals with a call that is
  // neither done nor failed.
  if (tool.status == sessions::ToolStatus::Done) return std::string(kLiveContinuing);
  if (tool.status == sessions::ToolStatus::Failed) return std::string("Checking a result before continuing…");
  // Comes before the progress check, so a specialist call shows whom it waits for even when it has
  // progress lines.
  if (live_activity(tool.name) == ToolActivity::Specialist) return waiting_for_label(tool.summary);
  if (tools::is_tool_loader(tool.name)) return std::string(kLiveContinuing);
  if (!tool.progress.empty()) {
    // Only the newest progress line is used. The cut to 120 characters is made before glyphs are
    // replaced, and a line that ends up empty falls through to the intent.
    std::string p = replace_unsupported_glyphs(truncate_chars(tool.progress.back(), 120));
    // A progress line that merely repeats the tool name tells the reader nothing: "bash" from a
    // tool named "Bash" is replaced by the phrase for its kind.
    if (!p.empty()) return same_as_tool_name(p, tool.name) ? running_status_text(tool.name) : p;
  }
  std::string intent = replace_unsupported_glyphs(tool_call_intent(tool.summary));
  const std::string lower = text::to_lower_ascii(intent);
  // These intents are too vague to show. The whole intent must match, so "Workspace" gives way to
  // the generic phrase while "workspace settings" is kept.
  if (intent.empty() || lower == "project" || lower == "workspace" || lower == "the project" ||
      lower == "the workspace" || same_as_tool_name(intent, tool.name)) {
    return running_status_text(tool.name);
  }
  return intent;
}

}  // namespace vessarin::chat_text
