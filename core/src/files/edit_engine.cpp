/*
 * Replaces one piece of a file's text with another and builds the short listings shown for an
 * edit. apply_text_edit collects byte ranges of the original text from an exact search, then from
 * a search in a copy without the "\r" of line ends, then from a line-by-line comparison; the last
 * two map their hits back through a position table. One splice loop serves all three and relies on
 * ranges that ascend and do not overlap. Nothing is kept between calls, and the line views passed
 * around point into the caller's text.
 */
#include "files/edit_engine.hpp"

#include <string.h>

#include <algorithm>
#include <utility>

#include "workspace/workspace_paths.hpp"
#include "util/text.hpp"

namespace vessarin::files {

namespace {

using Range = std::pair<std::size_t, std::size_t>;  // [begin, end) in the file text

// glibc's memmem is linear (two-way algorithm), so no `old` text can make the
// search quadratic.
std::size_t find_from(std::string_view hay, std::string_view needle, std::size_t from) {
  // `from` is checked first, so the subtraction after it cannot wrap below zero.
  if (from > hay.size() || needle.size() > hay.size() - from) return std::string_view::npos;
  const void* p = ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  return p ? static_cast<std::size_t>(static_cast<const char*>(p) - hay.data()) : std::string_view::npos;
}

// Matches are taken left to right without overlap: "aa" in "aaaa" gives [0, 2) and [2, 4). The
// needle must not be empty, since an empty one would match without moving `at` and the loop would
// not end; apply_text_edit checks this before both of its calls.
std::vector<Range> find_all(std::string_view hay, std::string_view needle) {
  std::vector<Range> out;
  std::size_t at = 0;
  while ((at = find_from(hay, needle, at)) != std::string_view::npos) {
    out.emplace_back(at, at + needle.size());
    at += needle.size();
  }
  return out;
}

std::string crlf_to_lf(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A "\r" that no "\n" follows is content and stays.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out.push_back(s[i]);
  }
  return out;
}

// Expects text without "\r\n", as crlf_to_lf leaves it; an existing pair would come out as
// "\r\r\n".
std::string lf_to_crlf(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 16);
  for (char c : s) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// The text without the "\r" of each "\r\n", with the file position of every
// kept byte (plus the file length as an end marker).
struct Normalised {
  std::string text;
  std::vector<std::size_t> pos;
};

Normalised normalise(std::string_view s) {
  Normalised n;
  n.text.reserve(s.size());
  n.pos.reserve(s.size() + 1);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    n.text.push_back(s[i]);
    n.pos.push_back(i);
  }
  // The end marker makes `pos` one entry longer than `text`, so an empty range at the very end
  // still has a position to map to.
  n.pos.push_back(s.size());
  return n;
}

// The end is one past the last kept byte, not pos[e], which would also take in a "\r" skipped
// between the two. For "a\r\nb", `pos` is {0, 2, 3, 4}: the match [0, 1) maps to [0, 1), while
// pos[1] would give [0, 2) and swallow the "\r".
Range map_back(const Normalised& n, std::size_t b, std::size_t e) {
  if (e <= b) return {n.pos[b], n.pos[b]};
  return {n.pos[b], n.pos[e - 1] + 1};
}

// Compares whole lines with their ends trimmed on both sides, so a match can only begin at a line
// start, and indentation still counts. One final newline of the old text is dropped first;
// otherwise "a\n" would ask for an extra empty line after "a".
std::vector<Range> trailing_whitespace_matches(const Normalised& norm, std::string_view old_norm) {
  std::string_view o = old_norm;
  if (!o.empty() && o.back() == '\n') o.remove_suffix(1);
  std::vector<std::string_view> want;
  for (std::size_t s = 0;;) {
    std::size_t nl = o.find('\n', s);
    want.push_back(text::trim_end(o.substr(s, nl == std::string_view::npos ? std::string_view::npos : nl - s)));
    if (nl == std::string_view::npos) break;
    s = nl + 1;
  }

  // The file's lines (a final newline gives a last, empty line): where each
  // starts, where its content ends, and its end-trimmed text.
  const std::string_view t = norm.text;
  // The three vectors share one index per line. `trimmed` holds views into norm.text, while the
  // offsets in `starts` and `ends` are positions in that same text and need map_back before they
  // fit the file.
  std::vector<std::size_t> starts;
  std::vector<std::size_t> ends;
  std::vector<std::string_view> trimmed;
  for (std::size_t s = 0;;) {
    std::size_t nl = t.find('\n', s);
    const std::size_t e = nl == std::string_view::npos ? t.size() : nl;
    starts.push_back(s);
    ends.push_back(e);
    trimmed.push_back(text::trim_end(t.substr(s, e - s)));
    if (nl == std::string_view::npos) break;
    s = nl + 1;
  }

  std::vector<Range> out;
  const std::size_t m = want.size();
  // Adding `m` to `i` avoids an unsigned subtraction that would wrap when the old text has more
  // lines than the file. `m` is at least 1, because the split above stores a line before it can
  // stop.
  for (std::size_t i = 0; i + m <= trimmed.size();) {
    std::size_t j = 0;
    while (j < m && trimmed[i + j] == want[j]) ++j;
    if (j == m) {
      // `ends` lies after the line's own trailing whitespace, so that whitespace is replaced along
      // with the matched text. Skipping `m` lines then keeps the ranges apart.
      out.push_back(map_back(norm, starts[i], ends[i + m - 1]));
      i += m;
    } else {
      ++i;
    }
  }
  return out;
}

