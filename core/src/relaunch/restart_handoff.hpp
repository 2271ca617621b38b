// The note a relaunching program leaves for the next one: where the run
// stood (claimed mission and its checklist, queued prompts, recent commits,
// the agent's working notes), written to ".vessarin/brain/restart-handoff.md"
// just before the old process goes, and read into the first prompt after the
// relaunch. Also the mission checkpoint taken at the same moment.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relaunch/mission_board.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::relaunch {

inline constexpr std::size_t kHandoffMaxBytes = 8192;
inline constexpr std::string_view kHandoffTruncatedMarker = "\n\u2026(handoff truncated)";
inline constexpr std::size_t kHandoffMaxQueuedPrompts = 8;
inline constexpr std::size_t kHandoffPromptChars = 160;
inline constexpr std::size_t kHandoffNotesChars = 800;
inline constexpr std::uint64_t kRelaunchClaimLeaseSeconds = 3600;

inline constexpr std::string_view kRelaunchCheckpointSummary =
    "RestartVessarin interrupted this run. Continue from here \u2014 do not redo work already committed or verified.";
inline constexpr std::string_view kRelaunchDefaultNextAction =
    "Resume after desktop relaunch. Do not redo already-committed work.";

// The heading put in front of the hand-off when it is injected into a prompt.
extern const std::string_view kRestartHandoffHeading;

// ".vessarin/brain/restart-handoff.md" of the workspace.
std::filesystem::path restart_handoff_path(const std::filesystem::path& workspace);
// ".vessarin/brain/agent-notes.md" of the workspace.
std::filesystem::path agent_notes_path(const std::filesystem::path& workspace);
// The agent's working notes, or the empty text when the file is missing or
// cannot be read. They reach the system prompt, and the file may have come
// with a repository, so it is read only from inside the brain folder: a
// link that leads out of it reads as no notes.
std::string read_agent_notes(const std::filesystem::path& workspace);

// A text of at most `n` characters unchanged; a longer one cut to n - 1
// characters followed by "…".
std::string truncate_chars_with_ellipsis(std::string_view text, std::size_t n);

// What the hand-off is made of, gathered before it is formatted.
struct HandoffFacts {
  std::string when;                        // RFC 3339 UTC
  std::optional<Quest> mission;            // the session's claimed mission, when found
  std::string mission_column;              // its board-column name
  std::vector<std::string> queued_prompts;
  std::optional<std::vector<std::string>> recent_commits;  // nullopt: git log unavailable
  std::string agent_notes;
};

// The hand-off text, at most 8192 bytes, or cut at the last character
// boundary at or before byte 8192 and followed by "\n…(handoff truncated)".
std::string format_restart_handoff(const HandoffFacts& facts);

// The one-line entries of `git log -5 --oneline`, or nullopt when git cannot
// run, fails or prints nothing.
std::optional<std::vector<std::string>> recent_commits(const std::filesystem::path& workspace);

// Under the brain write lock: gathers the facts, ensures the brain folder and
// writes the hand-off atomically (replacing an earlier one).
Status write_restart_handoff(MissionBoard& board, const std::filesystem::path& workspace,
                             std::string_view session_id, const std::vector<std::string>& queued_prompts,
                             const Clock& clock = system_clock());

// Records a checkpoint on the session's claimed mission (so the next run
// resumes its next step) and renews its claim for an hour. Best effort: gives
// the mission id, or nothing when there is no claimed mission or a step fails.
std::optional<std::string> checkpoint_claimed_mission_for_relaunch(MissionBoard& board,
                                                                   const std::filesystem::path& workspace,
                                                                   std::string_view session_id);

}  // namespace vessarin::relaunch
