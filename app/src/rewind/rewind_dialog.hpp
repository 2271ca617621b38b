// The rewind dialog: the chat's user turns, each with "Rewind conversation
// here", and its edit checkpoints, each with "Restore" and "Rewind here".
// The dialog only records what was clicked in its slots; the host applies
// the requests right after it, in a fixed order, and reports each result as
// a note in the chat. Conversation rewind is refused while the chat runs;
// the file buttons stay active, since both checkpoint what they replace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/model/shared_cells.hpp"
#include "files/checkpoints.hpp"
#include "sessions/conversation_rewind.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {
struct ChatChannel;
class AgentPanel;
}

namespace vessarin::agent_panel::rewind {

inline constexpr float kDialogWidth = 620;
inline constexpr float kTurnListMaxHeight = 180;
inline constexpr float kCheckpointListMaxHeight = 300;

// What the dialog's clicks ask for; a later click of one kind replaces an
// earlier one.
struct RewindSlots {
  bool close = false;
  std::optional<std::uint64_t> restore;
  std::optional<std::uint64_t> rewind_files;
  std::optional<sessions::RewindTurn> conversation;
};

// The file half of the dialog's requests: the notes of a restore and of a
// files rewind, and the conversation rewind's file result.
struct RewindFileResults {
  std::optional<std::string> restore_note;
  std::optional<std::string> rewind_note;
  std::optional<sessions::RewindTurn> conversation;
  std::string conversation_files;
};

// What the open dialog lists: the chat's user turns and its checkpoint
// index, read when the dialog opens and again only when they may have
// changed (another chat, workspace or transcript length, or after a request
// was applied), not every frame. The index is a file read: a blocking-pool
// job reads it into `reading`, and the list shows "Loading…" until a later
// frame takes the answer. A read asked again replaces the slot, so an older
// answer is never taken.
struct RewindDialogState {
  std::filesystem::path workspace;
  std::string session_key;
  std::size_t transcript_size = 0;
  bool stale = true;  // read again before drawing
  std::vector<sessions::RewindTurn> turns;
  std::vector<files::CheckpointEntry> checkpoints;
  std::shared_ptr<agent::SharedSlot<std::vector<files::CheckpointEntry>>> reading;
  bool loading() const { return reading != nullptr; }
  // Requests whose file half the pool carries out (the dialog's buttons
  // wait meanwhile), for the chat of `applying_key`; the state outlives a
  // closed dialog until they answered.
  std::shared_ptr<agent::SharedSlot<RewindFileResults>> applying;
  std::string applying_key;
};

// Writes the files back (blocking: the pool's half).
RewindFileResults rewind_file_half(const std::filesystem::path& workspace, const std::string& session_key,
                                   const RewindSlots& slots);
// The chat's half, in order: the notes, then the conversation cut and its note.
void apply_rewind_results(ChatChannel& chat, RewindFileResults results);

// "#{entry + 1}  {preview}" and "#{seq} {path}".
std::string rewind_turn_label(const sessions::RewindTurn& turn);
std::string checkpoint_label(const files::CheckpointEntry& checkpoint);

// The dialog's contents, 620 points wide.
// While `checkpoints_loading` the file list shows "Loading…".
void draw_rewind_dialog(ui::Context& ctx, bool running, const std::vector<sessions::RewindTurn>& turns,
                        const std::vector<files::CheckpointEntry>& checkpoints, RewindSlots& slots,
                        bool checkpoints_loading = false);
// The user-turn list: disabled as a whole unless `allowed`, scrolling above
// 180 points, one draw_rewind_here per turn.
void draw_rewind_entry(ui::Context& ctx, bool allowed, const std::vector<sessions::RewindTurn>& turns,
                       RewindSlots& slots);
// Returns where its button was drawn.
ui::Rect draw_rewind_here(ui::Context& ctx, const sessions::RewindTurn& turn, RewindSlots& slots);
void draw_checkpoint_row(ui::Context& ctx, const files::CheckpointEntry& checkpoint, RewindSlots& slots);

// Applies the requests in order (restore, files rewind, conversation rewind,
// close) to the shown chat of `panel`; each result becomes a note. Both
// halves at once: the dialog's host hands the file half to the pool.
void apply_rewind_requests(ChatChannel& chat, bool& dialog_open, const std::filesystem::path& workspace, RewindSlots& slots);

// While the panel's dialog is open: without a workspace the flag clears;
// else the "checkpoints_modal" window shows the dialog for the shown chat
// (from the panel's RewindDialogState); its requests' file half goes to the
// pool and a later frame applies the rest to the chat they were asked in. A
// closed dialog keeps no state once its requests answered.
void rewind_dialog_host(ChatChannel& chat, bool& dialog_open, std::shared_ptr<rewind::RewindDialogState>& dialog, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace);

}  // namespace vessarin::agent_panel::rewind
