/*
 * Turns the text of a patch envelope into operations and works out, in memory, what an update
 * makes of a file's lines. parse_patch_envelope cuts the text into lines once and walks them with
 * a single index; each body loop stops at the line that opens the next operation. The hunks then
 * go to apply_hunks, which takes a file's lines by value, runs the hunks top to bottom behind a
 * cursor that never moves back, and returns the changed copy. A failure ends the work at once with
 * a finished message, so no partial result gets out.
 */
#include "files/patch_envelope.hpp"

#include <algorithm>

#include "workspace/workspace_paths.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::files {

namespace {

// Each prefix ends in a space, which parse_patch_envelope relies on: it trims the end of a line
// before comparing, so a header with no path loses that space, matches none of the three and is
// reported.
constexpr std::string_view kAdd = "*** Add File: ";
constexpr std::string_view kDelete = "*** Delete File: ";
constexpr std::string_view kUpdate = "*** Update File: ";

Error parse_error(std::string text) { return Error(ErrorKind::InvalidInput, std::move(text)); }

// Looks at the raw line, so only "*** " in the first column counts. A context line such as " ***
// note" begins with its marker space and stays in the hunk.
bool starts_section_break(std::string_view raw) { return raw.size() > 3 && raw.starts_with("*** "); }

}  // namespace

std::vector<std::string_view> split_patch_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t s = 0;
  while (s < text.size()) {
    std::size_t nl = text.find('\n', s);
    std::string_view line = text.substr(s, nl == std::string_view::npos ? std::string_view::npos : nl - s);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    s = nl + 1;
  }
  return out;
}

bool is_patch_marker(std::string_view line, std::string_view word) {
  const std::string_view t = text::trim(line);
  if (!t.starts_with("*** ")) return false;
  std::string_view rest = t.substr(4);
  if (!rest.starts_with(word)) return false;
  rest.remove_prefix(word.size());
  return rest.empty() || rest == " ***";
}

bool lines_match_trim_end(std::string_view a, std::string_view b) { return text::trim_end(a) == text::trim_end(b); }

