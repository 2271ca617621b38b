/*
 * Replaces machine-specific absolute paths with forms that can be understood elsewhere.
 * portable_path tries the workspace first, then an enclosing Git clone, then a home folder, and
 * otherwise only turns backslashes into slashes; rewrite_absolute_paths applies it to each path
 * found in a text. Clone lookup reads the disk, so the same path can give different results
 * depending on which files exist. project_identity names a clone from its origin URL by reading
 * Git's own files directly, without running Git.
 */
#include "memory/portable.hpp"

#include <sys/stat.h>

#include <stdexcept>
#include <system_error>

#include "platform/paths.hpp"
#include "util/fs.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace vessarin::memory {

namespace {

// Group 1: the start of the text or one character that cannot precede a path
// (not a letter, digit, "_", ":" or "/"). Group 2: a drive path (C:\... or
// C:/...), or an absolute POSIX path of two or more components.
constexpr std::string_view kAbsolutePathPattern =
    R"((^|[^A-Za-z0-9_:/]))"
    R"(([A-Za-z]:[\\/][^\s"'<>|*?]+|/[^\s"'<>|*?/]+/[^\s"'<>|*?]+))";

const rx::Pcre2Regex& absolute_path_regex() {
  static const rx::Pcre2Regex compiled = [] {
    auto r = rx::Pcre2Regex::compile(kAbsolutePathPattern);
    if (!r) throw std::logic_error("absolute-path regex");
    return std::move(*r);
  }();
  return compiled;
}

std::string slashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from) out.push_back('/');
    out += parts[i];
  }
  return out;
}

bool is_drive(std::string_view component) {
  return component.size() == 2 && component[1] == ':' &&
         ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

// `prefix` leads `parts`: components compare exactly, or ignoring ASCII case
// for drive-letter paths.
bool leads(const std::vector<std::string>& prefix, const std::vector<std::string>& parts) {
  // An empty prefix leads nothing; otherwise an empty workspace root would match every path.
  if (prefix.empty() || parts.size() < prefix.size()) return false;
  // The prefix alone decides: with C:/Work as prefix, c:/work/a matches, while /Work does not lead
  // /work/a.
  const bool fold = is_drive(prefix.front());
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const bool same = fold ? text::equals_ignore_ascii_case(prefix[i], parts[i]) : prefix[i] == parts[i];
    if (!same) return false;
  }
  return true;
}

