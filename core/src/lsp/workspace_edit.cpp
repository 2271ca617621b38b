/*
 * Turns a language server's workspace edit, given as JSON, into a checked plan, and carries out
 * and undoes the disk part of that plan. Planning reads the JSON, resolves each URI to a path
 * below the workspace root, compares versions with the open documents and computes the new texts,
 * all without writing. The disk steps run later, compare each closed file with the planned base
 * text again, and append to an undo list that the rollback walks backwards. Offsets in prepared
 * edits count characters of the text before any edit, and the functions that apply them rely on
 * the sorted, non-overlapping order that prepare_text_edits sets up.
 */
#include "lsp/workspace_edit.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <system_error>

#include "editor/base/disk_io.hpp"
#include "lsp/file_uri.hpp"
#include "lsp/readers.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::lsp {

namespace {

using Error = WorkspaceEditError;

// A missing member and one that is not a boolean both count as false, so an option takes effect
// only when the server spells it out as true.
bool bool_option(const Json& options, std::string_view key) {
  const Json* v = json::find_member(options, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

// A version counts only as an integer that fits 64 bits; it is kept as 32.
std::optional<std::int32_t> read_version(const Json& document) {
  const Json* v = json::find_member(document, "version");
  if (v == nullptr) return std::nullopt;
  // The JSON library's is_number_integer is also true for unsigned values, so the unsigned case is
  // tested first, with its own range check. A float such as 3.0 matches neither test and gives no
  // version.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(u));
  }
  if (v->is_number_integer()) return static_cast<std::int32_t>(v->get<std::int64_t>());
  return std::nullopt;
}

// An entry with a text "kind" is a file operation; any other must name a textDocument with a URI.
// The result is appended to `out` only once the whole entry has been read. InvalidUri stands for
// every malformed part here, not just a bad URI, while an unknown kind gives ServerCommand.
std::optional<Error> read_document_change(const Json& entry, ParsedWorkspaceEdit& out) {
  if (!entry.is_object()) return Error::InvalidUri;
  if (const std::string* kind = json::text_member(entry, "kind")) {
    FileOperationEdit op;
    if (*kind == "create" || *kind == "delete") {
      const std::string* uri = json::text_member(entry, "uri");
      if (uri == nullptr) return Error::InvalidUri;
      op.kind = *kind == "create" ? FileOperationEdit::Kind::Create : FileOperationEdit::Kind::Delete;
      op.uri = *uri;
    } else if (*kind == "rename") {
      const std::string* old_uri = json::text_member(entry, "oldUri");
      const std::string* new_uri = json::text_member(entry, "newUri");
      if (old_uri == nullptr || new_uri == nullptr) return Error::InvalidUri;
      op.kind = FileOperationEdit::Kind::Rename;
      op.uri = *old_uri;
      op.new_uri = *new_uri;
    } else {
      return Error::ServerCommand;
    }
    const Json* options = json::find_member(entry, "options");
    // A delete's options are not read, and ignoreIfExists is read for a create only.
    if (options != nullptr && options->is_object() && op.kind != FileOperationEdit::Kind::Delete) {
      op.overwrite = bool_option(*options, "overwrite");
      if (op.kind == FileOperationEdit::Kind::Create) op.ignore_if_exists = bool_option(*options, "ignoreIfExists");
    }
    out.operations.push_back(std::move(op));
    return std::nullopt;
  }
  const Json* document = json::find_member(entry, "textDocument");
  if (document == nullptr || !document->is_object()) return Error::InvalidUri;
  const std::string* uri = json::text_member(*document, "uri");
  if (uri == nullptr) return Error::InvalidUri;
  TextDocumentEdit edit{*uri, read_version(*document), {}};
  // Without an "edits" array the document is still recorded, with no edits, so the plan resolves
  // its URI and checks its version all the same.
  if (const Json* edits = json::find_member(entry, "edits"); edits != nullptr && edits->is_array()) {
    auto read = read_text_edits(edits);
    if (!read) return Error::InvalidUri;
    edit.edits = std::move(*read);
  }
  out.documents.push_back(std::move(edit));
  return std::nullopt;
}

// The canonical form of `path`, its missing tail kept as named below the
// nearest existing ancestor.
std::optional<stdfs::path> canonical_with_missing_tail(const stdfs::path& path) {
  std::vector<stdfs::path> missing;
  stdfs::path at = path;
  std::error_code ec;
  // symlink_status does not follow the last link, so a dangling link counts as existing and ends
  // the climb; canonical then fails on it and the path is refused. With only /ws present,
  // /ws/new/a.txt collects "a.txt" and "new", resolves /ws, and appends them in reverse to give
  // /ws/new/a.txt.
  while (!stdfs::exists(stdfs::symlink_status(at, ec))) {
    if (!at.has_filename() || !at.has_parent_path() || at.parent_path() == at) return std::nullopt;
    missing.push_back(at.filename());
    at = at.parent_path();
  }
  stdfs::path resolved = stdfs::canonical(at, ec);
  if (ec) return std::nullopt;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) resolved /= *it;
  return resolved;
}

// Inside the workspace's own history or state, hooks and the files that
// decide what agents may run: a one-file reply must never write there.
bool protected_inside(const stdfs::path& root, const stdfs::path& resolved) {
  const auto below = fs::path_below(root, resolved);
  // The root itself leaves an empty relative path, which has no first component to read.
  if (below && !below->empty()) {
    const std::string first = below->begin()->string();
    if (first == ".git" || first == ".vessarin") return true;
  }
  return workspace::is_protected_config_path(root, resolved);
}

// On failure `missing` tells the two reasons apart: true when there is no entry at `path`, false
// when something is there but could not be read. Callers treat the first as an empty starting text
// and the second as an error.
std::optional<std::string> read_bytes(const stdfs::path& path, bool& missing) {
  auto bytes = fs::read_file(path);
  missing = false;
  if (!bytes) {
    std::error_code ec;
    missing = !stdfs::exists(stdfs::symlink_status(path, ec));
    return std::nullopt;
  }
  return std::move(bytes).value();
}

// True for a dangling link too, because the entry itself is looked at and not what it points to.
bool exists_entry(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::exists(stdfs::symlink_status(path, ec));
}

bool is_link(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::is_symlink(stdfs::symlink_status(path, ec));
}

bool write_atomic(const stdfs::path& path, std::string_view bytes) {
  return editor::write_file_atomic(path, bytes).ok();
}

// The permission bits of the file at `path`, when they can be read.
std::optional<stdfs::perms> mode_of(const stdfs::path& path) {
  std::error_code ec;
  const stdfs::file_status st = stdfs::status(path, ec);
  if (ec) return std::nullopt;
  return st.permissions() & stdfs::perms::mask;
}

// The folders above `path` that are missing, outermost first: the atomic
// write makes them, and a rollback takes them away again.
void record_missing_folders(const stdfs::path& path, std::vector<DiskUndoEntry>& undo) {
  std::vector<stdfs::path> missing;
  for (stdfs::path p = path.parent_path(); !p.empty() && !exists_entry(p); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    undo.push_back(DiskUndoEntry{DiskUndoEntry::Kind::RemoveMadeFolder, *it, {}, std::nullopt, {}});
  }
}

std::string undo_problem(std::string_view what, const stdfs::path& path, const std::error_code& ec) {
  return std::string(what) + " of " + path.string() + ": " + ec.message();
}

}  // namespace

