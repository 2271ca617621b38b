/*
 * Shows the prompt queue window, where the operator edits waiting prompts and drafts, and carries
 * out what was clicked there. The drawing functions change texts and the hold flag in place, but
 * report every deletion, move, run or attachment as a QueueModalAction. show_queued_messages
 * applies those after the window is drawn, so no list changes length or order while its rows are
 * being walked. File dialogs outlive the frame: one is started from a request, kept in
 * QueueWindowState, and its answer is taken on a later frame.
 */
#include "agent_panel/queue_window/queue_window.hpp"

#include <imgui.h>

#include <string>
#include <utility>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/composer/composer_files.hpp"
#include "agent_panel/transcript/attachment_strips.hpp"
#include "ui/layers.hpp"
#include "ui/modal_chrome.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace stdfs = std::filesystem;

namespace {

constexpr ui::Color32 kQueueAmber = ui::Color32::rgb(255, 180, 84);
constexpr ui::Color32 kQueueGreen = ui::Color32::rgb(110, 200, 120);

void queue_label(ui::Color32 c, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, c.packed());
  // The text goes in as an argument, so a percent sign in it is not read as a format.
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

// A button with its hover text; true when clicked.
bool queue_button(const std::string& label, std::string_view hover, bool enabled = true) {
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::SmallButton(label.c_str());
  if (!enabled) ImGui::EndDisabled();
  // Disabled buttons still show their hover text, which is where the operator learns why, as with
  // "Open a folder first".
  if (!hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::tooltip(hover);
  return clicked && enabled;
}

// The window keeps its width; a window that fits its content reports no
// room to the right of what it drew so far.
float queue_body_width() {
  // The floor of 100 keeps a usable width when the window reports a very small one.
  return std::max(ImGui::GetWindowWidth() - 2 * ImGui::GetStyle().WindowPadding.x, 100.0f);
}

// The word brings its own leading space: 3 and " queued" give "3 queued".
std::string queue_count_chip(std::size_t n, std::string_view word) { return std::to_string(n) + std::string(word); }

// Appends to `out` what the operator asked of each waiting prompt. Entries are named by sequence
// id, not by position, so an action still finds its entry after an earlier one in the same list
// has moved or removed something.
void draw_queue_entries(ui::Context& ctx, ChatChannel& chat, bool running, std::vector<QueueModalAction>& out) {
  OperatorQueue& queue = chat.prompts.operator_queue;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    OperatorQueueEntry& e = queue[i];
    // The id follows the prompt rather than its row, so the widgets keep their state when the
    // prompt moves up or down.
    ImGui::PushID(static_cast<int>(e.sequence_id));
    ImGui::TextDisabled("#%zu", i + 1);
    ImGui::SameLine();
    // ImGui hides what follows the two hash signs, so the button reads "Delete".
    if (queue_button("Delete##q", "Delete queued prompt")) out.push_back({QueueModalActionKind::DeleteQueued, e.sequence_id});
    // The first row is already next, so it gets no such button. It offers Steer instead, but only
    // during a run and only for a prompt that did not come from another project.
    if (i > 0) {
      ImGui::SameLine();
      if (queue_button("Run this prompt next", "")) out.push_back({QueueModalActionKind::RunQueuedNext, e.sequence_id});
    } else if (running && !e.cross_project_origin) {
      ImGui::SameLine();
      if (queue_button("\u27A4 Steer", "Inject this prompt into the live run now \u2014 later items stay waiting")) {
        out.push_back({QueueModalActionKind::SteerFirst, e.sequence_id});
      }
    }
    if (i + 1 < queue.size()) {
      ImGui::SameLine();
      if (queue_button("Move prompt down", "")) out.push_back({QueueModalActionKind::MoveQueuedDown, e.sequence_id});
    }
    if (i > 0) {
      ImGui::SameLine();
      if (queue_button("Move prompt up", "")) out.push_back({QueueModalActionKind::MoveQueuedUp, e.sequence_id});
    }
    // The field's frame reaches above its cursor: room for it under the buttons.
    ImGui::Dummy(ImVec2(0, 12));
    ui::TextFieldOptions opts;
    opts.multiline = true;
    opts.height = 48;
    opts.hint = "Edit this prompt before it runs\u2026";
    // The field writes straight into the entry's prompt. Its key holds the sequence id, for
    // example "queued_prompt_17", so typing stays with the prompt when the order changes.
    const ui::TextFieldResponse field =
        ui::text_field(ctx, "queued_prompt_" + std::to_string(e.sequence_id), e.prompt, opts);
    if (field.changed) {
      // The label follows the text, as the queue shows and runs it.
      e.display = e.prompt;
      out.push_back({QueueModalActionKind::QueuedEdited, e.sequence_id});
    }
    ImGui::Separator();
    ImGui::PopID();
  }
}

// Draws the project's drafts in the same way as the queue, adding attachments to each row. A
// picture the operator wants to see larger is handed back through `preview`, since it is shown
// outside this window.
void draw_draft_rows(PanelServices& services, ui::Context& ctx, ProjectSession& project, bool running,
                     std::vector<QueueModalAction>& out, std::optional<ImageAttachment>& preview) {
  std::vector<files::PromptDraft>& drafts = project.prompt_drafts;
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    files::PromptDraft& d = drafts[i];
    ImGui::PushID(static_cast<int>(d.id));
    ImGui::TextDisabled("#%zu", i + 1);
    ImGui::SameLine();
    // Both labels lead to the same SendDraft action; the wording only tells the operator whether
    // the draft will wait or start.
    if (running ? queue_button("\u25B6  Queue", "Queue this to run after the current turn")
                : queue_button("\u25B6  Run", "Run this now")) {
      out.push_back({QueueModalActionKind::SendDraft, d.id});
    }
    ImGui::SameLine();
    if (queue_button("Delete##d", "Delete draft")) out.push_back({QueueModalActionKind::DeleteDraft, d.id});
    if (i + 1 < drafts.size()) {
      ImGui::SameLine();
      if (queue_button("Move down", "")) out.push_back({QueueModalActionKind::MoveDraftDown, d.id});
    }
    if (i > 0) {
      ImGui::SameLine();
      if (queue_button("Move up", "")) out.push_back({QueueModalActionKind::MoveDraftUp, d.id});
    }
    // The field's frame reaches above its cursor: room for it under the buttons.
    ImGui::Dummy(ImVec2(0, 12));
    ui::TextFieldOptions opts;
    opts.multiline = true;
    opts.height = 48;
    opts.hint = "Write a prompt to run later\u2026";
    // The new text is already in the draft at this point; the action only says which draft was
    // touched.
    if (ui::text_field(ctx, "draft_" + std::to_string(d.id), d.text, opts).changed) {
      out.push_back({QueueModalActionKind::DraftEdited, d.id});
    }
    if (queue_button("+  Image", "Attach image(s) to this draft")) {
      out.push_back({QueueModalActionKind::AttachImagesToDraft, d.id});
    }
    ImGui::SameLine();
    if (queue_button("+  File", "Attach text file(s) to this draft")) {
      out.push_back({QueueModalActionKind::AttachFilesToDraft, d.id});
    }
    ImGui::SameLine();
    ImGui::TextDisabled("%zu img \u00B7 %zu file", d.images.size(), d.documents.size());
    if (!d.images.empty()) {
      // Each picture is decoded once: the textures are kept by data URL.
      const std::vector<ImageAttachment> thumbs = draft_images_to_attachments(services, ctx, d.images);
      transcript::ImageStripSlots slots;
      transcript::draw_image_strip(ctx, ImGui::GetID("draft_images"), thumbs, true, slots);
      // The strip answers with an index into the thumbnails, checked here before it is used.
      if (slots.remove && *slots.remove < thumbs.size()) {
        // The strip counts the pictures that decoded; the draft counts all.
        for (std::size_t k = 0; k < d.images.size(); ++k) {
          // Matching by data URL turns a strip index into a draft index. With pictures A, B and C
          // where B did not decode, the strip holds A and C; removing its index 1 finds C at index
          // 2 of the draft. If the same picture is attached twice, the first copy is the one
          // named.
          if (d.images[k] == thumbs[*slots.remove].data_url) {
            out.push_back({QueueModalActionKind::RemoveDraftImage, d.id, k});
            break;
          }
        }
      }
      if (slots.open_larger) preview = std::move(slots.open_larger);
    }
    for (std::size_t k = 0; k < d.documents.size(); ++k) {
      const files::PromptDraftDoc& doc = d.documents[k];
      // Every "Remove file" button has the same label, so the index keeps those of one draft
      // apart.
      ImGui::PushID(static_cast<int>(k));
      // A workspace document shows its path; for others the source text itself says where it came
      // from.
      const std::string origin = doc.source == "workspace" ? doc.context_path : doc.source;
      ImGui::TextUnformatted((doc.name + "  \u00B7  " + origin).c_str());
      ImGui::SameLine();
      // The position is the only handle on a document, so it holds only as long as the draft's
      // documents keep the order drawn here.
      if (queue_button("Remove file", "")) out.push_back({QueueModalActionKind::RemoveDraftDocument, d.id, k});
      ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::PopID();
  }
}

// Opens the file dialog for one draft, on the chooser the composer uses or else the system's. Does
// nothing while an earlier dialog is still open, so at most one is waiting for an answer.
void start_draft_dialog(AgentPanel& panel, QueueWindowState& state, const DraftFileRequest& request,
                        const ui::Context& ctx) {
  if (state.dialog && state.dialog->pending()) return;
  widgets::FileChoiceRequest choice = composer_file_request(request.images_only ? ComposerPickKind::Images
                                                                                : ComposerPickKind::Files);
  if (!request.images_only) {
    // The drafts' document dialog offers the shorter list of source files.
    std::vector<std::string>& patterns = choice.filters.front().patterns;
    patterns.resize(24);
  }
  std::shared_ptr<widgets::FileChooser> chooser = panel.composer_state.file_chooser;
  if (!chooser) chooser = widgets::system_file_chooser();
  auto job = std::make_unique<widgets::FileChoiceJob>(panel.composer_state.pickers);
  // The state is written only once the job has started. After a failed start the old dialog and
  // its request stay paired.
  if (!job->start(std::move(chooser), std::move(choice), request.draft_id, ctx)) return;
  // These two belong together: the answer carries the paths, while the request remembers whether
  // only pictures were asked for and which draft gets them.
  state.dialog = std::move(job);
  state.dialog_for = request;
}

}  // namespace

