/*
 * Draws the rewind dialog as an ImGui modal and carries out what its buttons ask for. The drawing
 * functions only write into a RewindSlots; the host hands a copy to the blocking pool, where the
 * file work runs, and a later frame takes the answer from a shared slot and changes the chat. The
 * checkpoint list is read through the pool in the same way. The host's order matters: answers to
 * requests are taken first, then the lists are refreshed, then the popup is drawn and new requests
 * are posted.
 */
#include "rewind/rewind_dialog.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_view/view_text.hpp"
#include "window_api/app_command.hpp"
#include "files/rewind.hpp"
#include "ui/fonts.hpp"
#include "util/blocking_pool.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::agent_panel::rewind {

namespace {

constexpr float kHeadingSize = 18;
constexpr float kSmallSize = 11;

// A note in the small proportional font and the weak text colour, wrapped at
// the content region's right edge.
void weak_note(const ui::Context& ctx, const char* text) {
  ImGui::PushFont(ui::proportional_font(kSmallSize));
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void strong(const ui::Context& ctx, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, widgets::strong_text_color(ctx.visuals()).packed());
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// A one-line label cut at the row's end with an ellipsis instead of wrapping.
void cut_label(const std::string& text, ImFont* font, ui::Color32 color, float max_width = FLT_MAX) {
  ImGui::PushFont(font);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The right edge is the nearer of `max_width` and the row's end, and never lies left of `pos`:
  // with 400 points free and a `max_width` of 302, the text is cut 302 points in.
  const float right = pos.x + std::max(0.0f, std::min(max_width, ImGui::GetContentRegionAvail().x));
  const ImVec2 size = draw_cut_text(pos, right, text, color);
  ImGui::Dummy(ImVec2(std::min(size.x, right - pos.x), size.y));
  ImGui::PopFont();
}

// A child region as high as its rows, at most `max_height`.
bool begin_list(const char* id, std::size_t rows, float max_height) {
  // With rows of 24 points, ten turns ask for 240, get 180 and scroll, while three get 72. The
  // dialog calls this only for lists with rows, since ImGui reads a child height of 0 as all the
  // height left.
  const float row = ImGui::GetFrameHeightWithSpacing();
  const float height = std::min(max_height, row * static_cast<float>(rows));
  return ImGui::BeginChild(id, ImVec2(0, height), false);
}

// Every result is a note of the chat, which the session then saves.
void add_note(ChatChannel& chat, std::string text) {
  chat.transcript.entries.push_back(sessions::rewind_note_entry(std::move(text)));
  chat.record.save_requested = true;
}

}  // namespace

std::string rewind_turn_label(const sessions::RewindTurn& turn) {
  // The number is the entry's place in the transcript, not a count of user turns: `entry_index` 4
  // reads "#5".
  return "#" + std::to_string(turn.entry_index + 1) + "  " + turn.preview;
}

std::string checkpoint_label(const files::CheckpointEntry& checkpoint) {
  return "#" + std::to_string(checkpoint.seq) + " " + checkpoint.path;
}

ui::Rect draw_rewind_here(ui::Context& ctx, const sessions::RewindTurn& turn, RewindSlots& slots) {
  ImGui::PushID(static_cast<int>(turn.entry_index));
  const bool enabled = turn.rewindable();
  // Inside a list that is disabled as a whole, passing false here does not enable the button
  // again.
  ImGui::BeginDisabled(!enabled);
  // The slot holds a copy of the turn, so the request does not depend on the list, which may be
  // rebuilt before the pool answers.
  if (ImGui::Button("Rewind conversation here")) slots.conversation = turn;
  ImGui::EndDisabled();
  const ui::Rect button{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                        ImGui::GetItemRectMax().y};
  if (!enabled) {
    // ImGui reports a disabled item as not hovered unless this flag is passed.
    widgets::tooltip_while(ctx, "rewind_predates",
                              ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled),
                              "This turn predates conversation rewind watermarks.");
  }
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  cut_label(rewind_turn_label(turn), ui::monospace_font(ImGui::GetFontSize()), ctx.visuals().text_color());
  ImGui::PopID();
  return button;
}

void draw_rewind_entry(ui::Context& ctx, bool allowed, const std::vector<sessions::RewindTurn>& turns,
                       RewindSlots& slots) {
  ImGui::BeginDisabled(!allowed);
  if (begin_list("rewind_turns", turns.size(), kTurnListMaxHeight)) {
    for (const sessions::RewindTurn& turn : turns) draw_rewind_here(ctx, turn, slots);
  }
  // EndChild is due even when BeginChild returned false, so it stands outside the condition.
  ImGui::EndChild();
  ImGui::EndDisabled();
}

