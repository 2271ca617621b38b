// Portable paths: memories outlive the clone they were written in (they are
// promoted to the global brain, published to the team folder, read in other
// clones), so every memory text and related file is stored with its absolute
// paths rewritten:
//   - inside the workspace: relative to its root ("src/a.c", "." for the root);
//   - inside another git clone: "<repo name>:<path in the repo>";
//   - inside a home folder: "~/..." (this user's $HOME, and the teammates'
//     forms C:\Users\<name>\... and /Users|/home/<name>/...);
//   - anything else: the text with forward slashes.
// Paths compare exactly and keep their case, except drive-letter paths
// (C:\...), which compare ignoring ASCII case as their file systems do.
// Nothing here writes, locks or fails: a problem gives a less specific form.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::memory {

namespace stdfs = std::filesystem;

// Where paths are made portable for: the workspace root and the operator's
// home folder (empty: no home step for this user's own home).
struct PortableBase {
  stdfs::path workspace_root;
  stdfs::path home;
};
// The workspace root with this process's home folder (platform::home_dir()).
PortableBase portable_base(const stdfs::path& workspace_root);

// Every absolute path in `text` replaced by its portable form; what follows
// a path (a full stop, a comma, a closing parenthesis) is kept, a trailing
// separator after a folder is dropped.
std::string rewrite_absolute_paths(std::string_view text, const PortableBase& base);
std::string rewrite_absolute_paths(std::string_view text, const stdfs::path& workspace_root);

// One path text in portable form; a text that trims to nothing is returned unchanged.
std::string portable_path(std::string_view path, const PortableBase& base);
std::string portable_path(std::string_view path, const stdfs::path& workspace_root);

// The path proper of a token: whitespace trimmed, then trailing separators
// and . , ; : ! ? ) removed (repeatedly).
std::string_view trim_path_token(std::string_view text);
// Components after turning backslashes into slashes, without "" and "." (".." stays).
std::vector<std::string> split_path_components(std::string_view path);

// Which repository a folder belongs to, as the model is shown it.
struct ProjectIdentity {
  stdfs::path folder;
  std::string clone_folder;  // the folder's own name
  std::string repo_name;     // from the origin URL; clone_folder without a usable one
  std::optional<std::string> origin_url;
};
// Reads the folder's .git (folder, or a linked worktree's .git file with its
// commondir) and the origin remote of its config.
ProjectIdentity project_identity(const stdfs::path& folder);
// The repository name an origin URL gives ("git@host:owner/widgets.git" ->
// "widgets"); empty when it gives none (or gives "repo").
std::string repo_name_from_url(std::string_view url);

}  // namespace vessarin::memory