std::string_view workspace_edit_error_name(WorkspaceEditError error) {
  switch (error) {
    case Error::InvalidUri: return "invalid uri";
    case Error::PathTraversal: return "path traversal";
    case Error::UriOutsideWorkspace: return "uri outside workspace";
    case Error::StaleDocumentVersion: return "stale document version";
    case Error::OverlappingEdits: return "overlapping edits";
    case Error::ServerCommand: return "server command is not executed";
    case Error::FileOperationOutsideWorkspace: return "file operation outside workspace";
    case Error::DiskConflict: return "disk conflict";
    case Error::Io: return "io";
  }
  // Reached only by a value that matches no case above, which a C++ enum can hold.
  return "io";
}

// Something that is not an object, null included, reads as an empty edit and not as an error. An
// edit that carries a "command" member is refused whole. When "documentChanges" is an array it
// wins and "changes" is not looked at.
EditOutcome<ParsedWorkspaceEdit> read_workspace_edit(const Json& edit) {
  ParsedWorkspaceEdit out;
  if (!edit.is_object()) return out;
  if (json::find_member(edit, "command") != nullptr) return Error::ServerCommand;
  if (const Json* changes = json::find_member(edit, "documentChanges"); changes != nullptr && changes->is_array()) {
    for (const Json& entry : *changes) {
      if (auto error = read_document_change(entry, out)) return *error;
    }
    return out;
  }
  if (const Json* changes = json::find_member(edit, "changes"); changes != nullptr && changes->is_object()) {
    for (auto it = changes->begin(); it != changes->end(); ++it) {
      // In this form the member's key is the URI and there is no version, so an open document is
      // edited without a version check.
      TextDocumentEdit document{it.key(), std::nullopt, {}};
      if (it.value().is_array()) {
        auto read = read_text_edits(&it.value());
        if (!read) return Error::InvalidUri;
        document.edits = std::move(*read);
      }
      out.documents.push_back(std::move(document));
    }
  }
  return out;
}