void draw_checkpoint_row(ui::Context& ctx, const files::CheckpointEntry& checkpoint, RewindSlots& slots) {
  ImGui::PushID(static_cast<int>(checkpoint.seq));
  if (ImGui::Button("Restore")) slots.restore = checkpoint.seq;
  ImGui::SameLine();
  if (ImGui::Button("Rewind here")) slots.rewind_files = checkpoint.seq;
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  // The label leaves room for the time after it.
  ImGui::PushFont(ui::proportional_font(kSmallSize));
  // Measured in the font the time is drawn in below, plus 8 points of gap. With 400 points free
  // and a time 90 wide, the label gets 302; without a time it gets the whole rest of the row.
  const float at_width = checkpoint.at.empty() ? 0 : ImGui::CalcTextSize(checkpoint.at.c_str()).x + 8;
  ImGui::PopFont();
  const float label_room = std::max(40.0f, ImGui::GetContentRegionAvail().x - at_width);
  cut_label(checkpoint_label(checkpoint), ImGui::GetFont(), widgets::strong_text_color(ctx.visuals()),
            label_room);
  if (!checkpoint.at.empty()) {
    ImGui::SameLine();
    ImGui::PushFont(ui::proportional_font(kSmallSize));
    ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
    ImGui::TextUnformatted(checkpoint.at.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  ImGui::PopID();
}

void draw_rewind_dialog(ui::Context& ctx, bool running, const std::vector<sessions::RewindTurn>& turns,
                        const std::vector<files::CheckpointEntry>& checkpoints, RewindSlots& slots,
                        bool checkpoints_loading) {
  ImGui::Dummy(ImVec2(kDialogWidth, 0));
  ImGui::PushFont(ui::proportional_font(kHeadingSize));
  strong(ctx, "Rewind - conversation and files");
  ImGui::PopFont();
  weak_note(
      ctx,
      "Conversation rewind removes the selected user turn and everything after it, trims the model history to "
      "that turn's watermark, and rewinds files changed after that point. File-only controls below remain "
      "reversible too.");
  ImGui::Dummy(ImVec2(0, 8));
  strong(ctx, "Conversation");
  if (running) weak_note(ctx, "Conversation rewind is disabled while this session is running.");
  if (!turns.empty()) {
    draw_rewind_entry(ctx, !running, turns, slots);
  } else {
    weak_note(ctx, "No user turns in this session yet.");
  }
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 8));
  strong(ctx, "Files");
  weak_note(
      ctx,
      "Restore rolls back one file. Rewind here rolls every file touched from that point onward back to before "
      "that edit; both actions checkpoint current content first.");
  ImGui::Dummy(ImVec2(0, 6));
  // Tested before the list, so rows of the previous read can be neither seen nor clicked while a
  // new read is under way.
  if (checkpoints_loading) {
    weak_note(ctx, "Loading\u2026");
  } else if (!checkpoints.empty()) {
    if (begin_list("rewind_checkpoints", checkpoints.size(), kCheckpointListMaxHeight)) {
      // Newest first; only the rows in view are laid out.
      const float row = ImGui::GetFrameHeightWithSpacing();
      // The clipper places rows by the fixed height given here, so draw_checkpoint_row must stay
      // one frame line high.
      ImGuiListClipper clipper;
      clipper.Begin(static_cast<int>(checkpoints.size()), row);
      while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
          // With 5 checkpoints, row 0 draws index 4 and row 4 draws index 0.
          draw_checkpoint_row(ctx, checkpoints[checkpoints.size() - 1 - static_cast<std::size_t>(i)], slots);
        }
      }
    }
    ImGui::EndChild();
  } else {
    ImGui::TextUnformatted("No checkpoints in this session yet.");
  }
  ImGui::Dummy(ImVec2(0, 8));
  if (ImGui::Button("Close")) slots.close = true;
}

// The host runs this on a pool thread, so it works from its arguments alone and touches neither
// the chat nor ImGui. What the chat must learn travels back in the result.
RewindFileResults rewind_file_half(const std::filesystem::path& workspace, const std::string& key, const RewindSlots& slots) {
  RewindFileResults out;
  if (slots.restore) out.restore_note = files::restore_checkpoint_note(workspace, key, *slots.restore);
  if (slots.rewind_files) out.rewind_note = files::rewind_files_note(workspace, key, *slots.rewind_files);
  // A turn that is not rewindable leaves `out.conversation` empty, so the chat's half makes no
  // cut. Both watermarks are dereferenced without a check of their own, here and in
  // apply_rewind_results, on the strength of this test.
  if (slots.conversation && slots.conversation->rewindable()) {
    // A failed file half does not stop the cut; the note tells it.
    out.conversation_files = files::conversation_files_note(workspace, key, *slots.conversation->checkpoint_watermark);
    out.conversation = slots.conversation;
  }
  return out;
}

void apply_rewind_results(ChatChannel& chat, RewindFileResults results) {
  if (results.restore_note) add_note(chat, std::move(*results.restore_note));
  if (results.rewind_note) add_note(chat, std::move(*results.rewind_note));
  if (const auto& turn = results.conversation) {
    // The cut removes the chosen turn and what follows it, so its note is added afterwards; added
    // before, it would be removed as well.
    sessions::cut_conversation(chat.transcript.entries, chat.transcript.api_messages, turn->entry_index, *turn->history_watermark);
    add_note(chat, sessions::conversation_rewind_note(turn->preview, results.conversation_files));
  }
}

