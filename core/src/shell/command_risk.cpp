/*
 * Sorts command text into refusals, network use and milder risks. catastrophic_reason looks at the
 * whole command with regular expressions, because some of its patterns span the separators.
 * detect_network_command and classify_command_risk work segment by segment on the first words
 * instead, and the latter asks the former first, so network use outranks the other classes. The
 * tables hold lowercase names, since they are compared with the output of program_word.
 */
#include "shell/command_risk.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "shell/command_words.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace vessarin::shell {
namespace {

template <std::size_t N>
bool one_of(std::string_view word, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), word) != set.end();
}

// Programs that run the command given after them. segment_network steps over them, so "xargs curl"
// is judged as "curl".
constexpr std::array<std::string_view, 9> kWrappers = {"sudo", "env",  "command", "nohup", "time",
                                                       "nice", "doas", "xargs",   "stdbuf"};
constexpr std::array<std::string_view, 18> kNetworkPrograms = {
    "curl", "wget", "lynx", "aria2c", "aria2", "httpie", "nc",  "ncat",  "netcat",
    "socat", "telnet", "ftp", "tftp", "ssh",   "scp",    "sftp", "rsync", "svn"};

// Matches when any of the programs is followed directly by any of the subcommands. The views point
// at string literals, which live as long as the process.
struct FetchRule {
  std::vector<std::string_view> programs;
  std::vector<std::string_view> subcommands;
};

const std::vector<FetchRule>& fetch_rules() {
  static const std::vector<FetchRule> rules = {
      {{"go"}, {"install", "get", "mod"}},
      {{"git"}, {"pull", "push", "clone", "fetch", "remote", "ls-remote", "submodule"}},
      {{"npm", "bun", "pnpm", "yarn"}, {"i", "ci", "add", "audit", "update", "create", "install", "publish"}},
      {{"pip", "pip3"}, {"install", "download", "wheel"}},
      {{"cargo"}, {"add", "search", "install", "publish"}},
      {{"gem", "apt", "apt-get", "dnf", "yum", "apk", "brew", "choco", "nuget", "pacman", "zypper"},
       {"add", "get", "fetch", "update", "install", "upgrade"}},
  };
  return rules;
}

