// Season folding: a long chat's older entries leave the transcript for the
// session's evicted log (raw words, by session key) and an "episode" memory
// (a short summary), with a note at the top of what stays. A fresh chat is
// the same fold over the whole transcript, followed by a reset that keeps
// the session id. The two writes take the brain lock, so they run as one
// job on the blocking pool; the drain applies the result.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/ops.hpp"
#include "sessions/transcript.hpp"
#include "chat_parts/panel_jobs.hpp"
#include "util/json.hpp"

namespace vessarin::agent_panel {

struct ChatChannel;
struct PanelServices;
struct PanelSessions;

inline constexpr std::size_t kFoldAboveEntries = 160;
inline constexpr std::size_t kFoldKeepEntries = 80;
inline constexpr std::size_t kFoldedTurnsCap = 640;
inline constexpr std::size_t kFoldListedPrompts = 8;

// One line of a prompt: white space collapsed, at most 60 characters and
// "..." after a cut, "(empty prompt)" for nothing.
std::string prompt_preview(std::string_view text);

std::string fold_note_text(const FoldResult& result);

// What a fold takes from the chat on the UI thread: everything the job
// needs, so that the job reads no chat.
struct FoldPlan {
  std::vector<sessions::TranscriptEntry> folded;
  std::vector<Json> saved;  // the folded entries in their saved form
  std::string summary;
  std::optional<std::string> started_with;
  std::optional<std::filesystem::path> folder;
  std::string log_key;
};

// The plan for folding all but the newest `keep` entries; none when the
// transcript holds `keep` entries or fewer. The chat is not changed.
std::optional<FoldPlan> plan_fold(const ChatChannel& chat, std::size_t keep);

// The two writes of a fold: the evicted log (when a folder and a key are
// known), then the memory record under the brain lock (`env`: the clock that
// paces the lock's retries, the consolidation pass after the store). A lock
// that stays taken past its retries leaves the memory out. `require_log`:
// an automatic fold stores no memory once its log write failed, since it
// keeps its entries.
FoldResult write_fold(const FoldPlan& plan, bool require_log, const memory::MemoryOpsEnv& env = {});

// Adds folded entries to the chat's recent archive, oldest dropped past 640.
void keep_folded_turns(ChatChannel& chat, std::vector<sessions::TranscriptEntry> entries);

// Folds the chat when it holds more than 160 entries (one fold in flight per
// chat); the transcript changes when the job reports.
void auto_fold_chat(PanelServices& panel, ChatChannel& chat);

// The fold of a chat emptied for a fresh start (its transcript kept in its
// recent archive and reset already): the whole transcript `plan` took is
// written by a job while the chat saves; without a worker a note at the
// chat's top says the words were not kept.
void fold_fresh_chat(PanelServices& panel, ChatChannel& chat, const FoldPlan& plan);

// Applies the fold reports that arrived; true when any did.
bool drain_season_folds(PanelServices& panel, PanelSessions chats);

// Drops the transcript view's state (positions, selection, streaming
// anchors) of a chat whose entries moved.
void drop_view_state(ChatChannel& chat);

}  // namespace vessarin::agent_panel
