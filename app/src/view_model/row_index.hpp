// What the conversation host derives from a chat's transcript before the pane
// draws it, with no UI types: the small entry helpers (automatic prompts,
// summaries, activity classes and spans, visibility, the fingerprint), the
// row index (which entries the pane shows, tool calls folded into activity
// groups, the older items left out) and the prompt recap (the operator's own
// prompts, latest first, each with its first reply). Both lists are rebuilt
// only when the transcript changed, so an unchanged chat costs one
// fingerprint walk and a key comparison a frame.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// The view model (`vessarin::view_model`, `NO_GUI`: no toolkit header, tested without a window): this row index,
// recap and jumps; the Focus rows (`focus_rows.hpp`); the Timeline's activity labels (`timeline_labels.hpp`); a
// run's file changes (`file_changes.hpp`); the CommonMark document model (`markdown_document.hpp`) and the markdown
// rewriting passes (`markdown_rewrite.hpp`). What the engine, the driver or the phone also need stays in the
// engine's chat_text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/transcript.hpp"

namespace vessarin::view_model {

using sessions::TranscriptEntry;
using EntrySpan = std::span<const TranscriptEntry>;

// The entry's text with white-space runs collapsed and the ends trimmed, cut
// to `max_chars` characters (with "…"). Empty text with attached images or
// documents gives "Attached material"; otherwise empty.
std::string entry_summary(const TranscriptEntry& entry, std::size_t max_chars);

// What kind of work a tool call is, from its label (the tool name, a space,
// a short argument text).
enum class ActivityClass : std::uint8_t {
  Explore = 0,
  ModifyFiles = 1,
  RunCommands = 2,
  ConsultMemory = 3,
  RecordMemory = 4,
  Delegate = 5,
  Other = 6,
};
ActivityClass activity_class(std::string_view tool_label);
// Explore, consult memory and delegate calls fold into one group when they
// follow each other.
bool activity_class_groups(ActivityClass c);

// A shell command that only reads: every "|"-separated piece starts (after
// leading VAR=value assignments) with a known reading command, "sed" without
// " -i", or "git" with a reading sub-command. An empty piece fails.
bool is_read_only_command(std::string_view command);

// The label a tool entry is classed by: the call's summary, or its tool name
// when the summary is empty. None for entries without a tool record.
std::optional<std::string_view> tool_label(const TranscriptEntry& entry);

// The end (exclusive) of the activity span starting at entry `i`: a grouping
// tool call extends over the following tool calls of its class; any other
// entry is a span of one. `i` at or past the end gives entries.size().
std::size_t activity_span_end(EntrySpan entries, std::size_t i);

// A notice (role note) saying "No {event} hooks configured." for one of the
// run's hook events, blanks around it ignored.
bool is_empty_hook_notice(const TranscriptEntry& entry);

// A card's summary entry reopened without its card (`card_entry`, no
// notice records, no text, run record or context breakdown): the cards are
// not saved, and read as a run outcome it would be a second, made-up
// "Prompt finished". Any other empty summary is still a clean finish.
bool is_bare_summary(const TranscriptEntry& entry);

// False for a blank assistant text, an empty-hook notice and a bare summary.
bool entry_visible(const TranscriptEntry& entry);

// SipHash-1-3 (zero keys) over the entry count and, per entry, its role, its
// text, 0xFF, its image and document counts (numbers as 8 little-endian
// bytes). Only detects change.
std::uint64_t transcript_fingerprint(EntrySpan entries);

// -- Row index ----------------------------------------------------------------

// One visible item of the pane, in transcript order.
enum class RowKind : std::uint8_t {
  Prompt = 0,
  Notice = 1,     // summaries and notes
  Thinking = 2,   // reasoning
  Reply = 3,
  Error = 4,
  Tool = 5,       // one tool call
  ToolGroup = 6,  // consecutive calls of one grouping class
};

struct TranscriptRow {
  RowKind row_kind = RowKind::Prompt;
  std::size_t first = 0;
  std::size_t end = 0;  // for a group: the index after its last entry; else first + 1
  bool operator==(const TranscriptRow&) const = default;
};

// Up to this many visible items the whole transcript is shown; above it only
// the newest kShownItems.
inline constexpr std::size_t kAllVisibleItems = 76;
inline constexpr std::size_t kShownItems = 60;

// The row index of a chat (chat state: it moves with the chat).
struct RowIndex {
  struct Key {
    std::optional<ActivityClass> last_class;
    sessions::EntryRole last_role = sessions::EntryRole::Note;
    bool last_visible = false;
    std::size_t last_index = 0;
    std::size_t length = 0;
    bool show_all = false;
    bool operator==(const Key&) const = default;
  };
  std::vector<TranscriptRow> rows;
  std::size_t hidden_before = 0;
  std::size_t visible_count = 0;
  std::size_t visible_len = 0;
  std::size_t window_start = 0;
  // The operator asked to see the whole history.
  bool show_all = false;
  std::optional<Key> key;  // none: rebuild on the next frame
  std::uint64_t rows_generation = 0;
};

// The number of visible activity spans of `entries`.
std::size_t count_visible_spans(EntrySpan entries);

// Brings `index` up to date with the live entries; true when it rebuilt.
bool build_display_rows(RowIndex& index, EntrySpan live);

// -- Prompt recap -------------------------------------------------------------

// Which part of the chat's transcript an entry index points into.
enum class TranscriptPart : std::uint8_t { Live = 0, Earlier = 1 };

inline constexpr std::size_t kRecapPromptChars = 112;
inline constexpr std::size_t kRecapReplyChars = 140;

// One operator prompt of the recap, latest first.
struct RecapRow {
  TranscriptPart part = TranscriptPart::Live;
  std::size_t index = 0;
  std::string summary;  // up to 112 characters
  std::string reply;    // the first reply's summary, up to 140; empty until one exists
  std::uint32_t reply_count = 0;
  bool folded = false;  // the prompt is in the earlier (folded) part
  bool operator==(const RecapRow&) const = default;
};

struct RecapState {
  struct Key {
    std::size_t live_len = 0;
    std::size_t earlier_len = 0;
    std::uint64_t live_fingerprint = 0;
    std::uint64_t earlier_fingerprint = 0;
    bool operator==(const Key&) const = default;
  };
  std::vector<RecapRow> items;
  std::optional<Key> key;
  std::uint64_t recap_generation = 0;
  std::optional<std::size_t> recap_selection;
};

// Brings the recap up to date; true when it rebuilt.
bool build_recap(RecapState& recap, EntrySpan live, EntrySpan earlier);

// -- Jumps ---------------------------------------------------------------------

// Where a jump to a prompt lands: the entry index in the (unfolded) live
// transcript, and whether the whole history must be shown for it to be
// reachable. None when the entry does not start a visible span or is not an
// operator prompt.
struct JumpTarget {
  std::size_t index = 0;
  bool needs_show_all = false;
  bool operator==(const JumpTarget&) const = default;
};
std::optional<JumpTarget> prompt_jump_target(EntrySpan entries, std::size_t index);

}  // namespace vessarin::view_model