// Looks for one telling line of the old text in the file and shows what now stands around it. The
// result is empty when the old text has no line that qualifies.
std::string not_found_hint(std::string_view text, std::string_view old_text) {
  std::string anchor;
  for (std::size_t s = 0; s <= old_text.size();) {
    std::size_t nl = old_text.find('\n', s);
    std::string_view line = old_text.substr(s, nl == std::string_view::npos ? std::string_view::npos : nl - s);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Lines under 4 bytes once trimmed, such as "}" or "});", are passed over because they would
    // match in too many places.
    if (text::trim(line).size() >= 4) {
      anchor = std::string(text::trim(line));
      break;
    }
    if (nl == std::string_view::npos) break;
    s = nl + 1;
  }
  if (anchor.empty()) return {};
  // Only the quoted form is shortened; the searches below compare the whole anchor.
  const std::string shown(text::take_chars(anchor, 60));

  const auto lines = text_lines(text);
  std::size_t q = lines.size();
  // q == lines.size() means "not found yet" and doubles as the loop condition, so the first hit
  // ends the search. Whole-line equality is tried over the entire file before the looser
  // containment pass gets a turn.
  for (std::size_t i = 0; i < lines.size() && q == lines.size(); ++i) {
    if (text::trim(lines[i]) == anchor) q = i;
  }
  for (std::size_t i = 0; i < lines.size() && q == lines.size(); ++i) {
    if (text::trim(lines[i]).find(anchor) != std::string_view::npos) q = i;
  }
  if (q == lines.size()) {
    return "\n\nNo line matching \"" + shown +
           "\" is in the file \u2014 it may already have changed. Read the file to find the current text before "
           "retrying.";
  }
  // The excerpt has up to two lines before the hit, then the old text's line count held between 1
  // and 8, then two more. With q = 10 and n = 3 it covers indexes 8 to 14, numbered 9 to 15; it
  // never exceeds 12 lines.
  const std::size_t n = text_lines(old_text).size();
  const std::size_t first = q >= 2 ? q - 2 : 0;
  const std::size_t end = std::min(lines.size(), q + std::min<std::size_t>(std::max<std::size_t>(n, 1), 8) + 2);
  std::string excerpt;
  for (std::size_t i = first; i < end; ++i) {
    if (i > first) excerpt.push_back('\n');
    excerpt += workspace::line_number_5(i + 1) + "\u2502" + std::string(lines[i]);
  }
  return "\n\nA line matching \"" + shown + "\" IS in the file near line " + std::to_string(q + 1) +
         ", but the surrounding text differs from your old_string. Current content \u2014 copy it EXACTLY into a "
         "corrected old_string (no re-Read needed):\n" +
         excerpt;
}

}  // namespace

// The views point into `text`, which must outlive them. "a\n\nb\r\n" gives "a", "" and "b"; a "\r"
// at the very end with no "\n" after it stays in its line.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t s = 0;
  while (s < text.size()) {
    std::size_t nl = text.find('\n', s);
    std::size_t e = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(s, e - s);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    s = nl + 1;
  }
  return out;
}

