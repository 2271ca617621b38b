/*
 * Draws two modal prompts and acts on the button pressed: one before a tab with unsaved text
 * closes, one when a file and its tab disagree. The prompt functions only lay out text and buttons
 * and return a choice; the Editor draw methods apply it by saving, closing a tab or starting a
 * disk read. That read runs on the pool and leaves its answer in a shared slot. A later frame
 * collects it through take_conflict_read, which Editor::ui calls before it draws the windows, and
 * applies it only if the same tab still has the same conflict.
 */
#include "editor/editor_dialogs.hpp"

#include <imgui.h>

#include <algorithm>
#include <mutex>

#include "editor/editor.hpp"
#include "editor/file_views.hpp"
#include "editor/common/view_helpers.hpp"
#include "ui/fonts.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"

namespace vessarin::editor {

namespace {

constexpr float kUnsavedWidth = 360;
constexpr float kConflictWidth = 420;
// Added on both sides of the content width when the modal is sized: the unsaved window is 360 + 2
// * 12 = 384 wide, the conflict window 444.
constexpr float kDialogMargin = 12;
constexpr float kTextBoxHeight = 140;
constexpr float kDialogHeadingSize = 17;

void dialog_heading(std::string_view text) {
  ImGui::PushFont(ui::proportional_font(kDialogHeadingSize));
  // Both ends are passed because a string_view need not be null-terminated; unformatted output
  // also keeps a percent sign in a file name literal.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopFont();
}

void dialog_weak(const ui::Context& ctx, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

void dialog_gap(float points) { ImGui::Dummy(ImVec2(0, points)); }

// Draws one button and files its rectangle under its label. The rectangle is that of the last
// item, so it must be read before anything else is drawn. A label used twice in one frame would
// keep only the later rectangle.
bool dialog_button(const char* label, DialogButtons& buttons, bool same_line) {
  if (same_line) ImGui::SameLine();
  const bool clicked = ImGui::Button(label);
  buttons[label] = last_item_rect();
  return clicked;
}

// A collapsible section whose monospace text scrolls within 140 points.
void dialog_text_box(const char* title, const char* id, std::string_view text) {
  if (!ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) return;
  ImFont* mono = ui::monospace_font(ImGui::GetFontSize());
  ImGui::PushFont(mono);
  const float line = ImGui::GetTextLineHeight();
  // Newlines plus one, so empty text still gets one line and "a\nb" gets two. With a line height
  // of 16 and a padding of 8, two lines give 2 * 16 + 16 = 48, while ten would give 176 and are
  // capped at 140.
  const auto lines = static_cast<float>(std::count(text.begin(), text.end(), '\n') + 1);
  const float height = std::min(kTextBoxHeight, lines * line + ImGui::GetStyle().WindowPadding.y * 2);
  if (ImGui::BeginChild(id, ImVec2(0, height), true, ImGuiWindowFlags_HorizontalScrollbar)) {
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
  }
  // ImGui requires EndChild even when BeginChild returned false, so it stays outside the if.
  ImGui::EndChild();
  ImGui::PopFont();
}

}  // namespace

// "/src/a.txt" gives "a.txt", while a path ending in a slash gives an empty string.
std::string dialog_file_name(const stdfs::path& path) { return text::lossy_utf8(path.filename().string()); }

UnsavedChoice unsaved_changes_prompt(ui::Context& ctx, const UnsavedPromptInput& input, DialogButtons& buttons) {
  UnsavedChoice choice = UnsavedChoice::None;
  // The wrap position is an x coordinate within the window, not a width, hence the cursor's x is
  // added. It has to be popped before the function returns.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kUnsavedWidth);
  dialog_heading("Unsaved changes");
  dialog_gap(4);
  const std::string question = "Save changes to " + input.file_name + " before closing?";
  ImGui::TextUnformatted(question.c_str());
  dialog_weak(ctx, input.path);
  if (input.notice) {
    dialog_gap(6);
    draw_notice(*input.notice);
  }
  ImGui::PopTextWrapPos();
  // Holds the content at its full width even when the texts are short, and leaves 8 points above
  // the buttons.
  ImGui::Dummy(ImVec2(kUnsavedWidth, 8));
  if (dialog_button("Save", buttons, false)) choice = UnsavedChoice::Save;
  if (dialog_button("Don't Save", buttons, true)) choice = UnsavedChoice::DontSave;
  if (dialog_button("Cancel", buttons, true)) choice = UnsavedChoice::Cancel;
  return choice;
}

// Returns an empty optional on frames without a click. The deleted form returns early, as it has
// no disk text to set beside the editor's.
std::optional<ConflictChoice> disk_conflict_prompt(ui::Context& ctx, const ConflictPromptInput& input,
                                                   DialogButtons& buttons) {
  std::optional<ConflictChoice> choice;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kConflictWidth);
  if (input.conflict.kind == TabConflict::Kind::Deleted) {
    dialog_heading("File deleted on disk");
    dialog_gap(4);
    const std::string line = input.file_name + " was deleted. Unsaved editor text was not discarded.";
    ImGui::TextUnformatted(line.c_str());
    dialog_weak(ctx, input.path);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(kConflictWidth, 8));
    // Disabled buttons are still drawn and their rectangles still recorded, but they cannot be
    // clicked, so a busy window yields no choice.
    ImGui::BeginDisabled(input.busy);
    if (dialog_button("Keep local", buttons, false)) choice = ConflictChoice::KeepLocal;
    if (dialog_button("Close tab", buttons, true)) choice = ConflictChoice::CloseTab;
    ImGui::EndDisabled();
    return choice;
  }
  dialog_heading("File changed on disk");
  dialog_gap(4);
  const std::string line =
      input.file_name + " was written by another process. Unsaved editor text was not overwritten.";
  ImGui::TextUnformatted(line.c_str());
  dialog_weak(ctx, input.path);
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(kConflictWidth, 6));
  // Any kind other than Changed that gets this far shows the placeholder in place of a preview;
  // the three buttons stay the same.
  const bool has_text = input.conflict.kind == TabConflict::Kind::Changed;
  dialog_text_box("On disk", "disk_text_box", has_text ? std::string_view(input.conflict.preview)
                                                         : std::string_view("(binary or unreadable)"));
  dialog_text_box("In editor", "editor_text_box", input.editor_text);
  dialog_gap(8);
  ImGui::BeginDisabled(input.busy);
  if (dialog_button("Reload", buttons, false)) choice = ConflictChoice::Reload;
  if (dialog_button("Keep local", buttons, true)) choice = ConflictChoice::KeepLocal;
  if (dialog_button("Overwrite disk", buttons, true)) choice = ConflictChoice::OverwriteDisk;
  ImGui::EndDisabled();
  return choice;
}