// Gives a resolved path strictly below the root, or an error. Links are resolved before the
// containment test, so a link inside the workspace that leads elsewhere is refused. With
// `keep_last_component` only the folder is resolved, so that a rename or delete acts on a link and
// not on its target.
EditOutcome<stdfs::path> resolve_workspace_uri(std::string_view uri, const stdfs::path& workspace_root,
                                               bool keep_last_component) {
  if (uri.size() <= 4 || uri.substr(0, 5) != "file:") return Error::InvalidUri;
  const auto path = path_from_file_uri(uri);
  if (!path) return Error::InvalidUri;
  // Must come before lexically_normal, which would fold ".." away by name alone: /ws/link/../x
  // becomes /ws/x, though the file system would go to the parent of the link's target.
  for (const auto& part : *path) {
    if (part == "..") return Error::PathTraversal;
  }
  std::error_code ec;
  // The root is made canonical too; otherwise a root reached through a link would not be a prefix
  // of the resolved paths.
  const stdfs::path root = stdfs::canonical(workspace_root, ec);
  if (ec) return Error::UriOutsideWorkspace;
  const stdfs::path plain = path->lexically_normal();
  std::optional<stdfs::path> resolved;
  if (keep_last_component) {
    // The entry itself: its folder resolved, its own name not followed.
    if (!plain.has_filename() || !plain.has_parent_path() || plain.parent_path() == plain) {
      return Error::UriOutsideWorkspace;
    }
    const auto parent = canonical_with_missing_tail(plain.parent_path());
    if (parent) resolved = *parent / plain.filename();
  } else {
    resolved = canonical_with_missing_tail(plain);
  }
  if (!resolved) return Error::UriOutsideWorkspace;
  const auto below = fs::path_below(root, *resolved);
  // An empty remainder means the URI names the root itself, which is no target for an edit.
  if (!below || below->empty()) return Error::UriOutsideWorkspace;
  if (protected_inside(root, *resolved)) return Error::UriOutsideWorkspace;
  return *resolved;
}

bool paths_refer_to_same_file(const stdfs::path& a, const stdfs::path& b) {
  // Comparing by name first lets two equal paths match even when no file exists there; canonical
  // fails on a missing file, so the second test needs both to exist.
  if (a.lexically_normal() == b.lexically_normal()) return true;
  std::error_code ea, eb;
  const stdfs::path ca = stdfs::canonical(a, ea);
  const stdfs::path cb = stdfs::canonical(b, eb);
  return !ea && !eb && ca == cb;
}

