// F12, Shift+F12 and the panel's Navigate buttons: the request at the caret
// and the intake of its answer (one location opens with the origin on the
// history first, several fill the peek list, none leaves the caret where it
// was), the agents' navigation entry, and organize imports (Shift+Alt+O and
// a step of a save) whose offered edit goes through the code action checks.
#include "editor/navigation_command.hpp"

#include <algorithm>

#include "editor/editor.hpp"
#include "editor/rename_command.hpp"
#include "lsp/file_uri.hpp"

namespace vessarin::editor {

namespace {

// Plain ASCII test plus `_` and `$`. An accented letter or any other character outside ASCII ends
// an identifier here.
bool nav_identifier_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Lowers ASCII letters only, so that a label can stand mid-sentence: "Type definition" gives "No
// type definition found."
std::string nav_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string_view navigation_kind_label(lsp::NavigationKind kind) {
  switch (kind) {
    case lsp::NavigationKind::Definition:
      return "Definition";
    case lsp::NavigationKind::TypeDefinition:
      return "Type definition";
    case lsp::NavigationKind::Implementation:
      return "Implementations";
    case lsp::NavigationKind::References:
      return "References";
    case lsp::NavigationKind::DocumentSymbols:
      return "Outline";
    case lsp::NavigationKind::WorkspaceSymbols:
      return "Workspace symbols";
    case lsp::NavigationKind::FoldingRanges:
      return "Folding";
  }
  // The switch has no default, so this return serves a value outside the listed kinds.
  return "Definition";
}

// The answer decides two things: the `definition` flag of each record and which list of the
// NavigationEntry the records go into.
bool navigation_kind_defines(lsp::NavigationKind kind) {
  return kind == lsp::NavigationKind::Definition || kind == lsp::NavigationKind::TypeDefinition ||
         kind == lsp::NavigationKind::Implementation;
}

std::pair<std::size_t, std::size_t> identifier_span_at(const Rope& text, std::size_t offset) {
  const std::size_t size = text.size();
  if (size == 0) return {0, 0};
  // A caret at the end of the text lies one past the last character and is clamped, which keeps
  // char_at in range.
  std::size_t at = std::min(offset, size - 1);
  // A caret just behind a word still means that word: in "foo(" with offset 3 the character is
  // "(", so the search starts at 2 and yields {0, 3}.
  if (at != 0 && !nav_identifier_char(text.char_at(at))) --at;
  // Neither side of the caret belongs to an identifier. request_navigation reads the equal ends as
  // "no symbol".
  if (!nav_identifier_char(text.char_at(at))) return {at, at};
  std::size_t start = at;
  while (start > 0 && nav_identifier_char(text.char_at(start - 1))) --start;
  std::size_t end = at + 1;
  while (end < size && nav_identifier_char(text.char_at(end))) ++end;
  return {start, end};
}

std::string navigation_path_text(const std::filesystem::path& path,
                                 const std::optional<std::filesystem::path>& workspace_root) {
  std::filesystem::path shown = path;
  if (workspace_root) {
    const std::filesystem::path rel = path.lexically_relative(*workspace_root);
    if (!rel.empty() && *rel.begin() != "..") shown = rel;
  }
  std::string text = shown.generic_string();
  // generic_string converts only what the platform treats as a separator. This also turns
  // backslashes on systems where they are ordinary characters.
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

NavigationRecord navigation_record(const lsp::LspLocation& location, lsp::NavigationKind kind,
                                   const std::optional<std::filesystem::path>& workspace_root) {
  NavigationRecord r;
  if (const auto path = lsp::path_from_file_uri(location.uri)) {
    r.path = navigation_path_text(*path, workspace_root);
  } else {
    r.path = location.uri;
  }
  // An unnamed location gets its URI as name here, whereas location_line falls back to the
  // readable path.
  r.name = location.name.empty() ? location.uri : location.name;
  r.start_line = location.range.start_line + 1;
  r.start_character = location.range.start_character + 1;
  r.end_line = location.range.end_line + 1;
  r.end_character = location.range.end_character + 1;
  r.definition = navigation_kind_defines(kind);
  r.category = location.category;
  return r;
}

bool NavigationEntry::answers(std::string_view path, std::uint32_t line, std::uint32_t column) const {
  // A plain text comparison: the caller's path must be spelled as navigation_path_text writes it,
  // relative to the workspace with forward slashes.
  if (path != origin_path) return false;
  column = std::max<std::uint32_t>(column, 1);
  const auto before = [](std::uint32_t l0, std::uint32_t c0, std::uint32_t l1, std::uint32_t c1) {
    return l0 < l1 || (l0 == l1 && c0 <= c1);
  };
  // Both ends count as inside. An identifier of three characters at column 5 is stored as 5 to 8,
  // so a caret right behind it, at 8, still gets an answer and 9 does not.
  return before(start_line, start_column, line, column) && before(line, column, end_line, end_column);
}

std::string location_line(const lsp::LspLocation& location,
                          const std::optional<std::filesystem::path>& workspace_root) {
  std::string name = location.name;
  if (name.empty()) {
    const auto path = lsp::path_from_file_uri(location.uri);
    name = path ? navigation_path_text(*path, workspace_root) : location.uri;
  }
  // Widened to 64 bits before one is added, so the sum has room beyond a 32-bit value.
  return name + "  " + std::to_string(std::uint64_t{location.range.start_line} + 1) + ":" +
         std::to_string(std::uint64_t{location.range.start_character} + 1);
}

void Editor::request_navigation(lsp::NavigationKind kind) {
  OpenTab* tab = active_tab();
  if (tab == nullptr || tab->file.kind != TabKind::Text) {
    set_status(StatusKind::Error, "Open a text file to use code navigation.");
    return;
  }
  const Rope& text = tab->file.document.text();
  // With several carets only the head of the first selection counts.
  const std::size_t caret = tab->file.selections.selections.front().head;
  const auto [first, last] = identifier_span_at(text, caret);
  if (first == last) {
    set_status(StatusKind::Error, "Place the caret on a symbol first.");
    return;
  }
  std::string identifier = text.slice_utf8(first, last);
  // The server is asked about the caret itself, not the start of the identifier. The span found
  // above serves only the check and the record of the origin.
  const auto [line, character] = cursor_lsp_position(tab->file.selections, tab->file.document);
  const std::int32_t version = lsp_document_version(tab->file.document.version());
  const auto [sent, token] =
      lsp_->send_navigation(tab->view.language, tab->file.path, version, line, character, kind, identifier);
  // Nothing has been stored yet, so a request that was not sent leaves an earlier pending one in
  // place.
  if (!sent) {
    set_status(StatusKind::Error, "Language server is not ready for this command. Check the file's LSP status.");
    return;
  }
  PendingNavigation pending;
  pending.uri = lsp::file_uri_from_path(tab->file.path);
  pending.request_token = token;
  pending.version = version;
  pending.kind = kind;
  if (auto here = current_location()) pending.origin = std::move(*here);
  pending.identifier = std::move(identifier);
  const std::size_t line_start = text.line_start(text.line_of_char(first));
  // An identifier cannot contain a line break, so one line number serves both ends.
  pending.start_line = pending.end_line = static_cast<std::uint32_t>(text.line_of_char(first) + 1);
  pending.start_column = static_cast<std::uint32_t>(first - line_start + 1);
  // `last` is exclusive, so this column is one past the identifier: characters 4 to 7 of a line
  // become columns 5 and 8.
  pending.end_column = static_cast<std::uint32_t>(last - line_start + 1);
  // There is one slot. A newer request replaces an unanswered one, whose late answer then has to
  // fail answered_by.
  pending_navigation = std::move(pending);
  set_status(StatusKind::Working, "Finding " + std::string(navigation_kind_label(kind)) + "...");
}

void Editor::take_navigation_results() {
  std::vector<lsp::event::Navigation> results = std::move(lsp_->navigation_results);
  // A moved-from vector has no guaranteed content. The clear makes sure that no result is handled
  // again on the next call.
  lsp_->navigation_results.clear();
  take_workspace_symbol_results();
  for (lsp::event::Navigation& result : results) {
    if (!pending_navigation || !pending_navigation->answered_by(result)) continue;
    // The request is moved out and the slot emptied before the answer is acted on, so the code
    // below works on its own copy of the origin.
    const PendingNavigation request = std::move(*pending_navigation);
    pending_navigation.reset();
    NavigationEntry entry;
    entry.origin_path = navigation_path_text(request.origin.path, workspace_root_);
    entry.identifier = request.identifier;
    entry.start_line = request.start_line;
    entry.start_column = request.start_column;
    entry.end_line = request.end_line;
    entry.end_column = request.end_column;
    // Exactly one of the two lists is filled. Kinds that do not define a symbol, such as an
    // outline, go to the references.
    std::vector<NavigationRecord>& kept = navigation_kind_defines(request.kind) ? entry.definitions : entry.references;
    for (const lsp::LspLocation& l : result.locations)
      kept.push_back(navigation_record(l, request.kind, workspace_root_));
    // Stored for an empty answer too, so the agents see that nothing was found rather than the
    // previous answer.
    navigation_entry = std::move(entry);
    const std::string label(navigation_kind_label(request.kind));
    if (result.locations.empty()) {
      set_status(StatusKind::Info, "No " + nav_lower(label) + " found. Original position is unchanged.");
      // An empty list replaces the old one, so locations of an earlier request cannot be chosen
      // any more.
      peek = PeekList{request.kind, {}, 0, request.origin};
      side_panel_open = true;
    } else if (result.locations.size() == 1) {
      set_status(StatusKind::Info, "Opened " + label + ".");
      navigation_.push(request.origin);
      peek.reset();
      open_lsp_location(result.locations.front());
    } else {
      set_status(StatusKind::Info, std::to_string(result.locations.size()) + " results. Choose a location below.");
      // The locations are moved only here, after the records were built from them and their count
      // was read.
      peek = PeekList{request.kind, std::move(result.locations), 0, request.origin};
      side_panel_open = true;
    }
  }
}

void Editor::take_workspace_symbol_results() {
  if (!pending_workspace_symbols || !lsp_->workspace_symbol_reply) return;
  // A reply to another request leaves the pending one waiting. The symbols themselves stay with
  // the client, and only their count is read here.
  if (!pending_workspace_symbols->answered_by(*lsp_->workspace_symbol_reply)) return;
  pending_workspace_symbols.reset();
  const std::size_t n = lsp_->workspace_symbol_results.size();
  if (n == 0) {
    set_status(StatusKind::Info, "No workspace symbols found. Original position is unchanged.");
  } else {
    set_status(StatusKind::Info, std::to_string(n) + " results. Choose a location below.");
  }
}

void Editor::choose_peek_result(std::size_t index) {
  // An index from a list that has since been replaced by a shorter one does nothing.
  if (!peek || index >= peek->results.size()) return;
  peek->selected = index;
  if (peek->origin) navigation_.push(*peek->origin);
  // A copy, because opening a file may replace or reset `peek`, and a reference into its results
  // would then dangle.
  const lsp::LspLocation location = peek->results[index];
  open_lsp_location(location);
}

void Editor::request_organize_imports(bool continue_save) {
  OpenTab* tab = active_tab();
  if (tab == nullptr || tab->file.kind != TabKind::Text) return;
  organize_imports_for(*tab, continue_save);
}

void Editor::organize_imports_for(OpenTab& tab, bool continue_save) {
  const std::int32_t version = lsp_document_version(tab.file.document.version());
  sync_tab_to_server(tab);
  // Asks at position 0, 0 without diagnostics and limits the answer to one kind, since imports
  // concern the file and not the caret.
  const auto [sent, token] =
      lsp_->request_code_actions(tab.view.language, tab.file.path, version, 0, 0, {}, {"source.organizeImports"});
  if (!sent) {
    // A save must not hang on a server that cannot answer: it goes on without this step, and no
    // error is shown.
    if (continue_save) {
      move_save_sequence_on();
    } else {
      set_status(StatusKind::Error, "Language server is not ready to organize imports.");
    }
    return;
  }
  pending_organize_imports = LspPendingRequest{lsp::file_uri_from_path(tab.file.path), token, version};
  // Kept until the answer arrives, where it decides between continuing the save and showing a
  // status.
  organize_continue_save_ = continue_save;
  if (!continue_save) set_status(StatusKind::Working, "Organizing imports...");
}

bool Editor::take_organize_imports_result(lsp::event::CodeActions& result) {
  // False tells the caller that the result belongs to someone else, and it is left untouched. Once
  // it matches, the return is true whether or not an edit came of it.
  if (!pending_organize_imports || !pending_organize_imports->answered_by(result)) return false;
  pending_organize_imports.reset();
  // The save goes on, or the status says so, once the edit has landed.
  const auto then = [this](std::string message) {
    if (organize_continue_save_ && save_sequence_) {
      // Cleared before the sequence moves on, so that the next step does not find the flag of this
      // one. If the save has ended meanwhile, the other branch shows the message instead.
      organize_continue_save_ = false;
      move_save_sequence_on();
    } else {
      organize_continue_save_ = false;
      set_status(StatusKind::Info, message);
    }
  };
  for (const lsp::LspCodeAction& action : result.actions) {
    const std::string kind = action.kind.value_or("");
    // A kind passes when it contains either word. "quickfix" is skipped, and so is an action
    // without a kind, which counts as empty text.
    if (kind.find("organizeImports") == std::string::npos && kind.find("source") == std::string::npos) continue;
    const auto verdict = lsp::classify_code_action(action);
    const auto* edit = std::get_if<lsp::JsonValue>(&verdict);
    // An action whose check yields no edit is passed over, and the next one is tried.
    if (edit == nullptr || !*edit) continue;
    edit_message.reset();
    // Only the first usable edit is applied. The callback holds its own copy of `then`, since it
    // may run after this function has returned.
    apply_workspace_edit(**edit, [then] { then("Imports organized."); });
    return true;
  }
  // Reached when no action was usable. A waiting save moves on from here as well.
  then("Imports are already organized, or no edit was offered.");
  return true;
}

}  // namespace vessarin::editor