void Editor::draw_unsaved_window(ui::Context& ctx) {
  // The pending close is an index, and tabs may have gone since it was set: with three tabs left,
  // an index of 3 is dropped before it can be used.
  if (pending_close_ && *pending_close_ >= tabs_.size()) pending_close_.reset();
  if (!pending_close_) return;
  const std::size_t index = *pending_close_;
  EditorTab& file = tabs_[index].file;
  const UnsavedPromptInput input{dialog_file_name(file.path), text::lossy_utf8(file.path.string()), file.notice};
  UnsavedChoice choice = UnsavedChoice::None;
  const ui::ModalResponse response =
      ui::Modal("editor_unsaved_close").size(kUnsavedWidth + 2 * kDialogMargin, 0).show(ctx, [&] {
        choice = unsaved_changes_prompt(ctx, input, layout_.dialog_buttons);
      });
  switch (choice) {
    case UnsavedChoice::Save:
      // Written on the pool: the tab closes once it is; a refused save keeps
      // the window, then showing the save's notice.
      (void)start_tab_save(tabs_[index], false, AfterSave::CloseIfWritten);
      pending_close_.reset();
      break;
    case UnsavedChoice::DontSave:
      close_tab(index);
      break;
    case UnsavedChoice::Cancel:
      pending_close_.reset();
      break;
    case UnsavedChoice::None:
      // A dismissal counts as Cancel, but only when no button was pressed in the same frame.
      if (response.close_requested) pending_close_.reset();
      break;
  }
  if (choice != UnsavedChoice::None || response.close_requested) ctx.request_repaint("unsaved window");
}

