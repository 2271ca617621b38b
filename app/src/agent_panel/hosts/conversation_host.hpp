// The conversation host: the middle of the agent panel around the
// transcript pane. Before the pane it brings the shown chat's row index and
// prompt recap up to date, reveals the newest reply character by character,
// fades the highlight of an entry jumped to and finds the chat's running
// background task; around it draws the lead chat's banner, the scroll area
// that follows the newest message and "Jump to the latest message"; after it
// applies what the pane and the link handlers asked for (the outcome slots and
// the hand-off values of the toolkit's memory), in a fixed order.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The conversation host (`app/src/agent_panel/hosts/conversation_host.hpp`), the pass's transcript step (`host_conversation`):
// before the pane the row index and recap (`update_conversation_lists`), the reveal of
// `ChatChannel::last_stream_entry` at 420 characters a second on the toolkit clock (`advance_reveal`, cause
// "decode"), the jump highlight (`highlight_fade`), the chat's running background task from one
// `jobs::JobTable::list` snapshot (`background_task_label`); the lead banner, the scroll area "agent_conversation"
// around the Timeline pane (`draw_transcript`, below; a pending `scroll_request` opens the area at that offset in
// the same frame, and following the end wins over a height correction) and "agent_jump_to_latest"; after it
// `apply_conversation_outcomes` in a fixed order over `ConversationSlots` (`chat_parts/conversation_slots.hpp`:
// the one struct the pane's rows, cards and links write, emptied every frame) and the hand-off values of the
// toolkit memory ("pending_document_preview", and the markdown's "pending_halvicor_file"/"pending_halvicor_mem"
// through `markdown::take_pending_link_values`). File links pass `resolve_file_link` (joined to the project, links
// followed, refused outside it with "Not opening {}: it is outside this project.") into
// `AgentPanel::file_preview_path`, shown read-only by `draw_file_preview_window` (`agent_panel/parts/file_preview.hpp`:
// the first 512 KB of a regular file, opened non-blocking, lossy UTF-8). The chat state it keeps is
// `ChatChannel::view` (`ConversationView`, `chat_parts/conversation_view.hpp`) and `earlier_transcript`. The pass's
// codec step draws the ask bubble (`agent_panel/parts/ask_bubble.hpp`: `draw_ask_bubble` over `ChatChannel::pending_question`, a
// `PendingQuestion`; `apply_ask_outcome` puts the answer or the dismissal text into `ChatChannel::approval_slot`,
// the run's operator channel, adds the "Asked: …" note, and sets `edits_approved` only for the edit gate's own
// first-edit card), drawn with the codec's palette and bubble tail (`app/src/codec/codec_palette.hpp`:
// `CodecPalette`, `codec_lerp_color`, `draw_bubble_tail`).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_parts/conversation_slots.hpp"
#include "jobs/job_table.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

class AgentPanel;

// Characters of a streaming reply revealed per second.
inline constexpr double kRevealCharsPerSecond = 420;
// How long a jump's flash lasts: to an entry index, to an entry key.
inline constexpr double kHighlightEntrySeconds = 2.8;
inline constexpr double kHighlightKeySeconds = 2.5;
// The command of the background-task label is cut to this many characters.
inline constexpr std::size_t kBackgroundTaskChars = 96;
// The hand-off id of a document preview request in the toolkit's memory.
inline constexpr const char* kPendingDocumentPreviewKey = "pending_document_preview";

// One reveal step at `now` (toolkit seconds) for the chat's streaming entry
// (`last_stream_entry`): grows the revealed count by 420 characters a
// second, keeps the entry while the chat is busy, clears it once everything
// is shown and the chat is idle, or at once when the index is past the
// transcript. True while characters remain hidden (the caller asks for a
// frame).
bool advance_reveal(ChatChannel& chat, double now);

// The highlight's strength at `now`: 1 before its life starts, then fading
// to 0; an ended highlight is cleared.
float highlight_fade(ConversationView& view, double now);
// The pane showed the highlighted entry: its life starts unless it has.
void start_highlight_life(ConversationView& view, double now);

// "Background task · {command}" (or "Background task running…" for an empty
// command) of the first running job of this project and chat session; none
// without a session key or such a job.
std::optional<std::string> background_task_label(std::span<const jobs::BackgroundJobInfo> jobs,
                                                 const std::filesystem::path& workspace,
                                                 std::string_view session_key);

// The row index and the recap of the chat, rebuilt only on change.
void update_conversation_lists(ChatChannel& chat);

// Puts the folded earlier entries back in front of the live ones and shows
// the whole history.
void show_earlier(ChatChannel& chat);
// Jumps to the operator prompt at `index` of `part`: unfolds the earlier
// history when needed, asks the pane to scroll to it and flash it. Nothing
// for an index that is not a visible prompt.
void reveal_entry_in_transcript(ChatChannel& chat, ::vessarin::view_model::TranscriptPart part, std::size_t index);

// The window's reveal of a conversation item (the chat's `scroll_to_entry`
// and `highlighted_entry`, a tool-call id) becomes the pane's scroll and
// flash target: the Timeline is shown and the folded history unfolds when
// the entry is in it; an id no tool entry has is dropped. A scroll target
// that left the transcript, or that waits while the Focus view or the Recap
// list shows, is dropped too.
void take_reveal_request(TranscriptView& transcript_view, ChatChannel& chat);

// Whether "Jump to the latest message" shows for a scroll area with this
// content, viewport height and offset: scrolled more than 40 points up from
// an end more than 24 points below the top.
bool jump_button_shown(float content_height, float viewport_height, float offset);

// A file link from the transcript made into a path of the project: the
// trimmed link joined to the root (an absolute link replaces it), with links
// followed; a path outside the project is refused with the note for the
// transcript. A blank link is neither.
struct FileLinkTarget {
  std::optional<std::filesystem::path> path;
  std::optional<std::string> refusal;
};
FileLinkTarget resolve_file_link(const std::filesystem::path& workspace, std::string_view link);

// Applies the outcome slots and the hand-off values, in order.
void apply_conversation_outcomes(AgentPanel& panel, ui::Context& ctx, ConversationSlots& slots,
                                 const std::optional<std::filesystem::path>& workspace);

// The whole host for this frame in a region of `size` at the cursor: the
// preparation steps, the lead banner, the scroll area around the conversation pane,
// the jump button, then the outcomes. `draw` off: only the steps that need
// no drawing (benchmarks of the pass's logic).
struct HostInputs {
  std::optional<std::filesystem::path> workspace;
  ImVec2 size{0, 0};
  bool draw = true;
};
void host_conversation(AgentPanel& panel, ui::Context& ctx, const HostInputs& in);

}  // namespace vessarin::agent_panel
