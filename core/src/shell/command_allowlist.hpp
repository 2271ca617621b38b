// The operator's command allow-list: command prefixes chosen with "Always
// allow", so that a command whose every segment starts with one of them runs
// without asking.
//
// The entries live in the per-user configuration, one list per workspace, in
// "<user config>/command-allowlist.json" (an object keyed by the workspace's
// canonical path). A workspace's own ".vessarin/agent/command-allowlist.json"
// is never read: a cloned repository could ship one and pre-approve commands.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin::shell {

// True when every segment of the command that holds words starts with one of
// the entries (word by word; a command word also matches by its program form,
// so the entry "git.exe" matches "C:\Tools\git.exe"). An empty list, a command
// without words, or any segment holding command substitution ("$(", "`"),
// process substitution ("<(", ">(") or a redirection ('<', '>') is not
// allow-listed: those can run or write something the entry never named.
bool command_allowlisted(std::string_view command, const std::vector<std::string>& entries);

// "<user config>/command-allowlist.json".
std::filesystem::path command_allowlist_path();

// The key a workspace's list is stored under: its canonical path (as given
// when it cannot be resolved).
std::string allowlist_workspace_key(const std::filesystem::path& workspace_root);

// The workspace's entries. A missing, unreadable or malformed file, or a value
// for the workspace that is not an array of texts, gives an empty list.
std::vector<std::string> load_command_allowlist(const std::filesystem::path& workspace_root);
std::vector<std::string> load_command_allowlist(const std::filesystem::path& file,
                                                const std::filesystem::path& workspace_root);

// Replaces the workspace's entries, keeping every other workspace's. A file
// that cannot be parsed is moved aside ("<name>.corrupt-<ms>") rather than
// overwritten, so no operator choice is silently lost. Returns the write's
// failure, if any.
Status save_command_allowlist(const std::filesystem::path& workspace_root, const std::vector<std::string>& entries);
Status save_command_allowlist(const std::filesystem::path& file, const std::filesystem::path& workspace_root,
                              const std::vector<std::string>& entries);

}  // namespace vessarin::shell
