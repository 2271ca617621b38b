/*
 * Walks a workspace folder once and sorts what it finds into the lists of a ProjectScan.
 * walk_project gathers file paths, a few folder paths and an index by extension; the find_
 * functions then filter those sets against constant tables, sort the matches so that the result
 * does not depend on walk order, and cut several of the lists to a fixed length. scan_project
 * fixes the order of calls: the manifests, documents and setup files come before the commands
 * inferred from them, and the languages also need the manifests. Nothing is kept between scans.
 */
#include "project_scan/project_scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <tuple>

#include "platform/tree_walk.hpp"
#include "project_scan/scan_text.hpp"
#include "util/text.hpp"

namespace vessarin::project_scan {

namespace {

// Dependency, build, cache and tool folders: never entered, and a file of one
// of these names is left out too. Exact, case-sensitive names.
constexpr std::array<std::string_view, 16> kSkippedNames = {
    ".git",    ".vscode",   ".vessarin", ".halvicor",   "__pycache__", ".mypy_cache",  ".ruff_cache",   "node_modules",
    ".pytest_cache", "dist", "venv", "build", ".next", ".venv", ".idea", "target"};

bool skipped_name(std::string_view name) {
  return std::find(kSkippedNames.begin(), kSkippedNames.end(), name) != kSkippedNames.end();
}

// Here `path` is the whole path from the workspace folder, not a name, so "src" matches the
// top-level folder and "web/src" does not.
struct FolderRole {
  std::string_view path;
  std::string_view role;
};

// find_folders reports matches in this order, so moving a row reorders the result.
constexpr std::array<FolderRole, 11> kFolderRoles = {{
    {"src", "source code"},
    {"app", "application crate/package"},
    {"apps", "applications"},
    {"core", "core/library code"},
    {"crates", "Rust crates"},
    {"packages", "workspace packages"},
    {"tests", "tests"},
    {"test", "tests"},
    {"docs", "documentation"},
    {"scripts", "automation scripts"},
    {".github/workflows", "GitHub Actions workflows"},
}};

// Matched against a folder's last component at any depth, unlike FolderRole:
// "services/api/migrations" matches the "migrations" row.
struct FolderLabel {
  std::string_view name;
  std::string_view label;
};

constexpr std::array<FolderLabel, 5> kSetupFolders = {{
    {"db", "database assets"},
    {"database", "database assets"},
    {"infra", "infrastructure or local service config"},
    {"prisma", "Prisma schema/migrations"},
    {"migrations", "database migrations"},
}};

// Decides which folders walk_project remembers. It has to cover both tables, because
// find_setup_files learns of its folders only from walk.dirs, and find_folders searches there
// first.
bool kept_folder(std::string_view path) {
  const std::string_view name = file_name_of(path);
  for (const FolderLabel& f : kSetupFolders) {
    if (f.name == name) return true;
  }
  for (const FolderRole& r : kFolderRoles) {
    if (r.path == path) return true;
  }
  return false;
}

struct ManifestRow {
  std::string_view file;
  std::string_view kind;
};

// File names match exactly, case included. The kind strings are keys too: manifest_name and
// manifest_language compare against them, so a kind renamed here alone would lose its name or its
// language without any error.
constexpr std::array<ManifestRow, 10> kManifestTable = {{
    {"Cargo.toml", "Cargo"},
    {"package.json", "npm"},
    {"pyproject.toml", "Python"},
    {"requirements.txt", "Python"},
    {"go.mod", "Go module"},
    {"pom.xml", "Maven"},
    {"build.gradle", "Gradle"},
    {"build.gradle.kts", "Gradle"},
    {"Gemfile", "Ruby"},
    {"composer.json", "Composer"},
}};

// Counted per table row and not per kind, so Python can give up to twelve manifests: six
// pyproject.toml and six requirements.txt. It also bounds how many manifests are opened to read a
// name.
constexpr std::size_t kManifestsPerRow = 6;
constexpr std::size_t kDotnetManifests = 8;
constexpr std::size_t kListedEntries = 12;
constexpr std::size_t kSampleFiles = 5;

struct LanguageRow {
  std::string_view name;
  std::array<std::string_view, 6> extensions;  // the unused ones empty
};

// Extensions are written in lower case because the keys of walk.by_extension are; an upper-case
// entry here would match nothing. A row takes at most six, and C/C++ already fills its row.
constexpr std::array<LanguageRow, 10> kLanguageTable = {{
    {"Rust", {"rs"}},
    {"TypeScript", {"ts", "tsx", "mts", "cts"}},
    {"JavaScript", {"js", "jsx", "mjs", "cjs"}},
    {"Python", {"py"}},
    {"Go", {"go"}},
    {"Java", {"java"}},
    {"C#", {"cs"}},
    {"C/C++", {"c", "cc", "cpp", "cxx", "h", "hpp"}},
    {"Ruby", {"rb"}},
    {"PHP", {"php"}},
}};

// The language a manifest kind stands for ("" for none).
std::string_view manifest_language(std::string_view kind) {
  if (kind == "npm") return "JavaScript/TypeScript";
  if (kind == ".NET") return "C#/.NET";
  if (kind == "Cargo") return "Rust";
  if (kind == "Maven" || kind == "Gradle") return "Java/Kotlin";
  if (kind == "Python") return "Python";
  if (kind == "Go module") return "Go";
  // Ruby, Composer, Make and Just end here, so Ruby and PHP are reported only when files with
  // their extensions were recorded.
  return {};
}

// The extension of a file name: after its last ".", none when the name has
// no "." or its only one is the first character.
std::optional<std::string_view> extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool has_lower_extension(std::string_view path, std::initializer_list<std::string_view> list) {
  const auto ext = extension_of(file_name_of(path));
  if (!ext) return false;
  const std::string lower = text::to_lower_ascii(*ext);
  return std::find(list.begin(), list.end(), lower) != list.end();
}

// The check for a final "/" keeps the root folder right: "/" and "src" give "/src", not "//src".
std::string join_root(const std::string& root, std::string_view rel) {
  std::string out = root;
  if (!out.ends_with('/')) out += '/';
  out += rel;
  return out;
}

// Opens the manifest only for kinds that have a reader here. A file that cannot be read or parsed
// gives no name, but find_manifests still lists the manifest.
std::optional<std::string> manifest_name(const std::string& root, std::string_view kind, const std::string& path) {
  const std::string full = join_root(root, path);
  if (kind == "npm") {
    const auto package = read_package_json(full);
    if (package && package->name) return "package `" + *package->name + "`";
    return std::nullopt;
  }
  if (kind == "Cargo") return cargo_manifest_name(full);
  if (kind == "Python") {
    // requirements.txt shares the kind "Python" but holds no project name, so it must not reach
    // the TOML reader.
    if (file_name_of(path) != "pyproject.toml") return std::nullopt;
    return pyproject_manifest_name(full);
  }
  if (kind == "Go module") return go_module_name(full);
  return std::nullopt;
}

std::vector<DetectedManifest> find_manifests(const std::string& root, const std::vector<std::string>& files) {
  std::vector<DetectedManifest> out;
  for (const ManifestRow& row : kManifestTable) {
    std::size_t taken = 0;
    for (const std::string& path : files) {
      if (taken == kManifestsPerRow) break;
      if (file_name_of(path) != row.file) continue;
      ++taken;
      out.push_back({std::string(row.kind), path, manifest_name(root, row.kind, path)});
    }
  }
  for (const std::string& path : files) {
    const std::string lower = text::to_lower_ascii(file_name_of(path));
    if (lower == "makefile" || lower == "gnumakefile") out.push_back({"Make", path, std::nullopt});
    if (lower == "justfile") out.push_back({"Just", path, std::nullopt});
  }
  // These pointers refer to strings inside `files`, which stays unchanged for the whole call.
  // Sorting pointers avoids copying paths that the limit then drops.
  std::vector<const std::string*> dotnet;
  for (const std::string& path : files) {
    if (has_lower_extension(path, {"csproj", "fsproj", "sln"})) dotnet.push_back(&path);
  }
  // Depth comes first, so the limit of eight keeps the project files nearest the workspace folder:
  // "App.sln" (depth 1) goes before "a/b/App.csproj" (depth 3), although "a" would sort later than
  // "A" anyway.
  std::sort(dotnet.begin(), dotnet.end(), [](const std::string* a, const std::string* b) {
    return std::make_tuple(depth_of(*a), std::string_view(*a)) < std::make_tuple(depth_of(*b), std::string_view(*b));
  });
  if (dotnet.size() > kDotnetManifests) dotnet.resize(kDotnetManifests);
  for (const std::string* path : dotnet) out.push_back({".NET", *path, std::nullopt});
  // The matches were added table row by table row; this puts them in the order ProjectScan
  // promises and infer_commands expects. The string views point into the compared entries and last
  // only for the comparison.
  std::sort(out.begin(), out.end(), [](const DetectedManifest& a, const DetectedManifest& b) {
    return std::make_tuple(depth_of(a.path), std::string_view(a.path), std::string_view(a.kind)) <
           std::make_tuple(depth_of(b.path), std::string_view(b.path), std::string_view(b.kind));
  });
  return out;
}

// The first rule that matches wins, so the order matters. "docs/install.md" is setup instructions
// and not project documentation, and "docs/README.md" is project documentation and not a component
// README. The returned views refer to string literals, so they stay valid after the call.
std::optional<std::string_view> doc_label(const std::string& path) {
  if (!has_lower_extension(path, {"md", "mdx", "txt", "rst", "adoc"})) return std::nullopt;
  const std::string lower_path = text::to_lower_ascii(path);
  const std::string lower_name = text::to_lower_ascii(file_name_of(path));
  if (is_any(lower_path, {"readme.md", "readme.txt", "readme.rst"})) return "top-level README";
  // These are substring tests on the file name alone: "runtime.md" matches through "run", while a
  // folder called "setup" has no effect.
  if (contains_any(lower_name, {"setup", "install", "onboard", "getting-started", "getting_started", "contributing",
                                "bootstrap", "local", "run", "start", "launch", "develop"})) {
    return "setup or onboarding instructions";
  }
  if (lower_path.starts_with("docs/")) return "project documentation";
  if (lower_name.starts_with("readme")) return "component README";
  return std::nullopt;
}

// Ranks the labels by comparing their text with what doc_label returns. "component README" gets 3
// by falling through, and so would a label reworded in only one of the two functions.
int doc_priority(std::string_view label) {
  if (label == "top-level README") return 0;
  if (label == "setup or onboarding instructions") return 1;
  if (label == "project documentation") return 2;
  return 3;
}

std::vector<LabeledPath> find_docs(const std::vector<std::string>& files) {
  std::vector<LabeledPath> docs;
  for (const std::string& path : files) {
    if (const auto label = doc_label(path)) docs.push_back({path, std::string(*label)});
  }
  // The rank goes before depth, so when more than twelve documents match, a deep setup guide is
  // kept ahead of a shallow component README.
  std::sort(docs.begin(), docs.end(), [](const LabeledPath& a, const LabeledPath& b) {
    return std::make_tuple(doc_priority(a.label), depth_of(a.path), std::string_view(a.path)) <
           std::make_tuple(doc_priority(b.label), depth_of(b.path), std::string_view(b.path));
  });
  // Removing neighbours is enough: the label depends only on the path, so entries with equal paths
  // have equal sort keys and stand side by side.
  docs.erase(std::unique(docs.begin(), docs.end(), [](const LabeledPath& a, const LabeledPath& b) {
               return a.path == b.path;
             }), docs.end());
  if (docs.size() > kListedEntries) docs.resize(kListedEntries);
  return docs;
}

std::optional<std::string_view> setup_file_label(const std::string& path) {
  const std::string_view name = file_name_of(path);
  const std::string lower_path = text::to_lower_ascii(path);
  // Covers every name beginning with ".env", so ".envrc" counts as configuration. Templates are
  // told apart by a full name such as ".env.example", or by a marker in the middle, as in
  // ".env.example.local".
  if (name.starts_with(".env")) {
    if (is_any(name, {".env.dist", ".env.sample", ".env.example", ".env.template"}) ||
        contains_any(name, {".example.", ".sample.", ".template."})) {
      return "environment template";
    }
    return "environment configuration";
  }
  // The exact name must be tested before the prefix rule below, which "appsettings.json" would
  // also satisfy.
  if (name == "appsettings.json") return "ASP.NET app settings";
  if (name.starts_with("appsettings.") && name.ends_with(".json")) return "environment-specific ASP.NET settings";
  if (lower_path.ends_with("/launchsettings.json")) return "ASP.NET launch profile";
  if (name == "Dockerfile") return "container build definition";
  if (is_any(name, {"compose.yml", "compose.yaml", "docker-compose.yml", "docker-compose.yaml",
                    "docker-compose.override.yml", "docker-compose.override.yaml"})) {
    return "local service stack";
  }
  if (lower_path == ".devcontainer/devcontainer.json") return "dev container config";
  if (name == "global.json") return ".NET SDK pin";
  if (name.starts_with("vite.config.")) return "frontend dev-server/build config";
  if (name == "schema.prisma") return "database schema";
  if (name.ends_with(".sql") && contains_any(lower_path, {"/db/", "/database/", "/sql/"})) {
    return "database schema or seed";
  }
  return std::nullopt;
}

// Merges labelled files and labelled folders into one list before sorting, so both compete for the
// same twelve places and the shallowest entries are kept.
std::vector<LabeledPath> find_setup_files(const ProjectWalk& walk) {
  std::vector<LabeledPath> out;
  for (const std::string& path : walk.files) {
    if (const auto label = setup_file_label(path)) out.push_back({path, std::string(*label)});
  }
  for (const std::string& path : walk.dirs) {
    const std::string_view name = file_name_of(path);
    for (const FolderLabel& f : kSetupFolders) {
      if (f.name == name) out.push_back({path, std::string(f.label)});
    }
  }
  std::sort(out.begin(), out.end(), [](const LabeledPath& a, const LabeledPath& b) {
    return std::make_tuple(depth_of(a.path), std::string_view(a.path), std::string_view(a.label)) <
           std::make_tuple(depth_of(b.path), std::string_view(b.path), std::string_view(b.label));
  });
  // Equal paths share a depth and so are neighbours whatever their labels; the one whose label
  // sorts first stays.
  out.erase(std::unique(out.begin(), out.end(), [](const LabeledPath& a, const LabeledPath& b) {
              return a.path == b.path;
            }), out.end());
  if (out.size() > kListedEntries) out.resize(kListedEntries);
  return out;
}

// Languages come from file extensions first, then from manifests, so a project with a manifest but
// no recorded source file still shows its language, with the manifest as its sample.
std::vector<DetectedLanguage> find_languages(const ProjectWalk& walk, const std::vector<DetectedManifest>& manifests) {
  std::vector<DetectedLanguage> out;
  for (const LanguageRow& row : kLanguageTable) {
    std::vector<std::string> paths;
    for (const std::string_view ext : row.extensions) {
      if (ext.empty()) continue;
      const auto it = walk.by_extension.find(std::string(ext));
      if (it != walk.by_extension.end()) paths.insert(paths.end(), it->second.begin(), it->second.end());
    }
    // Each extension has its own list in walk order, so the merged list needs sorting before
    // repeats can be removed and the first five taken. For TypeScript, "a.tsx" then comes before
    // "b.ts".
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    if (paths.size() > kSampleFiles) paths.resize(kSampleFiles);
    if (!paths.empty()) out.push_back({std::string(row.name), std::move(paths)});
  }
  for (const DetectedManifest& m : manifests) {
    const std::string_view language = manifest_language(m.kind);
    if (language.empty()) continue;
    // Compares whole names. Cargo.toml adds nothing once "Rust" was found through .rs files, but
    // package.json adds "JavaScript/TypeScript" even beside "TypeScript". It also stops a second
    // manifest of the same language from adding another entry.
    if (std::any_of(out.begin(), out.end(), [&](const DetectedLanguage& l) { return l.name == language; })) continue;
    out.push_back({std::string(language), {m.path}});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const DetectedLanguage& a, const DetectedLanguage& b) { return a.name < b.name; });
  return out;
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<NotableFolder> find_folders(const std::string& root, const ProjectWalk& walk) {
  std::vector<NotableFolder> out;
  for (const FolderRole& row : kFolderRoles) {
    // The binary search relies on walk_project having sorted walk.dirs in byte order. The direct
    // look at the disk finds folders that the walk did not reach before its file limit.
    const bool walked = std::binary_search(walk.dirs.begin(), walk.dirs.end(), row.path);
    if (walked || is_folder(join_root(root, row.path))) out.push_back({std::string(row.role), std::string(row.path)});
  }
  return out;
}

}  // namespace

std::string_view category_label(CommandCategory category) {
  switch (category) {
    case CommandCategory::Run: return "run";
    case CommandCategory::Build: return "build";
    case CommandCategory::Test: return "test";
    case CommandCategory::Format: return "format";
    case CommandCategory::Lint: return "lint";
    case CommandCategory::Check: return "check";
    case CommandCategory::Install: return "install dependencies";
    case CommandCategory::Other: return "other";
  }
  return "other";
}

// Works on the text of the path alone. "/work/app/./" shrinks step by step to "/work/app" and
// gives "app"; "/" and "." shrink to nothing and give "workspace", as does a path ending in "..".
std::string project_name(std::string_view root) {
  std::string_view rest = root;
  // Trailing separators and "." components name no folder of their own.
  while (true) {
    if (rest.ends_with('/')) {
      rest.remove_suffix(1);
    } else if (rest == "." || rest.ends_with("/.")) {
      rest.remove_suffix(1);
    } else {
      break;
    }
  }
  const std::string_view last = file_name_of(rest);
  if (last.empty() || last == ".." || !text::is_valid_utf8(last) || text::is_blank(last)) return "workspace";
  return std::string(last);
}

ProjectWalk walk_project(const std::string& root) {
  ProjectWalk walk;
  platform::TreeWalkOptions options;
  options.order = platform::TreeOrder::FilesThenFoldersByNameLastFirst;
  // The callback changes `walk`, `count` and the three strings without a lock, so it depends on
  // there being a single worker.
  options.max_workers = 1;
  options.enter_folder = [](std::string_view name) { return !skipped_name(name); };
  options.keep_file = [](std::string_view name) { return !skipped_name(name); };
  std::size_t count = 0;
  // Declared outside the callback so that their storage is reused from entry to entry.
  std::string folder;
  std::string path;
  std::string name;
  platform::walk_tree_folders(
      root, options, [&](std::string_view rel, const std::vector<platform::TreeEntry>& entries) {
        // Names are text: invalid UTF-8 becomes U+FFFD, in the folder's path
        // as in each name ("/" is never part of an invalid sequence).
        if (text::is_valid_utf8(rel)) {
          folder.assign(rel);
        } else {
          folder = text::lossy_utf8(rel);
        }
        for (const platform::TreeEntry& entry : entries) {
          if (text::is_valid_utf8(entry.name)) {
            name.assign(entry.name);
          } else {
            name = text::lossy_utf8(entry.name);
          }
          path.assign(folder);
          if (!path.empty()) path += '/';
          path += name;
          // Folders do not count towards the file limit, and those that kept_folder refuses leave
          // no trace in the result.
          if (entry.folder) {
            if (kept_folder(path)) walk.dirs.push_back(path);
            continue;
          }
          ++count;
          // Looks at the name, not the path, so a dot in a folder name is never taken for an
          // extension. "Main.CPP" is filed under "cpp"; "Makefile" and ".env" get no entry here
          // but are still recorded as files.
          if (const auto ext = extension_of(name)) walk.by_extension[text::to_lower_ascii(*ext)].push_back(path);
          walk.files.push_back(path);
          // Tested after the file is stored, so the last file allowed is kept. Returning false
          // ends the walk, and the sets gathered so far are used as they are.
          if (count == kMaxRecordedFiles) return false;
        }
        return true;
      });
  std::sort(walk.files.begin(), walk.files.end());
  // Two different invalid names can turn into the same text once their bytes are replaced, so
  // repeats are possible. The lists in by_extension are left alone here; find_languages removes
  // their repeats.
  walk.files.erase(std::unique(walk.files.begin(), walk.files.end()), walk.files.end());
  std::sort(walk.dirs.begin(), walk.dirs.end());
  walk.dirs.erase(std::unique(walk.dirs.begin(), walk.dirs.end()), walk.dirs.end());
  return walk;
}

ProjectScan scan_project(const std::string& root) {
  ProjectScan scan;
  scan.name = project_name(root);
  const ProjectWalk walk = walk_project(root);
  scan.manifests = find_manifests(root, walk.files);
  scan.docs = find_docs(walk.files);
  scan.setup_files = find_setup_files(walk);
  scan.commands = infer_commands(root, scan.manifests, scan.docs, scan.setup_files);
  scan.languages = find_languages(walk, scan.manifests);
  scan.folders = find_folders(root, walk);
  return scan;
}

}  // namespace vessarin::project_scan