void apply_rewind_requests(ChatChannel& chat, bool& dialog_open, const std::filesystem::path& workspace, RewindSlots& slots) {
  RewindFileResults results = rewind_file_half(workspace, chat.session_key, slots);
  if (results.conversation) slots.close = true;
  // Cleared so that a second call with the same slots does not repeat the file work.
  slots.restore.reset();
  slots.rewind_files.reset();
  slots.conversation.reset();
  apply_rewind_results(chat, std::move(results));
  if (std::exchange(slots.close, false)) dialog_open = false;
}

void rewind_dialog_host(ChatChannel& chat, bool& dialog_open, std::shared_ptr<rewind::RewindDialogState>& dialog, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace) {
  // Requests whose file half answered: the rest joins the chat they were
  // asked in (another chat shown since drops it), and the lists are read
  // again, since the files and the index changed.
  if (dialog && dialog->applying) {
    // This stands before the test of `dialog_open`, because a conversation rewind closes the
    // dialog at once and its answer arrives in a later frame.
    if (auto done = dialog->applying->take()) {
      if (chat.session_key == dialog->applying_key) apply_rewind_results(chat, std::move(*done));
      dialog->applying.reset();
      dialog->stale = true;
    }
  }
  if (!dialog_open || !workspace) {
    dialog_open = false;
    // Pending requests keep the state alive: dropping it would lose the slot, and with it the
    // notes and the cut.
    if (dialog && !dialog->applying) dialog.reset();
    return;
  }
  if (!dialog) dialog = std::make_shared<RewindDialogState>();
  RewindDialogState& state = *dialog;
  // An answer is taken before a new read may be asked, so the frame that
  // asks always shows "Loading…".
  if (state.reading) {
    if (auto read = state.reading->take()) {
      state.checkpoints = std::move(*read);
      state.reading.reset();
    }
  }
  // A new state starts out stale, so opening the dialog passes through here too, as does the frame
  // that has just applied an answer.
  if (state.stale || state.workspace != *workspace || state.session_key != chat.session_key ||
      state.transcript_size != chat.transcript.entries.size()) {
    state.workspace = *workspace;
    state.session_key = chat.session_key;
    state.transcript_size = chat.transcript.entries.size();
    // The turns come from memory and are ready in this frame; only the checkpoint index waits for
    // the pool.
    state.turns = sessions::rewind_turns(chat.transcript.entries);
    state.stale = false;
    auto reading = std::make_shared<agent::SharedSlot<std::vector<files::CheckpointEntry>>>();
    state.reading = reading;
    // The job shares ownership of its slot and holds its own folder, scope and context, so it may
    // finish after the dialog is gone or a newer read has taken its place. The repaint request
    // brings on the frame that takes the answer.
    BlockingPool::global().post([reading, folder = *workspace, scope = files::checkpoint_scope(chat.session_key), ctx] {
      reading->put(files::read_checkpoint_index(folder, scope));
      ctx.request_repaint("rewind checkpoints");
    });
  }
  RewindSlots slots;
  // `dialog_open` decides: while it is set, a popup that ImGui has closed is opened again.
  if (!ImGui::IsPopupOpen("checkpoints_modal")) ImGui::OpenPopup("checkpoints_modal");
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(kDialogWidth, 0), ImVec2(kDialogWidth + 40, FLT_MAX));
  if (ImGui::BeginPopupModal("checkpoints_modal", nullptr,
                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) {
    // While earlier requests write the files, the buttons wait.
    ImGui::BeginDisabled(state.applying != nullptr);
    // The wait covers Close as well, and it keeps a second request from replacing `applying`
    // before the first is answered.
    draw_rewind_dialog(ctx, chat.run.running, state.turns, state.checkpoints, slots, state.loading());
    ImGui::EndDisabled();
    const bool closing = slots.close || (slots.conversation && slots.conversation->rewindable());
    // CloseCurrentPopup acts on the popup being drawn, so it must come before EndPopup; the
    // caller's flag is cleared further down.
    if (closing) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  if (slots.conversation && slots.conversation->rewindable()) slots.close = true;
  if (slots.restore || slots.rewind_files || (slots.conversation && slots.conversation->rewindable())) {
    auto applying = std::make_shared<agent::SharedSlot<RewindFileResults>>();
    state.applying = applying;
    state.applying_key = chat.session_key;
    BlockingPool::global().post([applying, folder = *workspace, key = chat.session_key, asked = slots, ctx] {
      applying->put(rewind_file_half(folder, key, asked));
      ctx.request_repaint("rewind applied");
    });
  }
  if (slots.close) dialog_open = false;
  // Comes last because `state` refers into `*dialog`. A restore alone leaves the dialog open,
  // while a conversation rewind closes it but keeps the state until the pool has answered.
  if (!dialog_open && !state.applying) dialog.reset();
}

}  // namespace vessarin::agent_panel::rewind
