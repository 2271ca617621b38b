/*
 * Reduces build output to its error blocks, or to its two ends when no error line is found. The
 * text is split into views on the caller's buffer, and each line that is_error_line accepts opens
 * a block running up to the next line that is_block_end accepts. Truncation notes are added
 * outside the block and line limits, so they survive in either case.
 */
#include "shell/condense.hpp"

#include <vector>

#include "shell/output_window.hpp"
#include "util/text.hpp"

namespace vessarin::shell {
namespace {

constexpr std::size_t kMaxBlocks = 8;
constexpr std::size_t kBlockLines = 12;
constexpr std::size_t kShortOutputLines = 45;
constexpr std::size_t kHeadLines = 25;
constexpr std::size_t kTailLines = 15;

// The views point into `text` and are valid only as long as its buffer. The result is never empty:
// "" gives one empty line, and "a\n" gives "a" and "", so a final newline adds a line to the
// count.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// rustc prints these lines with a leading "error:", so is_error_line has to rule them out first;
// otherwise a summary would use up one of the block slots.
bool is_summary(std::string_view line) {
  return line.find("could not compile") != std::string_view::npos ||
         line.find("aborting due to") != std::string_view::npos;
}

// "<file>:<line>[:<col>]: <severity>:" as GCC, Clang and many linters print it;
// `severity` is "error", "fatal error" or "warning".
bool is_located_diagnostic(std::string_view trimmed, std::string_view severity) {
  const std::string needle = ": " + std::string(severity) + ":";
  std::size_t at = trimmed.find(needle);
  while (at != std::string_view::npos) {
    // Walk back over ":<digits>" groups; at least one (the line number) must be there.
    std::size_t end = at;
    int groups = 0;
    while (end > 0) {
      std::size_t digits = end;
      while (digits > 0 && trimmed[digits - 1] >= '0' && trimmed[digits - 1] <= '9') --digits;
      // For "a.c:12:5: error: x" the walk takes ":5", then ":12", and stops at "a.c" with groups 2
      // and end 3.
      if (digits == end || digits == 0 || trimmed[digits - 1] != ':') break;
      ++groups;
      end = digits - 1;
    }
    // end > 0 demands some text before the line number, so ":12: error:" does not count.
    if (groups >= 1 && end > 0) return true;
    at = trimmed.find(needle, at + 1);
  }
  return false;
}

bool is_error_line(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (is_summary(t)) return false;
  return t.starts_with("error") || is_located_diagnostic(t, "error") || is_located_diagnostic(t, "fatal error");
}

// Summaries are not excluded here, so "error: aborting due to" closes the block before it instead
// of joining it.
bool is_block_end(std::string_view line) {
  const std::string_view t = text::trim(line);
  return t.starts_with("error") || t.starts_with("warning") || is_located_diagnostic(t, "error") ||
         is_located_diagnostic(t, "fatal error") || is_located_diagnostic(t, "warning");
}

bool is_truncation(std::string_view line) { return line.find(kTruncationMarker) != std::string_view::npos; }

std::string join(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::string condense_compiler_output(std::string_view output) {
  const auto lines = split_lines(output);
  std::vector<std::size_t> errors;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (is_error_line(lines[i])) errors.push_back(i);

  if (errors.empty()) {
    if (lines.size() <= kShortOutputLines) return std::string(output);
    const std::string head = join(lines, 0, kHeadLines);
    // More than 45 lines are present here, so the subtraction cannot wrap and head and tail never
    // overlap; 46 lines leave 6 elided.
    const std::string tail = join(lines, lines.size() - kTailLines, lines.size());
    std::string markers;
    for (std::string_view line : lines) {
      if (is_truncation(line) && head.find(line) == std::string::npos && tail.find(line) == std::string::npos) {
        markers += '\n';
        markers += line;
      }
    }
    return head + markers + "\n  \u2026 (" + std::to_string(lines.size() - (kHeadLines + kTailLines)) +
           " lines elided) \u2026\n" + tail;
  }

  std::string out;
  for (std::size_t b = 0; b < errors.size() && b < kMaxBlocks; ++b) {
    const std::size_t s = errors[b];
    // The scan starts one line further on because an error line is itself a block end. For the
    // same reason blocks cannot overlap.
    std::size_t end = s + 1;
    while (end < lines.size() && !is_block_end(lines[end])) ++end;
    const std::size_t length = end - s;
    for (std::size_t i = s; i < s + std::min(length, kBlockLines); ++i) {
      out += lines[i];
      out += '\n';
    }
    if (length > kBlockLines) out += "   \u2026\n";
  }
  if (errors.size() > kMaxBlocks) {
    out += "\n(+" + std::to_string(errors.size() - kMaxBlocks) +
           " more error(s) \u2014 fix the above root causes first, then re-check)\n";
  }
  for (std::string_view line : lines) {
    // Searching `out` as it grows also drops a second identical note.
    if (is_truncation(line) && out.find(line) == std::string::npos) {
      out += line;
      out += '\n';
    }
  }
  // The test runs before the decrement, so index 0 is still visited and the unsigned counter is
  // never used after wrapping.
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (is_summary(lines[i])) {
      out += lines[i];
      out += '\n';
      break;
    }
  }
  return out;
}

// A final newline uses up one of the n lines: "a\nb\n" with n = 2 gives "b\n".
std::string tail_lines(std::string_view text, std::size_t n) {
  const auto lines = split_lines(text);
  const std::size_t from = lines.size() > n ? lines.size() - n : 0;
  return join(lines, from, lines.size());
}

}  // namespace vessarin::shell
