/*
 * Works out the texts, glyphs, default open states and line lengths of the Timeline's activity
 * rows. A single call is looked up in the tool table by the first word of its summary, with
 * fallbacks for words the table lacks. A group is handled by class: group_members gathers pointers
 * to the tool records, and the running, duration and activity-line functions read that list.
 * Nothing is stored between calls, so results follow from the arguments and constant tables.
 */
#include "view_model/timeline_labels.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <limits>

#include "chat_text/text_helpers.hpp"
#include "chat_text/tool_intent.hpp"
#include "tools/base/tool_table.hpp"

namespace vessarin::view_model {

namespace {

using sessions::ToolStatus;
using sessions::TranscriptTool;

// Plain comparisons work for any char value, whereas std::isspace is undefined for the negative
// ones that UTF-8 bytes can give.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Summary words that are no tool name: AskUser's label reads "Ask: ...",
// and rows saved before BashKill had its name say "KillJob".
struct LabelRow {
  std::string_view word;
  std::string_view label;
};
// Consulted after the tool table, so a label there wins over one here.
constexpr std::array<LabelRow, 2> kWordLabels{{
    {"Ask", "Asked for input"},
    {"KillJob", "Stopped background task"},
}};

// The table's descriptor of a summary's first word, or null.
const tools::ToolDescriptor* word_tool(std::string_view word) { return tools::find_tool(word); }

std::size_t clamp_chars(double n, std::size_t lo, std::size_t hi) {
  // Both range checks come before the cast, because converting a negative, non-finite or too large
  // double to an integer is undefined.
  if (!std::isfinite(n) || n < static_cast<double>(lo)) return lo;
  if (n > static_cast<double>(hi)) return hi;
  return static_cast<std::size_t>(n);
}

double finite_width(float width) { return std::isfinite(width) && width > 0 ? static_cast<double>(width) : 0.0; }

}  // namespace

std::string_view action_word(std::string_view summary) {
  std::size_t i = 0;
  while (i < summary.size() && is_space(summary[i])) ++i;
  std::size_t end = i;
  while (end < summary.size() && !is_space(summary[end])) ++end;
  // A view into `summary`, valid as long as its text: "  Read a.txt" gives "Read", and a blank
  // summary gives an empty view.
  return summary.substr(i, end - i);
}

std::string_view tool_action_label(std::string_view word) {
  // A known tool with an empty timeline_label is treated like an unknown word and goes on to the
  // list below.
  if (const tools::ToolDescriptor* tool = word_tool(word); tool != nullptr && !tool->timeline_label.empty()) {
    return tool->timeline_label;
  }
  for (const LabelRow& row : kWordLabels) {
    if (row.word == word) return row.label;
  }
  return "Completed action";
}

std::uint8_t action_glyph(const TranscriptTool& tool, std::string_view word) {
  if (chat_text::uses_summary_as_label(tool)) return 7;
  const tools::ToolDescriptor* called = word_tool(word);
  // A word the table lacks takes the Action icon, so it gets glyph 3.
  switch (called == nullptr ? tools::TimelineIcon::Action : called->icon) {
    case tools::TimelineIcon::Search: return 0;
    case tools::TimelineIcon::Edit: return 1;
    case tools::TimelineIcon::Command: return 2;
    case tools::TimelineIcon::Action: return 3;
    case tools::TimelineIcon::Read: return 4;
    case tools::TimelineIcon::Brain: return 5;
    case tools::TimelineIcon::Record: return 6;
  }
  return 3;
}

std::string_view group_title(ActivityClass kind, bool running) {
  switch (kind) {
    case ActivityClass::Explore: return running ? "Searching workspace" : "Searched workspace";
    case ActivityClass::ModifyFiles: return running ? "Modifying files" : "Modified files";
    case ActivityClass::RunCommands: return running ? "Running commands" : "Ran commands";
    case ActivityClass::ConsultMemory: return running ? "Consulting memory" : "Consulted memory";
    case ActivityClass::RecordMemory: return running ? "Evolving knowledge" : "Evolved knowledge";
    case ActivityClass::Delegate: return running ? "Consulting specialists" : "Consulted specialists";
    case ActivityClass::Other: break;
  }
  return running ? "Coordinating work" : "Coordinated work";
}

// The numbers match action_glyph, so a group looks like its calls. Explore uses the Search glyph 0
// even when its members are reads, which have glyph 4 on their own lines.
std::uint8_t group_glyph(ActivityClass kind) {
  switch (kind) {
    case ActivityClass::Explore: return 0;
    case ActivityClass::ModifyFiles: return 1;
    case ActivityClass::RunCommands: return 2;
    case ActivityClass::ConsultMemory: return 5;
    case ActivityClass::RecordMemory: return 6;
    case ActivityClass::Delegate:
    case ActivityClass::Other: break;
  }
  return 3;
}

bool tool_row_opens_by_default(const TranscriptTool& tool) {
  // Checked before the lookup, so a failed call opens even when its tool is unknown.
  if (tool.status == ToolStatus::Failed) return true;
  const tools::ToolDescriptor* called = word_tool(action_word(tool.summary));
  if (called == nullptr) return false;
  // File edits open whatever their status; the command and specialist cases below hold only while
  // the call runs, so those rows default to closed once it is done.
  if (called->has(tools::kFileEdit)) return true;
  return tool.status == ToolStatus::Running &&
         (called->risk == tools::ToolRisk::RunsCommands || called->activity == tools::ToolActivity::Specialist);
}

bool group_member_opens_by_default(const TranscriptTool& tool) {
  if (tool.status == ToolStatus::Failed) return true;
  const tools::ToolDescriptor* called = word_tool(action_word(tool.summary));
  return tool.status == ToolStatus::Running && called != nullptr &&
         called->activity == tools::ToolActivity::Specialist;
}

// A width of 400 gives 140 / 7.5, so 18 characters; 100 gives 4, raised to 8.
std::size_t tool_label_chars(float width) { return clamp_chars(std::floor(finite_width(width) * 0.35 / 7.5), 8, 30); }
// A width of 500 gives 488 / 7, so 69 characters. A width of 0 gives a negative number, which
// clamp_chars raises to 18.
std::size_t detail_line_chars(float width) { return clamp_chars(std::floor((finite_width(width) - 12) / 7), 18, 140); }
std::size_t group_line_chars(float width) { return clamp_chars(std::floor((finite_width(width) - 12) / 7), 18, 96); }

std::vector<const TranscriptTool*> group_members(std::span<const sessions::TranscriptEntry> entries) {
  std::vector<const TranscriptTool*> out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    // The pointers lead into `entries`, so the list must not outlive them or be used after they
    // move.
    if (e.tool) out.push_back(&*e.tool);
  }
  return out;
}

