// Trust in a workspace's hooks. The operator's answer to "This workspace has
// hooks — allow?" is an acceptance of the hooks file in the per-user store of
// accepted files (workspace/accepted_files.hpp), keyed by the workspace, the
// file and the SHA-256 of its bytes. It is never written into the workspace:
// a cloned repository could otherwise ship its own permission. Any change to
// the hooks file asks again. Hooks trusted through the first release's
// hooks-trust.json stay trusted (the store reads it for the hooks file).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hooks/hooks_config.hpp"
#include "util/result.hpp"
#include "workspace/accepted_files.hpp"

namespace vessarin::hooks {

// Where trust records live: the per-user store of accepted files (tests
// point it at a temporary folder).
using HooksTrustStore = workspace::AcceptedFiles;

// Whether the operator allowed exactly this content for this workspace.
bool hooks_trusted(const HooksTrustStore& store, const std::filesystem::path& workspace_root,
                   std::string_view content_hash);
// Records (or replaces) the workspace's trusted content hash. An unreadable
// store file is moved aside, never overwritten; errors are "<path>: <reason>".
Status record_hooks_trust(const HooksTrustStore& store, const std::filesystem::path& workspace_root,
                          std::string_view content_hash);

// The workspace's hooks document when it loads, holds hooks (disabled ones
// included) and its content is not yet trusted; otherwise nothing (a load
// error gives nothing too: a broken file runs nothing and asks nothing).
std::optional<HooksConfig> pending_hooks_approval(const std::filesystem::path& workspace_root,
                                                  const HooksTrustStore& store);
// Trusts the content of `shown` (the document the operator was asked about),
// so a file changed in between is not covered by the answer.
Status record_hooks_allowed(const std::filesystem::path& workspace_root, const HooksConfig& shown,
                            const HooksTrustStore& store);

// The run's hook list: the enabled hooks of a valid file whose content is
// trusted, in file order; empty otherwise. The list comes from the same bytes
// whose hash was checked.
std::vector<HookDef> effective_hooks(const std::filesystem::path& workspace_root, const HooksTrustStore& store);

// One label per hook for the first n hooks: the name as stored when its trim
// is not empty, else "<event> (<command>)".
std::vector<std::string> hook_labels(const std::vector<HookDef>& hooks, std::size_t n);

}  // namespace vessarin::hooks