Result<std::vector<PatchOperation>> parse_patch_envelope(std::string_view patch) {
  const auto lines = split_patch_lines(patch);
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view t = text::trim(lines[i]);
    // Blank lines and code fences ahead of the envelope are skipped, as a patch may arrive wrapped
    // in them.
    if (t.empty() || t.starts_with("```")) {
      ++i;
      continue;
    }
    break;
  }
  if (i == lines.size() || !is_patch_marker(lines[i], "Begin Patch")) {
    const std::string_view found = i < lines.size() ? text::trim(lines[i]) : std::string_view();
    return parse_error("ApplyPatch: expected '*** Begin Patch' first, found: " + workspace::quote_literal(found) +
                       ". Wrap the patch in '*** Begin Patch' / '*** End Patch' markers.");
  }
  ++i;

  std::vector<PatchOperation> ops;
  bool ended = false;
  while (i < lines.size()) {
    const std::string_view line = text::trim_end(lines[i]);
    if (is_patch_marker(line, "End Patch")) {
      ended = true;
      break;
    }
    if (line.starts_with(kAdd)) {
      PatchOperation op;
      op.kind = PatchOpKind::Add;
      op.path = std::string(text::trim(line.substr(kAdd.size())));
      ++i;
      while (i < lines.size() && !starts_section_break(lines[i]) && !is_patch_marker(lines[i], "End Patch")) {
        const std::string_view body = lines[i];
        // An empty line in the new file must be written as a lone "+", which adds just "\n"; a
        // bare blank line is refused here.
        if (!body.starts_with("+")) {
          return parse_error("ApplyPatch: every line of an Add File body must start with '+' (file " + op.path +
                             ", line " + workspace::quote_literal(body) + ").");
        }
        op.content.append(body.substr(1));
        op.content.push_back('\n');
        ++i;
      }
      ops.push_back(std::move(op));
      continue;
    }
    if (line.starts_with(kDelete)) {
      PatchOperation op;
      op.kind = PatchOpKind::Delete;
      op.path = std::string(text::trim(line.substr(kDelete.size())));
      ops.push_back(std::move(op));
      ++i;
      continue;
    }
    if (line.starts_with(kUpdate)) {
      PatchOperation op;
      op.kind = PatchOpKind::Update;
      op.path = std::string(text::trim(line.substr(kUpdate.size())));
      ++i;
      PatchHunk* hunk = nullptr;
      // Checks the hunk just finished, before the next header and again after the body. With no
      // hunk yet it passes; an update without hunks is caught separately below.
      auto close_hunk = [&]() -> Status {
        if (hunk && hunk->expected.empty() && hunk->replacement.empty()) {
          return parse_error("ApplyPatch: empty hunk in Update File " + op.path + ".");
        }
        return {};
      };
      while (i < lines.size() && !starts_section_break(lines[i]) && !is_patch_marker(lines[i], "End Patch")) {
        const std::string_view raw = lines[i];
        const std::string_view trimmed_end = text::trim_end(raw);
        ++i;
        if (trimmed_end.starts_with("@@")) {
          if (auto st = close_hunk(); !st) return st.error();
          op.hunks.push_back(PatchHunk{std::string(text::trim(trimmed_end.substr(2))), {}, {}});
          // Points into op.hunks, so it holds only until the next push_back, which is why it is
          // set anew after each one.
          hunk = &op.hunks.back();
          continue;
        }
        if (!hunk) {
          if (text::trim(raw).empty()) continue;
          return parse_error("ApplyPatch: expected an '@@' hunk header in Update File " + op.path +
                             ", found: " + workspace::quote_literal(raw) + ".");
        }
        if (raw.starts_with("+")) {
          hunk->replacement.emplace_back(raw.substr(1));
        } else if (raw.starts_with("-")) {
          hunk->expected.emplace_back(raw.substr(1));
        } else if (raw.starts_with(" ")) {
          hunk->expected.emplace_back(raw.substr(1));
          hunk->replacement.emplace_back(raw.substr(1));
        } else {
          // A line with no prefix counts as context in full. This covers a blank context line
          // whose single leading space was lost.
          hunk->expected.emplace_back(raw);
          hunk->replacement.emplace_back(raw);
        }
      }
      if (auto st = close_hunk(); !st) return st.error();
      if (op.hunks.empty()) {
        return parse_error("ApplyPatch: Update File " + op.path +
                           " has no '@@' hunks. To replace a whole file use Write; to change parts, give '@@' hunks "
                           "with context.");
      }
      ops.push_back(std::move(op));
      continue;
    }
    if (text::trim(line).empty()) {
      ++i;
      continue;
    }
    return parse_error("ApplyPatch: expected '*** Add/Update/Delete File:' or '*** End Patch', found: " +
                       workspace::quote_literal(line) + ".");
  }
  if (!ended) return parse_error("ApplyPatch: missing '*** End Patch' terminator.");
  if (ops.empty()) return parse_error("ApplyPatch: the patch contains no file operations.");
  return ops;
}

std::string numbered_excerpt(const std::vector<std::string>& lines, std::size_t c) {
  if (lines.empty()) return "    (file is empty)";
  // Written as a test since `c` is unsigned and c - 3 would wrap near the top. For c = 1 in a file
  // of 10 lines this shows indexes 0 to 4, numbered 1 to 5.
  const std::size_t first = c >= 3 ? c - 3 : 0;
  const std::size_t last = std::min(lines.size() - 1, c + 3);
  std::string out;
  for (std::size_t i = first; i <= last; ++i) {
    if (i > first) out.push_back('\n');
    out += workspace::line_number_5(i + 1);
    out.push_back('\t');
    out += lines[i];
  }
  return out;
}