void Editor::draw_conflict_window(ui::Context& ctx) {
  // A tab whose overwrite is being written waits for its answer: written, the
  // conflict is gone; refused, the window comes back with the notice.
  const auto it = std::find_if(tabs_.begin(), tabs_.end(),
                               [&](const OpenTab& t) { return t.file.conflict.has_value() && !saving(t); });
  if (it == tabs_.end()) {
    // Without an open conflict the captured text is released, and the next conflict captures
    // afresh.
    conflict_text_.reset();
    return;
  }
  const std::size_t index = static_cast<std::size_t>(it - tabs_.begin());
  EditorTab& file = it->file;
  // The editor's side is taken once per conflict, and only as much of the
  // text as the box shows.
  if (!conflict_text_ || conflict_text_->tab_id != file.id || conflict_text_->conflict != *file.conflict) {
    const Rope& text = file.document.text();
    // The min keeps the slice within the text. The extra character lets a text longer than
    // kPreviewChars arrive over the limit, distinct from one that fits exactly.
    conflict_text_ = ConflictText{file.id, *file.conflict,
                                  truncate_preview(text.slice_utf8(0, std::min(text.size(), kPreviewChars + 1)))};
  }
  // One read at a time serves the whole editor, so a read begun for another tab's conflict also
  // disables this window.
  const bool busy = conflict_read_.has_value();
  const ConflictPromptInput input{dialog_file_name(file.path), text::lossy_utf8(file.path.string()), *file.conflict,
                                  conflict_text_->text, busy};
  std::optional<ConflictChoice> choice;
  const ui::ModalResponse response =
      ui::Modal("editor_disk_conflict").size(kConflictWidth + 2 * kDialogMargin, 0).show(ctx, [&] {
        choice = disk_conflict_prompt(ctx, input, layout_.dialog_buttons);
      });
  // While a choice's read runs the window stays as it is: nothing else is
  // taken, a dismissal included.
  if (busy) return;
  if (choice == ConflictChoice::OverwriteDisk) {
    (void)start_tab_save(*it, true);
  } else if (choice == ConflictChoice::CloseTab) {
    // Closing changes tabs_, so neither `it` nor `file` may be used after this; the repaint test
    // below reads only locals.
    close_tab(index);
  } else if (choice) {
    // Only Reload and KeepLocal get here, and both need the disk's current state before they can
    // be applied.
    start_conflict_read(file, choice);
  } else if (response.close_requested) {
    // A deleted file's dismissal reads nothing: the next check asks again.
    if (file.conflict->kind == TabConflict::Kind::Deleted) {
      dismiss_conflict(file);
    } else {
      // The empty choice marks a dismissal, which take_conflict_read passes to
      // apply_conflict_dismiss.
      start_conflict_read(file, std::nullopt);
    }
  }
  if (choice || response.close_requested) ctx.request_repaint("conflict window");
}

// One conflict read on the pool: its answer, handed over under the mutex.
struct Editor::ConflictReadSlot {
  std::mutex mutex;
  // Empty until the pool job has finished reading.
  std::optional<ConflictDiskRead> done;
};

// The job gets its own copy of the path and shares ownership of the slot, so it touches neither
// the tab nor the editor's members while tabs move or close. The conflict is copied too, to be
// compared when the answer arrives.
void Editor::start_conflict_read(const EditorTab& tab, std::optional<ConflictChoice> choice) {
  auto slot = std::make_shared<ConflictReadSlot>();
  conflict_read_ = ConflictRead{tab.id, *tab.conflict, choice, slot};
  services_.pool->post([slot, path = tab.path, with_text = choice == ConflictChoice::Reload, wake = job_wake()] {
    // Read before the lock is taken, so the frame never waits on the disk for the mutex. The wake
    // comes after the answer is stored, so the frame it causes can find it.
    ConflictDiskRead read = read_conflict_disk(path, with_text);
    {
      std::lock_guard lock(slot->mutex);
      slot->done = std::move(read);
    }
    wake();
  });
}

void Editor::take_conflict_read() {
  if (!conflict_read_) return;
  std::optional<ConflictDiskRead> done;
  {
    std::lock_guard lock(conflict_read_->slot->mutex);
    done.swap(conflict_read_->slot->done);
  }
  // Still reading: conflict_read_ stays set, and the next frame looks again.
  if (!done) return;
  const ConflictRead asked = std::move(*conflict_read_);
  // Cleared before the answer is applied or dropped, so the conflict window drawn later in this
  // frame is no longer busy on its account.
  conflict_read_.reset();
  // Looked up by id, since the tab's index and address may have changed during the read.
  auto tab = std::find_if(tabs_.begin(), tabs_.end(), [&](const OpenTab& t) { return t.file.id == asked.tab_id; });
  // The tab closed, or its conflict was settled or replaced meanwhile: the
  // answer is for a question no longer asked. A whole text freed here would
  // stall the frame.
  if (tab == tabs_.end() || tab->file.conflict != asked.conflict) {
    // The shared pointer keeps the lambda copyable, and the reset drops the job's hold on the text
    // while on the pool thread.
    if (done->text) services_.pool->post([gone = std::make_shared<ConflictDiskRead>(std::move(*done))]() mutable {
      gone.reset();
    });
    return;
  }
  if (asked.choice) {
    apply_conflict_choice(tab->file, *asked.choice, std::move(*done));
  } else {
    apply_conflict_dismiss(tab->file, *done);
  }
}

}  // namespace vessarin::editor
