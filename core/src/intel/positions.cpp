/*
 * Text helpers that map between paths, lines and character positions. The main one resolves a path
 * in the workspace, splits the file into lines and widens a 1-based line and column to the
 * identifier there, returning an error when any step fails.
 */
#include "intel/positions.hpp"

#include <algorithm>

#include "workspace/workspace_paths.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::intel {

// Backslashes are turned first so that the prefix loop also strips Windows forms: `.\.\src\a.rs`
// becomes `././src/a.rs` and then `src/a.rs`.
std::string slash_path(std::string_view path) {
  std::string out = text::lossy_utf8(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  std::size_t skip = 0;
  while (out.compare(skip, 2, "./") == 0) skip += 2;
  return out.substr(skip);
}

// The views point into `text`, which must outlive them. A final newline adds no empty line, so
// "a\r\nb\n" gives "a" and "b", and empty text gives no lines.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

namespace {

bool is_identifier_byte(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

Result<std::string> identifier_at_position(const stdfs::path& root, std::string_view path, std::int64_t line,
                                           std::int64_t column) {
  auto resolved = workspace::resolve_workspace_path(root, path);
  if (!resolved) return resolved.error();
  auto bytes = fs::read_file(*resolved);
  if (!bytes) {
    return Error(ErrorKind::Io, "could not read `" + std::string(path) + "` for position fallback: " +
                                    bytes.error().message);
  }
  if (!text::is_valid_utf8(*bytes)) {
    return Error(ErrorKind::InvalidData,
                 "could not read `" + std::string(path) + "` for position fallback: stream did not contain valid UTF-8");
  }
  std::vector<std::string_view> lines = text_lines(*bytes);
  if (line < 1 || static_cast<std::uint64_t>(line) > lines.size()) {
    return Error(ErrorKind::InvalidInput, "line " + std::to_string(line) + " is outside `" + std::string(path) + "`");
  }
  std::string_view text = lines[static_cast<std::size_t>(line - 1)];
  // Byte offsets of the line's characters; the column counts characters.
  std::vector<std::size_t> starts;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. For "é = x" the starts are 0,
  // 2, 3, 4 and 5, so column 5 finds the `x` at byte 5.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  if (starts.empty()) return Error(ErrorKind::InvalidInput, "position is on an empty line");
  auto ident_at = [&](std::size_t index) {
    // A character of more than one byte is never an identifier character.
    std::size_t begin = starts[index];
    std::size_t end = index + 1 < starts.size() ? starts[index + 1] : text.size();
    return end - begin == 1 && is_identifier_byte(static_cast<unsigned char>(text[begin]));
  };
  std::size_t index = column <= 1 ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(column - 1, INT64_MAX));
  // A column past the end counts as the last character.
  index = std::min(index, starts.size() - 1);
  // A cursor just behind a name still selects it: in `foo(bar)` column 4 is the bracket, so the
  // index steps back to the last `o` and the result is `foo`.
  if (!ident_at(index) && index > 0 && ident_at(index - 1)) --index;
  if (!ident_at(index)) return Error(ErrorKind::InvalidInput, "position is not on an identifier");
  std::size_t first = index;
  while (first > 0 && ident_at(first - 1)) --first;
  std::size_t last = index;
  while (last + 1 < starts.size() && ident_at(last + 1)) ++last;
  return std::string(text.substr(starts[first], starts[last] + 1 - starts[first]));
}

}  // namespace vessarin::intel
