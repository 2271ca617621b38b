// The project scan: a read-only, bounded survey of a workspace folder for the
// project guide and the setup runbook. One walk of the tree (at most 20,000
// files, the heavy generated folders never entered, links never followed)
// gives the project's name, languages with sample files, notable top-level
// folders, package and build manifests (with a package name where one is
// cheap to read), setup and documentation files, setup-sensitive files and
// folders, and suggested commands with their category and source.
//
// The scan never writes, never reports an error and never throws: whatever
// cannot be listed, read or parsed is simply absent. It holds no state, so any
// thread may call it. Paths in the result are relative to the workspace
// folder, joined with "/"; sorting is byte order of UTF-8 text and lower-
// casing is ASCII only.
//
// Files: project_scan.cpp (the walk and the record lists), commands.cpp (the
// suggested commands and the task-name rules), readers.cpp (the small-file,
// package.json and TOML readers; the one user of toml++), scan_json.cpp (the
// JSON form the headless driver prints).
// The survey behind `vessarin-agent scan DIR`; the project guide built over it is `project_guide.hpp`.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vessarin::project_scan {

// The order is the sort order of suggested commands.
enum class CommandCategory { Run, Build, Test, Format, Lint, Check, Install, Other };

// "run", "build", "test", "format", "lint", "check", "install dependencies",
// "other": the words the generated documents use.
std::string_view category_label(CommandCategory category);

struct DetectedLanguage {
  std::string name;
  std::vector<std::string> sample_files;  // one to five
};

struct NotableFolder {
  std::string role;
  std::string path;
};

struct DetectedManifest {
  std::string kind;  // "Cargo", "npm", ..., ".NET", "Make", "Just"
  std::string path;
  std::optional<std::string> name;  // e.g. "package `web`"

  bool operator==(const DetectedManifest&) const = default;
};

struct LabeledPath {
  std::string path;
  std::string label;

  bool operator==(const LabeledPath&) const = default;
};

struct SuggestedCommand {
  std::string command;  // as typed in the workspace folder
  std::string source;   // where it came from (a path, "{path} scripts")
  CommandCategory category = CommandCategory::Other;

  bool operator==(const SuggestedCommand&) const = default;
};

struct ProjectScan {
  std::string name;
  std::vector<DetectedLanguage> languages;  // by name
  std::vector<NotableFolder> folders;       // in the folder role table's order
  std::vector<DetectedManifest> manifests;  // by depth, path, kind
  std::vector<LabeledPath> docs;            // at most 12
  std::vector<LabeledPath> setup_files;     // at most 12
  std::vector<SuggestedCommand> commands;   // by category, command; no repeats
};

// What the scan reads of a package.json.
struct PackageJson {
  std::optional<std::string> name;
  std::map<std::string, std::string> scripts;
};

inline constexpr std::size_t kMaxRecordedFiles = 20000;
inline constexpr std::size_t kMaxReadBytes = 262144;

// The working sets of one walk.
struct ProjectWalk {
  std::vector<std::string> files;  // the recorded files, byte order, no repeats
  // The recorded folders the scan looks at again: the notable folder paths
  // and the folders named "db", "database", "infra", "prisma" or
  // "migrations" (byte order). Other folders are walked but not kept, so a
  // deep tree costs no memory per level.
  std::vector<std::string> dirs;
  // Lower-cased extension -> the files with it, in the order recorded.
  std::map<std::string, std::vector<std::string>> by_extension;
};

// The project name for the workspace folder `root`: its last component, or
// "workspace" when it has none, is not UTF-8 or is blank.
std::string project_name(std::string_view root);

// The bounded walk of `root` (an absolute folder path).
ProjectWalk walk_project(const std::string& root);

// The whole scan of the workspace folder `root` (an absolute path).
ProjectScan scan_project(const std::string& root);

// The file's text when it is at most 262,144 bytes, readable and UTF-8.
std::optional<std::string> read_small_text_file(const std::string& path);

// A package.json read strictly: a JSON object whose `name` (when present and
// not null) is a text and whose `scripts` (when present) is an object of
// texts; a repeated key anywhere fails. Any failure: nothing.
std::optional<PackageJson> read_package_json(const std::string& path);
// The same rules over a package.json's text.
std::optional<PackageJson> package_json_from_text(std::string_view text);

// The package name of a Cargo.toml ("package `{}`", "package `{}`,
// workspace", "workspace") or a pyproject.toml ("project `{}`"); nothing for
// an unreadable file, invalid TOML or no name.
std::optional<std::string> cargo_manifest_name(const std::string& path);
std::optional<std::string> pyproject_manifest_name(const std::string& path);
// "module `{}`" from a go.mod's module line.
std::optional<std::string> go_module_name(const std::string& path);
// The same names from the manifests' texts (the readers above read the file
// with read_small_text_file and hand its text to these).
std::optional<std::string> cargo_manifest_name_from_text(std::string_view text);
std::optional<std::string> pyproject_manifest_name_from_text(std::string_view text);
std::optional<std::string> go_module_name_from_text(std::string_view text);

CommandCategory classify_task_name(std::string_view name);

// The well-known targets (build, test, ...) of a makefile or justfile text,
// sorted, no repeats.
std::vector<std::string> make_targets(std::string_view text);

// A setup document's line as a command candidate, or nothing.
std::optional<std::string> doc_command_candidate(std::string_view line);

// The category of a command candidate found in a document.
CommandCategory doc_command_category(std::string_view candidate);

// The suggested commands of the manifests (sorted as ProjectScan keeps them),
// the setup-sensitive entries and the documents of the workspace `root`.
std::vector<SuggestedCommand> infer_commands(const std::string& root, const std::vector<DetectedManifest>& manifests,
                                             const std::vector<LabeledPath>& docs,
                                             const std::vector<LabeledPath>& setup_files);

// The scan as one JSON object, fields in the records' order; a manifest
// without a name has "name": null; a category is its variant name ("Run").
nlohmann::ordered_json scan_to_json(const ProjectScan& scan);

}  // namespace vessarin::project_scan
