/*
 * Turns typed or pasted text into document edits at each selection, with bracket and quote pairing
 * for single characters. A lone character first tries to step over an identical closer, then
 * becomes a pair or plain text, depending on the text around the first caret. A character scanner
 * run from the start of the document tells code from comments and strings for that choice. Both
 * editing paths normalize the selections, open an edit group with a snapshot, walk the selections
 * with a running offset shift, and close the group with a second snapshot.
 */
#include "editor/base/typing.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "editor/base/motion.hpp"
#include "editor/base/selections.hpp"
#include "editor/base/unicode.hpp"

namespace vessarin::editor {

std::optional<char32_t> closing_pair(char32_t opener) {
  switch (opener) {
    case U'"':
    case U'\'':
    case U'`':
      return opener;
    case U'(':
      return U')';
    case U'[':
      return U']';
    case U'{':
      return U'}';
    default:
      return std::nullopt;
  }
}

bool steps_over(char32_t c) {
  return c == U'"' || c == U'\'' || c == U'`' || c == U')' || c == U']' || c == U'}';
}

namespace {

enum class Scan : std::uint8_t { Code, LineComment, BlockComment, Single, Double, Template };

// A state machine fed one character at a time. Two-character marks are recognized through the
// pending flags, so the result does not depend on where the rope's chunks are cut.
struct Scanner {
  Scan state = Scan::Code;
  bool pending_slash = false;   // code: a slash whose next character decides
  bool pending_star = false;    // block comment: an asterisk that may close it
  bool pending_dollar = false;  // template: a dollar sign that may open "${"
  bool skip_next = false;       // strings: the character after a backslash
  std::int32_t depth = 0;
  // A stack, since code inside "${" may hold another template literal with its own "${".
  std::vector<std::int32_t> templates;  // depths at which a "${" was opened

  void code(char32_t c) {
    if (pending_slash) {
      // Cleared before the character is looked at, so a division slash affects just the next
      // character, which is then handled as ordinary code: in a/"b" the quote still opens a
      // string.
      pending_slash = false;
      if (c == U'*') {
        state = Scan::BlockComment;
        return;
      }
      if (c == U'/') {
        state = Scan::LineComment;
        return;
      }
    }
    switch (c) {
      case U'"':
        state = Scan::Double;
        break;
      case U'\'':
        state = Scan::Single;
        break;
      case U'`':
        state = Scan::Template;
        break;
      case U'/':
        pending_slash = true;
        break;
      case U'{':
        // The depth stops at the limits of its type, because signed overflow is undefined.
        // Unbalanced closers may take it below zero.
        if (depth < std::numeric_limits<std::int32_t>::max()) ++depth;
        break;
      case U'}':
        if (depth > std::numeric_limits<std::int32_t>::min()) --depth;
        // The stack holds the depth from before the "${". Opened at depth 0, it stores 0 and goes
        // to 1; an inner { } pair goes to 2 and back to 1, which does not match; the next }
        // reaches 0, matches, and returns to the template's text.
        if (!templates.empty() && templates.back() == depth) {
          templates.pop_back();
          state = Scan::Template;
        }
        break;
      default:
        break;
    }
  }

  void feed(char32_t c) {
    switch (state) {
      case Scan::Code:
        code(c);
        return;
      case Scan::LineComment:
        if (c == U'\n') state = Scan::Code;
        return;
      case Scan::BlockComment:
        if (pending_star && c == U'/') {
          pending_star = false;
          state = Scan::Code;
          return;
        }
        pending_star = c == U'*';
        return;
      case Scan::Single:
      case Scan::Double: {
        if (skip_next) {
          skip_next = false;
          return;
        }
        const char32_t quote = state == Scan::Single ? U'\'' : U'"';
        if (c == U'\\') {
          skip_next = true;
        } else if (c == quote) {
          state = Scan::Code;
        }
        return;
      }
      case Scan::Template:
        if (skip_next) {
          skip_next = false;
          return;
        }
        // A second dollar sign clears the flag here and sets it again below, so "$${" still opens
        // code.
        if (pending_dollar) {
          pending_dollar = false;
          if (c == U'{') {
            templates.push_back(depth);
            if (depth < std::numeric_limits<std::int32_t>::max()) ++depth;
            state = Scan::Code;
            return;
          }
        }
        if (c == U'\\') {
          skip_next = true;
        } else if (c == U'`') {
          state = Scan::Code;
        } else if (c == U'$') {
          pending_dollar = true;
        }
        return;
    }
  }
};

}  // namespace

// Feeds just the characters before `position`, so a caret directly after a closing quote is in
// code and one directly after an opening quote is in a string. The cost grows with the distance
// from the start of the text.
bool in_comment_or_string(const Rope& text, std::size_t position) {
  Scanner s;
  text.for_each_chunk(0, std::min(position, text.size()), [&](std::u32string_view chunk) {
    for (char32_t c : chunk) s.feed(c);
    return true;
  });
  return s.state != Scan::Code;
}

// Leading white space is skipped but not counted, so a caller that removes the token must add it
// back: with the token "//", "  // x" gives 3, while "//x" and a bare "//" give 2.
std::optional<std::size_t> comment_prefix_len(std::u32string_view line, std::u32string_view token) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == U' ' || line[i] == U'\t')) ++i;
  const std::u32string_view rest = line.substr(i);
  if (token.empty() || rest.substr(0, token.size()) != token) return std::nullopt;
  return token.size() + (rest.size() > token.size() && rest[token.size()] == U' ' ? 1 : 0);
}

