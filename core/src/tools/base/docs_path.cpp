#include "tools/base/docs_path.hpp"

#include <system_error>

#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::tools {

namespace stdfs = std::filesystem;

bool is_docs_relative_path(std::string_view relative) {
  std::string rel = text::to_lower_ascii(relative);
  while (rel.starts_with("./")) rel.erase(0, 2);
  for (std::string_view prefix : {"docs/", "reports/", "artifacts/", ".vessarin/wiki/", ".vessarin/brain/artifacts/"}) {
    if (rel.starts_with(prefix)) return true;
  }
  const std::size_t slash = rel.rfind('/');
  const std::string_view file = std::string_view(rel).substr(slash == std::string::npos ? 0 : slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;  // ".md" alone has no extension
  const std::string_view ext = file.substr(dot + 1);
  for (std::string_view doc_ext : {"md", "mdx", "txt", "rst", "adoc"}) {
    if (ext == doc_ext) return true;
  }
  return false;
}

Result<bool> is_docs_or_artifact_path(const stdfs::path& workspace_root, std::string_view path) {
  const stdfs::path arg{std::string(path)};
  const stdfs::path root = workspace_root.lexically_normal();
  const stdfs::path joined = (arg.is_absolute() ? arg : workspace_root / arg).lexically_normal();
  // An empty root is refused below, where the boundary is established.
  if (!root.empty() && !fs::path_within(root, joined)) {
    return Error(ErrorKind::PermissionDenied,
                 "Refused: " + std::string(path) + " resolves outside the workspace (" + joined.string() + ").");
  }
  std::error_code ec;
  const stdfs::path canonical_root = stdfs::canonical(workspace_root, ec);
  if (ec) {
    return Error(ErrorKind::PermissionDenied, "Refused: cannot establish the workspace boundary at " +
                                                  workspace_root.string() + ": " + ec.message());
  }
  const stdfs::path resolved = stdfs::weakly_canonical(joined, ec);
  if (ec) {
    return Error(ErrorKind::PermissionDenied,
                 "Refused: cannot resolve " + std::string(path) + " safely within the workspace: " + ec.message());
  }
  if (!fs::path_within(canonical_root, resolved)) {
    return Error(ErrorKind::PermissionDenied, "Refused: " + std::string(path) +
                                                  " resolves through a link outside the workspace (" +
                                                  resolved.string() + ").");
  }
  return is_docs_relative_path(resolved.lexically_relative(canonical_root).generic_string());
}

}  // namespace vessarin::tools
