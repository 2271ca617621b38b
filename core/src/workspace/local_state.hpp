// A project's local-state folder ".vessarin" as a fresh open prepares it,
// and the path rules of opening a folder as the workspace. Preparation
// writes every starter file only when nothing exists at its path, so what
// the operator or an agent changed is never overwritten, and a deleted
// starter file comes back at the next fresh open. Nothing here reports a
// failure: a read-only workspace or a folder where a file should be leaves
// that one entry out and the rest goes on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::workspace {

namespace stdfs = std::filesystem;

// The `.gitignore` of `.vessarin`: six lines, 375 bytes, ignoring everything.
std::string_view local_state_gitignore();

// The `.mcp.json` pointing outside MCP clients at `url`, with the bearer
// header naming the variable VESSARIN_MCP_TOKEN (the clients expand it), so
// the token itself never lands in a file that may be committed.
std::string project_mcp_json(std::string_view url);
// The earlier eight-line text without the header, as fresh opens wrote it.
std::string project_mcp_json_without_token(std::string_view url);

struct SeededSkill {
  std::string_view name;
  std::string text;  // the whole SKILL.md, CRLF line ends
};
// The skills every fresh project gets, in their fixed order.
const std::vector<SeededSkill>& seeded_skills();

// Writes `bytes` to `path` (creating its parents) only when nothing at all
// exists there: a file, a folder, a link (even a dangling one). Errors are
// ignored.
void write_file_if_missing(const stdfs::path& path, std::string_view bytes);

// The four preparation steps of a fresh open: the folders memory, wiki and
// skills in `.vessarin`, its `.gitignore`, the workspace's `.mcp.json`, the
// seeded skills. The `.mcp.json` is written only with a server address
// (another program may hold any port it would guess, and would receive the
// outside agents' token); an earlier seeded one without the header (any
// port of 7700-7719), byte for byte, is rewritten, any other left alone.
void prepare_local_state(const stdfs::path& folder, const std::optional<std::string>& mcp_url);

// Renames the first release's folders (".halvicor" to ".vessarin",
// ".halvicor-team" to ".vessarin-team") when the old one is a folder and
// nothing has the new name; then writes one "[vessarin] migrated workspace
// directory to {}" line per rename to `err`. Returns the new folders.
std::vector<stdfs::path> migrate_legacy_folders(const stdfs::path& folder, std::ostream& err);

// Folders compared component by component (a trailing separator and "."
// components ignored).
bool paths_equal(const stdfs::path& a, const stdfs::path& b);
// `request` lies inside `candidate` and is not the candidate itself.
bool is_nested_in(const stdfs::path& request, const stdfs::path& candidate);
// A project's name: the folder's last component (lossy text), else the whole path.
std::string project_display_name(const stdfs::path& path);
// The explanation shown when `folder` lies inside the project `outer`.
std::string nested_project_message(const stdfs::path& folder, const stdfs::path& outer);

// What `workspace-ui.json` asks the editor to reopen, as absolute paths
// inside the workspace. Entries that are absolute, hold a ".." component,
// resolve (links followed) outside the workspace, or are not regular files
// are left out: a project's file must not open outside files as tabs whose
// text then reaches agents.
struct WorkspaceUiRestore {
  std::vector<stdfs::path> files;
  std::vector<stdfs::path> pinned;
  std::optional<stdfs::path> active;
  std::vector<stdfs::path> preview_windows;  // Markdown files only
};
struct WorkspaceUiRead {
  std::optional<WorkspaceUiRestore> state;  // none: missing, unreadable or malformed
  std::optional<std::string> warning;       // "[editor] ignoring {path}: {error}" for a malformed file
};
WorkspaceUiRead read_workspace_ui(const stdfs::path& folder);

// One project's editor layout as workspace-ui.json keeps it: paths relative
// to the workspace with "/" separators, in tab (or window) order.
struct WorkspaceUiRecord {
  std::vector<std::string> files;
  std::optional<std::string> active;
  std::vector<std::string> pinned;
  std::vector<std::string> preview_windows;
};
// `path` relative to `root` (the root stripped as whole leading components,
// the rest as text with "/" separators); nothing for a path not under it.
std::optional<std::string> workspace_ui_relative(const stdfs::path& root, const stdfs::path& path);
// The file's bytes: two-space pretty print, no trailing newline. Throws on a
// text that cannot be serialised.
std::string workspace_ui_json(const WorkspaceUiRecord& record);
// Writes the record to the folder's workspace-ui.json (atomically). Failures
// are single lines on `err` ("[editor] cannot create/serialize/write ...");
// nothing is shown in the window.
void write_workspace_ui(const stdfs::path& folder, const WorkspaceUiRecord& record, std::ostream& err);

}  // namespace vessarin::workspace