// Draws the window's content from top to bottom: the state line, the queue with its hold button,
// then the drafts. The hold flag and edited texts are changed directly; everything else is
// returned for the caller to apply, in the order it was clicked.
std::vector<QueueModalAction> draw_prompt_queue_body(PanelServices& services, ui::Context& ctx, ChatChannel& chat,
                                                     ProjectSession& project, bool has_workspace,
                                                     std::optional<ImageAttachment>& preview) {
  std::vector<QueueModalAction> out;
  // The whole frame is drawn from the state read here; a Hold flipped in it
  // shows from the next frame on.
  const bool held = chat.prompts.queue_paused;
  const bool running = chat.run.running;
  // Hold is tested first, so a held queue says so even while the agent is working.
  if (held) {
    queue_label(kQueueAmber, "\u23F8  Queue is held \u2014 items stay here so you can edit them. Resume when you want them to run.");
  } else if (running) {
    queue_label(kQueueAmber, "\u25CF  Agent is working \u2014 Run queues a draft to go next. It won't interrupt.");
  } else {
    queue_label(kQueueGreen, "\u25CF  Agent is idle \u2014 Run starts a draft now.");
  }
  ImGui::Spacing();
  const OperatorQueue& queue = chat.prompts.operator_queue;
  ImGui::TextUnformatted("Up next");
  ImGui::SameLine();
  ImGui::TextDisabled("%s", queue_count_chip(queue.size(), " queued").c_str());
  if (held) {
    ImGui::SameLine();
    queue_label(kQueueAmber, "held");
  }
  ImGui::SameLine();
  if (held ? queue_button("Resume", "Let queued prompts run again, one per turn")
           : queue_button("Hold", "Stop auto-run when the agent finishes \u2014 items stay here so you can edit them")) {
    chat.prompts.queue_paused = !held;
    // Holding is part of the chat's record, so flipping it also asks for a save.
    chat.record.save_requested = true;
  }
  const ui::Color32 weak = ctx.visuals().weak_text_color();
  if (!held && !queue.empty()) {
    queue_label(weak, "These run one at a time after the current turn. Edit, reorder, or delete anytime.");
  } else if (!held) {
    queue_label(weak, "Nothing committed yet. Queue a draft while the agent works and it lands here.");
  } else if (!queue.empty()) {
    queue_label(weak, "Held \u2014 these will not auto-run. Edit, reorder, or delete them now; Resume when you want them to go.");
  } else {
    queue_label(weak, "Queue is held \u2014 nothing will auto-run. Resume to re-enable, or run a draft below.");
  }
  if (!queue.empty()) {
    ui::ScrollAreaOptions area;
    area.width = queue_body_width();
    // About 96 pixels a prompt up to a ceiling: one takes 96, two take 192, and three would need
    // 288 but get 280 and scroll.
    area.height = std::min(280.0f, 96.0f * static_cast<float>(queue.size()));
    ui::scroll_area(ctx, "prompt_queue_scroll", area, [&] { draw_queue_entries(ctx, chat, running, out); });
  }
  ImGui::Spacing();
  ImGui::TextUnformatted("Drafts");
  ImGui::SameLine();
  ImGui::TextDisabled("%zu", project.prompt_drafts.size());
  ImGui::SameLine();
  // Drafts are stored per workspace, so without a folder the button is disabled and its hover text
  // says what to do first.
  if (queue_button("+  New draft", has_workspace ? "Add a prompt to run later" : "Open a folder first", has_workspace)) {
    // There is no draft yet to name, so the id is 0.
    out.push_back({QueueModalActionKind::NewDraft, 0});
  }
  queue_label(weak, "Jot the next things to do while the agent works \u2014 nothing runs until you press Run.");
  ui::ScrollAreaOptions area;
  area.width = queue_body_width();
  // Just enough for the one-line hint when empty, otherwise a fixed height that scrolls.
  area.height = project.prompt_drafts.empty() ? 36.0f : 200.0f;
  ui::scroll_area(ctx, "prompt_drafts_scroll", area, [&] {
    if (project.prompt_drafts.empty()) {
      queue_label(weak, "No drafts yet \u2014 add one to start a to-do list of prompts.");
    } else {
      draw_draft_rows(services, ctx, project, running, out, preview);
    }
  });
  return out;
}

