// ChangeImpact: the blast radius of the current change. The git diff says
// which lines changed; the Rust items (functions, types, impls, ...) that
// hold those lines are the touched items; a whole-word `git grep` counts how
// many other places name each of them. The report ranks the items so an
// agent re-checks the risky ones before it finishes. It is identifier-level,
// not a call graph, and says so.
//
// The two halves are public because the source-control panel's hand-off to
// an agent builds the same report: `analyze_change_impact` (diff, items,
// counts) and `build_change_impact_report` (categories, texts, order).
//
// git always receives the base as a revision: "--end-of-options" stands
// before it, so a base beginning with "-" can never act as an option.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/base/execute_tool.hpp"
#include "util/json.hpp"

namespace vessarin::intel {

namespace stdfs = std::filesystem;

struct SymbolImpact {
  std::string name;
  std::size_t start_line = 0;  // 1-based, doc comments and attributes above the item included
  std::size_t end_line = 0;    // 1-based
  std::size_t files = 0;       // distinct files naming it
  std::size_t hits = 0;        // matching lines, the definition included
  bool operator==(const SymbolImpact&) const = default;
};

struct FileImpact {
  std::string path;  // as the diff names it, relative to the repository
  std::vector<SymbolImpact> symbols;
  bool operator==(const FileImpact&) const = default;
};

enum class ImpactCategory { High, Medium, Low, Noise };
std::string_view impact_category_word(ImpactCategory category);

struct ImpactEntry {
  std::string name;
  std::string file;
  std::string detail;
  std::string action;
  std::size_t start_line = 0;
  std::size_t end_line = 0;
  std::size_t files = 0;
  std::size_t hits = 0;
  ImpactCategory category = ImpactCategory::Low;
};

struct ChangeImpactReport {
  std::string label;
  std::vector<ImpactEntry> entries;
  std::string headline;
  std::string note;
  std::size_t high = 0;
  std::size_t medium = 0;
  std::size_t low = 0;
  std::size_t noise = 0;
};

// One file of a diff with the new-file line numbers its hunks changed, in
// diff order.
struct DiffFileLines {
  std::string path;
  std::vector<std::size_t> lines;
  bool operator==(const DiffFileLines&) const = default;
};

// Reads `git diff -U0` output. Paths git writes in C-style quotes (special
// characters) are unquoted; deleted files contribute nothing; files without
// changed lines are dropped.
std::vector<DiffFileLines> parse_diff_changed_lines(std::string_view diff);

// A Rust item found on a line: its name and 0-based inclusive line span.
struct RustItem {
  std::string name;
  std::size_t first = 0;
  std::size_t last = 0;
};
std::vector<RustItem> find_rust_items(const std::vector<std::string_view>& lines);

// True for a name too common (or too short) to trust as a blast-radius signal.
bool is_common_name(std::string_view name);

// Runs git with `args` in `root` and gives its standard output (lossy UTF-8);
// the exit status is not looked at, and a git that cannot start gives "".
std::string run_git_capture(const stdfs::path& root, const std::vector<std::string>& args);

std::vector<FileImpact> analyze_change_impact(const stdfs::path& root, const std::optional<std::string>& base);
ChangeImpactReport build_change_impact_report(const std::vector<FileImpact>& files,
                                              const std::optional<std::string>& base);
// The tool's text of a report (before secret masking).
std::string format_change_impact(const ChangeImpactReport& report);

tools::ToolOutput change_impact_tool(const Json& args, const stdfs::path& root);

}  // namespace vessarin::intel