// `character` is a UTF-16 column, as the protocol counts, while the result is an offset in
// characters from the start of the text.
std::size_t lsp_position_to_char_index(const editor::EditorDocument& text, std::uint32_t line,
                                       std::uint32_t character) {
  return text.lsp_position_to_char(line, character);
}

namespace {

// Where each line starts and how long it is, from one walk over the text,
// for the many positions of a formatter's answer (often an edit per line):
// found one at a time, each would walk the tree and scan its leaf again.
// A line with a character outside the BMP keeps the exact per-position
// conversion (its UTF-16 columns and characters differ).
class EditLineTable {
 public:
  // `at` and `previous` live outside the callback so that a line, or a "\r\n" pair, may be split
  // between two chunks. For "ab\r\ncd" the newline is reached with at = 4, so the first line's
  // length is 4 - 1 - 0 - 1 = 2 and the next line starts at 4.
  explicit EditLineTable(const editor::EditorDocument& doc) : doc_(doc) {
    const editor::Rope& text = doc.text();
    starts_.reserve(text.line_count() + 1);
    starts_.push_back(0);
    std::size_t at = 0;
    bool simple = true;
    char32_t previous = 0;
    text.for_each_chunk(0, text.size(), [&](std::u32string_view chunk) {
      for (const char32_t c : chunk) {
        if (c >= 0x10000) simple = false;
        ++at;
        if (c == U'\n') {
          lens_.push_back(at - 1 - starts_.back() - (previous == U'\r' ? 1 : 0));
          simple_.push_back(simple);
          starts_.push_back(at);
          simple = true;
        }
        previous = c;
      }
      return true;
    });
    // No newline closes the last line, so it is added here; this also gives an empty text its one
    // line and keeps the three vectors the same size.
    lens_.push_back(at - starts_.back());
    simple_.push_back(simple);
  }

  std::size_t char_index(std::uint32_t line, std::uint32_t character) const {
    if (line >= starts_.size() || !simple_[line]) return lsp_position_to_char_index(doc_, line, character);
    return starts_[line] + std::min<std::size_t>(character, lens_[line]);
  }

 private:
  // Held by reference: the document must outlive the table and stay unchanged while it is used, or
  // the stored offsets no longer match.
  const editor::EditorDocument& doc_;
  std::vector<std::size_t> starts_;
  std::vector<std::size_t> lens_;
  std::vector<bool> simple_;
};

}  // namespace

