#include "editor/rope.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "editor/unicode.hpp"

namespace vessarin::editor {

namespace {

// A leaf holds at most this many characters; loading fills leaves to half of
// it so that typing into a fresh document rarely has to split one.
constexpr std::size_t kMaxLeaf = 512;
constexpr std::size_t kLoadLeaf = kMaxLeaf / 2;

std::size_t utf8_len(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

struct Rope::Node {
  TextSummary sum;
  int height = 0;  // a leaf is 0
  NodePtr left, right;
  std::u32string text;  // leaves only
  bool leaf() const { return !left; }
};

TextSummary TextSummary::of(std::u32string_view text) {
  TextSummary s;
  s.chars = text.size();
  for (char32_t c : text) {
    s.bytes += utf8_len(c);
    s.utf16 += c >= 0x10000 ? 2 : 1;
    s.newlines += c == U'\n';
  }
  return s;
}

namespace {

using Node = Rope::Node;
using NodePtr = Rope::NodePtr;

int height_of(const NodePtr& n) { return n ? n->height : -1; }
std::size_t chars_of(const NodePtr& n) { return n ? n->sum.chars : 0; }

NodePtr make_leaf(std::u32string text) {
  auto n = std::make_shared<Node>();
  n->sum = TextSummary::of(text);
  n->text = std::move(text);
  return n;
}

NodePtr make_node(NodePtr l, NodePtr r) {
  auto n = std::make_shared<Node>();
  n->sum = l->sum;
  n->sum += r->sum;
  n->height = 1 + std::max(l->height, r->height);
  n->left = std::move(l);
  n->right = std::move(r);
  return n;
}

// A node over l and r whose heights differ by at most two, rotated back into
// AVL balance.
NodePtr balance(const NodePtr& l, const NodePtr& r) {
  if (height_of(l) > height_of(r) + 1) {
    if (height_of(l->left) >= height_of(l->right)) return make_node(l->left, make_node(l->right, r));
    return make_node(make_node(l->left, l->right->left), make_node(l->right->right, r));
  }
  if (height_of(r) > height_of(l) + 1) {
    if (height_of(r->right) >= height_of(r->left)) return make_node(make_node(l, r->left), r->right);
    return make_node(make_node(l, r->left->left), make_node(r->left->right, r->right));
  }
  return make_node(l, r);
}

// The concatenation of two trees; two small leaves meeting become one.
NodePtr join(const NodePtr& l, const NodePtr& r) {
  if (!l) return r;
  if (!r) return l;
  if (l->leaf() && r->leaf() && l->sum.chars + r->sum.chars <= kMaxLeaf) return make_leaf(l->text + r->text);
  if (l->height > r->height + 1) return balance(l->left, join(l->right, r));
  if (r->height > l->height + 1) return balance(join(l, r->left), r->right);
  return make_node(l, r);
}

std::pair<NodePtr, NodePtr> split(const NodePtr& n, std::size_t pos) {
  if (!n) return {nullptr, nullptr};
  if (pos == 0) return {nullptr, n};
  if (pos >= n->sum.chars) return {n, nullptr};
  if (n->leaf()) return {make_leaf(n->text.substr(0, pos)), make_leaf(n->text.substr(pos))};
  const std::size_t ls = n->left->sum.chars;
  if (pos < ls) {
    auto [a, b] = split(n->left, pos);
    return {a, join(b, n->right)};
  }
  if (pos == ls) return {n->left, n->right};
  auto [a, b] = split(n->right, pos - ls);
  return {join(n->left, a), b};
}

NodePtr build(std::u32string_view text, std::size_t leaf_size) {
  if (text.empty()) return nullptr;
  const std::size_t leaves = (text.size() + leaf_size - 1) / leaf_size;
  // Even leaves over the range, built halving so heights stay balanced.
  struct Builder {
    std::u32string_view text;
    std::size_t leaves;
    std::size_t at(std::size_t i) const { return i * text.size() / leaves; }
    NodePtr go(std::size_t lo, std::size_t hi) const {
      if (hi - lo == 1) return make_leaf(std::u32string(text.substr(at(lo), at(hi) - at(lo))));
      const std::size_t mid = lo + (hi - lo) / 2;
      return make_node(go(lo, mid), go(mid, hi));
    }
  };
  return Builder{text, leaves}.go(0, leaves);
}

// Path copy of an insert that fits into the leaf holding `pos`; nullptr when
// it does not fit.
NodePtr insert_in_leaf(const NodePtr& n, std::size_t pos, std::u32string_view text) {
  if (n->leaf()) {
    if (n->sum.chars + text.size() > kMaxLeaf) return nullptr;
    std::u32string t = n->text;
    t.insert(pos, text);
    return make_leaf(std::move(t));
  }
  const std::size_t ls = n->left->sum.chars;
  if (pos <= ls) {
    NodePtr l = insert_in_leaf(n->left, pos, text);
    return l ? make_node(std::move(l), n->right) : nullptr;
  }
  NodePtr r = insert_in_leaf(n->right, pos - ls, text);
  return r ? make_node(n->left, std::move(r)) : nullptr;
}

// Path copy of a removal inside one leaf that leaves it non-empty; nullptr
// otherwise.
NodePtr remove_in_leaf(const NodePtr& n, std::size_t start, std::size_t end) {
  if (n->leaf()) {
    if (end - start >= n->sum.chars) return nullptr;
    std::u32string t = n->text;
    t.erase(start, end - start);
    return make_leaf(std::move(t));
  }
  const std::size_t ls = n->left->sum.chars;
  if (end <= ls) {
    NodePtr l = remove_in_leaf(n->left, start, end);
    return l ? make_node(std::move(l), n->right) : nullptr;
  }
  if (start >= ls) {
    NodePtr r = remove_in_leaf(n->right, start - ls, end - ls);
    return r ? make_node(n->left, std::move(r)) : nullptr;
  }
  return nullptr;
}

bool check(const NodePtr& n, bool& ok) {
  if (!n) return true;
  if (n->leaf()) {
    if (n->text.empty() || n->text.size() > kMaxLeaf || n->height != 0) ok = false;
    const TextSummary s = TextSummary::of(n->text);
    if (s.chars != n->sum.chars || s.bytes != n->sum.bytes || s.utf16 != n->sum.utf16 ||
        s.newlines != n->sum.newlines)
      ok = false;
    return ok;
  }
  if (!n->right) ok = false;
  if (!ok) return false;
  check(n->left, ok);
  check(n->right, ok);
  if (std::abs(n->left->height - n->right->height) > 1) ok = false;
  if (n->height != 1 + std::max(n->left->height, n->right->height)) ok = false;
  TextSummary s = n->left->sum;
  s += n->right->sum;
  if (s.chars != n->sum.chars || s.bytes != n->sum.bytes || s.utf16 != n->sum.utf16 ||
      s.newlines != n->sum.newlines)
    ok = false;
  return ok;
}

}  // namespace

Rope Rope::from_chars(std::u32string_view chars) { return Rope(build(chars, kLoadLeaf)); }

Rope Rope::from_utf8(std::string_view bytes) { return from_chars(decode_utf8(bytes)); }

std::size_t Rope::size() const { return chars_of(root_); }
std::size_t Rope::byte_size() const { return root_ ? root_->sum.bytes : 0; }
std::size_t Rope::utf16_size() const { return root_ ? root_->sum.utf16 : 0; }
std::size_t Rope::line_count() const { return (root_ ? root_->sum.newlines : 0) + 1; }
int Rope::height() const { return height_of(root_); }

bool Rope::check_invariants() const {
  bool ok = true;
  check(root_, ok);
  return ok;
}

char32_t Rope::char_at(std::size_t index) const {
  const Node* n = root_.get();
  if (!n || index >= n->sum.chars) return 0;
  while (!n->leaf()) {
    const std::size_t ls = n->left->sum.chars;
    if (index < ls) {
      n = n->left.get();
    } else {
      index -= ls;
      n = n->right.get();
    }
  }
  return n->text[index];
}

void Rope::visit_chunks(const Node* n, std::size_t start, std::size_t end, bool& go_on, const void* ctx,
                        bool (*call)(const void*, std::u32string_view)) {
  if (!n || !go_on || start >= end || start >= n->sum.chars) return;
  if (n->leaf()) {
    const std::size_t e = std::min(end, n->sum.chars);
    go_on = call(ctx, std::u32string_view(n->text).substr(start, e - start));
    return;
  }
  const std::size_t ls = n->left->sum.chars;
  if (start < ls) visit_chunks(n->left.get(), start, end, go_on, ctx, call);
  if (end > ls) visit_chunks(n->right.get(), start > ls ? start - ls : 0, end - ls, go_on, ctx, call);
}

std::u32string Rope::slice(std::size_t start, std::size_t end) const {
  std::u32string out;
  end = std::min(end, size());
  if (start >= end) return out;
  out.reserve(end - start);
  for_each_chunk(start, end, [&](std::u32string_view c) {
    out.append(c);
    return true;
  });
  return out;
}

std::string Rope::slice_utf8(std::size_t start, std::size_t end) const {
  std::string out;
  end = std::min(end, size());
  if (start >= end) return out;
  out.reserve(prefix(end).bytes - prefix(start).bytes);
  for_each_chunk(start, end, [&](std::u32string_view c) {
    append_utf8_chars(out, c);
    return true;
  });
  return out;
}

void Rope::insert(std::size_t pos, std::u32string_view text) {
  if (text.empty()) return;
  pos = std::min(pos, size());
  if (!root_) {
    root_ = build(text, kLoadLeaf);
    return;
  }
  if (text.size() <= kMaxLeaf) {
    if (NodePtr r = insert_in_leaf(root_, pos, text)) {
      root_ = std::move(r);
      return;
    }
  }
  auto [a, b] = split(root_, pos);
  root_ = join(join(a, build(text, kLoadLeaf)), b);
}

void Rope::remove(std::size_t start, std::size_t end) {
  end = std::min(end, size());
  if (start >= end) return;
  if (NodePtr r = remove_in_leaf(root_, start, end)) {
    root_ = std::move(r);
    return;
  }
  auto [a, bc] = split(root_, start);
  auto [b, c] = split(bc, end - start);
  root_ = join(a, c);
}

TextSummary Rope::prefix(std::size_t chars) const {
  TextSummary acc;
  const Node* n = root_.get();
  if (!n) return acc;
  if (chars >= n->sum.chars) return n->sum;
  while (!n->leaf()) {
    const std::size_t ls = n->left->sum.chars;
    if (chars < ls) {
      n = n->left.get();
    } else {
      acc += n->left->sum;
      chars -= ls;
      n = n->right.get();
    }
  }
  acc += TextSummary::of(std::u32string_view(n->text).substr(0, chars));
  return acc;
}

std::size_t Rope::line_of_char(std::size_t index) const { return prefix(index).newlines; }

std::size_t Rope::line_start(std::size_t line) const {
  const Node* n = root_.get();
  if (!n || line == 0) return 0;
  line = std::min(line, n->sum.newlines);
  if (line == 0) return 0;
  // The character after the line-th line feed.
  std::size_t acc = 0;
  std::size_t k = line;
  while (!n->leaf()) {
    const std::size_t lnl = n->left->sum.newlines;
    if (k <= lnl) {
      n = n->left.get();
    } else {
      k -= lnl;
      acc += n->left->sum.chars;
      n = n->right.get();
    }
  }
  for (std::size_t i = 0; i < n->text.size(); ++i) {
    if (n->text[i] == U'\n' && --k == 0) return acc + i + 1;
  }
  return acc + n->text.size();  // unreachable with consistent counts
}

std::size_t Rope::line_len(std::size_t line) const {
  line = std::min(line, line_count() - 1);
  const std::size_t start = line_start(line);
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

std::size_t Rope::byte_to_char(std::size_t byte) const {
  const Node* n = root_.get();
  if (!n) return 0;
  if (byte >= n->sum.bytes) return n->sum.chars;
  std::size_t acc = 0;
  while (!n->leaf()) {
    if (byte < n->left->sum.bytes) {
      n = n->left.get();
    } else {
      byte -= n->left->sum.bytes;
      acc += n->left->sum.chars;
      n = n->right.get();
    }
  }
  for (std::size_t i = 0; i < n->text.size(); ++i) {
    const std::size_t len = utf8_len(n->text[i]);
    if (byte < len) return acc + i;
    byte -= len;
  }
  return acc + n->text.size();
}

std::size_t Rope::utf16_to_char(std::size_t unit) const {
  const Node* n = root_.get();
  if (!n) return 0;
  if (unit >= n->sum.utf16) return n->sum.chars;
  std::size_t acc = 0;
  while (!n->leaf()) {
    if (unit < n->left->sum.utf16) {
      n = n->left.get();
    } else {
      unit -= n->left->sum.utf16;
      acc += n->left->sum.chars;
      n = n->right.get();
    }
  }
  for (std::size_t i = 0; i < n->text.size(); ++i) {
    const std::size_t len = n->text[i] >= 0x10000 ? 2 : 1;
    if (unit < len) return acc + i;
    unit -= len;
  }
  return acc + n->text.size();
}

std::size_t Rope::utf16_column(std::size_t index) const {
  index = std::min(index, size());
  const TextSummary at = prefix(index);
  return at.utf16 - char_to_utf16(line_start(at.newlines));
}

std::size_t Rope::char_of_utf16_position(std::size_t line, std::size_t column) const {
  if (line >= line_count()) return size();
  const std::size_t start = line_start(line);
  const std::size_t end = start + line_len(line);
  const std::size_t target = char_to_utf16(start) + column;
  return std::min(utf16_to_char(target), end);
}

}  // namespace vessarin::editor
