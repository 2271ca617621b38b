/*
 * Adds up, per file, the lines that one run's edit calls added and removed, and shortens paths for
 * file chips. collect_run_file_changes picks the rows of one turn and passes each tool call on to
 * edit_tool_diff_rows, which filters the call and merges its counts into the vector they share.
 * The two chip helpers at the end keep no state and work on their own.
 */
#include "view_model/file_changes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "chat_text/tool_actions.hpp"
#include "tools/base/tool_table.hpp"

namespace vessarin::view_model {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares with the room left above b, because a + b itself could wrap round to a small number.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::string_view first_word(std::string_view summary) {
  const std::size_t space = summary.find(' ');
  return space == std::string_view::npos ? summary : summary.substr(0, space);
}

}  // namespace

void edit_tool_diff_rows(const sessions::TranscriptTool& call, std::vector<FileChangeRow>& rows) {
  if (call.status != sessions::ToolStatus::Done) return;
  const std::string_view word = first_word(call.summary);
  // The edit tools whose label names the one file they change.
  const tools::ToolDescriptor* tool = tools::find_tool(word);
  if (tool == nullptr || tool->risk != tools::ToolRisk::EditsFiles || !tool->has(tools::kShowsPath)) return;
  const std::optional<std::string> path = chat_text::path_from_call_summary(call.summary);
  if (!path) return;
  const chat_text::DiffLineCounts counts = chat_text::count_diff_lines(call.result);
  // Paths match as exact text. A call with 2 added and 0 removed, then one with 3 and 1 on the
  // same path, leave a single row of 5 and 1.
  auto it = std::find_if(rows.begin(), rows.end(), [&](const FileChangeRow& r) { return r.path == *path; });
  if (it == rows.end()) {
    rows.push_back({*path, counts.added, counts.removed});
    return;
  }
  it->added = saturating_add(it->added, counts.added);
  it->removed = saturating_add(it->removed, counts.removed);
}

std::vector<FileChangeRow> collect_run_file_changes(std::span<const TranscriptRow> rows,
                                                    std::span<const sessions::TranscriptEntry> entries,
                                                    std::size_t summary_row) {
  std::vector<FileChangeRow> out;
  // An index past the end starts at the last row; the summary row itself is not read.
  std::size_t i = std::min(summary_row, rows.size());
  while (i > 0) {
    --i;
    const TranscriptRow& row = rows[i];
    if (row.row_kind == RowKind::Prompt) break;
    if (row.row_kind != RowKind::Tool && row.row_kind != RowKind::ToolGroup) continue;
    // A Tool row covers one entry, a ToolGroup row the range [first, end). The bound keeps a row
    // that reaches past the entries from indexing outside them.
    const std::size_t end = std::min(row.row_kind == RowKind::Tool ? row.first + 1 : row.end, entries.size());
    for (std::size_t e = row.first; e < end; ++e) {
      if (entries[e].tool) edit_tool_diff_rows(*entries[e].tool, out);
    }
  }
  // Walking backwards put each file where its last edit is; reversing gives
  // the oldest of those first.
  std::reverse(out.begin(), out.end());
  return out;
}

std::size_t file_chip_name_chars(float content_width) {
  const float raw = std::floor(0.55f * std::max(content_width, 0.0f) / 7.5f);
  // Written as a negation so that a NaN width also lands on the minimum. A width of 310 gives
  // 170.5 / 7.5, so 22; 100 gives 7, raised to 10.
  if (!(raw >= 10)) return 10;
  return static_cast<std::size_t>(std::min(raw, 36.0f));
}

std::string_view file_chip_name(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  // The result is a view into the caller's path, and is empty when the path ends in a separator.
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace vessarin::view_model
