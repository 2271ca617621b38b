// A language server's WorkspaceEdit (a rename's reply, a code action's edit)
// checked before any of it lands: read into text edits per document and file
// operations, every URI confined to the workspace (never its ".git" or
// ".vessarin" folder, never a file that grants agents power), versions
// compared, every new text computed in memory with overlaps refused. The
// outcome is a `WorkspaceEditPlan`; the disk half of applying one is here
// too, recording what each step replaced so that a failure undoes them all.
// The editor (app/src/editor/workspace_edit_apply.cpp) applies the open tabs'
// half in memory.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "editor/base/document.hpp"
#include "lsp/records.hpp"
#include "util/json.hpp"

namespace vessarin::lsp {

namespace stdfs = std::filesystem;

// Why a workspace edit is refused; each has one fixed text for the operator.
enum class WorkspaceEditError : std::uint8_t {
  InvalidUri,
  PathTraversal,
  UriOutsideWorkspace,
  StaleDocumentVersion,
  OverlappingEdits,
  ServerCommand,
  FileOperationOutsideWorkspace,
  DiskConflict,
  Io,
};
std::string_view workspace_edit_error_name(WorkspaceEditError error);

template <class T>
using EditOutcome = std::variant<T, WorkspaceEditError>;

template <class T>
const WorkspaceEditError* edit_error(const EditOutcome<T>& outcome) {
  return std::get_if<WorkspaceEditError>(&outcome);
}

// The edit as the server sent it, before any path is looked at.
struct TextDocumentEdit {
  std::string uri;
  std::optional<std::int32_t> version;
  std::vector<LspTextEdit> edits;
};
struct FileOperationEdit {
  enum class Kind : std::uint8_t { Create, Rename, Delete };
  Kind kind = Kind::Create;
  std::string uri;      // the created or deleted file, a rename's old name
  std::string new_uri;  // a rename's new name
  bool overwrite = false;
  bool ignore_if_exists = false;
};
struct ParsedWorkspaceEdit {
  std::vector<TextDocumentEdit> documents;
  std::vector<FileOperationEdit> operations;
};

// "documentChanges" when it is an array (even an empty one), else "changes";
// a "command" key or an unknown operation kind is ServerCommand, a malformed
// entry InvalidUri. A value that is not an object is an empty edit.
EditOutcome<ParsedWorkspaceEdit> read_workspace_edit(const Json& edit);

// A "file:" URI as a path inside the canonical workspace root: ".." anywhere
// is PathTraversal; missing trailing components are kept as named below the
// nearest existing ancestor; the result must lie within the root component
// by component, and outside its ".git" and ".vessarin" folders and the
// protected configuration files, else UriOutsideWorkspace. With
// `keep_last_component` the last component is not followed (a link is the
// entry itself): what file operations act on.
EditOutcome<stdfs::path> resolve_workspace_uri(std::string_view uri, const stdfs::path& workspace_root,
                                               bool keep_last_component = false);

// Equal component by component, or both canonical forms equal; false when
// either cannot be canonicalised.
bool paths_refer_to_same_file(const stdfs::path& a, const stdfs::path& b);

// One edit as character offsets into the text it applies to, start <= end.
struct PreparedEdit {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string new_text;
  bool operator==(const PreparedEdit&) const = default;
};

// A language server position (line, UTF-16 column) as a character offset.
std::size_t lsp_position_to_char_index(const editor::EditorDocument& text, std::uint32_t line,
                                       std::uint32_t character);

// The edits as character ranges of `text`: a reversed range swapped, sorted
// stably by (start, end); ranges that only touch pass, any overlap is
// OverlappingEdits.
EditOutcome<std::vector<PreparedEdit>> prepare_text_edits(const editor::EditorDocument& text,
                                                          std::span<const LspTextEdit> edits);

// `text` with every prepared edit (ascending, as prepare_text_edits gives
// them) applied; same-position inserts keep their order.
std::string apply_prepared_edits(const editor::Rope& text, std::span<const PreparedEdit> edits);

// The edits applied to an open document as one undo step that restores
// `before`; the caret after it stands at the end of the first edit's text.
void apply_text_edits(editor::EditorDocument& document, editor::SelectionSnapshot before,
                      std::span<const PreparedEdit> edits);
// Where that caret stands: the first edit's start plus its text's length,
// clamped to `limit`; 0 without edits.
std::size_t caret_after_edits(std::span<const PreparedEdit> edits, std::size_t limit);

// An open tab's text as the plan sees it.
struct OpenDocumentSnapshot {
  stdfs::path path;
  std::string text;
  std::int32_t version = 0;
};

struct PlannedDocumentChange {
  stdfs::path path;  // resolved, canonical
  std::string uri;   // as received
  std::string base_text;
  std::string new_text;
  std::vector<PreparedEdit> edits;
  bool was_open = false;
};

struct FileOperation {
  enum class Kind : std::uint8_t { Create, Rename, Delete };
  Kind kind = Kind::Create;
  stdfs::path path;      // Create and Delete; a Rename's old path
  stdfs::path new_path;  // a Rename's new path
  bool overwrite = false;
  bool ignore_if_exists = false;
};

struct WorkspaceEditPlan {
  std::vector<PlannedDocumentChange> document_changes;
  std::vector<FileOperation> file_operations;
  // Waits for the operator: more than one document, or any file operation.
  bool needs_preview() const { return document_changes.size() > 1 || !file_operations.empty(); }
};

// Which part of a code action may be applied: its edit (null when it has
// none), or ServerCommand when it carries a command that is not a plain
// editor command with an edit beside it. The command itself never runs.
EditOutcome<JsonValue> classify_code_action(const LspCodeAction& action);

// Reads, resolves and computes everything; nothing is changed.
EditOutcome<WorkspaceEditPlan> plan_workspace_edit(const Json& edit, const stdfs::path& workspace_root,
                                                   std::span<const OpenDocumentSnapshot> open_documents);

// The preview's lines: "{} ({} edits)" per document, then "create {}",
// "rename {} → {}", "delete {}" per operation.
std::vector<std::string> workspace_edit_preview_lines(const WorkspaceEditPlan& plan);

// What one disk step replaced, so that it can be put back.
struct DiskUndoEntry {
  enum class Kind : std::uint8_t { RestoreContent, RemoveCreated, RenameBack, RestoreLink, RemoveMadeFolder };
  Kind kind = Kind::RestoreContent;
  stdfs::path path;                   // RenameBack: the old path; RemoveMadeFolder: the folder
  stdfs::path new_path;               // RenameBack: where it went
  std::optional<std::string> bytes;   // RestoreContent: none when there was no file
  stdfs::path link_target;            // RestoreLink: what the removed link named
  std::optional<stdfs::perms> mode;   // RestoreContent: the replaced file's permission bits
};

// The checks a plan's disk half passes before anything is written: a delete
// whose entry cannot be read (to be restored) is Io.
std::optional<WorkspaceEditError> check_disk_steps(const WorkspaceEditPlan& plan);

// The disk half of a plan, in order: every document not open written (its
// bytes must still be the planned base, else DiskConflict), then the file
// operations. A document whose `in_tab` flag is set is changed in its open
// tab instead and not written. Each step done is appended to `undo` (with
// the folders a write is about to make, outermost first); on a failure the
// caller rolls back with `roll_back_disk`.
std::optional<WorkspaceEditError> apply_disk_steps(const WorkspaceEditPlan& plan, const std::vector<bool>& in_tab,
                                                   std::vector<DiskUndoEntry>& undo);

// Undoes the entries last first: replaced files come back with their bytes
// and permission bits, made folders go (deepest first) when nothing else
// is left in them. A step of the undo that fails does not stop the others;
// each is returned as one line ("mode of {path}: {reason}").
std::vector<std::string> roll_back_disk(const std::vector<DiskUndoEntry>& undo);

}  // namespace vessarin::lsp
