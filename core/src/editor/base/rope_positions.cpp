/*
 * Answers position questions on a rope without changing it: characters, UTF-8 bytes, UTF-16 units
 * and lines converted into one another. A lookup walks down from root_, with pick turning the
 * offset into one relative to the chosen child and adding the counts of the children passed over
 * to a running TextSummary; a scan of the leaf's bytes then settles the rest. Empty ropes and
 * offsets at or past the end are dealt with before the descent, which needs a target inside the
 * tree. Line and column lookups go through locate_line first, and walk again only when that one
 * leaf cannot settle the answer.
 */
#include "editor/base/rope.hpp"

#include <algorithm>
#include <cstring>

#include "editor/base/rope_tree.hpp"

namespace vessarin::editor {

using namespace rope_detail;

namespace {

using Node = Rope::Node;

}  // namespace

TextSummary Rope::prefix(std::size_t chars) const {
  TextSummary acc;
  const Node* n = root_.get();
  if (!n) return acc;
  // Equality belongs here too: no child holds the position just past the last character, so the
  // descent below could not place it.
  if (chars >= n->sum.chars) return n->sum;
  while (!n->leaf()) {
    const Inner* in = as_inner(n);
    n = in->kids[pick(in, kChars, chars, false, &acc)].get();
  }
  const Leaf* l = as_leaf(n);
  acc += summarize(l->bytes(), l->byte_of(chars));
  return acc;
}

std::size_t Rope::line_of_char(std::size_t index) const {
  const Node* n = root_.get();
  if (!n) return 0;
  // Past the end means the last line, whose zero-based number equals the count of line feeds.
  if (index >= n->sum.chars) return n->sum.newlines;
  TextSummary acc;
  while (!n->leaf()) {
    const Inner* in = as_inner(n);
    n = in->kids[pick(in, kChars, index, false, &acc)].get();
  }
  std::size_t before = 0;
  as_leaf(n)->byte_and_lines_of(index, before);
  return acc.newlines + before;
}

namespace {

// Where a line starts: the counts of the text before it, and the leaf and
// byte offset holding its first character (null at the text's end).
struct LineSpot {
  TextSummary before;
  const Leaf* leaf = nullptr;
  std::size_t offset = 0;
};

LineSpot locate_line(const Node* n, std::size_t line) {
  LineSpot spot;
  if (!n) return spot;
  line = std::min(line, n->sum.newlines);
  std::size_t k = line;
  if (k == 0) {
    // The first leaf.
    while (!n->leaf()) n = as_inner(n)->kids[0].get();
    spot.leaf = as_leaf(n);
    return spot;
  }
  while (!n->leaf()) {
    const Inner* in = as_inner(n);
    // k counts feeds from one, so when it equals a child's own count the feed wanted is that
    // child's last; true keeps the walk in that child, with k at least 1 on reaching the leaf.
    n = in->kids[pick(in, kLines, k, true, &spot.before)].get();
  }
  const Leaf* l = as_leaf(n);
  const std::size_t i = std::min(nth_byte<1>(l->bytes(), l->text().size(), k - 1) + 1, l->text().size());
  spot.before += summarize(l->bytes(), i);
  // When the feed is the leaf's last byte, the line's first character is not in this leaf. The
  // spot then has no leaf, even if more text follows, but its counts are still right.
  if (i < l->text().size()) {
    spot.leaf = l;
    spot.offset = i;
  }
  return spot;
}

}  // namespace

std::size_t Rope::line_start(std::size_t line) const {
  const Node* n = root_.get();
  if (!n || line == 0) return 0;
  line = std::min(line, n->sum.newlines);
  if (line == 0) return 0;
  // The character after the line-th line feed.
  TextSummary acc;
  std::size_t k = line;
  while (!n->leaf()) {
    const Inner* in = as_inner(n);
    n = in->kids[pick(in, kLines, k, true, &acc)].get();
  }
  const Leaf* l = as_leaf(n);
  const std::size_t b = std::min(nth_byte<1>(l->bytes(), l->text().size(), k - 1) + 1, l->text().size());
  return acc.chars + (l->ascii() ? b : summarize(l->bytes(), b).chars);
}

std::size_t Rope::line_len(std::size_t line) const {
  line = std::min(line, line_count() - 1);
  const std::size_t start = line_start(line);
  // The last line has no feed to leave out, so a carriage return at its end counts towards its
  // length.
  if (line + 1 >= line_count()) return size() - start;
  std::size_t end = line_start(line + 1) - 1;  // at the line feed
  if (end > start && char_at(end - 1) == U'\r') --end;
  return end - start;
}

std::u32string Rope::line_text(std::size_t line) const {
  line = std::min(line, line_count() - 1);
  const std::size_t start = line_start(line);
  return slice(start, start + line_len(line));
}

std::size_t Rope::line_col_to_char(std::size_t line, std::size_t column) const {
  line = std::min(line, line_count() - 1);
  const LineSpot spot = locate_line(root_.get(), line);
  const std::size_t start = spot.before.chars;
  if (spot.leaf) {
    // The column lies in the line's first leaf, or its end does: no second
    // walk.
    const Byte* p = spot.leaf->bytes();
    const std::size_t n = spot.leaf->text().size();
    std::size_t i = spot.offset;
    if (spot.leaf->ascii()) {
      // One byte beyond the column is searched, so that a feed exactly at the column is seen and a
      // "\r" before it can be stepped over. Comparing first keeps column + 1 from overflowing on a
      // huge column.
      const std::size_t reach = column < n - i ? column + 1 : n - i;
      if (const void* q = std::memchr(p + i, '\n', reach)) {
        const auto k = static_cast<std::size_t>(static_cast<const Byte*>(q) - (p + i));
        return start + (k > 0 && p[i + k - 1] == '\r' ? k - 1 : k);
      }
      if (column < n - i) return start + column;
    } else {
      Byte prev = 0;
      for (std::size_t count = 0; i < n; ++count) {
        const Byte c = p[i];
        // Tested before the column: in "é\r\n", column 2 is the feed itself and must come back as
        // 1, the line's end.
        if (c == '\n') return start + (count > 0 && prev == '\r' ? count - 1 : count);
        if (count == column) return start + column;
        prev = c;
        i += sequence_length(c);
      }
    }
  }
  // Reached when the line runs on beyond its first leaf, or when the spot has no leaf.
  return start + std::min(column, line_len(line));
}

std::size_t Rope::byte_to_char(std::size_t byte) const {
  const Node* n = root_.get();
  if (!n) return 0;
  if (byte >= n->sum.bytes) return n->sum.chars;
  TextSummary acc;
  while (!n->leaf()) {
    const Inner* in = as_inner(n);
    n = in->kids[pick(in, kBytes, byte, false, &acc)].get();
  }
  const Leaf* l = as_leaf(n);
  // The character holding the byte: the starts up to and including it, less one.
  return acc.chars + (l->ascii() ? byte : summarize(l->bytes(), byte + 1).chars - 1);
}

std::size_t Rope::utf16_to_char(std::size_t unit) const {
  const Node* n = root_.get();
  if (!n) return 0;
  if (unit >= n->sum.utf16) return n->sum.chars;
  TextSummary before;
  while (!n->leaf()) {
    const Inner* in = as_inner(n);
    n = in->kids[pick(in, kUnits, unit, false, &before)].get();
  }
  std::size_t acc = before.chars;
  const Leaf* l = as_leaf(n);
  if (l->ascii()) return acc + unit;
  const Byte* p = l->bytes();
  const std::size_t size = l->text().size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Whole blocks of sixty-four bytes whose characters end before the unit;
  // a character is counted with the block holding its first byte.
  for (; i + 64 <= size; i += 64) {
    __m128i cont = _mm_setzero_si128();
    __m128i four = _mm_setzero_si128();
    for (std::size_t j = 0; j < 64; j += 16) {
      const __m128i x = load16(p + i + j);
      // Each matching byte is subtracted as minus one, so the lanes count upwards, to four at most
      // after four rounds.
      cont = _mm_sub_epi8(cont, continuation(x));
      four = _mm_sub_epi8(four, four_byte(x));
    }
    const std::size_t chars = 64 - byte_sum(cont);
    const std::size_t units = chars + byte_sum(four);
    // A block that uses up the unit exactly is still skipped; the answer is then the next
    // character to start.
    if (units > unit) break;
    unit -= units;
    acc += chars;
  }
#endif
  for (; i < size; ++i) {
    const Byte c = p[i];
    // The blocks may have stopped inside a character that is already counted, so its remaining
    // bytes are passed over.
    if (!is_lead(c)) continue;
    const std::size_t len = c >= 0xF0 ? 2 : 1;
    // A unit in the middle of a surrogate pair rounds down: in "a😀b", unit 2 gives character 1.
    if (unit < len) return acc;
    unit -= len;
    ++acc;
  }
  return acc;
}

std::size_t Rope::utf16_column(std::size_t index) const {
  index = std::min(index, size());
  const Node* n = root_.get();
  if (n == nullptr) return 0;
  if (index < n->sum.chars) {
    // Down to the leaf holding the character; when its line starts in the
    // same leaf, the column is counted there, without a second walk.
    TextSummary before;
    while (!n->leaf()) {
      const Inner* in = as_inner(n);
      n = in->kids[pick(in, kChars, index, false, &before)].get();
    }
    const Leaf* l = as_leaf(n);
    const Byte* p = l->bytes();
    const std::size_t b = l->byte_of(index);
    if (const void* q = memrchr(p, '\n', b)) {
      const auto from = static_cast<std::size_t>(static_cast<const Byte*>(q) - p) + 1;
      return summarize(p + from, b - from).utf16;
    }
    // No feed precedes the character in this leaf, so before.newlines is already its line number.
    return before.utf16 + summarize(p, b).utf16 - locate_line(root_.get(), before.newlines).before.utf16;
  }
  const TextSummary at = prefix(index);
  return at.utf16 - locate_line(root_.get(), at.newlines).before.utf16;
}

std::size_t Rope::char_of_utf16_position(std::size_t line, std::size_t column) const {
  // A line past the last gives the text's end here, whereas line_col_to_char clamps the line and
  // keeps the column.
  if (line >= line_count()) return size();
  const LineSpot spot = locate_line(root_.get(), line);
  // Within the line's first leaf: walk its characters.
  if (spot.leaf) {
    const Byte* p = spot.leaf->bytes();
    const std::size_t n = spot.leaf->text().size();
    std::size_t i = spot.offset;
    if (spot.leaf->ascii()) {
      const std::size_t reach = column < n - i ? column + 1 : n - i;
      if (const void* q = std::memchr(p + i, '\n', reach)) {
        const auto k = static_cast<std::size_t>(static_cast<const Byte*>(q) - (p + i));
        return spot.before.chars + (k > 0 && p[i + k - 1] == '\r' ? k - 1 : k);
      }
      if (column < n - i) return spot.before.chars + column;
    } else {
      std::size_t units = 0;
      Byte prev = 0;
      for (std::size_t at = spot.before.chars; i < n; ++at) {
        const Byte c = p[i];
        if (c == '\n') return at > spot.before.chars && prev == '\r' ? at - 1 : at;
        const std::size_t len = c >= 0xF0 ? 2 : 1;
        // A column at this character's start or inside its surrogate pair stops here, before the
        // pair.
        if (units + len > column) return at;
        units += len;
        prev = c;
        i += sequence_length(c);
      }
    }
  }
  const std::size_t start = spot.before.chars;
  const std::size_t end = start + line_len(line);
  // The column is converted as an offset into the whole text, which may run into later lines,
  // hence the cap at this line's end.
  return std::min(utf16_to_char(spot.before.utf16 + column), end);
}

}  // namespace vessarin::editor