bool contains(const std::vector<std::string_view>& v, std::string_view x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// The guard patterns are constants: compiled once per process, and a failure to
// compile one would be a programming error caught by the tests.
struct GuardPatterns {
  // Tried in order, and the first match supplies the reason shown, so more specific patterns
  // belong earlier.
  std::vector<std::pair<rx::SafeRegex, std::string>> catastrophic;
  rx::SafeRegex recursive_force_rm;
  rx::SafeRegex root_target;
};

// With multiline off, '^' and '$' mean the ends of the whole command, not of each line. Aborting
// makes a bad pattern fail at once rather than leave a guard that matches nothing.
rx::SafeRegex compile_constant(std::string_view pattern) {
  rx::SafeOptions options;
  options.multiline = false;
  auto compiled = rx::SafeRegex::compile(pattern, options);
  if (!compiled) std::abort();
  return std::move(compiled).value();
}

// Built on first use; the initialisation of a local static runs once even when several threads
// arrive together.
const GuardPatterns& guard_patterns() {
  static const GuardPatterns patterns = [] {
    std::vector<std::pair<rx::SafeRegex, std::string>> list;
    // "[^\n]" keeps the program and the device on one line: "mkfs.ext4 /dev/sda1" matches, but a
    // mkfs on one line and a /dev/ path on the next do not.
    list.emplace_back(compile_constant(R"((?i)\bmkfs(\.[a-z0-9]+)?\b[^\n]*?/dev/)"),
                      "formats a disk device (mkfs)");
    list.emplace_back(compile_constant(R"((?i)\bdd\b[^\n]*\bof=\s*/dev/[a-z])"),
                      "writes directly to a raw disk device (dd of=/dev/\u2026)");
    // Only names that begin like disks count, so the common "> /dev/null" does not match.
    list.emplace_back(compile_constant(R"((?i)>\s*/dev/(?:sd|nvme|hd|disk|vd)[a-z0-9]*)"),
                      "overwrites a raw disk device");
    list.emplace_back(compile_constant(R"((?i)--no-preserve-root)"),
                      "disables rm's root guard (--no-preserve-root)");
    return GuardPatterns{
        std::move(list),
        compile_constant(R"((?i)\brm\b[^|;&\n]*?\s-(?:[a-z]*r[a-z]*f|[a-z]*f[a-z]*r)[a-z]*\b)"),
        compile_constant(R"((?:^|\s)(?:/|/\*|~|~/|\$HOME|\$\{HOME\}|/root/?|/home/?)(?:\s|$))"),
    };
  }();
  return patterns;
}

// For "sudo FOO=1 curl x" the index passes "sudo" and "FOO=1" and stops at "curl". A segment made
// only of wrappers and assignments has no program and gives nothing.
std::optional<std::string> segment_network(std::string_view segment) {
  const auto words = command_words(segment);
  std::size_t i = 0;
  while (i < words.size() && (is_assignment_word(words[i]) || one_of(program_word(words[i]), kWrappers))) ++i;
  if (i >= words.size()) return std::nullopt;
  const std::string program = program_word(words[i]);
  // Stays empty when the program is the last word; no rule lists an empty subcommand, so a bare
  // "git" gives nothing.
  const std::string sub = i + 1 < words.size() ? program_word(words[i + 1]) : std::string();
  if (one_of(program, kNetworkPrograms)) return std::string(kRiskNetwork);
  for (const auto& rule : fetch_rules()) {
    if (contains(rule.programs, program) && contains(rule.subcommands, sub)) return std::string(kNetworkFetchInstall);
  }
  return std::nullopt;
}

std::optional<std::string> segment_risk(std::string_view segment) {
  static constexpr std::array<std::string_view, 4> kEscalate = {"sudo", "doas", "runas", "su"};
  static constexpr std::array<std::string_view, 9> kDelete = {"rm",          "rmdir", "rd",    "del",  "erase",
                                                              "remove-item", "ri",    "shred", "trash"};
  static constexpr std::array<std::string_view, 12> kSystem = {
      "reg",   "regedit", "sc",   "schtasks", "netsh",            "bcdedit",
      "icacls", "takeown", "setx", "shutdown", "restart-computer", "stop-computer"};
  static constexpr std::array<std::string_view, 3> kKill = {"taskkill", "stop-process", "spps"};

  const auto words = command_words(segment);
  if (words.empty()) return std::nullopt;
  // Comes before the other classes, so "sudo rm x" is reported as escalating privileges rather
  // than as deleting files.
  if (one_of(program_word(words[0]), kEscalate)) return std::string(kRiskPrivileges);
  std::size_t i = 0;
  while (i < words.size() && is_assignment_word(words[i])) ++i;
  if (i >= words.size()) return std::nullopt;
  const std::string program = program_word(words[i]);
  if (one_of(program, kDelete)) return std::string(kRiskDeletes);
  if (one_of(program, kSystem)) return std::string(kRiskSystemConfig);
  if (one_of(program, kKill)) return std::string(kRiskKills);
  if (program == "git") {
    const std::string sub = i + 1 < words.size() ? program_word(words[i + 1]) : std::string();
    // Lowercasing the segment lets one test cover "git branch -d" and "git branch -D". The options
    // are searched for anywhere in the segment, so their position does not matter.
    const std::string lower = text::to_lower_ascii(segment);
    auto has = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
    // reset counts only with --hard, and stash only when dropping or clearing; clean counts
    // whatever its options.
    if ((sub == "branch" && (has(" -d") || has("--delete"))) || (sub == "reset" && has("--hard")) ||
        sub == "clean" || (sub == "stash" && (has("drop") || has("clear")))) {
      return std::string(kRiskGitState);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> detect_network_command(std::string_view command) {
  for (std::string_view segment : command_segments(command)) {
    if (auto reason = segment_network(segment)) return reason;
  }
  return std::nullopt;
}

// "rm x; curl y" is reported as network use although rm comes first, because the network check
// covers all segments before the others start. Both network phrases become kRiskNetwork here, so
// callers that need the fetch wording must call detect_network_command.
std::optional<std::string> classify_command_risk(std::string_view command) {
  if (detect_network_command(command)) return std::string(kRiskNetwork);
  for (std::string_view segment : command_segments(command)) {
    if (auto risk = segment_risk(segment)) return risk;
  }
  return std::nullopt;
}

std::optional<std::string> catastrophic_reason(std::string_view command) {
  // Removing white space first makes spaced variants such as ":(){ :|:& };:" equal to the one text
  // searched for. Splitting into segments would cut it apart at '|', '&' and ';'.
  if (strip_white_space(command).find(":(){:|:&};:") != std::string::npos) return std::string("fork bomb");
  const GuardPatterns& patterns = guard_patterns();
  for (const auto& [pattern, reason] : patterns.catastrophic) {
    if (pattern.is_match(command)) return reason;
  }
  const std::string lower = text::to_lower_ascii(command);
  // The option pattern accepts letters after a single dash only, so "rm --recursive --force /"
  // needs this test. Separate searches allow the two options in either order.
  const bool long_form = lower.find("rm ") != std::string::npos && lower.find("--recursive") != std::string::npos &&
                         lower.find("--force") != std::string::npos;
  if ((long_form || patterns.recursive_force_rm.is_match(command)) && patterns.root_target.is_match(command)) {
    return std::string("recursively force-deletes the filesystem root or home directory");
  }
  return std::nullopt;
}

}  // namespace vessarin::shell
