// The Code Navigation panel beside a text tab: why the language features
// are not ready (when they are not), the editor's status in its colour, the
// Navigate, Refactor and Format groups, the peek list, the rename row, the offered
// code actions, the outline, the workspace symbol search and the Problems of
// every open file. It keeps nothing of its own: all it shows is the editor's
// and the language server link's.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "editor/editor.hpp"
#include "editor/symbols/tree_symbols.hpp"
#include "editor/common/view_helpers.hpp"
#include "lsp/file_uri.hpp"
#include "lsp/servers.hpp"

namespace vessarin::editor {

namespace {

// Inner margin of the panel. It counts twice, top and bottom, in the height of the Problems list.
constexpr float kPanelPad = 6;
constexpr float kGroupGap = 4;
constexpr float kProblemsHeight = 140;
// Handed to the syntax tree extraction. The server's own symbols are listed without this limit.
constexpr std::size_t kOutlineSymbols = 80;
// A label longer than this is cut: a server may send names of any length.
constexpr std::size_t kMaxShownLabel = 240;

ImVec4 panel_rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1); }

// Sizes are in bytes, not characters. If byte 240 continues a character, the cut moves back to
// that character's first byte, so a three-byte character on bytes 239 to 241 is dropped whole,
// leaving 239 bytes plus the dots. Callers add the "##" suffix after the cut, so a long label
// keeps its id.
std::string panel_cut(std::string text) {
  if (text.size() <= kMaxShownLabel) return text;
  std::size_t at = kMaxShownLabel;
  // Not inside a UTF-8 sequence.
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  text.resize(at);
  text += "...";
  return text;
}

// The switch has no default: Unspecified, and a value outside the enum, end at the "diag" below.
const char* severity_word(lsp::DiagnosticSeverity s) {
  switch (s) {
    case lsp::DiagnosticSeverity::Error:
      return "error";
    case lsp::DiagnosticSeverity::Warning:
      return "warn";
    case lsp::DiagnosticSeverity::Information:
      return "info";
    case lsp::DiagnosticSeverity::Hint:
      return "hint";
    case lsp::DiagnosticSeverity::Unspecified:
      break;
  }
  return "diag";
}

}  // namespace

// Called on each draw of the panel while the server has no symbols for the tab, so it must never
// wait for a parse. One job runs at a time, and its result passes through the mutex in the job.
// The old cache stays in place until a new result replaces it.
void Editor::refresh_outline(const EditorTab& tab) {
  if (outline_job_) {
    std::optional<OutlineCache> done;
    {
      std::lock_guard lock(outline_job_->mutex);
      // The swap keeps the lock short and takes the result out of the job.
      done.swap(outline_job_->done);
    }
    // Still parsing. No second job is posted, even if the text or the tab has changed since; that
    // is noticed once this result is in.
    if (!done) return;
    outline_job_.reset();
    outline_cache_ = std::move(*done);
  }
  const std::uint64_t version = tab.document.version();
  // A result just taken may already be old. If version 7 was parsed while typing went on to 9, the
  // versions differ here and a job for 9 is posted at once.
  if (outline_cache_ && outline_cache_->path == tab.path && outline_cache_->version == version) return;
  auto job = std::make_shared<OutlineJob>();
  outline_job_ = job;
  // The worker gets its own captures, with neither `this` nor the tab among them, so closing the
  // tab does not pull anything from under it. The shared job also outlives a reset of
  // outline_job_.
  services_.pool->post([job, parses = outline_parses_, wake = services_.wake, path = tab.path, version,
                        text = tab.document.text()] {
    const std::string path_text = path.generic_string();
    OutlineCache read{path, version,
                      parses->extract(path_text, extension_key(path), path_text, text.to_utf8(), kOutlineSymbols)};
    {
      std::lock_guard lock(job->mutex);
      job->done = std::move(read);
    }
    // Called after the result is stored and the lock released, so the drawing code woken by it can
    // find the outline ready.
    if (wake) wake();
  });
}

// Also used by the toolbar, so both show a status in the same colour. Error and an unknown kind
// share the red at the end.
std::array<int, 3> status_rgb(StatusKind kind) {
  switch (kind) {
    case StatusKind::Working:
      return {255, 180, 84};
    case StatusKind::Info:
      return {90, 209, 230};
    case StatusKind::Error:
      break;
  }
  return {208, 87, 87};
}

ImVec4 status_colour(StatusKind kind) {
  const std::array<int, 3> c = status_rgb(kind);
  return panel_rgb(c[0], c[1], c[2]);
}