enum class Entry { Missing, Folder, File };
// Follows symbolic links. Whatever exists and is not a regular file counts as Folder, devices
// included.
Entry entry_at(const stdfs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return Entry::Missing;
  return S_ISREG(st.st_mode) ? Entry::File : Entry::Folder;
}
bool has_entry(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// The clone above an absolute POSIX path, as "<name>:<rest>" (case kept).
std::optional<std::string> repository_form(const std::string& core) {
  // Drive paths and relative paths stop here and never touch the disk.
  if (core.empty() || core.front() != '/') return std::nullopt;
  stdfs::path start = stdfs::path(core).lexically_normal();
  switch (entry_at(start)) {
    case Entry::Folder: break;
    case Entry::File: start = start.parent_path(); break;
    case Entry::Missing:
      while (start.has_relative_path() && entry_at(start) == Entry::Missing) start = start.parent_path();
      // A missing path climbs to its nearest existing ancestor, so a deleted file still gets its
      // clone. If that ancestor is a regular file, as /src/a.txt would be for /src/a.txt/x, no
      // clone is named.
      if (entry_at(start) != Entry::Folder) return std::nullopt;
      break;
  }
  for (stdfs::path at = start;; at = at.parent_path()) {
    if (has_entry(at / ".git")) {
      const ProjectIdentity id = project_identity(at);
      if (id.repo_name.empty()) return std::nullopt;
      const std::string folder = at.string();
      const std::string path = stdfs::path(core).lexically_normal().string();
      // The folder must end on a component boundary: /src/app is a prefix of /src/application but
      // does not contain it.
      if (!path.starts_with(folder) || (path.size() > folder.size() && path[folder.size()] != '/' && folder != "/")) {
        return id.repo_name;
      }
      std::string_view rest = std::string_view(path).substr(folder.size());
      while (rest.starts_with('/')) rest.remove_prefix(1);
      if (rest.empty()) return id.repo_name;
      // With repository name tool and clone folder /src/checkout, /src/checkout/lib/a.cpp becomes
      // "tool:lib/a.cpp".
      return id.repo_name + ":" + std::string(rest);
    }
    if (!at.has_relative_path()) return std::nullopt;
  }
}

// The given home is tried first, then the usual Windows, macOS and Linux layouts, which also cover
// homes on other machines. C:/Users/dev/notes.txt has four components and keeps those from index
// 3, giving ~/notes.txt; /home/dev/notes.txt has three and keeps those from index 2. At least one
// component below the home is required.
std::optional<std::string> home_form(const std::vector<std::string>& parts, const std::vector<std::string>& home) {
  if (!home.empty() && parts.size() > home.size() && leads(home, parts)) return "~/" + join(parts, home.size());
  if (parts.size() >= 4 && parts[0].ends_with(':') && text::equals_ignore_ascii_case(parts[1], "Users")) {
    return "~/" + join(parts, 3);
  }
  if (parts.size() >= 3 &&
      (text::equals_ignore_ascii_case(parts[0], "Users") || text::equals_ignore_ascii_case(parts[0], "home"))) {
    return "~/" + join(parts, 2);
  }
  return std::nullopt;
}


// The views point into text, which must outlive them. A final newline adds no empty line, and a
// carriage return before the line end is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// Content above 1 MiB is treated as if the file could not be read.
std::optional<std::string> read_small(const stdfs::path& p) {
  auto bytes = fs::read_file(p);
  if (!bytes || bytes->size() > (1u << 20)) return std::nullopt;
  return text::lossy_utf8(*bytes);
}

// In a linked worktree .git is a file naming the worktree's own Git folder, and commondir there
// points to the shared folder that holds the config. "gitdir: /src/app/.git/worktrees/fix" with
// commondir "../.." gives /src/app/.git.
std::optional<stdfs::path> git_folder(const stdfs::path& folder) {
  const stdfs::path dot_git = folder / ".git";
  struct stat st {};
  if (::stat(dot_git.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return dot_git;
  auto content = read_small(dot_git);
  if (!content) return std::nullopt;
  std::optional<stdfs::path> gitdir;
  for (std::string_view line : lines_of(*content)) {
    const std::string_view t = text::trim(line);
    if (t.size() > 6 && t.starts_with("gitdir:")) {
      const stdfs::path named(std::string(text::trim(t.substr(7))));
      gitdir = named.is_absolute() ? named : folder / named;
      break;
    }
  }
  if (!gitdir) return std::nullopt;
  if (auto common = read_small(*gitdir / "commondir")) {
    const stdfs::path joined = *gitdir / std::string(text::trim(*common));
    std::error_code ec;
    const stdfs::path real = stdfs::canonical(joined, ec);
    return ec ? joined : real;
  }
  return gitdir;
}

std::optional<std::string> origin_url(const stdfs::path& git) {
  auto config = read_small(git / "config");
  if (!config) return std::nullopt;
  bool in_origin = false;
  for (std::string_view raw : lines_of(*config)) {
    const std::string_view line = text::trim(raw);
    if (line.starts_with('[')) {
      // Each section header sets the flag anew, so a url under another remote is ignored. 17 is
      // the length of [remote "origin"].
      in_origin = line.size() == 17 && text::equals_ignore_ascii_case(line, "[remote \"origin\"]");
      continue;
    }
    if (!in_origin || !line.starts_with("url")) continue;
    std::string_view v = text::trim_start(line.substr(3));
    while (v.starts_with('=')) v.remove_prefix(1);
    v = text::trim(v);
    while (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
    v = text::trim(v);
    if (!v.empty()) return std::string(v);
  }
  return std::nullopt;
}

}  // namespace

PortableBase portable_base(const stdfs::path& workspace_root) { return {workspace_root, platform::home_dir()}; }

// Loops because removing punctuation can expose a slash and the reverse: "src/a/.," loses ".,",
// then "/", leaving "src/a". A text made only of such characters becomes empty.
std::string_view trim_path_token(std::string_view text) {
  std::string_view t = text::trim(text);
  for (;;) {
    const std::size_t before = t.size();
    while (!t.empty() && (t.back() == '\\' || t.back() == '/')) t.remove_suffix(1);
    while (!t.empty() && std::string_view(".,;:!?)").find(t.back()) != std::string_view::npos) t.remove_suffix(1);
    if (t.size() == before) return t;
  }
}

// Empty and "." components are dropped but ".." is kept, so C:\a\.\b gives C:, a, b. A leading
// slash leaves no component.
std::vector<std::string> split_path_components(std::string_view path) {
  std::vector<std::string> out;
  const std::string s = slashes(path);
  std::size_t at = 0;
  while (at <= s.size()) {
    const auto slash = s.find('/', at);
    const std::string part = s.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (!part.empty() && part != ".") out.push_back(part);
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return out;
}

std::string portable_path(std::string_view path, const stdfs::path& workspace_root) {
  return portable_path(path, portable_base(workspace_root));
}

std::string portable_path(std::string_view path, const PortableBase& base) {
  const std::string_view core = trim_path_token(path);
  if (core.empty()) return std::string(path);
  const std::vector<std::string> parts = split_path_components(core);
  const std::vector<std::string> root = split_path_components(base.workspace_root.string());
  if (leads(root, parts)) return parts.size() == root.size() ? "." : join(parts, root.size());
  // Tried before the home folder, so a clone under the user's home keeps its repository name.
  if (auto repo = repository_form(std::string(core))) return *repo;
  const std::vector<std::string> home =
      base.home.empty() ? std::vector<std::string>{} : split_path_components(base.home.string());
  if (auto in_home = home_form(parts, home)) return *in_home;
  return slashes(core);
}

std::string rewrite_absolute_paths(std::string_view text, const stdfs::path& workspace_root) {
  return rewrite_absolute_paths(text, portable_base(workspace_root));
}

std::string rewrite_absolute_paths(std::string_view text, const PortableBase& base) {
  const auto matches = absolute_path_regex().find_all(text);
  if (matches.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const rx::Match& m : matches) {
    out.append(text.substr(copied, m.begin - copied));
    out.append(m.group(text, 1));
    const std::string_view path = m.group(text, 2);
    const std::string_view core = trim_path_token(path);
    out += portable_path(core, base);
    // core is a prefix of path, as a match has no leading whitespace to trim; what follows it goes
    // back into the text. "/work/app/a.cpp," under /work/app becomes "a.cpp" plus ",", while
    // slashes at the cut are dropped.
    std::string_view rest = path.substr(core.size());
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    out.append(rest);
    copied = m.end;
  }
  out.append(text.substr(copied));
  return out;
}

// "host:team/app.git" splits on slashes and colons, its last part is app.git, and the result is
// app.
std::string repo_name_from_url(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  std::string_view last;
  std::size_t at = 0;
  while (at <= url.size()) {
    const auto cut = url.find_first_of("/:", at);
    const std::string_view seg = url.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at);
    if (!seg.empty()) last = seg;
    if (cut == std::string_view::npos) break;
    at = cut + 1;
  }
  if (last.size() > 3 && last.ends_with(".git")) last.remove_suffix(4);
  last = text::trim(last);
  // An empty result makes project_identity fall back to the clone folder's name.
  if (last == "repo") return {};
  return std::string(last);
}

ProjectIdentity project_identity(const stdfs::path& folder) {
  ProjectIdentity id;
  id.folder = folder;
  const std::vector<std::string> parts = split_path_components(folder.string());
  // A folder without a usable last component, such as /, is named by its whole string.
  if (!parts.empty() && parts.back() != "..") id.clone_folder = text::lossy_utf8(parts.back());
  if (id.clone_folder.empty()) id.clone_folder = text::lossy_utf8(folder.string());
  if (auto git = git_folder(folder)) id.origin_url = origin_url(*git);
  if (id.origin_url) id.repo_name = repo_name_from_url(*id.origin_url);
  if (id.repo_name.empty()) id.repo_name = id.clone_folder;
  return id;
}

}  // namespace vessarin::memory
