// Which files a finished run edited, read from its edit calls' previews (not
// from the disk): one row per path with the lines added and removed, in the
// order of each file's last edit in the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sessions/transcript.hpp"
#include "view_model/row_index.hpp"

namespace vessarin::view_model {

struct FileChangeRow {
  std::string path;  // as the tool call named it
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  bool operator==(const FileChangeRow&) const = default;
};

// A finished Edit, Write or MultiEdit call (first word of its summary) whose
// summary names a file adds its result's counts to that path's row, or
// appends a new row; any other call changes nothing. Counts saturate.
void edit_tool_diff_rows(const sessions::TranscriptTool& call, std::vector<FileChangeRow>& rows);

// Walks the rows backwards from the one before `summary_row` to the turn's
// prompt (or the start), feeding the calls of Tool and ToolGroup rows (the
// group's entries in transcript order) to edit_tool_diff_rows, then reverses
// the rows: each file once, oldest last edit first.
std::vector<FileChangeRow> collect_run_file_changes(std::span<const TranscriptRow> rows,
                                                    std::span<const sessions::TranscriptEntry> entries,
                                                    std::size_t summary_row);

// How many characters a file chip's name keeps at a content width:
// clamp(floor(0.55 × width / 7.5), 10, 36).
std::size_t file_chip_name_chars(float content_width);

// The part of a path after its last '/' or '\' (the whole path without one).
std::string_view file_chip_name(std::string_view path);

}  // namespace vessarin::view_model