// Converts the ranges to character offsets, orders them and refuses overlaps. A range given
// backwards is swapped into order. The sort is stable, so inserts at the same position keep the
// order in which the server listed them.
EditOutcome<std::vector<PreparedEdit>> prepare_text_edits(const editor::EditorDocument& text,
                                                          std::span<const LspTextEdit> edits) {
  std::vector<PreparedEdit> out;
  out.reserve(edits.size());
  // A few positions are cheaper found alone than by a walk over the text.
  std::optional<EditLineTable> table;
  if (edits.size() >= 64) table.emplace(text);
  const auto index_of = [&](std::uint32_t line, std::uint32_t character) -> std::uint64_t {
    return table ? table->char_index(line, character) : lsp_position_to_char_index(text, line, character);
  };
  for (const LspTextEdit& e : edits) {
    std::uint64_t start = index_of(e.range.start_line, e.range.start_character);
    std::uint64_t end = index_of(e.range.end_line, e.range.end_character);
    if (end < start) std::swap(start, end);
    out.push_back(PreparedEdit{start, end, e.new_text});
  }
  std::stable_sort(out.begin(), out.end(), [](const PreparedEdit& a, const PreparedEdit& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  // Looking at neighbours is enough: once each start is at or after the previous end, the ends
  // never decrease. Touching ranges such as 3-5 and 5-7 pass, as does an insert at 3 before a
  // replacement of 3-5, but two replacements of 3-5 are refused.
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (out[i].start < out[i - 1].end) return Error::OverlappingEdits;
  }
  return out;
}

// Copies the gaps between edits and puts the new texts in their place; `at` is the first character
// not yet copied or replaced. On "abcdef", replacing 1-3 with "X" and inserting "Y" at 3 builds
// "a", "X", "Y", then the tail "def". Offsets past the end are clamped to it.
std::string apply_prepared_edits(const editor::Rope& text, std::span<const PreparedEdit> edits) {
  const std::size_t size = text.size();
  std::string out;
  out.reserve(text.byte_size());
  std::size_t at = 0;
  for (const PreparedEdit& e : edits) {
    const std::size_t start = std::min<std::size_t>(e.start, size);
    const std::size_t end = std::min<std::size_t>(e.end, size);
    if (start > at) out += text.slice_utf8(at, start);
    out += e.new_text;
    at = std::max(at, end);
  }
  if (at < size) out += text.slice_utf8(at, size);
  return out;
}

// The caret goes behind the first edit's new text. Nothing before that edit moves, so its start is
// still right in the changed text: start 10 with "foo" gives 13. The length is taken from a rope
// because offsets count characters and new_text holds bytes.
std::size_t caret_after_edits(std::span<const PreparedEdit> edits, std::size_t limit) {
  if (edits.empty()) return 0;
  const PreparedEdit& first = edits.front();
  const std::size_t length = editor::Rope::from_utf8(first.new_text).size();
  return std::min<std::size_t>(first.start + length, limit);
}

// Expects the edits as prepare_text_edits returns them, made against this document's current text.
// The replacements run between begin_edit and end_edit, which take the selections before and
// after.
void apply_text_edits(editor::EditorDocument& document, editor::SelectionSnapshot before,
                      std::span<const PreparedEdit> edits) {
  document.begin_edit(std::move(before));
  // Highest first, so earlier offsets stay valid; walking the sorted list
  // backwards puts same-position inserts in list order.
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    document.replace_range(static_cast<std::size_t>(it->start), static_cast<std::size_t>(it->end),
                           std::string_view(it->new_text));
  }
  editor::SelectionSnapshot after;
  editor::set_single_caret(after, caret_after_edits(edits, document.size()));
  document.end_edit(std::move(after));
}

// Returns the edit to apply, or null when the action has neither edit nor command. The command
// itself is never returned: beside an edit it is dropped, or it makes the whole action refused,
// and a command without an edit is refused outright.
EditOutcome<JsonValue> classify_code_action(const LspCodeAction& action) {
  const bool has_edit = action.edit && !action.edit->is_null();
  const bool has_command = action.command && !action.command->is_null();
  if (!has_command) return has_edit ? action.edit : JsonValue();
  if (!has_edit) return Error::ServerCommand;
  const Json& command = *action.command;
  const std::string* name = command.is_object() ? json::text_member(command, "command") : nullptr;
  if (name == nullptr || name->empty()) return Error::ServerCommand;
  const std::string lowered = text::to_lower_ascii(*name);
  // These match anywhere in the lowered name, so "editor.pruneImports" is refused for the "run"
  // inside "prune". The second list below is searched in the whole command as JSON, which takes in
  // its arguments.
  for (std::string_view word : {"execute", "shell", "terminal", "run", "npm", "cmd", "powershell", "bash", "process"}) {
    if (lowered.find(word) != std::string::npos) return Error::ServerCommand;
  }
  const std::string whole = text::to_lower_ascii(json::dump_compact(command));
  for (std::string_view word : {"rm -", "del /", "powershell", "cmd.exe", "/bin/sh", "child_process"}) {
    if (whole.find(word) != std::string::npos) return Error::ServerCommand;
  }
  return action.edit;
}

