/*
 * Supplies the wording and the allow-list storage behind the approval questions: it sums up an
 * edit in one sentence, says what a sensitive setting does, and shortens a command to the entry an
 * operator can allow for good. Storage goes through a pair of load and save functions, so the same
 * adding code works on the default list or on one in a given file. Entries are brought to one
 * normal form before they are compared and stored.
 */
#include "tool_phase/approval_texts.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>

#include "shell/command_allowlist.hpp"
#include "shell/command_words.hpp"
#include "tools/base/tool_args.hpp"
#include "tools/base/tool_names.hpp"
#include "tools/base/tool_table.hpp"
#include "util/text.hpp"

namespace vessarin::tool_phase {
namespace {

// Counts lines as an editor user would: a final newline ends the last line and does not open
// another. "a\nb\n" and "a\nb" both give 2, "\n" gives 1 and empty content 0.
std::size_t count_lines(std::string_view content) {
  std::size_t lines = 0;
  std::size_t pos = 0;
  while (pos < content.size()) {
    const std::size_t nl = content.find('\n', pos);
    ++lines;
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

// Counts header lines, not distinct paths, so a path under two headers counts twice. A header must
// start its line. One "Add File" and one "Update File" header give "2 files"; a patch with no
// header gets the vague wording instead of "0 files".
std::string patch_target(std::string_view patch) {
  static constexpr std::string_view kHeaders[] = {"*** Add File: ", "*** Update File: ", "*** Delete File: "};
  std::size_t files = 0;
  std::size_t pos = 0;
  while (pos < patch.size()) {
    const std::size_t nl = patch.find('\n', pos);
    std::string_view line = patch.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    for (std::string_view header : kHeaders) {
      if (line.starts_with(header)) {
        ++files;
        break;
      }
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  if (files == 0) return "the requested files";
  if (files == 1) return "one file";
  return std::to_string(files) + " files";
}

// Separates a subcommand from an option or operand: "push" and "cherry-pick" qualify, while "-rf",
// "src/main" and "notes.txt" do not.
bool is_subcommand_word(std::string_view word) {
  if (word.empty() || word.front() == '-') return false;
  return std::all_of(word.begin(), word.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Lower-cases the words and joins them with single spaces, so "Git   Push" and "git push" become
// the same entry. Input without words gives an empty string.
std::string normalized_entry(std::string_view entry) {
  std::string out;
  for (std::string_view word : shell::command_words(entry)) {
    if (!out.empty()) out += ' ';
    out += text::to_lower_ascii(word);
  }
  return out;
}

}  // namespace

// Nothing is returned for an unknown tool, a tool that has no edit summary, or a replacement call
// without an "edits" array; the edit gate lets such calls pass without a question.
std::optional<std::string> edit_review_summary(std::string_view tool_name, const Json& args,
                                               const std::filesystem::path& workspace_root) {
  const tools::ToolDescriptor* tool = tools::find_tool(tools::canonical_tool_name(tool_name));
  if (tool == nullptr) return std::nullopt;
  switch (tool->edit_summary) {
    case tools::EditSummary::None:
      return std::nullopt;
    case tools::EditSummary::ReplaceSection:
      return "Update the requested file (replace one section).";
    case tools::EditSummary::ReplaceItem:
      return "Replace the requested item.";
    case tools::EditSummary::Replacements: {
      if (!args.is_object()) return std::nullopt;
      auto edits = args.find("edits");
      if (edits == args.end() || !edits->is_array()) return std::nullopt;
      return "Update the requested file (" + std::to_string(edits->size()) + " replacement(s)).";
    }
    case tools::EditSummary::WriteFile: {
      const std::string path = tools::arg_file_path(args);
      const std::string content = tools::arg_string(args, "content");
      std::error_code ec;
      // The error_code form keeps a failed lookup from throwing; the summary then says "Create".
      // Joining an absolute path to the root yields that absolute path.
      const bool exists = std::filesystem::exists(workspace_root / path, ec) && !ec;
      return std::string(exists ? "Replace" : "Create") + " the requested file (" +
             std::to_string(count_lines(content)) + " line(s)).";
    }
    case tools::EditSummary::Patch:
      return "Apply a patch to " + patch_target(tools::patch_argument(args)) + ".";
  }
  return std::nullopt;
}

// Doubles as the list of settings that need approval: a key named here is asked about, any other
// is not. Each text is a verb phrase, because the questions put "This" or "it" in front of it. The
// views point at string literals and stay valid.
std::optional<std::string_view> setting_change_description(std::string_view key) {
  if (key == "sandbox_mode") return "changes how shell commands are confined";
  if (key == "permission_mode") return "changes how much the agent can do without asking you";
  if (key == "worktree_isolation") return "changes how parallel work is isolated";
  if (key == "mission_auto_continue") return "lets a claimed mission keep going until it is done";
  if (key == "agent_handles_campaigns") {
    return "turns the human-review blockage on or off (off = you review before ship)";
  }
  if (key == "agent_publishes_team_memory" || key == "agent_handles_memory") {
    return "changes standing authority for external team-memory publication; local curation stays autonomous";
  }
  return std::nullopt;
}

// Uses the first segment that has words: its program, plus the second word if that looks like a
// subcommand. "git push origin main" gives "git push", while "rm -rf build" gives just "rm"
// because "-rf" is an option. A command without words gives an empty entry.
std::string command_allowlist_entry(std::string_view command) {
  for (std::string_view segment : shell::command_segments(command)) {
    const auto words = shell::command_words(segment);
    if (words.empty()) continue;
    std::string entry = shell::program_word(words[0]);
    if (words.size() > 1 && is_subcommand_word(words[1])) {
      entry += ' ';
      entry += words[1];
    }
    return entry;
  }
  return {};
}

AllowListStore default_allowlist_store() {
  return {[](const std::filesystem::path& ws) { return shell::load_command_allowlist(ws); },
          [](const std::filesystem::path& ws, const std::vector<std::string>& entries) {
            return shell::save_command_allowlist(ws, entries);
          }};
}

// Each function keeps its own copy of the path, so the store stays usable after the caller's
// argument is gone.
AllowListStore allowlist_store_at(std::filesystem::path file) {
  return {[file](const std::filesystem::path& ws) { return shell::load_command_allowlist(file, ws); },
          [file](const std::filesystem::path& ws, const std::vector<std::string>& entries) {
            return shell::save_command_allowlist(file, ws, entries);
          }};
}

void add_command_allowlist_entry(const std::filesystem::path& workspace_root, std::string_view entry,
                                 const AllowListStore& store) {
  const std::string normalized = normalized_entry(entry);
  // An empty entry or a store lacking either function makes this a no-op, so nothing is loaded or
  // written.
  if (normalized.empty() || !store.load || !store.save) return;
  std::vector<std::string> entries = store.load(workspace_root);
  // An entry already present ends the call before saving, so repeated approvals neither add
  // duplicates nor rewrite the list.
  if (std::find(entries.begin(), entries.end(), normalized) != entries.end()) return;
  entries.push_back(normalized);
  (void)store.save(workspace_root, entries);
}

void add_command_allowlist_entry(const std::filesystem::path& workspace_root, std::string_view entry) {
  add_command_allowlist_entry(workspace_root, entry, default_allowlist_store());
}

}  // namespace vessarin::tool_phase
