/*
 * Turns the unified diff text of one file into numbered rows, and reads a working-tree file as
 * text that can be shown. parse_diff_rows() walks the lines and takes its counters from
 * parse_hunk_header(), which leaves each side's range to parse_line_range(). read_worktree_text()
 * stands apart: it checks size, binary content and encoding in that order, and the first check
 * that fails decides the message.
 */
#include "git/base/diff.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "git/base/decimal.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::git {

namespace {

constexpr std::size_t kBinaryProbeBytes = 8192;

}  // namespace

std::vector<DiffRow> parse_diff_rows(std::string_view diff) {
  std::vector<DiffRow> rows;
  std::uint32_t old_line = 0;
  std::uint32_t new_line = 0;
  bool in_hunk = false;
  // Every piece between '\n's, the one after a final '\n' included (a
  // '\r' before a '\n' stays in the line).
  for (std::size_t at = 0, newline = 0; newline != std::string_view::npos; at = newline + 1) {
    newline = diff.find('\n', at);
    const std::string_view line =
        diff.substr(at, newline == std::string_view::npos ? std::string_view::npos : newline - at);
    // File content inside a hunk carries a marker first, so a source line "@@" arrives as " @@"
    // and is not taken for a header.
    if (line.starts_with("@@")) {
      if (const auto header = parse_hunk_header(line)) {
        old_line = header->old_start;
        new_line = header->new_start;
      }
      rows.push_back(DiffRow::hunk(text::lossy_utf8(line)));
      // Never reset, so the text must hold a single file's diff: a later "--- a/x" header would
      // become a Removed row.
      in_hunk = true;
    } else if (!in_hunk || line.starts_with('\\')) {
      // File headers before the first hunk; git's note that a side lacks
      // its final newline.
    } else if (line.starts_with('+')) {
      rows.push_back(DiffRow::added(new_line++, text::lossy_utf8(line.substr(1))));
    } else if (line.starts_with('-')) {
      rows.push_back(DiffRow::removed(old_line++, text::lossy_utf8(line.substr(1))));
    } else {
      // A line without the leading space, such as a wholly empty one, counts as context and is
      // kept whole.
      const std::string_view body = line.starts_with(' ') ? line.substr(1) : line;
      rows.push_back(DiffRow::context(old_line++, new_line++, text::lossy_utf8(body)));
    }
  }
  // "@@ -1 +1 @@\n-a\n+b\n" splits into four pieces; the empty last one became a Context row and
  // is removed here.
  if (!rows.empty() && rows.back().kind == DiffRow::Kind::Context && rows.back().text.empty()) rows.pop_back();
  return rows;
}

// "@@ -10,7 +12,9 @@ fn main" gives old 10 and 7, new 12 and 9, section "fn main". Either range
// failing to parse refuses the whole header.
std::optional<HunkHeader> parse_hunk_header(std::string_view line) {
  line = text::trim(line);
  if (!line.starts_with("@@")) return std::nullopt;
  std::string_view rest = text::trim_start(line.substr(2));
  if (!rest.starts_with('-')) return std::nullopt;
  const std::size_t plus = rest.find('+', 1);
  if (plus == std::string_view::npos) return std::nullopt;
  const auto old_range = parse_line_range(text::trim(rest.substr(1, plus - 1)));
  if (!old_range) return std::nullopt;

  const std::string_view after = text::trim_start(rest.substr(plus + 1));
  std::string_view new_text;
  std::string_view section;
  if (const std::size_t close = after.find("@@"); close != std::string_view::npos) {
    new_text = text::trim(after.substr(0, close));
    section = text::trim(after.substr(close + 2));
  } else {
    // Without a closing "@@" the new range ends at the first white space, and the section stays
    // empty.
    std::size_t word_end = 0;
    while (word_end < after.size()) {
      const text::DecodedChar c = text::decode_char(after.substr(word_end));
      if (c.valid && text::is_white_space(c.cp)) break;
      word_end += c.length;
    }
    new_text = after.substr(0, word_end);
  }
  const auto new_range = parse_line_range(new_text);
  if (!new_range) return std::nullopt;
  return HunkHeader{text::lossy_utf8(section), old_range->first, old_range->second, new_range->first,
                    new_range->second};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_line_range(std::string_view range) {
  const std::size_t comma = range.find(',');
  // With no comma, npos makes substr take the whole text: "5" gives 5 and 1, "5,0" gives 5 and 0,
  // while "5," gives none.
  const auto start = parse_u32_decimal(text::trim(range.substr(0, comma)));
  if (!start) return std::nullopt;
  if (comma == std::string_view::npos) return std::make_pair(*start, std::uint32_t{1});
  const auto count = parse_u32_decimal(text::trim(range.substr(comma + 1)));
  if (!count) return std::nullopt;
  return std::make_pair(*start, *count);
}

bool looks_binary(std::string_view bytes) {
  return bytes.substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos;
}

Result<std::string> read_worktree_text(const stdfs::path& folder, std::string_view path) {
  const stdfs::path file = folder / stdfs::path(std::string(path));
  const auto could_not_read = [&](std::string_view why) {
    return Error(ErrorKind::Io, "Could not read " + text::lossy_utf8(path) + ": " + std::string(why));
  };
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return could_not_read(std::strerror(errno));
  // A negative size cast to unsigned would look huge, so it becomes 0.
  const auto size = static_cast<std::uintmax_t>(st.st_size < 0 ? 0 : st.st_size);
  if (size > kWorktreePreviewLimit) {
    return Error(ErrorKind::InvalidData, "File is too large to preview (" + std::to_string(size) + " bytes; limit " +
                                             std::to_string(kWorktreePreviewLimit) + ").");
  }
  // The limit is passed again because the file can grow between stat and this read.
  auto bytes = fs::read_regular_file(file, kWorktreePreviewLimit);
  if (!bytes) return could_not_read(bytes.error().message);
  // Must be tested apart from the encoding: a NUL byte is valid UTF-8 and would pass the next
  // check.
  if (looks_binary(*bytes)) return Error(ErrorKind::InvalidData, "File is binary; text preview skipped.");
  if (!text::is_valid_utf8(*bytes)) {
    return Error(ErrorKind::InvalidData, "File is not valid UTF-8; text preview skipped.");
  }
  return std::move(*bytes);
}

}  // namespace vessarin::git
