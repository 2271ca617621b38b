// What the Timeline's activity rows read from tool calls, with no UI types:
// the past-tense label and glyph of a call's line, the titles and glyphs of
// activity groups, the line a group shows under its title, its duration,
// which rows open by themselves, and how many characters a line of a given
// width keeps. Pure functions; they run every frame for every drawn row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/transcript.hpp"
#include "view_model/row_index.hpp"

namespace vessarin::view_model {

// The first white-space-separated word of a summary (empty when none).
std::string_view action_word(std::string_view summary);

// The past-tense label of a call's action word (exact, case-sensitive):
// "Read file", "Searched workspace", "Ran command", ... and "Completed action"
// for any word it does not know.
std::string_view tool_action_label(std::string_view word);

// The activity glyph (0 magnifier … 7 box with leaders) of a call's line:
// the box when the call is shown by its summary, else by its action word.
std::uint8_t action_glyph(const sessions::TranscriptTool& tool, std::string_view word);

// An activity group's title while its members run and once they are done,
// and its glyph, by the class the group's calls share.
std::string_view group_title(ActivityClass kind, bool running);
std::uint8_t group_glyph(ActivityClass kind);

// A single tool row with no stored state opens when it failed, when it edits
// files, or while it runs a shell command or a delegation.
bool tool_row_opens_by_default(const sessions::TranscriptTool& tool);
// A group member with no stored state opens when it failed or while it runs
// a delegation.
bool group_member_opens_by_default(const sessions::TranscriptTool& tool);

// Characters kept by a call's label in a line `width` points wide:
// clamp(⌊W × 0.35 / 7.5⌋, 8, 30). A width that is not a finite positive
// number counts as 0.
std::size_t tool_label_chars(float width);
// Characters of a call's detail line: clamp(⌊(W − 12) / 7⌋, 18, 140).
std::size_t detail_line_chars(float width);
// Characters of a group's activity line: clamp(⌊(W − 12) / 7⌋, 18, 96).
std::size_t group_line_chars(float width);

// The tool records of a group's entries, in order (entries without one are
// left out).
std::vector<const sessions::TranscriptTool*> group_members(std::span<const sessions::TranscriptEntry> entries);

// Some member has no duration yet.
bool group_running(std::span<const sessions::TranscriptTool* const> members);

// The group's duration once every member has one: from the earliest start to
// the latest end in milliseconds (members without a start time are measured
// by their own duration alone); none while a member runs or for no members.
std::optional<std::uint64_t> group_duration_ms(std::span<const sessions::TranscriptTool* const> members);

// The line under a group's title. Active: for specialists, "Waiting for
// {name}…" of the last running delegation ("Waiting for specialist
// results…" when none runs); for other kinds the last progress line (cut to
// 120 characters) or the intent of the last running member, else of the last
// member. Done: up to three distinct intents of the first five members
// joined by " · ", with " +{}" for the members they leave out.
std::string group_activity_line(ActivityClass kind, bool active,
                                std::span<const sessions::TranscriptTool* const> members);

}  // namespace vessarin::view_model
