// The small text functions every transcript row, tool card and a few other
// panels share: character cuts, the interface font's glyph filter, break
// opportunities in long runs, the rows of a virtualised list, the stable key
// of a tool call without an id, and what a Delegate summary addresses.
//
// All text is UTF-8 and a character is a Unicode scalar value; a byte that
// starts no well-formed character counts as one character and is never split
// from anything. Every function returns a new value and never fails; they run
// every frame for every visible row, so each allocates only its result.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The texts of a chat that the window, the run-end code, the headless driver and the phone share, no UI types: text
// cuts and the glyph filter (this file), tool-call intents and action kinds (`tool_intent.hpp`, `tool_actions.hpp`,
// read from the tool table), the live status line (`live_status.hpp`), job notes, duration and token texts
// (`job_notes.hpp`, `formats.hpp`), the run end's texts (`run_footer.hpp`), a run's summary (`run_summary.hpp`),
// the short closing summary without the memory-closeout paragraphs (`closing_summary.hpp`), the notice cards'
// records (`notice_records.hpp`) and what a paired phone is shown (`chat_history.hpp`). What only the window reads
// is its view model (app/src/view_model).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin::sessions {
struct TranscriptTool;
}

namespace vessarin::chat_text {

// The text when it has at most `max_chars` characters; otherwise its first
// max_chars - 1 characters and "…" (just "…" when max_chars is 0).
std::string truncate_chars(std::string_view text, std::size_t max_chars);

// The text when it has at most `max_chars` characters; otherwise
// floor(2 * keep / 5) characters of its head, "…", and the rest of
// keep = max_chars - 1 characters from its tail.
std::string ellipsize_middle(std::string_view text, std::size_t max_chars);

// True for the characters the interface font can draw.
bool is_supported_glyph(char32_t c);

// The text with every character the interface font cannot draw replaced by an
// ASCII look-alike ("-", "...", "[x]", "x", "->", "|", a space) or dropped,
// so the output holds only supported characters (and is valid UTF-8).
std::string replace_unsupported_glyphs(std::string_view text);

// Inserts U+200B before every `run_length`-th non-space character of a run
// (never at a run's start or end), so the wrapping layout may break inside
// long words, paths and hashes. Texts of at most `run_length` characters come
// back unchanged. Apply after replace_unsupported_glyphs, which drops U+200B.
inline constexpr std::size_t kCodeLineRun = 48;  // code lines, icon notes, card texts
inline constexpr std::size_t kToolRowRun = 40;   // the text of a single tool row
std::string wrap_long_runs(std::string_view text, std::size_t run_length);

bool contains_byte(std::string_view text, char byte);

// The half-open range of rows of a virtualised list to lay out: the rows in
// the viewport [top, bottom] (the list's own coordinates) and four more above
// and below it. Empty for no rows or a row height that is not above 0.
struct RowRange {
  std::size_t first = 0;
  std::size_t end = 0;
  bool operator==(const RowRange&) const = default;
};
inline constexpr std::size_t kRowOverscan = 4;
RowRange visible_row_range(std::size_t row_count, float top, float bottom, float row_height);

// The key that names a tool call without a call id in the interface: the
// synthetic tool id of the saved transcript, so rows and saved entries agree.
std::string synth_action_key(std::string_view name, std::string_view summary, std::string_view result);

// The specialist a Delegate summary ("Delegate → Name: task") addresses:
// the text between its first and second "→" (or "->" when it has no arrow)
// up to the first ":", trimmed; "Specialist" when that is empty.
std::string delegate_target_name(std::string_view summary);

// "Waiting for {name}…" with delegate_target_name of the summary.
std::string waiting_for_label(std::string_view summary);

// Whether a tool call is shown by its summary rather than by a label made
// from its name: an MCP tool ("mcp__…"), or a nameless call whose summary
// reads "server → tool" and starts with no tool name of ours.
bool uses_summary_as_label(std::string_view name, std::string_view summary);
bool uses_summary_as_label(const sessions::TranscriptTool& tool);

// Whether a roster agent (its id, display name and class label such as
// "auditor") answers to a handle a summary names: the handle trimmed, then
// equal to the name, the class label or the id with ASCII letters compared
// without case; "reviewer" names an auditor and "lead" the agent "agt_lead".
// An empty handle names nobody.
bool agent_answers_to(std::string_view id, std::string_view display_name, std::string_view class_label,
                      std::string_view handle);

// The handle of a Delegate summary ("Delegate → Name: task"): at least 8
// bytes starting "Delegate", the text between its first and second "→" up
// to the first ":", trimmed. None without an arrow (no "->" here) or when the
// handle is empty.
std::optional<std::string> delegate_handle(std::string_view summary);

}  // namespace vessarin::chat_text