Result<std::vector<std::string>> apply_hunks(std::vector<std::string> lines, const std::vector<PatchHunk>& hunks,
                                             std::string_view path, const Clock& clock, std::int64_t budget_ms) {
  const std::int64_t started = clock.monotonic_ms();
  // Index of the first line a hunk may still touch. It also equals the count of lines already
  // passed, which is how the locator message uses it.
  std::size_t cursor = 0;
  for (std::size_t h = 0; h < hunks.size(); ++h) {
    const PatchHunk& hunk = hunks[h];
    const std::string hn = std::to_string(h + 1);
    if (!hunk.locator.empty()) {
      // The locator matches as a plain substring, and the search may stop on the cursor's own
      // line. The found line stays searchable, so it can also be the first expected line.
      std::size_t k = cursor;
      while (k < lines.size() && lines[k].find(hunk.locator) == std::string::npos) ++k;
      if (k >= lines.size()) {
        return parse_error("ApplyPatch: hunk " + hn + " locator " + workspace::quote_literal(hunk.locator) + " not found in " +
                           std::string(path) + " after line " + std::to_string(cursor) + ".");
      }
      cursor = k;
    }

    const std::size_t n = hunk.expected.size();
    // One more than size() means no match, because size() itself is a usable place: an insertion
    // at the end.
    std::size_t match = lines.size() + 1;
    if (n == 0) {
      match = std::min(cursor, lines.size());
    } else {
      std::vector<std::string_view> want;
      want.reserve(n);
      for (const auto& e : hunk.expected) want.push_back(text::trim_end(e));
      // The bound is written as a sum because lines.size() - n would wrap for a hunk longer than
      // the file. The first match from the cursor wins.
      for (std::size_t start = cursor; start + n <= lines.size(); ++start) {
        std::size_t j = 0;
        while (j < n && text::trim_end(lines[start + j]) == want[j]) ++j;
        if (j == n) {
          match = start;
          break;
        }
        // The clock is read only when the index is a multiple of 1024, 0 included, to keep the
        // scan cheap.
        if (start % 1024 == 0 && clock.monotonic_ms() - started > budget_ms) {
          return parse_error("ApplyPatch REJECTED (nothing was changed): hunk " + hn + " of " + std::string(path) +
                             " did not match within " + std::to_string(budget_ms / 1000) +
                             "s. First expected line: " + workspace::quote_literal(hunk.expected.front()) +
                             ". Re-read the file and regenerate the patch against its current content.");
        }
      }
      if (match > lines.size()) {
        // Looser than the match itself: leading whitespace is ignored too, so a hunk that differs
        // only in indentation is still led to the line it resembles.
        const std::string_view first = text::trim(hunk.expected.front());
        std::size_t k = cursor;
        while (k < lines.size() && text::trim(lines[k]) != first) ++k;
        std::string detail;
        if (k < lines.size()) {
          detail = "A line matching the first expected line is at line " + std::to_string(k + 1) +
                   " but its surrounding context differs. The file there now reads:\n" + numbered_excerpt(lines, k) +
                   "\nRegenerate this hunk's context to match the above \u2014 no need to re-read the file.";
        } else {
          detail = "The first expected line is not present from line " + std::to_string(cursor + 1) +
                   " on. The file there now reads:\n" + numbered_excerpt(lines, cursor) +
                   "\nRegenerate the hunk against this content.";
        }
        return parse_error("ApplyPatch REJECTED (nothing was changed): hunk " + hn + " of " + std::string(path) +
                           " does not match the file. First expected line: " + workspace::quote_literal(hunk.expected.front()) + ".\n" +
                           detail);
      }
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(match),
                lines.begin() + static_cast<std::ptrdiff_t>(match + n));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(match), hunk.replacement.begin(), hunk.replacement.end());
    // Steps past the inserted text so a later hunk cannot match what this one wrote. Expecting b,
    // c in a, b, c, d and writing b, x, y gives match 1 and cursor 4, the index of d.
    cursor = match + hunk.replacement.size();
  }
  return lines;
}

}  // namespace vessarin::files
