// Where a file tool may look and write. Every workspace-file tool resolves the
// model's path argument through `resolve_workspace_path` before touching
// anything, and decides only on the resolved path: the lexical form is
// normalised and checked, then the deepest existing ancestor is resolved with
// every link followed, and the result must still lie inside the resolved
// workspace root. So neither "..", nor an absolute path, nor a link inside the
// workspace that points elsewhere can lead a tool out of it. Paths compare
// component by component and case-sensitively (the file system is).
//
// The same module holds the other path rules the tools share: the credential
// file names no tool reads, the configuration files that grant power (which
// the agent's file tools never write), and the checks for the read-only
// external reference tools.
//
// What the area holds (core/ARCHITECTURE.md points here):
// Workspace path resolution, the per-user store of accepted power-granting files (`workspace/accepted_files`:
// hooks, agent classes, roster, the MCP server list; keyed by resolved workspace, relative file and SHA-256; the first
// release's `hooks-trust.json` still read for the hooks file), a project's local-state folder (`workspace/local_state.hpp`:
// `prepare_local_state` with the 375-byte `.gitignore`, `.mcp.json` and the eight seeded skills, each through
// `write_file_if_missing`; the legacy `.halvicor` renames; `paths_equal`, `is_nested_in`, the display name and the
// nested-project message; the engine's process-wide `current_workspace`; `read_workspace_ui`, whose entries outside
// the workspace are skipped) and the advisory session lock (`workspace/session_lock.hpp`: `SessionLock`,
// `parse_lock_pid`, liveness through `platform::process_alive`) and the workspace file list the composer's @-mentions
// offer, with its ranking against a typed query (`workspace/workspace_file_list.hpp`).
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::workspace {

namespace stdfs = std::filesystem;

// "{tool}: missing file_path (received arg keys: [{keys}])" with the keys of
// the argument object in their order (empty brackets for a non-object).
std::string missing_file_path_error(std::string_view tool, const Json& args);

// Rebuilds a path from its components: root kept, "." dropped, ".." removes the
// last kept component (never the root; nothing when nothing is left).
stdfs::path normalize_path(const stdfs::path& path);

// The resolved, link-free absolute path of `argument` inside the workspace,
// or the refusal text the tool returns unchanged ("Refused: ...").
Result<stdfs::path> resolve_workspace_path(const stdfs::path& root, std::string_view argument);

// The resolved path relative to the resolved workspace root, "/" separators
// ("" for the root itself). Empty when it is not inside.
std::string workspace_relative(const stdfs::path& canonical_root, const stdfs::path& resolved);

// The workspace root with links resolved (the lexically normalised root when
// it cannot be resolved).
stdfs::path canonical_root_or_normal(const stdfs::path& root);

// A path as display text (no verbatim prefix exists on this platform).
std::string display_path(const stdfs::path& path);

// The key under which two project paths count as the same workspace: the
// canonical form when it resolves, else the path as given (case kept).
std::string workspace_path_key(const stdfs::path& path);

// "\\server\share" and "//server/share" style texts (and their verbatim UNC form).
bool is_network_path(std::string_view text);

// For ReadExternal and ExternalGlob: an absolute local path, resolved, that
// is not a URL, not on a network file system and not inside the kernel's
// pseudo file systems or Vessarin's own per-user folders. Error texts name
// ReadExternal.
Result<stdfs::path> validate_external_path(std::string_view text);

// Credential files by name (last segment, ASCII case ignored): the .env
// family, SSH private keys, package-manager and database password files,
// key stores and key files.
bool is_sensitive_file(std::string_view path_text);

// Files that decide what agents may run or load: the command allow-list,
// hooks, MCP server lists, agent classes (given as a resolved path and the
// resolved workspace root), and anything in Vessarin's per-user
// configuration folder.
bool is_protected_config_path(const stdfs::path& canonical_root, const stdfs::path& resolved);

// "{tool} refused: {path} ..." for a protected file.
std::string protected_config_refusal(std::string_view tool, std::string_view path_text);

// A value as a string literal: double quotes around it, double quotes,
// backslashes and control characters escaped.
std::string quote_literal(std::string_view text);

// The 1-based line number right-aligned in five characters.
std::string line_number_5(std::size_t number);

}  // namespace vessarin::workspace