bool group_running(std::span<const TranscriptTool* const> members) {
  // A missing duration is what counts as running here, not the status. An empty list is not
  // running.
  return std::any_of(members.begin(), members.end(), [](const TranscriptTool* t) { return !t->elapsed_ms; });
}

std::optional<std::uint64_t> group_duration_ms(std::span<const TranscriptTool* const> members) {
  // Past this line every member has a duration, which makes the dereferences of elapsed_ms below
  // valid.
  if (members.empty() || group_running(members)) return std::nullopt;
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> first_start;
  std::optional<Clock::time_point> last_end;
  std::uint64_t unplaced = 0;
  for (const TranscriptTool* t : members) {
    if (!t->started) {
      unplaced = std::max(unplaced, *t->elapsed_ms);
      continue;
    }
    // The cap keeps the addition below within range: on a clock of 64-bit nanoseconds it adds at
    // most 10^18 ticks, under the limit of about 9.2 × 10^18.
    const std::uint64_t capped = std::min<std::uint64_t>(*t->elapsed_ms, 1'000'000'000'000ULL);
    const Clock::time_point end = *t->started + std::chrono::milliseconds(capped);
    if (!first_start || *t->started < *first_start) first_start = *t->started;
    if (!last_end || end > *last_end) last_end = end;
  }
  std::uint64_t span = 0;
  if (first_start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*last_end - *first_start).count();
    span = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
  }
  // Overlaps count once and gaps count in full: calls from 0 to 300 ms and from 200 to 600 ms give
  // 600, not 700. A member without a start time that took 900 ms would raise that to 900.
  return std::max(span, unplaced);
}

std::string group_activity_line(ActivityClass kind, bool active, std::span<const TranscriptTool* const> members) {
  if (active) {
    if (kind == ActivityClass::Delegate) {
      // Goes backwards to find the latest delegation, and goes by status, unlike the search below,
      // which looks for a missing duration.
      for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if ((*it)->status == sessions::ToolStatus::Running) return chat_text::waiting_for_label((*it)->summary);
      }
      return "Waiting for specialist results\u2026";
    }
    if (members.empty()) return {};
    // Stays the choice when all members already have a duration.
    const TranscriptTool* pick = members.back();
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      if (!(*it)->elapsed_ms) {
        pick = *it;
        break;
      }
    }
    if (!pick->progress.empty()) {
      std::string line = chat_text::truncate_chars(pick->progress.back(), 120);
      // An empty progress line falls through to the call's intent, so the group does not lose its
      // line.
      if (!line.empty()) return line;
    }
    return chat_text::tool_call_intent(pick->summary);
  }
  std::vector<std::string> seen;
  // Stops after five members or three distinct intents, whichever comes first, which bounds the
  // work for long groups.
  for (std::size_t i = 0; i < members.size() && i < 5 && seen.size() < 3; ++i) {
    std::string intent = chat_text::tool_call_intent(members[i]->summary);
    if (intent.empty() || std::find(seen.begin(), seen.end(), intent) != seen.end()) continue;
    seen.push_back(std::move(intent));
  }
  std::string out;
  for (const std::string& s : seen) {
    if (!out.empty()) out += " \u00B7 ";
    out += s;
  }
  // Repeated and empty intents count as left out too: four calls with the same intent give that
  // intent and " +3".
  if (!out.empty() && members.size() > seen.size()) out += " +" + std::to_string(members.size() - seen.size());
  return out;
}

}  // namespace vessarin::view_model