void ViewSelections::insert_text(EditorDocument& doc, std::u32string_view text) {
  // The shift below is right only for ranges in ascending order that do not overlap, so this must
  // come before the loop and before the snapshot.
  normalize();
  doc.begin_edit(snapshot());
  // Characters added minus characters removed so far; signed because replacing selections can
  // shrink the text. Typing one character over [2, 5) with a second caret at 8 gives 1 - 3 = -2,
  // so the second insertion happens at 6.
  std::int64_t shift = 0;
  const auto n = static_cast<std::int64_t>(text.size());
  auto shifted = [&](std::size_t p) {
    const std::int64_t v = std::max<std::int64_t>(0, static_cast<std::int64_t>(p) + shift);
    return std::min(static_cast<std::size_t>(v), doc.size());
  };
  for (Selection& sel : selections) {
    const std::size_t start = shifted(sel.min());
    const std::size_t end = std::max(start, shifted(sel.max()));
    if (start < end) doc.remove(start, end);
    doc.insert(start, text);
    sel.anchor = sel.head = start + text.size();
    sel.goal_column.reset();
    shift += n - static_cast<std::int64_t>(end - start);
  }
  normalize();
  doc.end_edit(snapshot());
  goal_column.reset();
  reveal_caret = true;
  blink_reset = true;
}

void ViewSelections::insert_text(EditorDocument& doc, std::string_view utf8) { insert_text(doc, decode_utf8(utf8)); }

void ViewSelections::type_char(EditorDocument& doc, std::string_view utf8) { type_char(doc, decode_utf8(utf8)); }

void ViewSelections::type_char(EditorDocument& doc, std::u32string_view text) {
  if (!auto_pairs || text.size() != 1) {
    insert_text(doc, text);
    return;
  }
  const char32_t c = text[0];
  const Rope& rope = doc.text();
  // The code below reads the first selection without a check, so there must be one.
  if (selections.empty()) selections.push_back({});

  // Stepping over moves the caret and edits nothing, so no undo step is made. It needs a single
  // caret without a selection; the size test must come before char_at.
  if (steps_over(c) && selections.size() == 1 && selections[0].empty() && selections[0].head < rope.size() &&
      rope.char_at(selections[0].head) == c) {
    set_caret(next_grapheme_boundary(rope, selections[0].head), false);
    reveal_caret = true;
    reveal_mode = RevealMode::Both;
    return;
  }

  const auto closer = closing_pair(c);
  if (!closer) {
    insert_text(doc, text);
    return;
  }
  // One non-empty selection is enough to skip the context checks; carets without a selection then
  // get an empty pair.
  const bool wrap = std::any_of(selections.begin(), selections.end(), [](const Selection& s) { return !s.empty(); });
  if (!wrap) {
    // The surroundings of the first selection's head decide for all carets.
    const std::size_t p = std::min(selections.front().head, rope.size());
    const bool quote = c == U'"' || c == U'\'' || c == U'`';
    bool plain = in_comment_or_string(rope, p) || (p < rope.size() && is_word_char(rope.char_at(p)));
    // In Rust a single quote also starts a lifetime such as 'a, which has no closer.
    if (c == U'\'' && (language == "rs" || language == "rust")) plain = true;
    // A quote after a word character is taken as an apostrophe or an end quote, as in don't.
    if (quote && p > 0 && is_word_char(rope.char_at(p - 1))) plain = true;
    if (plain) {
      insert_text(doc, text);
      return;
    }
  }

  normalize();
  doc.begin_edit(snapshot());
  const std::u32string opener(1, c);
  const std::u32string closing(1, *closer);
  std::size_t shift = 0;
  for (Selection& sel : selections) {
    const std::size_t start = std::min(sel.min() + shift, doc.size());
    const std::size_t end = std::min(sel.max() + shift, doc.size());
    if (start < end) {
      // The closer goes in first, because inserting the opener would move `end`. Wrapping [3, 6)
      // puts the closer at 6 and the opener at 3, which pushes the closer to 7; the caret lands
      // after it at 8, which is end + 2.
      doc.insert(end, closing);
      doc.insert(start, opener);
      sel.anchor = sel.head = end + 2;
    } else {
      doc.insert(start, opener);
      doc.insert(start + 1, closing);
      sel.anchor = sel.head = start + 1;
    }
    sel.goal_column.reset();
    // Each selection adds exactly two characters, wrapped or not, so the later ones move by two.
    shift += 2;
  }
  normalize();
  doc.end_edit(snapshot());
  goal_column.reset();
  reveal_caret = true;
  blink_reset = true;
}

}  // namespace vessarin::editor
