// Local compaction of a run's conversation: when the conversation outgrows
// the working budget of the model's window, it is shrunk in place, in steps
// of growing loss, until it fits or nothing more can go:
//   1. the middle of the conversation is written to a history file the model
//      can read back (before anything is changed),
//   2. old tool results are replaced by a short stub,
//   3. the middle turns are summarised by the maintenance model (or, when
//      that is not possible, long middle messages are cut),
//   4. whole call/result groups are dropped from the front of the middle.
// The first two messages (system prompt and first prompt) and the last eight
// are never summarised, cut or dropped, and a tool call always leaves
// together with all of its results, so the provider never sees an orphan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent/model/chat_message.hpp"

namespace vessarin {
class Clock;
}
namespace vessarin::brain {
class MaintenanceModel;
}

namespace vessarin::agent::context {

struct CompactionServices {
  // Writes the summary of the middle turns; null: no maintenance model, so
  // the middle is cut instead.
  brain::MaintenanceModel* model = nullptr;
  const Clock* clock = nullptr;  // time in history file names; null: the system clock
};

inline constexpr std::string_view kCompactionNotePrefix =
    "Older turns were compacted to fit the context window. Trust the compact summary (or the remaining stubs) for "
    "prior decisions, file paths, Verify output, and open questions.";
inline constexpr std::string_view kClearedResultPrefix = "[tool result cleared to save context \u2014";
inline constexpr std::string_view kSummaryPrefix = "[compact summary of earlier turns]\n";
inline constexpr std::string_view kShrinkSuffix =
    " \u2026[earlier content elided to fit the context window \u2014 durable facts are in the brain]";
inline constexpr std::string_view kSummariserSystemPrompt =
    "You compress earlier agent-run turns into a compact working memory. Keep decisions, exact file paths, Verify / "
    "test output, and open questions. Drop raw file bodies, repeated tool dumps, and boilerplate. Output plain "
    "prose, no tools. 400 words max.";
inline constexpr std::string_view kHistoryHeader =
    "# Compacted conversation history\n\nGrep/Read this file to recover details from turns compacted out of the "
    "model context.\n\n";

// (window - reserve, 0 when the reserve is larger) * 0.6, truncated
// (saturating). The conversation is over budget when its character estimate
// / 4 exceeds this.
std::uint64_t compaction_budget_tokens(std::uint64_t window_tokens, std::uint64_t reserve_tokens);

// Shrinks `conversation` when it is over budget; returns the number of
// compaction actions (cleared results, the summary, cut messages, dropped
// messages), 0 when nothing changed. Never fails: when nothing helps the
// conversation goes out as it is. A window of 0 means "no budget known".
std::size_t maybe_compact(Conversation& conversation, std::uint64_t window_tokens, std::uint64_t reserve_tokens,
                          const std::filesystem::path& workspace_root, const CompactionServices& services = {});

// <workspace>/.vessarin/cache/compaction-history
std::filesystem::path compaction_history_dir(const std::filesystem::path& workspace_root);

// Writes every message a compaction may change or remove to
// "compact-{ms}-{seq}.txt" in the history folder: the messages after the
// first two, up to the last seven (the last eight once the note is
// appended), and on to the newest tool result that may be cleared. Returns
// the file's path relative to the workspace ("/" separators), or nullopt when
// there are no such messages, no workspace is given, or the file cannot be
// written.
std::optional<std::string> write_compaction_history(const std::filesystem::path& workspace_root,
                                                    const Conversation& conversation, const Clock& clock);
std::optional<std::string> write_compaction_history(const std::filesystem::path& workspace_root,
                                                    const Conversation& conversation);

// Replaces the text of every Tool message but the newest six by a stub when it
// has at least 200 characters and is not a stub already; returns how many.
std::size_t clear_old_tool_results(Conversation& conversation);

// Appends the compaction note as a User message, unless a User message
// already begins with it. With a history path the note points at the file.
void add_compaction_note(Conversation& conversation, const std::optional<std::string>& history_path);

// Replaces the middle groups by one "[compact summary of earlier turns]"
// message written by the maintenance model. False (nothing changed) when the
// middle is empty, renders to fewer than 960 characters, or the model is
// missing (null), fails or answers blank.
bool summarise_middle_turns(Conversation& conversation, brain::MaintenanceModel* model);

// Cuts a System, User, Assistant or Tool text longer than 240 characters to
// its first 240 plus kShrinkSuffix; ids and calls stay.
bool shrink_message(ChatMessage& message);

// One line per message ("system/user: ...", "assistant: ... tools=[...]",
// "tool[id]: ...", "provider-compaction: [opaque]"), each cut to 800
// characters, call arguments to 160; stops with "…[truncated for summarizer]"
// once the text passes 24000 characters. Work is bounded by that size, not by
// the size of the messages.
std::string render_turns_for_summariser(std::span<const ChatMessage> messages);
// The same rendering of a whole conversation (the memory jobs' transcript).
std::string summarizer_transcript(const Conversation& conversation);

}  // namespace vessarin::agent::context