std::string problem_line(const lsp::LspDiagnostic& d) {
  std::string file = d.uri;
  if (const auto path = lsp::path_from_file_uri(d.uri); path && !path->filename().empty()) {
    file = path->filename().string();
  }
  return std::string(severity_word(d.severity)) + "  " + file + ":" +
         std::to_string(std::uint64_t{d.range.start_line} + 1) + ":" +
         std::to_string(std::uint64_t{d.range.start_character} + 1) + "  " + d.message;
}

// Information, hints and unspecified problems are in neither count, so "0 errors, 0 warnings" can
// stand above a list that has rows.
std::pair<std::size_t, std::size_t> problem_counts(const std::vector<lsp::LspDiagnostic>& problems) {
  std::size_t errors = 0;
  std::size_t warnings = 0;
  for (const lsp::LspDiagnostic& d : problems) {
    if (d.severity == lsp::DiagnosticSeverity::Error) ++errors;
    if (d.severity == lsp::DiagnosticSeverity::Warning) ++warnings;
  }
  return {errors, warnings};
}

// Nothing returned means the language features are ready, and both the panel and the toolbar
// enable their commands by that. The checks run from the outermost cause inwards, and the later
// ones rely on the earlier: the tab must exist before its extension is read, and the summary
// before its fields.
std::optional<std::string> Editor::language_header_message(const settings::EditorSettings& settings) {
  OpenTab* tab = active_tab();
  if (tab == nullptr || tab->file.kind != TabKind::Text) return "Open a text file to use code navigation.";
  const std::string key = extension_key(tab->file.path);
  const std::optional<lsp::LspStatusSummary>& summary = lsp_badges_.summary(key, settings.lsp);
  if (!summary) return "No language server is configured for " + key + " files.";
  if (!summary->installed || !summary->enabled) return summary->hint;
  if (!lsp_->command_sender || !lsp_->enabled) return "Language server is starting for this file. Try again in a moment.";
  return std::nullopt;
}

void Editor::search_workspace_symbols() {
  OpenTab* tab = active_tab();
  if (tab == nullptr || tab->file.kind != TabKind::Text) return;
  const auto first = workspace_symbol_query.find_first_not_of(" \t\r\n");
  // A blank query is dropped without touching the status. Otherwise the text is sent as typed,
  // outer spaces included.
  if (first == std::string::npos) return;
  const std::int32_t version = lsp_document_version(tab->file.document.version());
  const auto [line, character] = cursor_lsp_position(tab->file.selections, tab->file.document);
  const auto [sent, token] = lsp_->send_navigation(tab->view.language, tab->file.path, version, line, character,
                                                   lsp::NavigationKind::WorkspaceSymbols, workspace_symbol_query);
  // A failed send leaves an earlier pending request as it was; a successful one replaces it.
  if (!sent) {
    set_status(StatusKind::Error, "Language server is not ready to search workspace symbols.");
    return;
  }
  pending_workspace_symbols = LspPendingRequest{lsp::file_uri_from_path(tab->file.path), token, version};
  set_status(StatusKind::Working, "Searching workspace symbols...");
}

