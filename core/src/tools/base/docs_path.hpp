// The docs-only posture's test: may an agent confined to documentation write
// this path? The decision is made on the resolved path (lexically normalised,
// links resolved), so "docs/../src/x" or a link under docs/ that leads into
// the sources is not a doc.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace vessarin::tools {

// True when the path, resolved inside the workspace and taken relative to its
// root ("/" separators, ASCII lower case, no leading "./"), begins with
// "docs/", "reports/", "artifacts/", ".vessarin/wiki/" or
// ".vessarin/brain/artifacts/", or its file name has the extension md, mdx,
// txt, rst or adoc. An error text ("Refused: ...") when the path leaves the
// workspace, lexically or through a link, or cannot be resolved.
Result<bool> is_docs_or_artifact_path(const std::filesystem::path& workspace_root, std::string_view path);

// The test on an already resolved, workspace-relative "/"-separated path.
bool is_docs_relative_path(std::string_view relative);

}  // namespace vessarin::tools
