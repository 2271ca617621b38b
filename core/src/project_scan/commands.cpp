// The suggested commands: from each manifest, the compose files and the
// first setup documents, then one stable sort so the first source of a
// command (manifests before compose files before documents) is kept.

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <tuple>

#include "project_scan/project_scan.hpp"
#include "project_scan/scan_text.hpp"
#include "util/text.hpp"

namespace vessarin::project_scan {

namespace {

constexpr std::size_t kReadDocuments = 6;
constexpr std::size_t kCandidatesPerDocument = 12;

constexpr std::array<std::string_view, 29> kToolPrefixes = {
    "npm ",  "pnpm ",   "yarn ",  "cargo ", "dotnet ", "python ", "pip ",  "go ",    "mvn ",           "gradle ",
    "./gradlew", "docker ", "docker-compose ", "make ", "just ", "bun ", "uv ", "poetry ", "npx ", "node ",
    "vite ", "pytest", "ruff ", "git ", "turbo ", "nx ", "set ", "export ", "pwsh "};

constexpr std::array<std::string_view, 11> kWellKnownTargets = {
    "install", "run", "start", "dev", "serve", "build", "test", "check", "lint", "fmt", "format"};

constexpr std::array<std::string_view, 8> kShellFences = {"sh",      "bash", "zsh", "shell",
                                                          "console", "ps1",  "cmd", "powershell"};

bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

bool has_white_space(std::string_view s) {
  while (!s.empty()) {
    const text::DecodedChar c = text::decode_char(s);
    if (c.valid && text::is_white_space(c.cp)) return true;
    s.remove_prefix(c.length);
  }
  return false;
}

std::string join_root(const std::string& root, std::string_view dir, std::string_view name) {
  std::string out = root;
  if (!out.ends_with('/')) out += '/';
  if (!dir.empty()) {
    out += dir;
    out += '/';
  }
  out += name;
  return out;
}

bool regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class Commands {
 public:
  explicit Commands(const std::string& root) : root_(root) {}

  void add(std::string command, std::string source, CommandCategory category) {
    out_.push_back({std::move(command), std::move(source), category});
  }

  // A manifest's command: run from its folder when it is not the top one.
  void add_in(std::string_view dir, std::string_view command, const std::string& source, CommandCategory category) {
    if (dir.empty()) {
      add(std::string(command), source, category);
    } else {
      add("cd " + std::string(dir) + "; " + std::string(command), source, category);
    }
  }

  bool file_in(std::string_view dir, std::string_view name) const { return regular_file(join_root(root_, dir, name)); }

  void manifest(const DetectedManifest& m) {
    const std::string_view dir = directory_of(m.path);
    const std::string& src = m.path;
    if (m.kind == "npm") {
      npm(m, dir);
    } else if (m.kind == ".NET") {
      dotnet(m, dir);
    } else if (m.kind == "Cargo") {
      add_in(dir, "cargo build", src, CommandCategory::Build);
      add_in(dir, "cargo test", src, CommandCategory::Test);
      add_in(dir, "cargo check", src, CommandCategory::Check);
      add_in(dir, "cargo fmt --all", src, CommandCategory::Format);
    } else if (m.kind == "Maven") {
      add_in(dir, "mvn package", src, CommandCategory::Build);
      add_in(dir, "mvn test", src, CommandCategory::Test);
    } else if (m.kind == "Gradle") {
      const std::string tool = file_in(dir, "gradlew") ? "./gradlew" : "gradle";
      add_in(dir, tool + " build", src, CommandCategory::Build);
      add_in(dir, tool + " test", src, CommandCategory::Test);
    } else if (m.kind == "Python") {
      if (file_name_of(m.path) == "requirements.txt") {
        add_in(dir, "python -m pip install -r requirements.txt", src, CommandCategory::Install);
      }
      add_in(dir, "python -m pytest", src, CommandCategory::Test);
      if (file_in(dir, "ruff.toml") || file_in(dir, "pyproject.toml")) {
        add_in(dir, "python -m ruff check .", src, CommandCategory::Lint);
        add_in(dir, "python -m ruff format .", src, CommandCategory::Format);
      }
    } else if (m.kind == "Go module") {
      add_in(dir, "go build ./...", src, CommandCategory::Build);
      add_in(dir, "go test ./...", src, CommandCategory::Test);
      add_in(dir, "gofmt -w .", src, CommandCategory::Format);
    } else if (m.kind == "Make" || m.kind == "Just") {
      const std::string tool = m.kind == "Make" ? "make " : "just ";
      const auto text = read_small_text_file(join_root(root_, {}, m.path));
      if (!text) return;
      for (const std::string& target : make_targets(*text)) {
        add_in(dir, tool + target, src, classify_task_name(target));
      }
    }
  }

  void npm(const DetectedManifest& m, std::string_view dir) {
    const auto here_or_top = [&](std::string_view lock) { return file_in(dir, lock) || file_in({}, lock); };
    std::string_view install = "npm install";
    std::string_view script_prefix = "npm run ";
    if (here_or_top("pnpm-lock.yaml")) {
      install = "pnpm install";
      script_prefix = "pnpm ";
    } else if (here_or_top("yarn.lock")) {
      install = "yarn install";
      script_prefix = "yarn ";
    }
    add_in(dir, install, m.path, CommandCategory::Install);
    const auto package = read_package_json(join_root(root_, {}, m.path));
    if (!package) return;
    const std::string source = m.path + " scripts";
    for (const auto& [name, body] : package->scripts) {
      const CommandCategory category = classify_task_name(name);
      if (category == CommandCategory::Other) continue;
      add_in(dir, std::string(script_prefix) + name, source, category);
    }
  }

  void dotnet(const DetectedManifest& m, std::string_view dir) {
    const std::string file = text::to_lower_ascii(file_name_of(m.path));
    if (dir.empty() && file.ends_with(".sln")) {
      add("dotnet build", m.path, CommandCategory::Build);
      add("dotnet test", m.path, CommandCategory::Test);
      return;
    }
    add("dotnet build " + m.path, m.path, CommandCategory::Build);
    if (file.ends_with(".sln") || contains(file, "test")) {
      add("dotnet test " + m.path, m.path, CommandCategory::Test);
    } else if (file.ends_with(".csproj") || file.ends_with(".fsproj")) {
      add("dotnet run --project " + m.path, m.path, CommandCategory::Run);
    }
  }

  void setup_file(const LabeledPath& entry) {
    const std::string file = text::to_lower_ascii(file_name_of(entry.path));
    if (file == "compose.yml" || file == "compose.yaml" || file == "docker-compose.yml" ||
        file == "docker-compose.yaml") {
      add("docker compose up", entry.path, CommandCategory::Run);
    }
  }

  void document(const LabeledPath& doc) {
    const auto text = read_small_text_file(join_root(root_, {}, doc.path));
    if (!text) return;
    std::vector<std::string> candidates;
    bool in_fence = false;
    bool shell_fence = false;
    for (const std::string_view raw : split_lines(*text)) {
      const std::string_view line = text::trim(raw);
      if (line.size() >= 3 && (line.starts_with("```") || line.starts_with("~~~"))) {
        if (in_fence) {
          in_fence = false;
          shell_fence = false;
        } else {
          in_fence = true;
          std::string_view info = line;
          while (info.starts_with('`')) info.remove_prefix(1);
          while (info.starts_with('~')) info.remove_prefix(1);
          const std::string lower = text::to_lower_ascii(text::trim(info));
          shell_fence = lower.empty() || std::find(kShellFences.begin(), kShellFences.end(), lower) != kShellFences.end();
        }
        continue;
      }
      std::optional<std::string> candidate;
      if (in_fence) {
        if (shell_fence) candidate = doc_command_candidate(line);
      } else if (line.starts_with("$ ") || line.starts_with("> ")) {
        candidate = doc_command_candidate(line.substr(2));
      }
      if (candidate) candidates.push_back(std::move(*candidate));
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    if (candidates.size() > kCandidatesPerDocument) candidates.resize(kCandidatesPerDocument);
    for (std::string& c : candidates) {
      const CommandCategory category = doc_command_category(c);
      add(std::move(c), doc.path, category);
    }
  }

  std::vector<SuggestedCommand> finish() {
    std::stable_sort(out_.begin(), out_.end(), [](const SuggestedCommand& a, const SuggestedCommand& b) {
      return std::tie(a.category, a.command) < std::tie(b.category, b.command);
    });
    out_.erase(std::unique(out_.begin(), out_.end(),
                           [](const SuggestedCommand& a, const SuggestedCommand& b) {
                             return a.category == b.category && a.command == b.command;
                           }),
               out_.end());
    return std::move(out_);
  }

 private:
  const std::string& root_;
  std::vector<SuggestedCommand> out_;
};

}  // namespace

CommandCategory classify_task_name(std::string_view name) {
  const std::string lower = text::to_lower_ascii(name);
  if (lower == "dev" || lower == "run" || lower == "start" || lower == "serve") return CommandCategory::Run;
  if (contains(lower, "install")) return CommandCategory::Install;
  if (contains(lower, "build")) return CommandCategory::Build;
  if (contains(lower, "test")) return CommandCategory::Test;
  if (contains(lower, "format") || lower == "fmt") return CommandCategory::Format;
  if (contains(lower, "lint")) return CommandCategory::Lint;
  if (contains(lower, "check")) return CommandCategory::Check;
  return CommandCategory::Other;
}

std::vector<std::string> make_targets(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string_view raw : split_lines(text)) {
    const std::string_view line = text::trim(raw);
    if (line.empty() || line.starts_with('#') || line.starts_with('.')) continue;
    const std::string_view target = text::trim(line.substr(0, line.find(':')));
    if (target.empty() || has_white_space(target) || contains(target, "=") || contains(target, "(")) continue;
    const bool known = std::any_of(kWellKnownTargets.begin(), kWellKnownTargets.end(),
                                   [&](std::string_view k) { return text::equals_ignore_ascii_case(target, k); });
    if (known) out.emplace_back(target);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<std::string> doc_command_candidate(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  if (trimmed.empty() || trimmed.starts_with('#') || trimmed == ":" || trimmed == "{" || trimmed == "}" ||
      trimmed.starts_with("//") || trimmed.ends_with(':')) {
    return std::nullopt;
  }
  const std::string lower = text::to_lower_ascii(trimmed);
  for (const std::string_view prefix : kToolPrefixes) {
    if (std::string_view(lower).starts_with(prefix)) return std::string(trimmed);
  }
  return std::nullopt;
}

CommandCategory doc_command_category(std::string_view candidate) {
  const std::string lower = text::to_lower_ascii(candidate);
  const std::string_view c = lower;
  if (contains(c, " install") || c.starts_with("dotnet restore")) return CommandCategory::Install;
  if (contains_any(c, {"docker compose up", "docker-compose up", " dotnet run"}) || c.starts_with("dotnet run") ||
      contains(c, " cargo run") || c.starts_with("cargo run") ||
      contains_any(c, {"npm run dev", "pnpm dev", "vite", " start", " dev", " serve"})) {
    return CommandCategory::Run;
  }
  if (contains(c, "build")) return CommandCategory::Build;
  if (contains(c, "test")) return CommandCategory::Test;
  if (contains(c, "format") || contains(c, " fmt")) return CommandCategory::Format;
  if (contains(c, "lint")) return CommandCategory::Lint;
  if (contains(c, "check")) return CommandCategory::Check;
  return CommandCategory::Other;
}

std::vector<SuggestedCommand> infer_commands(const std::string& root, const std::vector<DetectedManifest>& manifests,
                                             const std::vector<LabeledPath>& docs,
                                             const std::vector<LabeledPath>& setup_files) {
  Commands commands(root);
  for (const DetectedManifest& m : manifests) commands.manifest(m);
  for (const LabeledPath& entry : setup_files) commands.setup_file(entry);
  for (std::size_t i = 0; i < docs.size() && i < kReadDocuments; ++i) commands.document(docs[i]);
  return commands.finish();
}

}  // namespace vessarin::project_scan
