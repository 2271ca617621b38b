// The Focus view's reading of a chat, with no UI types: which entries get a
// row (the operator's prompts, non-blank replies, the notices that count,
// finished delegations), the one summary row per run of tool calls between
// them with its title, where the rail of a row starts and ends, the rows'
// cache (rebuilt only when the entries change), the growth "bump" of an
// action group as a function of the clock, and the diff lines an edit's body
// lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chat_text/tool_actions.hpp"
#include "sessions/transcript.hpp"

namespace vessarin::view_model {

// What a hook's notice says of itself: the event it ran for, its detail text
// and whether it ran (rather than failed, was blocked or skipped).
struct FocusNoteHook {
  std::string_view event;
  std::string_view detail;
  bool ran = false;
};

// Whether a note earns a Focus row. It fails for a blank note without images,
// stale mission cards, recall and context tallies, "finished · EndTurn"
// lines, assignment lines and the reports of the closing hooks
// (PreMissionComplete, RunFinished) that only say they ran.
bool focus_note_passes(std::string_view text, bool has_images, const FocusNoteHook* hook = nullptr);

// A finished tool call other than Delegate and LoadTools: what a group counts.
bool is_focus_action(const sessions::TranscriptEntry& entry);
// A Delegate call that has finished (ok or failed): a row of its own.
bool is_finished_delegate(const sessions::TranscriptEntry& entry);

// The summary row of a run of tool calls: its title, the entries
// [start, end) it covers, its number of actions and whether one failed.
struct FocusGroup {
  std::string title;
  std::size_t start = 0;
  std::size_t end = 0;
  std::uint32_t count = 0;
  bool failed = false;
  bool operator==(const FocusGroup&) const = default;
};

enum class FocusRowKind : std::uint8_t { Prompt, Reply, Notice, Delegate, Group };

struct FocusRow {
  FocusRowKind kind = FocusRowKind::Prompt;
  std::size_t entry = 0;  // a group: its start
  FocusGroup group;       // a group only
  bool operator==(const FocusRow&) const = default;
};

inline constexpr std::string_view kFocusAttentionTitle = "An action needs attention";

// The title of the actions in [a, b): "An action needs attention" when one
// failed; else up to three parts ("Edited {} files", "ran commands", "read
// files") joined by commas; with none of those kinds, one action's finished
// label or "Worked on the task".
// Appends the group of [a, b) to `rows` when the range holds an action.
void summarize_focus_actions(std::span<const sessions::TranscriptEntry> entries, std::size_t a, std::size_t b,
                             std::vector<FocusRow>& rows);

std::vector<FocusRow> build_focus_rows(std::span<const sessions::TranscriptEntry> entries);

// Whether row k's rail starts at its node (the first row) and ends at it (a
// prompt or nothing follows, unless the rail runs on into a tail).
struct FocusRailEnds {
  bool starts_at_node = false;
  bool ends_at_node = false;
  bool operator==(const FocusRailEnds&) const = default;
};
FocusRailEnds focus_rail_ends(std::span<const FocusRow> rows, std::size_t k, bool has_tail);

// The rows of one chat, rebuilt only when the entries' signature changes;
// `generation` counts the rebuilds. The signature covers the entries that
// can still change: from the first call that was running at the last
// rebuild, or from the newest kFocusWatchedTail entries when that is later,
// to the end (older entries are final), together with the entry count.
inline constexpr std::size_t kFocusWatchedTail = 64;
struct FocusRowsCache {
  std::vector<FocusRow> rows;
  std::optional<std::uint64_t> key;
  std::size_t watch_from = 0;
  std::uint64_t generation = 0;
};
// A cheap signature of what the rows depend on, over entries [from, end):
// per entry its role, text length and first eight bytes, image count, and
// its tool's status and name length; the whole count is mixed in too.
std::uint64_t focus_rows_signature(std::span<const sessions::TranscriptEntry> entries, std::size_t from = 0);
// Brings the cache up to date; true when it rebuilt.
bool refresh_focus_rows(FocusRowsCache& cache, std::span<const sessions::TranscriptEntry> entries);

// -- Groups -------------------------------------------------------------------

// The entries of [start, end) a group lists: tool calls that have finished
// and are not LoadTools, in order.
std::vector<std::size_t> focus_group_items(std::span<const sessions::TranscriptEntry> entries, std::size_t start,
                                           std::size_t end);
// The activity glyph of one kind of call: 1 pencil for an edit, 2 bolt for a
// run, 4 page for a read, 3 target for any other. A group's glyph and an
// action's line use the same numbers, so they are kept here once.
std::uint8_t tool_action_glyph(chat_text::ToolActionKind kind);
// The activity glyph of the items' main kind: an edit's if any, else a run's,
// else a read's, else the target.
std::uint8_t focus_group_glyph(std::span<const sessions::TranscriptEntry> entries,
                               std::span<const std::size_t> items);

// A group's growth bookkeeping, kept between frames.
struct GroupBump {
  std::uint32_t last_total = 0;
  std::optional<double> bump_time;
  std::uint32_t delta = 0;
  bool operator==(const GroupBump&) const = default;
};
inline constexpr double kBumpSeconds = 0.62;
// Records this frame's total: a group that had some actions and now has more
// starts (or restarts) its bump at `now` with the difference.
void note_group_total(GroupBump& bump, std::uint32_t total, double now);

struct BumpLook {
  float progress = 0;   // 0..1 through the bump
  float pulse = 0;      // the green overlay's strength
  std::uint32_t badge = 0;  // "+{}" while above 0
  std::uint32_t shown = 0;  // the count rolling up to the total
  bool animating = false;   // asks for the next frame
};
BumpLook group_bump_look(const GroupBump& bump, std::uint32_t total, double now, bool reduced_effects);

// -- Edit bodies --------------------------------------------------------------

inline constexpr std::size_t kFocusDiffLines = 200;
// The diff lines of an edit's result: its lines, the first dropped when it is
// empty or starts with none of "+", "-", "@@"; at most 200 shown, the rest
// counted.
struct FocusDiffLines {
  std::vector<std::string_view> lines;
  std::size_t hidden = 0;
};
FocusDiffLines focus_diff_lines(std::string_view result);

// The avatar letter of a delegation whose specialist is not on the roster:
// the upper-case form of the name's first character ("ß" gives "SS"); "S"
// for an empty name.
std::string focus_delegate_initial(std::string_view name);

// -- The view's state ---------------------------------------------------------

// What the Focus view keeps per chat between frames: the rows, the open
// groups (by their first entry, so a group stays open while it grows), each
// group's bump, the open actions (by call key) and each row's last measured
// height (rows out of view are not drawn).
struct FocusViewState {
  FocusRowsCache rows;
  std::set<std::size_t> open_groups;
  std::map<std::size_t, GroupBump> bumps;
  std::set<std::string, std::less<>> open_actions;
  std::vector<float> heights;
};

}  // namespace vessarin::view_model
