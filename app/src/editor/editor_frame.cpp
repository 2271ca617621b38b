// The editor's frame, in its fixed order: the shortcuts, the periodic disk
// step, the tab strip and what it asked for, the active tab's content by
// kind, then the preview list kept tidy. The unsaved-changes and
// disk-conflict windows are editor_dialogs.cpp's; the empty editor's
// watermark is editor_watermark.cpp's; the workspace-edit window is
// workspace_edit_apply.cpp's; the language commands and their results are
// lsp/'s, the toolbar and the Code Navigation panel nav/'s; the document
// header and the find and go-to-line bars with find and replace; the
// Markdown preview window with the preview.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "editor/editor.hpp"
#include "editor/file_views.hpp"
#include "editor/find_bars.hpp"
#include "editor/common/view_helpers.hpp"
#include "perf/perf_recorder.hpp"
#include "ui/input.hpp"

namespace vessarin::editor {

namespace {

constexpr float kTabLabelHeight = 18;
constexpr float kTabFrameMargins = 10;

}  // namespace

void Editor::ui(ui::Context& ctx, const settings::EditorSettings& settings) {
  // 1. The profiling scope.
  perf::PerfScope scope("editor.ui");
  layout_ = EditorLayout{};
  const ImVec2 region_at = ImGui::GetCursorScreenPos();
  const ImVec2 region_size = ImGui::GetContentRegionAvail();
  const ui::Rect region{region_at.x, region_at.y, region_at.x + region_size.x, region_at.y + region_size.y};
  // The language server is on for the active file's language.
  {
    const OpenTab* active = tabs_.empty() ? nullptr : &tabs_[clamped_active()];
    const auto spec = active ? lsp::language_server_for(active->view.language) : std::nullopt;
    lsp_->enabled = spec && lsp::lsp_enabled_for_language(settings.lsp, spec->id);
  }
  // Loads that ended since the last frame give their tabs the whole text.
  take_finished_loads();
  take_workspace_edit_answers();
  // Saves that answered: baselines, conflicts and notices, and the closes
  // that waited for them.
  take_finished_saves();
  // The conflict window's read of the disk, for the choice it was made for.
  take_conflict_read();
  // 2. Shortcuts, while a tab is open.
  if (!tabs_.empty()) shortcuts(ctx, settings);
  // The Prettier run's end and the save sequence's time limit, whichever
  // tab is shown.
  save_sequence_step(ctx);
  // 3. The disk check and the recovery copies, about every 750 ms.
  periodic_step();
  // 4-5. The unsaved-changes window, then the disk-conflict window (a failed
  // save in the first may raise the second). 6. The workspace-edit window.
  draw_unsaved_window(ctx);
  draw_conflict_window(ctx);
  draw_workspace_edit_window(ctx);
  // 7. The strip and the active tab; without tabs the watermark.
  if (!tabs_.empty()) {
    draw_strip(ctx);
    draw_active_tab(ctx, settings);
  } else {
    draw_watermark(ctx);
  }
  std::set<std::string> shown_images;
  for (const OpenTab& tab : tabs_) {
    if (tab.file.kind == TabKind::Image) shown_images.insert(image_uri(tab.file.path));
  }
  images_.retain([&](const std::string& uri) { return shown_images.count(uri) != 0; });
  // 8. The Markdown previews: caches of files no longer previewed go, then
  // the window while there is a preview.
  tidy_previews();
  preview_layout_.reset();
  if (!preview_windows_.empty()) draw_preview_window(ctx, region);
  // 9. The scope ends here.
}

void Editor::shortcuts(ui::Context& ctx, const settings::EditorSettings& settings) {
  // A tab still loading (or held by a workspace edit) is read-only: only
  // closing it, Escape and moving through the history act on it.
  const OpenTab* shown = tabs_.empty() ? nullptr : &tabs_[clamped_active()];
  const bool loading = shown != nullptr && (shown->file.loading || shown->file.edit_held);
  // Read without consuming: the window's other readers see the keys too.
  for (const ui::KeyPress& k : ctx.input().keys) {
    if (loading && !(k.key == ui::Key::W && k.mods.ctrl) && k.key != ui::Key::Escape &&
        !((k.key == ui::Key::Left || k.key == ui::Key::Right) && k.mods.alt)) {
      continue;
    }
    if (k.key == ui::Key::W && k.mods.ctrl) {
      request_close_tab(clamped_active());
    } else if (k.key == ui::Key::S && k.mods.ctrl && !k.mods.shift) {
      // Ctrl+Shift+S is the window's screenshot. Organize imports and
      // formatting, when asked for, go first (format.cpp).
      start_save(settings);
    } else if (k.key == ui::Key::Left && k.mods.alt) {
      navigate_back();
    } else if (k.key == ui::Key::Right && k.mods.alt) {
      navigate_forward();
    } else if (k.key == ui::Key::F && k.mods.ctrl && !k.mods.shift && !k.mods.alt) {
      // Ctrl+Shift+F belongs to the window's search.
      if (OpenTab* tab = active_tab(); tab != nullptr && tab->file.kind == TabKind::Text) {
        tab->find.open = true;
        tab->find.focus_request = true;
      }
    } else if (k.key == ui::Key::G && k.mods.ctrl && !k.mods.shift && !k.mods.alt) {
      if (OpenTab* tab = active_tab(); tab != nullptr && tab->file.kind == TabKind::Text) {
        tab->find.go_to_line_open = true;
        tab->find.go_to_line_focus = true;
      }
    } else if (k.key == ui::Key::Escape) {
      if (OpenTab* tab = active_tab(); tab != nullptr) {
        // Closed before the bars are drawn, a field being edited never sees
        // Escape (its "undo my typing"): the query stays as typed.
        // The keyboard goes back to the text it left for the bar.
        if (tab->find.open || tab->find.go_to_line_open) tab->view.text.focus_request = true;
        tab->find.open = false;
        tab->find.go_to_line_open = false;
      }
    } else if (k.key == ui::Key::F3 && !k.mods.ctrl && !k.mods.alt) {
      if (OpenTab* tab = active_tab(); tab != nullptr && tab->file.kind == TabKind::Text && tab->find.open) {
        find_step(tab->find, tab->file.document, tab->file.selections, k.mods.shift);
      }
    } else if (k.key == ui::Key::Period && k.mods.ctrl && !k.mods.alt && !k.mods.shift) {
      request_code_actions();
    } else if (k.key == ui::Key::F2 && !k.mods.ctrl && !k.mods.alt && !k.mods.shift) {
      open_rename_prompt();
    } else if (k.key == ui::Key::F12 && !k.mods.ctrl && !k.mods.alt) {
      request_navigation(k.mods.shift ? lsp::NavigationKind::References : lsp::NavigationKind::Definition);
    } else if (k.key == ui::Key::O && k.mods.alt && k.mods.shift && !k.mods.ctrl) {
      request_organize_imports(false);
    } else if (k.key == ui::Key::F && k.mods.alt && k.mods.shift && !k.mods.ctrl) {
      if (OpenTab* tab = active_tab(); tab != nullptr && tab->file.kind == TabKind::Text) {
        format_document(first_selection_range(tab->file.selections), false, settings);
      }
    } else {
      continue;
    }
    // The window system types the letter of an Alt chord too: the text view
    // and the bars' fields, drawn after, must not get it.
    (void)ctx.take_key_text(k.key);
  }
}

void Editor::periodic_step() {
  std::vector<EditorTab*> files;
  files.reserve(tabs_.size());
  // A tab whose save is being written is left out: the step would read the
  // new bytes against the old baseline and call them a change.
  for (OpenTab& tab : tabs_) {
    if (!saving(tab)) files.push_back(&tab.file);
  }
  (void)disk_step_->frame(files, workspace_root_);
}

void Editor::draw_strip(ui::Context& ctx) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // The strip's content height as drawn last (the label and the frame's
  // margins before the first frame), and room for the scroll bar once the
  // tabs run past the width.
  if (strip_tab_height_ <= 0) strip_tab_height_ = std::max(kTabLabelHeight, ImGui::GetFontSize()) + kTabFrameMargins + 1;
  const float height = strip_tab_height_ + (strip_overflows_ ? style.ScrollbarSize : 0.0f);
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  TabStripRequests requests;
  std::vector<TabRect> rects;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 0));
  if (ImGui::BeginChild("vessarin_editor_tab_strip", ImVec2(width, height), false,
                        ImGuiWindowFlags_HorizontalScrollbar)) {
    TabStripInput input;
    input.tabs = tabs_;
    input.active = clamped_active();
    input.preview_windows = preview_windows_;
    input.previews_offered = previews_offered;
    show_editor_tab_strip(ctx, input, requests, rects);
    strip_overflows_ = ImGui::GetScrollMaxX() > 0;
    // The height of what was laid out, as the toolkit will measure it for
    // scrolling: the strip takes it from the next frame on, so it never
    // scrolls up and down and follows a change of font size.
    const ImGuiWindow* strip = ImGui::GetCurrentWindow();
    const float content = strip->DC.CursorMaxPos.y - strip->DC.CursorStartPos.y;
    if (content > 0 && std::abs(content - strip_tab_height_) > 0.5f) {
      strip_tab_height_ = content;
      ctx.request_repaint("tab strip height");
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  layout_.strip = last_item_rect();
  layout_.tabs = std::move(rects);
  apply_strip_requests(ctx, requests);
  if (dragging_tab_) ctx.request_repaint("tab drag");
}

void Editor::draw_active_tab(ui::Context& ctx, const settings::EditorSettings& settings) {
  if (tabs_.empty()) return;
  OpenTab& tab = tabs_[clamped_active()];
  const ui::IdScope scope(ui::pair_id("vessarin_editor_body", tab.file.id));
  switch (tab.file.kind) {
    case TabKind::Text:
      draw_text_tab(ctx, tab, settings);
      break;
    case TabKind::Image:
      draw_image_tab(ctx, tab);
      break;
    case TabKind::Other:
      draw_other_tab(ctx, tab);
      break;
  }
}

void Editor::draw_text_bars(ui::Context& ctx, OpenTab& tab, const settings::EditorSettings& settings) {
  show_document_header(ctx, tab, lsp_badges_.summary(extension_key(tab.file.path), settings.lsp));
  if (tab.file.notice) draw_notice(*tab.file.notice);
  // While the file loads its first lines are shown as they are: nothing to
  // find in or jump through yet.
  if (tab.file.loading) {
    draw_notice(kLoadingNotice);
    tab.view.text.find_matches.reset();
    tab.view.text.find_current.reset();
    return;
  }
  FindBar& bar = tab.find;
  EditorDocument& doc = tab.file.document;
  ViewSelections& sel = tab.file.selections;
  const bool find_was_open = bar.open;
  const bool go_to_line_was_open = bar.go_to_line_open;
  if (bar.open) {
    const std::uint64_t version = doc.version();
    const FindMatchList matches = bar.refresh(doc);
    show_find_row(ctx, bar, doc, sel, matches);
    // A query or an option changed in the row is searched before the
    // replace row acts on the list.
    show_replace_row(ctx, bar, doc, sel, bar.refresh(doc));
    // A replace drew the count of the old text: the next frame counts anew.
    if (doc.version() != version) ctx.request_repaint("find bar replaced");
  }
  if (bar.go_to_line_open) show_go_to_line_bar(ctx, bar, doc, sel);
  // A bar closed by its own button (or a submitted line) hands the keyboard
  // back to the text, as Escape does.
  if ((find_was_open && !bar.open) || (go_to_line_was_open && !bar.go_to_line_open)) tab.view.text.focus_request = true;
  tab.view.text.find_matches.reset();
  tab.view.text.find_current.reset();
  if (bar.open && !bar.query.empty()) {
    const FindMatchList matches = bar.refresh(doc);
    if (bar.current >= matches->size()) bar.current = 0;
    tab.view.text.find_matches = matches;
    if (bar.current < matches->size()) tab.view.text.find_current = (*matches)[bar.current];
  }
}

bool Editor::tab_still_shown(const OpenTab& tab) const {
  return !tabs_.empty() && &tabs_[clamped_active()] == &tab;
}

void Editor::draw_text_tab(ui::Context& ctx, OpenTab& tab, const settings::EditorSettings& settings) {
  draw_text_bars(ctx, tab, settings);
  draw_editor_toolbar(ctx, settings);
  // Back, Forward or a jump from the toolbar may open another file, which can
  // move every tab (and `tab` with them): the body is drawn next frame.
  if (!tab_still_shown(tab)) {
    ctx.request_repaint("editor navigated");
    return;
  }
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The rename box, the offered code actions, a refused edit's reason and
  // several results to choose from live in the side panel: open while any
  // is there.
  if (rename_input || edit_message || !code_actions.empty()) side_panel_open = true;
  const SidePanelLayout side = side_panel_layout(avail.x, side_panel_open);
  side_panel_open = side.open;
  layout_.side_panel_width = side.panel + side.strip;
  const float body_width = std::max(1.0f, avail.x - layout_.side_panel_width);
  const float height = std::max(1.0f, avail.y);
  if (ImGui::BeginChild("vessarin_editor_text_column", ImVec2(body_width, height), false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    // What the last frame's paste or keystroke left asks for formatting
    // now, on the text the operator saw.
    if (!tab.file.loading) format_triggers(tab, settings);
    // No language server sees the first lines of a file still loading: it
    // is announced with the whole text.
    // The completion sources count words and read names of each version
    // on the pool: over a large document that takes far longer than a frame.
    if (!tab.view.popups.completion.state.scan_runner) {
      tab.view.popups.completion.state.scan_runner = [pool = services_.pool,
                                                      wake = services_.wake](std::function<void()> job) {
        pool->post([job = std::move(job), wake] {
          job();
          if (wake) wake();
        });
      };
    }
    tab.view.show(ctx, tab.file, settings, tab.file.loading ? nullptr : lsp_.get());
    if ((settings.format_on_paste && tab.view.popups.triggers.last_paste) ||
        (settings.format_on_type && tab.view.popups.triggers.on_type_format)) {
      ctx.request_repaint("format trigger");
    }
  }
  ImGui::EndChild();
  layout_.body = last_item_rect();
  // The language commands' replies the view filed this frame; a panel they
  // open shows from the next frame.
  // A tab the operator changed is no longer a casual one.
  if (tab.preview && tab.dirty()) tab.preview = false;
  const bool panel_was_open = side_panel_open;
  drain_language_results();
  if (side_panel_open != panel_was_open) ctx.request_repaint("code navigation results");
  // A reply that jumped to another file may have moved the tabs; the panel
  // (which may open files too) reads the active tab afresh, `tab` is not
  // touched after this.
  if (!tab_still_shown(tab)) ctx.request_repaint("editor navigated");
  // The code navigation panel and the toolbar's strip take this place.
  if (layout_.side_panel_width > 0) {
    ImGui::SameLine(0, 0);
    if (side.panel > 0) {
      draw_code_navigation_panel(ctx, settings, layout_.side_panel_width, height);
    } else {
      ImGui::Dummy(ImVec2(layout_.side_panel_width, height));
    }
  }
}

void Editor::draw_image_tab(ui::Context& ctx, OpenTab& tab) {
  const std::string uri = image_uri(tab.file.path);
  ImGui::Dummy(ImVec2(0, 2));
  const ImageHeaderActions actions = show_image_header(ctx, tab.file.path, uri, tab.file.byte_size);
  layout_.image_reload = actions.reload_rect;
  layout_.image_open = actions.open_rect;
  if (actions.reload) images_.forget(uri);
  // A failure to open is not shown here: the header offers the same again.
  if (actions.open) (void)open_in_default_app(tab.file.path);
  if (tab.file.byte_size && *tab.file.byte_size > kMaxImageBytes) {
    ImGui::Dummy(ImVec2(0, 12));
    show_image_too_large_notice(ctx, tab.file.byte_size);
    return;
  }
  const ShownImage& picture = images_.picture(ctx, tab.file.path);
  if (picture.state == ShownImage::State::TooLarge) {
    ImGui::Dummy(ImVec2(0, 12));
    show_image_too_large_notice(ctx, tab.file.byte_size);
    return;
  }
  layout_.picture = image_document_body(ctx, picture);
}

void Editor::draw_other_tab(ui::Context& ctx, OpenTab& tab) {
  binary_document_header(ctx, tab.file.path, tab.file.byte_size);
  if (tab.file.notice) draw_notice(*tab.file.notice);
  const bool open = unsupported_file_view(ctx, tab.file.path);
  layout_.open_default_app = last_item_rect();
  if (open) tab.file.notice = open_in_default_app(tab.file.path);
}

void Editor::tidy_previews() {
  const auto gone = [&](const auto& kv) {
    return std::find(preview_windows_.begin(), preview_windows_.end(), kv.first) == preview_windows_.end();
  };
  std::erase_if(preview_text_cache_, gone);
  std::erase_if(preview_state_.parts_cache, gone);
  if (shown_tab_text_ && std::find(preview_windows_.begin(), preview_windows_.end(), shown_tab_text_->path) ==
                             preview_windows_.end()) {
    shown_tab_text_.reset();
  }
  fix_focused_preview();
}

}  // namespace vessarin::editor