// Fails as a whole on the first error. File operations are resolved with their last name kept,
// whereas documents are followed through links to the file that holds the text.
EditOutcome<WorkspaceEditPlan> plan_workspace_edit(const Json& edit, const stdfs::path& workspace_root,
                                                   std::span<const OpenDocumentSnapshot> open_documents) {
  auto parsed = read_workspace_edit(edit);
  if (const auto* error = edit_error(parsed)) return *error;
  ParsedWorkspaceEdit& read = std::get<ParsedWorkspaceEdit>(parsed);
  std::map<stdfs::path, const OpenDocumentSnapshot*> open;
  for (const OpenDocumentSnapshot& doc : open_documents) {
    std::error_code ec;
    stdfs::path key = stdfs::canonical(doc.path, ec);
    // canonical fails for an open document that has no file on disk; its own path is then the key.
    // If two open documents share a key, emplace keeps the first.
    if (ec) key = doc.path;
    open.emplace(key.lexically_normal(), &doc);
  }
  WorkspaceEditPlan plan;
  for (TextDocumentEdit& document : read.documents) {
    auto resolved = resolve_workspace_uri(document.uri, workspace_root);
    if (const auto* error = edit_error(resolved)) return *error;
    PlannedDocumentChange change;
    change.path = std::get<stdfs::path>(resolved);
    change.uri = document.uri;
    const auto found = open.find(change.path.lexically_normal());
    if (found != open.end()) {
      if (document.version && *document.version != found->second->version) return Error::StaleDocumentVersion;
      change.base_text = found->second->text;
      change.was_open = true;
    } else {
      // A version can only be checked against an open document, so one given for a closed file
      // counts as stale.
      if (document.version) return Error::StaleDocumentVersion;
      bool missing = false;
      auto bytes = read_bytes(change.path, missing);
      // A missing file is planned as an empty text, so its edits can create it. One that exists
      // but cannot be read, or is not UTF-8, stops the plan.
      if (!bytes && !missing) return Error::Io;
      if (bytes && !text::is_valid_utf8(*bytes)) return Error::Io;
      change.base_text = bytes ? std::move(*bytes) : std::string();
    }
    editor::EditorDocument base;
    base.set_text(editor::Rope::from_utf8(change.base_text));
    auto prepared = prepare_text_edits(base, document.edits);
    if (const auto* error = edit_error(prepared)) return *error;
    change.edits = std::move(std::get<std::vector<PreparedEdit>>(prepared));
    change.new_text = apply_prepared_edits(base.text(), change.edits);
    plan.document_changes.push_back(std::move(change));
  }
  for (const FileOperationEdit& op : read.operations) {
    auto first = resolve_workspace_uri(op.uri, workspace_root, true);
    if (const auto* error = edit_error(first)) return *error;
    FileOperation planned;
    // The cast goes by number, so both Kind enums must list their values in the same order.
    planned.kind = static_cast<FileOperation::Kind>(op.kind);
    planned.path = std::get<stdfs::path>(first);
    planned.overwrite = op.overwrite;
    planned.ignore_if_exists = op.ignore_if_exists;
    if (op.kind == FileOperationEdit::Kind::Rename) {
      auto second = resolve_workspace_uri(op.new_uri, workspace_root, true);
      if (const auto* error = edit_error(second)) return *error;
      planned.new_path = std::get<stdfs::path>(second);
    }
    plan.file_operations.push_back(std::move(planned));
  }
  return plan;
}

std::vector<std::string> workspace_edit_preview_lines(const WorkspaceEditPlan& plan) {
  std::vector<std::string> lines;
  // File names are bytes that need not be UTF-8, so they are converted before display.
  const auto shown = [](const stdfs::path& p) { return text::lossy_utf8(p.string()); };
  for (const PlannedDocumentChange& change : plan.document_changes) {
    lines.push_back(shown(change.path) + " (" + std::to_string(change.edits.size()) + " edits)");
  }
  for (const FileOperation& op : plan.file_operations) {
    switch (op.kind) {
      case FileOperation::Kind::Create: lines.push_back("create " + shown(op.path)); break;
      case FileOperation::Kind::Delete: lines.push_back("delete " + shown(op.path)); break;
      case FileOperation::Kind::Rename:
        lines.push_back("rename " + shown(op.path) + " \u2192 " + shown(op.new_path));
        break;
    }
  }
  return lines;
}

