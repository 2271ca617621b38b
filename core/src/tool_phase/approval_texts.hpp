// What an approval question shows and remembers: the one-line summary of a
// pending file edit, the description of a safety or behaviour setting change,
// the allow-list entry offered for a risky command ("git push", "rm") and its
// recording in the operator's allow-list for the workspace.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::tool_phase {

// "Update the requested file (replace one section).", "Create the requested
// file (3 line(s)).", "Apply a patch to 2 files." ... for the edit tools
// (aliases allowed); nothing for other tools and for a MultiEdit without an
// "edits" array.
std::optional<std::string> edit_review_summary(std::string_view tool_name, const Json& args,
                                               const std::filesystem::path& workspace_root);

// Completes "This {}. Allow it?" for the settings that change what the agent
// may do (sandbox_mode, permission_mode, ...); nothing for cosmetic or unknown
// keys. Exact, case-sensitive key match.
std::optional<std::string_view> setting_change_description(std::string_view key);

// The entry "Always allow" offers for a command: the first non-empty
// segment's program (last path component, ASCII lower case) and, when the
// second word looks like a subcommand (ASCII letters, digits and "-", not
// beginning with "-"), that word. Empty when the command has no words.
std::string command_allowlist_entry(std::string_view command);

// Where the operator's allow-list entries are read and written. The default
// is the per-user list keyed by workspace (never a file inside the
// workspace, which a cloned repository could bring along).
struct AllowListStore {
  std::function<std::vector<std::string>(const std::filesystem::path& workspace_root)> load;
  std::function<Status(const std::filesystem::path& workspace_root, const std::vector<std::string>& entries)> save;
};
AllowListStore default_allowlist_store();
// The same store kept in `file` (tests, tools that manage another file).
AllowListStore allowlist_store_at(std::filesystem::path file);

// Adds the entry (words ASCII-lower-cased and joined by single blanks) to the
// workspace's list unless it is there already. Nothing is recorded for an
// empty entry; a failure to save is ignored (the approved command still runs).
void add_command_allowlist_entry(const std::filesystem::path& workspace_root, std::string_view entry,
                                 const AllowListStore& store);
void add_command_allowlist_entry(const std::filesystem::path& workspace_root, std::string_view entry);

}  // namespace vessarin::tool_phase
