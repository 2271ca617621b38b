// The operator's acceptance of workspace files that grant power: hooks that
// run commands, agent classes and roster entries that widen a tool posture,
// MCP server lists. A repository can ship any of them, so their content
// counts only once the operator has accepted exactly those bytes for exactly
// that workspace. The acceptances live in one per-user file
// (accepted-files.json), never inside the workspace, keyed by the resolved
// workspace, the file's path relative to it and the SHA-256 of its bytes.
// Accepting new content of a file replaces the file's earlier acceptance.
//
// The trust file of the first hooks release (hooks-trust.json, one hooks hash
// per workspace) is still read for the hooks file while the store holds no
// entry of its own for it, so hooks the operator trusted then stay trusted.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::workspace {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kAcceptedFilesName = "accepted-files.json";
inline constexpr std::string_view kLegacyHooksTrustName = "hooks-trust.json";
// The hooks file, relative to the workspace root: the one file the legacy
// trust file speaks for.
inline constexpr std::string_view kHooksFileRelative = ".vessarin/hooks.json";

struct AcceptedFiles {
  stdfs::path file;          // accepted-files.json
  stdfs::path legacy_hooks;  // hooks-trust.json (read, never written); empty: none
  // Both files in `folder` (tests point it at a temporary folder).
  static AcceptedFiles in_folder(const stdfs::path& folder);
  // <per-user configuration folder>/accepted-files.json.
  static AcceptedFiles per_user();
};

// The SHA-256 of a file's bytes as lower-case hex: the content key.
std::string accepted_content_hash(std::string_view bytes);

// Whether the operator accepted exactly this content of `relative` (a path
// below the workspace root, "/" separators) for this workspace.
bool file_accepted(const AcceptedFiles& store, const stdfs::path& workspace_root, std::string_view relative,
                   std::string_view content_hash);

// Records the acceptance of this content of `relative` for the workspace,
// replacing the file's earlier acceptance. The read-modify-write of the store
// runs under its lock file ("<store>.lock"), so two processes accepting at
// once lose nothing; a store file that cannot be parsed is moved aside, never
// overwritten. Errors are "<path>: <reason>".
Status accept_file(const AcceptedFiles& store, const stdfs::path& workspace_root, std::string_view relative,
                   std::string_view content_hash, const Clock& clock);
Status accept_file(const AcceptedFiles& store, const stdfs::path& workspace_root, std::string_view relative,
                   std::string_view content_hash);

}  // namespace vessarin::workspace