// Changes nothing on disk. It looks for deletes that could not be undone: the rollback needs a
// regular file's bytes, so a folder or an unreadable file is refused. A link passes, since its
// target is all that has to be kept.
std::optional<WorkspaceEditError> check_disk_steps(const WorkspaceEditPlan& plan) {
  for (const FileOperation& op : plan.file_operations) {
    if (op.kind != FileOperation::Kind::Delete) continue;
    // Gone already: the delete fails when it runs and rolls back then.
    if (!exists_entry(op.path) || is_link(op.path)) continue;
    std::error_code ec;
    if (!stdfs::is_regular_file(op.path, ec)) return Error::Io;
    if (!fs::read_file(op.path)) return Error::Io;
  }
  return std::nullopt;
}

// Runs the document writes first, then the file operations, and stops at the first error. The
// steps already done stay on disk, and `undo` lists them in the order they ran, so on an error it
// has to go to roll_back_disk.
std::optional<WorkspaceEditError> apply_disk_steps(const WorkspaceEditPlan& plan, const std::vector<bool>& in_tab,
                                                   std::vector<DiskUndoEntry>& undo) {
  using Undo = DiskUndoEntry;
  for (std::size_t i = 0; i < plan.document_changes.size(); ++i) {
    const PlannedDocumentChange& change = plan.document_changes[i];
    // Open documents, and those flagged in `in_tab` at the same index, are not written here. An
    // `in_tab` shorter than the plan counts as false for the rest.
    if (change.was_open || (i < in_tab.size() && in_tab[i])) continue;
    bool missing = false;
    auto bytes = read_bytes(change.path, missing);
    if (!bytes && !missing) return Error::Io;
    // The file must still hold the text the edits were computed from, or someone else's change
    // would be overwritten. A file that is missing now is accepted only if the base text was
    // empty.
    if (missing ? !change.base_text.empty() : *bytes != change.base_text) return Error::DiskConflict;
    const std::optional<stdfs::perms> mode = missing ? std::nullopt : mode_of(change.path);
    // Recorded ahead of the write, so folders made by a write that then fails are still taken
    // away.
    if (missing) record_missing_folders(change.path, undo);
    if (!write_atomic(change.path, change.new_text)) return Error::Io;
    // `bytes` is empty when the file was missing, which tells the rollback to remove it instead of
    // writing it back.
    undo.push_back(Undo{Undo::Kind::RestoreContent, change.path, {}, std::move(bytes), {}, mode});
  }
  for (const FileOperation& op : plan.file_operations) {
    switch (op.kind) {
      case FileOperation::Kind::Create: {
        std::optional<std::string> previous;
        std::optional<stdfs::perms> mode;
        if (exists_entry(op.path)) {
          if (op.ignore_if_exists) break;
          if (!op.overwrite) return Error::DiskConflict;
          bool missing = false;
          previous = read_bytes(op.path, missing);
          if (!previous) return Error::Io;
          mode = mode_of(op.path);
        } else {
          record_missing_folders(op.path, undo);
        }
        if (!write_atomic(op.path, "")) return Error::Io;
        if (previous) {
          undo.push_back(Undo{Undo::Kind::RestoreContent, op.path, {}, std::move(previous), {}, mode});
        } else {
          undo.push_back(Undo{Undo::Kind::RemoveCreated, op.path, {}, std::nullopt, {}});
        }
        break;
      }
      case FileOperation::Kind::Rename: {
        if (!exists_entry(op.path)) return Error::Io;
        if (exists_entry(op.new_path)) {
          if (!op.overwrite) return Error::DiskConflict;
          // The replaced target's bytes come back if anything later fails.
          bool missing = false;
          auto previous = read_bytes(op.new_path, missing);
          if (!previous) return Error::Io;
          // Has to precede the RenameBack entry. After a is renamed over b, the rollback first
          // moves b back to a and then writes b's old bytes; the other way round, those bytes
          // would land on the moved file and a's content would be lost.
          undo.push_back(
              Undo{Undo::Kind::RestoreContent, op.new_path, {}, std::move(previous), {}, mode_of(op.new_path)});
        }
        std::error_code ec;
        stdfs::rename(op.path, op.new_path, ec);
        if (ec) return Error::Io;
        undo.push_back(Undo{Undo::Kind::RenameBack, op.path, op.new_path, std::nullopt, {}});
        break;
      }
      case FileOperation::Kind::Delete: {
        std::error_code ec;
        if (is_link(op.path)) {
          // The target must be read while the link still exists, because the undo entry is built
          // from it.
          const stdfs::path target = stdfs::read_symlink(op.path, ec);
          if (ec) return Error::Io;
          if (!stdfs::remove(op.path, ec) || ec) return Error::Io;
          undo.push_back(Undo{Undo::Kind::RestoreLink, op.path, {}, std::nullopt, target});
          break;
        }
        if (!stdfs::is_regular_file(op.path, ec)) return Error::Io;
        bool missing = false;
        auto previous = read_bytes(op.path, missing);
        if (!previous) return Error::Io;
        const std::optional<stdfs::perms> mode = mode_of(op.path);
        // remove returns false without setting an error when nothing was there, so both results
        // are tested.
        if (!stdfs::remove(op.path, ec) || ec) return Error::Io;
        undo.push_back(Undo{Undo::Kind::RestoreContent, op.path, {}, std::move(previous), {}, mode});
        break;
      }
    }
  }
  return std::nullopt;
}