Result<TextEdit> apply_text_edit(std::string_view text, std::string_view old_text, std::string_view new_text,
                                 bool replace_all) {
  if (old_text.empty()) return Error(ErrorKind::InvalidInput, "old_string cannot be empty");

  TextEdit out;
  std::vector<Range> ranges = find_all(text, old_text);
  // An exact match puts the new text in as given, with no change to its line endings.
  if (!ranges.empty()) {
    out.inserted = std::string(new_text);
    out.exact = true;
  } else {
    const bool crlf = text.find("\r\n") != std::string_view::npos;
    const Normalised norm = normalise(text);
    const std::string old_norm = crlf_to_lf(old_text);
    if (!old_norm.empty()) {
      // `pos` ascends, so the mapped ranges keep the order and separation that find_all gave them.
      for (const Range& r : find_all(norm.text, old_norm)) ranges.push_back(map_back(norm, r.first, r.second));
    }
    if (ranges.empty()) ranges = trailing_whitespace_matches(norm, old_norm);
    // Going through LF first avoids doubling a "\r" the new text already has. A single "\r\n"
    // anywhere in the file is enough to make every inserted line end CRLF.
    out.inserted = crlf_to_lf(new_text);
    if (crlf) out.inserted = lf_to_crlf(out.inserted);
  }

  if (ranges.empty()) {
    return Error(ErrorKind::NotFound, "old_string not found. Tried to replace:\n" +
                                          std::string(text::take_chars(old_text, 200)) +
                                          not_found_hint(text, old_text));
  }
  // Several matches without replace_all are refused before any text is built, rather than picking
  // the first.
  if (ranges.size() > 1 && !replace_all) {
    return Error(ErrorKind::InvalidInput, "old_string appears " + std::to_string(ranges.size()) +
                                              " times. Pass replace_all:true or extend old_string to make it unique.");
  }
  if (!replace_all) ranges.resize(1);

  out.text.reserve(text.size() + ranges.size() * out.inserted.size());
  // `at` is the end of the last replaced range, and the gap before each range is copied unchanged.
  // With "a b a", ranges [0, 1) and [4, 5) and "xy" inserted, the result is "xy b xy" and the
  // count 2.
  std::size_t at = 0;
  for (const Range& r : ranges) {
    out.text.append(text.substr(at, r.first - at));
    out.text.append(out.inserted);
    at = r.second;
  }
  out.text.append(text.substr(at));
  out.count = ranges.size();
  return out;
}

// Splits at "\n" alone, unlike text_lines: a "\r" stays in its line and a final newline adds an
// empty last line, so "a\n" counts as 2 lines.
std::string post_edit_context(std::string_view new_text, std::size_t start, std::size_t count) {
  std::vector<std::string_view> pieces;
  for (std::size_t s = 0;;) {
    std::size_t nl = new_text.find('\n', s);
    pieces.push_back(new_text.substr(s, nl == std::string_view::npos ? std::string_view::npos : nl - s));
    if (nl == std::string_view::npos) break;
    s = nl + 1;
  }
  const std::size_t total = pieces.size();
  const std::size_t first = start >= 3 ? start - 3 : 0;
  const std::size_t end = std::min(total, start + std::max<std::size_t>(count, 1) + 3);
  // Reached when `start` lies so far past the end that even three lines back there is nothing to
  // show.
  if (first >= end) return {};
  std::string out = "\nPost-edit context (new file, lines " + std::to_string(first + 1) + "-" + std::to_string(end) +
                    " of " + std::to_string(total) + " \u2014 no need to re-read to verify):\n";
  for (std::size_t i = first; i < end; ++i) {
    if (i > first) out.push_back('\n');
    out += workspace::line_number_5(i + 1);
    out.push_back('\t');
    out.append(pieces[i]);
  }
  return out;
}

void append_diff_lines(std::string& out, char marker, const std::vector<std::string_view>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out.push_back(marker);
    out.push_back(' ');
    // The marker is already written here, so the closing note carries it too. For 42 lines the
    // output is 40 lines and "... (2 more)"; exactly 40 lines get no note.
    if (i == 40) {
      out += "... (" + std::to_string(lines.size() - 40) + " more)\n";
      return;
    }
    out.append(lines[i]);
    out.push_back('\n');
  }
}

std::string multi_edit_summary(std::string_view path_text, const std::vector<EditPair>& edits,
                               std::size_t bytes_before, std::size_t bytes_after) {
  // The totals count the full texts, even where the listing below is cut short. A line present in
  // both the old and the inserted text counts once on each side.
  std::size_t plus = 0;
  std::size_t minus = 0;
  for (const auto& e : edits) {
    plus += text_lines(e.inserted).size();
    minus += text_lines(e.old_text).size();
  }
  std::string out = "MultiEdit: applied " + std::to_string(edits.size()) + " edit(s) to " + std::string(path_text) +
                    " (+" + std::to_string(plus) + " -" + std::to_string(minus) + ", " +
                    std::to_string(bytes_before) + " -> " + std::to_string(bytes_after) + " bytes)\n";
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (edits.size() > 1) out += "@@ edit " + std::to_string(i + 1) + "\n";
    append_diff_lines(out, '-', text_lines(edits[i].old_text));
    append_diff_lines(out, '+', text_lines(edits[i].inserted));
  }
  return out;
}

}  // namespace vessarin::files
