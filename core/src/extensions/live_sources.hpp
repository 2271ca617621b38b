// Live workbench facts for extension views: the snapshot the window gathers
// each frame it draws extension views, and how a manifest's source names
// ("git.branch", "missions.summary", ...) become texts, tone words and
// show-or-hide decisions over it. Every widget calls these for every frame it
// draws, so they only read the snapshot and allocate the text they return;
// a text without "{" is handed back as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extensions/view_records.hpp"

namespace vessarin::extensions {

// What the workbench knows, for extension views. Built by the window (no file
// read); missing data leaves texts empty, lists empty and counts zero.
struct WorkbenchSnapshot {
  std::string workspace_name;             // last part of the workspace folder; empty without one
  std::optional<std::string> git_branch;  // absent without a source-control status
  std::vector<ViewListItem> git_changes;  // at most kWorkbenchRows
  std::vector<ViewListItem> missions_open;
  std::vector<ViewListItem> missions_blocked;
  std::uint32_t git_dirty = 0;  // every changed file, not capped
  std::uint32_t git_ahead = 0;
  std::uint32_t git_behind = 0;
  std::uint32_t missions_done = 0;
  std::uint32_t missions_total = 0;
  std::uint32_t memory_count = 0;
  std::uint32_t skills_count = 0;
};

// Rows a snapshot list holds at most.
inline constexpr std::size_t kWorkbenchRows = 24;

// The text of a source name (trimmed, compared exactly); `fallback` for a
// name that is none of the known ones, and for a blank workspace name or
// branch.
std::string resolve_source_text(const WorkbenchSnapshot& facts, std::string_view key, std::string_view fallback);

// `text` with each "{name}" of the fourteen interpolation names replaced by
// that name's text, name after name in a fixed order over the text as
// replaced so far; other braces stay.
std::string interpolate_sources(const WorkbenchSnapshot& facts, std::string_view text);

// What a widget with this `source` and this template shows: a template with a
// placeholder is filled; otherwise a non-blank source gives its text, with
// the (filled) template as the fallback.
std::string source_text(const WorkbenchSnapshot& facts, std::string_view key, std::string_view templ);

// Whether a source "holds" for `when` / `hideWhen`; a blank name holds, a
// name that is none of the known ones never does.
bool is_source_truthy(const WorkbenchSnapshot& facts, std::string_view key);

// The tone word a `toneSource` gives: "green", "amber" or "red" for the
// counted sources; for others their text when it is a tone word (kept in its
// own letter case), else `fallback`.
std::string source_tone(const WorkbenchSnapshot& facts, std::string_view key, std::string_view fallback);

// Shown when `when` is blank or holds and `hide_when` is blank or does not.
bool is_visible(const WorkbenchSnapshot& facts, std::string_view when, std::string_view hide_when);

}  // namespace vessarin::extensions