// Undoes the newest step first, because later steps build on earlier ones. A failed step does not
// end the walk: its message is collected and the remaining entries are still tried.
std::vector<std::string> roll_back_disk(const std::vector<DiskUndoEntry>& undo) {
  std::vector<std::string> problems;
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
    std::error_code ec;
    switch (it->kind) {
      case DiskUndoEntry::Kind::RestoreContent:
        if (it->bytes) {
          const auto written = editor::write_file_atomic(it->path, *it->bytes);
          if (!written.ok()) {
            problems.push_back("bytes of " + it->path.string() + ": " + editor::io_error_brief(written.error()));
            // Leaves the switch only: the mode is not set on a file whose bytes were not written,
            // and the loop goes on with the next entry.
            break;
          }
          // A file the edit deleted or replaced is written anew, with the
          // bits of a new file; it gets its own back (a script stays 0755).
          if (it->mode) {
            stdfs::permissions(it->path, *it->mode, stdfs::perm_options::replace, ec);
            if (ec) problems.push_back(undo_problem("mode", it->path, ec));
          }
        } else {
          stdfs::remove(it->path, ec);
        }
        break;
      case DiskUndoEntry::Kind::RemoveCreated:
        stdfs::remove(it->path, ec);
        break;
      case DiskUndoEntry::Kind::RenameBack:
        stdfs::rename(it->new_path, it->path, ec);
        if (ec) problems.push_back(undo_problem("rename back", it->new_path, ec));
        break;
      case DiskUndoEntry::Kind::RestoreLink:
        stdfs::create_symlink(it->link_target, it->path, ec);
        if (ec) problems.push_back(undo_problem("link", it->path, ec));
        break;
      case DiskUndoEntry::Kind::RemoveMadeFolder:
        // Only when empty: whatever else is in it now was not the edit's.
        if (stdfs::is_empty(it->path, ec) && !ec) stdfs::remove(it->path, ec);
        break;
    }
  }
  return problems;
}

}  // namespace vessarin::lsp