void Editor::draw_code_navigation_panel(ui::Context& ctx, const settings::EditorSettings& settings, float width,
                                        float height) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPanelPad, kPanelPad));
  // ImGui reads a zero or negative child size as "fill what is left", hence the minimum of one
  // point.
  const bool shown = ImGui::BeginChild("vessarin_code_navigation", ImVec2(std::max(1.0f, width), std::max(1.0f, height)),
                                       true);
  ImGui::PopStyleVar();
  if (!shown) {
    // ImGui wants EndChild after BeginChild even when that returned false.
    ImGui::EndChild();
    return;
  }
  const float inner = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  // Draws a button and records its rectangle under the key, whether or not it was clicked or is
  // disabled.
  auto button = [&](const char* label, const std::string& key) {
    const bool hit = ImGui::Button(label);
    layout_.nav_buttons[key] = last_item_rect();
    return hit;
  };
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
  // 1. What stands in the way, then the status.
  const std::optional<std::string> header = language_header_message(settings);
  if (header) ImGui::TextWrapped("%s", header->c_str());
  layout_.panel_header = header.value_or("");
  if (!status_text_.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, status_colour(status_kind_));
    ImGui::TextWrapped("%s", status_text_.c_str());
    ImGui::PopStyleColor();
  }
  const bool ready = !header;
  std::vector<std::string>& lines = layout_.panel_lines;
  // 2. The command groups.
  ImGui::Dummy(ImVec2(0, kGroupGap));
  ImGui::TextUnformatted("Navigate");
  ImGui::BeginDisabled(!ready);
  if (button("Go to Definition (F12)", "Panel Definition")) request_navigation(lsp::NavigationKind::Definition);
  if (button("Find References (Shift+F12)", "Panel References")) request_navigation(lsp::NavigationKind::References);
  if (button("Go to Type Definition", "Panel Type Definition")) request_navigation(lsp::NavigationKind::TypeDefinition);
  if (button("Go to Implementations", "Panel Implementations")) request_navigation(lsp::NavigationKind::Implementation);
  ImGui::EndDisabled();
  // Back and Forward depend on the history alone, so they work without a language server.
  ImGui::BeginDisabled(!navigation_.can_go_back());
  if (button("Back (Alt+Left)", "Panel Back")) navigate_back();
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginDisabled(!navigation_.can_go_forward());
  if (button("Forward (Alt+Right)", "Panel Forward")) navigate_forward();
  ImGui::EndDisabled();
  ImGui::Dummy(ImVec2(0, kGroupGap));
  ImGui::TextUnformatted("Refactor");
  ImGui::BeginDisabled(!ready);
  if (button("Rename Symbol (F2)", "Panel Rename")) open_rename_prompt();
  if (button("Quick Fix... (Ctrl+.)", "Panel Quick Fix")) request_code_actions();
  if (button("Organize Imports (Shift+Alt+O)", "Panel Organize Imports")) request_organize_imports(false);
  ImGui::EndDisabled();
  ImGui::Dummy(ImVec2(0, kGroupGap));
  ImGui::TextUnformatted("Format");
  // Prettier needs no language server, so with it the button stays enabled even when no text tab
  // is open. That is why the tab is checked again after the click.
  ImGui::BeginDisabled(!ready && settings.formatter != settings::EditorFormatter::Prettier);
  if (button("Format Document (Shift+Alt+F)", "Panel Format Document")) {
    if (OpenTab* tab = active_tab(); tab != nullptr && tab->file.kind == TabKind::Text) {
      format_document(first_selection_range(tab->file.selections), false, settings);
    }
  }
  ImGui::EndDisabled();
  ImGui::Separator();
  // 3. The peek list.
  if (peek) {
    ImGui::TextUnformatted(std::string(navigation_kind_label(peek->kind)).c_str());
    // The choice is noted here and acted on after the rows and the close button are drawn, since
    // choosing may change the peek list being walked.
    std::optional<std::size_t> chosen;
    if (peek->results.empty()) {
      ImGui::TextWrapped("No results. Original position is unchanged.");
      lines.push_back("No results. Original position is unchanged.");
    }
    for (std::size_t i = 0; i < peek->results.size(); ++i) {
      const std::string line = panel_cut(location_line(peek->results[i], workspace_root_));
      lines.push_back(line);
      // ImGui hides what follows "##" but hashes it into the id, so two results with the same text
      // remain separate rows.
      if (ImGui::Selectable((line + "##peek" + std::to_string(i)).c_str(), i == peek->selected)) chosen = i;
      layout_.nav_buttons["Peek " + std::to_string(i)] = last_item_rect();
    }
    const bool close = button("Close peek", "Close peek");
    ImGui::Separator();
    if (chosen) choose_peek_result(*chosen);
    if (close) peek.reset();
  }
  // 4. The rename row, the code actions and a refused edit's reason.
  if (rename_input || edit_message || !code_actions.empty()) {
    draw_rename_row(ctx, inner);
    ImGui::Separator();
  }
  // 5. The outline: the server's symbols, else the syntax tree's.
  ImGui::TextUnformatted("Outline");
  if (OpenTab* tab = active_tab(); tab != nullptr && tab->file.kind == TabKind::Text) {
    const std::string uri = lsp::file_uri_from_path(tab->file.path);
    const auto found = lsp_->document_symbols_by_uri.find(uri);
    std::optional<lsp::LspLocation> open;
    // An empty list from the server counts as no answer and falls through to the syntax tree.
    if (found != lsp_->document_symbols_by_uri.end() && !found->second.empty()) {
      for (std::size_t i = 0; i < found->second.size(); ++i) {
        const std::string line = panel_cut(location_line(found->second[i], workspace_root_));
        lines.push_back(line);
        if (ImGui::Selectable((line + "##outline" + std::to_string(i)).c_str())) open = found->second[i];
        layout_.nav_buttons["Outline " + std::to_string(i)] = last_item_rect();
      }
    } else {
      refresh_outline(tab->file);
      // The path is compared but not the version: while a new parse runs, the outline of the
      // previous text stays visible instead of flickering away, yet another file's outline is not
      // shown.
      const bool shown = outline_cache_ && outline_cache_->path == tab->file.path;
      for (std::size_t i = 0; shown && i < outline_cache_->symbols.size(); ++i) {
        const symbols::EditorSymbol& s = outline_cache_->symbols[i];
        // Only the name is cut, so the position after it stays readable.
        const std::string line =
            panel_cut(s.name) + "  " + std::to_string(s.start_line) + ":" + std::to_string(s.start_column);
        lines.push_back(line);
        if (ImGui::Selectable((line + "##outline" + std::to_string(i)).c_str())) {
          const auto zero = [](std::uint64_t v) { return static_cast<std::uint32_t>(v == 0 ? 0 : v - 1); };
          lsp::LspLocation at;
          at.uri = uri;
          at.name = s.name;
          at.range = lsp::LspRange{zero(s.start_line), zero(s.start_column), zero(s.end_line), zero(s.end_column)};
          open = at;
        }
        layout_.nav_buttons["Outline " + std::to_string(i)] = last_item_rect();
      }
    }
    // Opened once the rows are done, because the jump may change the active tab or the lists the
    // loops read.
    if (open) open_lsp_location(*open);
  }
  ImGui::Separator();
  // 6. Workspace symbols.
  ImGui::TextUnformatted("Workspace symbols");
  {
    ui::TextFieldOptions field;
    field.width = std::max(1.0f, inner);
    const ui::TextFieldResponse typed =
        ui::text_field(ctx, "editor_workspace_symbol_query", workspace_symbol_query, field);
    layout_.nav_buttons["Workspace symbol field"] = typed.rect;
    bool search = typed.submitted;
    if (!typed.submitted && button("Search", "Workspace symbol Search")) search = true;
    if (search) search_workspace_symbols();
    std::optional<lsp::LspLocation> open;
    for (std::size_t i = 0; i < lsp_->workspace_symbol_results.size(); ++i) {
      const std::string line = panel_cut(location_line(lsp_->workspace_symbol_results[i], workspace_root_));
      lines.push_back(line);
      // Keeps a copy of the location, so it is still valid when opened after the loop.
      if (ImGui::Selectable((line + "##wsym" + std::to_string(i)).c_str())) open = lsp_->workspace_symbol_results[i];
      layout_.nav_buttons["Workspace symbol " + std::to_string(i)] = last_item_rect();
    }
    if (open) open_lsp_location(*open);
  }
  ImGui::Separator();
  // 7. Problems.
  const std::vector<lsp::LspDiagnostic> problems = collect_problems(*lsp_);
  const auto [errors, warnings] = problem_counts(problems);
  ImGui::TextUnformatted("Problems");
  const std::string summary = std::to_string(errors) + " errors, " + std::to_string(warnings) + " warnings";
  ImGui::TextUnformatted(summary.c_str());
  lines.push_back(summary);
  if (problems.empty()) {
    // No entry at all means nothing has been published yet; entries without problems mean the open
    // files have none.
    const char* empty = lsp_->diagnostics_by_uri.empty() ? "Diagnostics appear when a language server publishes them."
                                                          : "No problems in open files.";
    ImGui::TextWrapped("%s", empty);
    lines.push_back(empty);
  } else {
    const float rows = static_cast<float>(problems.size()) * ImGui::GetTextLineHeightWithSpacing();
    std::optional<std::size_t> chosen;
    // The list grows with its rows up to 140 points and then scrolls. With rows of 17 points,
    // three take 51 + 12 = 63, while ten would need 182 and get 140.
    if (ImGui::BeginChild("vessarin_problem_rows", ImVec2(inner, std::min(kProblemsHeight, rows + 2 * kPanelPad)),
                          false)) {
      for (std::size_t i = 0; i < problems.size(); ++i) {
        const std::string line = panel_cut(problem_line(problems[i]));
        lines.push_back(line);
        if (ImGui::Selectable((line + "##problem" + std::to_string(i)).c_str())) chosen = i;
        layout_.nav_buttons["Problem " + std::to_string(i)] = last_item_rect();
      }
    }
    ImGui::EndChild();
    if (chosen) {
      const lsp::LspDiagnostic& d = problems[*chosen];
      if (const auto path = lsp::path_from_file_uri(d.uri)) open_file(*path);
      // The active tab is fetched after open_file, which may have changed it.
      if (OpenTab* tab = active_tab(); tab != nullptr && tab->file.kind == TabKind::Text) {
        const EditorDocument& doc = tab->file.document;
        const std::size_t a = doc.lsp_position_to_char(d.range.start_line, d.range.start_character);
        const std::size_t b = doc.lsp_position_to_char(d.range.end_line, d.range.end_character);
        // Ordered, so a range given backwards still selects from the lower to the higher offset.
        set_selection(tab->file.selections, std::min(a, b), std::max(a, b), RevealMode::Vertical);
      }
    }
  }
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
  (void)ctx;
}

}  // namespace vessarin::editor
