/*
 * Derives what the transcript shows about a tool call from its name, its summary line and its
 * result text. The functions keep no state and compare tool names exactly, case included.
 * display_file_name builds on path_from_call_summary; the classifier and the diff counter stand
 * alone.
 */
#include "transcript/tool_actions.hpp"

#include <array>

#include "util/text.hpp"

namespace vessarin::transcript {

namespace {

constexpr std::array<std::string_view, 5> kEditTools{"Edit", "Write", "MultiEdit", "ApplyPatch", "EditSymbol"};
constexpr std::array<std::string_view, 9> kReadTools{"Read",       "Grep",       "Glob",
                                                     "RepoMap",    "Callers",    "ReadSymbol",
                                                     "CodeSearch", "Definition", "References"};
constexpr std::array<std::string_view, 3> kRunTools{"Bash", "Verify", "CiWatch"};
// Narrower than the edit and read lists: a Grep or ApplyPatch summary yields no path.
constexpr std::array<std::string_view, 4> kPathSummaryWords{"MultiEdit", "Write", "Read", "Edit"};

template <std::size_t N>
bool names_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

ToolActionKind classify_tool_action(std::string_view tool_name) {
  if (names_one_of(kEditTools, tool_name)) return ToolActionKind::Edit;
  if (names_one_of(kReadTools, tool_name)) return ToolActionKind::Read;
  if (names_one_of(kRunTools, tool_name)) return ToolActionKind::Run;
  return ToolActionKind::Other;
}

// "Edit src/a.cpp (2 changes)" gives "src/a.cpp". Nothing is returned when the first word is not
// listed or no path follows it.
std::optional<std::string> path_from_call_summary(std::string_view summary) {
  std::string_view rest = text::trim_start(summary);
  std::size_t word_end = 0;
  while (word_end < rest.size()) {
    // Decoded character by character, so Unicode white space ends the word as well.
    const text::DecodedChar ch = text::decode_char(rest.substr(word_end));
    if (ch.valid && text::is_white_space(ch.cp)) break;
    word_end += ch.length;
  }
  if (!names_one_of(kPathSummaryWords, rest.substr(0, word_end))) return std::nullopt;
  std::string_view path = text::trim(rest.substr(word_end));
  // The space is part of the search, so "a(1).txt" stays whole.
  if (const std::size_t paren = path.find(" ("); paren != std::string_view::npos) path = path.substr(0, paren);
  path = text::trim(path);
  if (path.empty()) return std::nullopt;
  return std::string(path);
}

std::optional<std::string> display_file_name(std::string_view summary) {
  std::optional<std::string> path = path_from_call_summary(summary);
  if (!path) return std::nullopt;
  const std::size_t slash = path->find_last_of("/\\");
  // With nothing after the last separator, as in "src/", the whole path is returned rather than an
  // empty name.
  if (slash == std::string::npos || slash + 1 == path->size()) return path;
  return path->substr(slash + 1);
}

DiffLineCounts count_diff_lines(std::string_view result) {
  DiffLineCounts counts;
  std::size_t pos = 0;
  while (pos < result.size()) {
    std::size_t nl = result.find('\n', pos);
    if (nl == std::string_view::npos) nl = result.size();
    const std::string_view line = result.substr(pos, nl - pos);
    // The sign must be followed by a space: "+ int x;" counts, "+++ b/file" and "+x" do not.
    if (line.size() >= 2 && line[1] == ' ') {
      if (line[0] == '+') ++counts.added;
      if (line[0] == '-') ++counts.removed;
    }
    pos = nl + 1;
  }
  return counts;
}

}  // namespace vessarin::transcript