// Runs one frame of the window. The order matters: first a finished file dialog, then the drawing,
// then the actions, and last the dialogs those actions ask for.
void show_queued_messages(AgentPanel& panel, ui::Context& ctx, const std::optional<stdfs::path>& workspace) {
  QueueWindowState& state = *panel.queue_window;
  ProjectSession& project = panel.shown();
  // The answer of a draft's file dialog, also when the window was closed
  // meanwhile.
  if (state.dialog) {
    if (std::optional<widgets::FileChoiceAnswer> answer = state.dialog->take()) {
      // Dropped as soon as it has answered, which lets the next request open a dialog; dialog_for
      // stays readable for the attaching below.
      state.dialog.reset();
      // No paths means nothing was chosen, so the drafts are neither changed nor saved.
      if (workspace && !answer->paths.empty()) {
        files::attach_files_to_draft(project.prompt_drafts, *workspace, state.dialog_for.draft_id, answer->paths,
                                     state.dialog_for.images_only);
        (void)files::save_prompt_drafts(*workspace, project.prompt_drafts);
      }
    }
  }
  // Must come after the dialog's answer is handled, or files chosen with the window closed would
  // wait until it is opened again.
  if (!panel.queued_modal_open) return;
  // Done before drawing, so the first open frame already has the project's drafts to list.
  if (workspace) ensure_prompt_drafts(project, *workspace, system_clock());
  std::vector<QueueModalAction> actions;
  std::optional<ImageAttachment> preview;
  bool open = true;
  ui::FloatingWindowOptions options;
  options.default_width = 560;
  options.min_width = 560;
  options.max_width = 560;
  options.max_height = 640;
  ui::floating_window(ctx, "agent_queued_messages", "Prompt queue", open, options, [&] {
    actions = draw_prompt_queue_body(panel.services, ctx, panel.visible(), project, workspace.has_value(), preview);
  });
  std::vector<DraftFileRequest> requests;
  // Runs once the window is finished, because deletions and moves would invalidate the references
  // its rows hold. Requests for files come back in `requests`, as picking them takes longer than a
  // frame.
  const bool changed =
      apply_queue_modal_actions(panel.services, project, panel.visible(), workspace, ctx, actions, requests);
  // Drafts are written only when the actions report a change, not on each frame the window is
  // open.
  if (workspace && changed) (void)files::save_prompt_drafts(*workspace, project.prompt_drafts);
  for (const DraftFileRequest& r : requests) start_draft_dialog(panel, state, r, ctx);
  // Replaced only on a new click, so a preview already showing stays open.
  if (preview) panel.image_preview = std::move(preview);
  // Copied back last: actions from the frame in which the window was closed have already been
  // applied.
  if (!open) panel.queued_modal_open = false;
}

}  // namespace vessarin::agent_panel
