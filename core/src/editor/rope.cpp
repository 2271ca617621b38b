/*
 * Keeps a text as a height-balanced binary tree of character leaves in which every node stores the
 * counts of characters, bytes, UTF-16 units and line feeds below it. A lookup is a descent that
 * compares its target with the left child's counts and, when it turns right, subtracts them and
 * adds them to what lies before. A small edit first tries to stay inside one leaf; when that
 * fails, the tree is split at the position and joined again. Copies of a rope share nodes by
 * reference count, so an edit writes only to nodes that this rope alone reaches and copies the
 * others.
 */
#include "editor/rope.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "editor/unicode.hpp"

namespace vessarin::editor {

namespace {

// A leaf holds at most this many characters; loading fills leaves to half of
// it so that typing into a fresh document rarely has to split one.
constexpr std::size_t kMaxLeaf = 256;
// A leaf built at this size has room for 64 more characters before an insert has to split the
// tree.
constexpr std::size_t kLoadLeaf = 192;
// Columns up to this are found by looking at the line's first characters.
constexpr std::size_t kShortColumn = 128;

// Must agree with the byte counts of `TextSummary::of`: `byte_to_char` descends by those counts
// and then walks the leaf with these lengths.
std::size_t utf8_len(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

// What a descent reads (the left child's counts and the two children) first.
struct Rope::Node {
  // Must equal `left->sum` whenever `left` is set. An in-place edit on the left side therefore
  // updates both `sum` and this field.
  TextSummary left_sum;  // the left child's, so a descent reads one node per level
  NodePtr left, right;
  int height = 0;  // a leaf is 0
  // Starts at one for the pointer that is made together with the node.
  std::atomic<std::size_t> refs{1};
  TextSummary sum;
  std::u32string text;  // leaves only
  bool leaf() const { return !left; }
};

// Relaxed is enough here: the pointer being copied already keeps the node alive, so the increment
// has nothing to order.
Rope::NodePtr::NodePtr(const NodePtr& other) : p_(other.p_) {
  if (p_) p_->refs.fetch_add(1, std::memory_order_relaxed);
}

// The release half publishes this owner's accesses and the acquire half lets the last owner see
// them before it deletes. Deleting a node releases its children in turn, to a depth bounded by the
// tree's height.
Rope::NodePtr::~NodePtr() {
  if (p_ && p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p_;
}

// A count of one proves only that one pointer leads to this node. A shared parent can still make
// it reachable from two ropes, which is why `owned_node` also asks about the parent. The acquire
// load pairs with the release in the destructor, so a former owner's reads are finished before
// this one writes.
Rope::Node* Rope::NodePtr::exclusive() const {
  return p_ && p_->refs.load(std::memory_order_acquire) == 1 ? p_ : nullptr;
}

TextSummary TextSummary::of(std::u32string_view text) {
  TextSummary s;
  s.chars = text.size();
  // Branch-free, so the compiler can vectorise it.
  std::size_t wide = 0;
  for (char32_t c : text) {
    // One extra byte from U+0080 and another from U+0800; the third, from U+10000, comes through
    // `wide`. U+1F600 gives 1 + 1 here, then 1 for the character and 1 for `wide`: 4 bytes, and 1
    // + 1 = 2 UTF-16 units.
    s.bytes += static_cast<std::size_t>(c >= 0x80) + static_cast<std::size_t>(c >= 0x800);
    wide += c >= 0x10000;
    s.newlines += c == U'\n';
  }
  s.bytes += s.chars + wide;
  s.utf16 = s.chars + wide;
  return s;
}

namespace {

using Node = Rope::Node;
using NodePtr = Rope::NodePtr;

// An empty tree counts as -1, one below a leaf, and `Rope::height` reports that for an empty rope.
int height_of(const NodePtr& n) { return n ? n->height : -1; }
std::size_t chars_of(const NodePtr& n) { return n ? n->sum.chars : 0; }

// `sum` must already be the summary of `text`; it is stored unchecked, which saves an edit from
// recounting the leaf.
NodePtr make_leaf(std::u32string text, const TextSummary& sum) {
  auto* n = new Node;
  n->sum = sum;
  n->text = std::move(text);
  return NodePtr(n);
}

NodePtr make_leaf(std::u32string text) {
  const TextSummary sum = TextSummary::of(text);
  return make_leaf(std::move(text), sum);
}

// `b` must count a part of what `a` counts, since the fields are unsigned and would wrap.
TextSummary minus(TextSummary a, const TextSummary& b) {
  a.chars -= b.chars;
  a.bytes -= b.bytes;
  a.utf16 -= b.utf16;
  a.newlines -= b.newlines;
  return a;
}

// Both children must be non-null. Their sums and heights are read before the moves empty `l` and
// `r`.
NodePtr make_node(NodePtr l, NodePtr r) {
  auto* n = new Node;
  n->sum = l->sum;
  n->sum += r->sum;
  n->left_sum = l->sum;
  n->height = 1 + std::max(l->height, r->height);
  n->left = std::move(l);
  n->right = std::move(r);
  return NodePtr(n);
}

// A node over l and r whose heights differ by at most two, rotated back into
// AVL balance.
NodePtr balance(const NodePtr& l, const NodePtr& r) {
  if (height_of(l) > height_of(r) + 1) {
    // Single rotation. With l of height 3 (children 2 and 1) and r of height 1, the new right node
    // has height 2 and stands beside a left child of height 2.
    if (height_of(l->left) >= height_of(l->right)) return make_node(l->left, make_node(l->right, r));
    // Here the inner child is the taller one, so a single rotation would leave it too deep; its
    // two halves go to different sides instead. It is at least 1 high, because l is at least 2
    // high, so it has children to hand out.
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
  // Keeps repeated cuts from leaving ever smaller leaves: 100 and 150 characters become one leaf
  // of 250. Leaves that do not meet directly stay as they are, so small ones can remain.
  if (l->leaf() && r->leaf() && l->sum.chars + r->sum.chars <= kMaxLeaf) return make_leaf(l->text + r->text);
  // Goes down the facing edge of the taller tree until the heights are within one, then rebalances
  // on the way up. The work follows the difference in height, not the length of the text.
  if (l->height > r->height + 1) return balance(l->left, join(l->right, r));
  if (r->height > l->height + 1) return balance(join(l, r->left), r->right);
  return make_node(l, r);
}

// Cuts a tree into the text before `pos` and the text from `pos` on; an empty half is null.
// Existing nodes are not changed, so the source tree stays valid, and whole subtrees are shared
// with the results. At most one leaf is copied in two.
std::pair<NodePtr, NodePtr> split(const NodePtr& n, std::size_t pos) {
  if (!n) return {nullptr, nullptr};
  if (pos == 0) return {nullptr, n};
  if (pos >= n->sum.chars) return {n, nullptr};
  if (n->leaf()) return {make_leaf(n->text.substr(0, pos)), make_leaf(n->text.substr(pos))};
  const std::size_t ls = n->left_sum.chars;
  if (pos < ls) {
    auto [a, b] = split(n->left, pos);
    return {a, join(b, n->right)};
  }
  if (pos == ls) return {n->left, n->right};
  // With 100 characters on the left, a cut at 130 is a cut at 30 in the right child.
  auto [a, b] = split(n->right, pos - ls);
  return {join(n->left, a), b};
}

NodePtr build(std::u32string_view text, std::size_t leaf_size) {
  if (text.empty()) return nullptr;
  // Rounded up: 400 characters at 192 a leaf make 3 leaves.
  const std::size_t leaves = (text.size() + leaf_size - 1) / leaf_size;
  // Even leaves over the range, built halving so heights stay balanced.
  struct Builder {
    std::u32string_view text;
    std::size_t leaves;
    // Spreads the rounding over the leaves: for 400 characters in 3 leaves the bounds are 0, 133,
    // 266 and 400. No leaf is empty or longer than `leaf_size`.
    std::size_t at(std::size_t i) const { return i * text.size() / leaves; }
    NodePtr go(std::size_t lo, std::size_t hi) const {
      if (hi - lo == 1) return make_leaf(std::u32string(text.substr(at(lo), at(hi) - at(lo))));
      // The halves differ by at most one leaf, so their heights differ by at most one and no
      // rotation is needed.
      const std::size_t mid = lo + (hi - lo) / 2;
      return make_node(go(lo, mid), go(mid, hi));
    }
  };
  return Builder{text, leaves}.go(0, leaves);
}

// An edit inside one leaf. A node may be changed in place when this rope
// alone holds it: it and every node above it have a single owner (no
// snapshot shares them). Otherwise the path is copied, so snapshots never
// see the edit.
Node* owned_node(const NodePtr& n, bool parent_owned) { return parent_owned ? n.exclusive() : nullptr; }

// An insert that fits into the leaf holding `pos`: the node (changed or
// copied), or nullptr when the leaf is too full.
// `line` receives the line holding `pos`, counted on the way.
NodePtr insert_in_leaf(const NodePtr& n, bool parent_owned, std::size_t pos, std::u32string_view text,
                       const TextSummary& add, std::size_t& line) {
  // Decided before descending: handing `n` back adds a reference for a moment, so the same test
  // made later would take an owned node for a shared one.
  Node* own = owned_node(n, parent_owned);
  if (n->leaf()) {
    // Refused before anything is written, so the caller still has an unchanged tree to split.
    if (n->sum.chars + text.size() > kMaxLeaf) return nullptr;
    line = static_cast<std::size_t>(std::count(n->text.begin(), n->text.begin() + static_cast<std::ptrdiff_t>(pos), U'\n'));
    if (own) {
      own->text.insert(pos, text);
      own->sum += add;
      return n;
    }
    std::u32string t;
    t.reserve(n->text.size() + text.size());
    t.append(n->text, 0, pos).append(text).append(n->text, pos);
    TextSummary sum = n->sum;
    sum += add;
    return make_leaf(std::move(t), sum);
  }
  // A position on the boundary goes to the end of the left child. If that leaf is full, the insert
  // is refused even when the right one has room.
  const bool left = pos <= n->left_sum.chars;
  NodePtr child = left ? insert_in_leaf(n->left, own != nullptr, pos, text, add, line)
                       : insert_in_leaf(n->right, own != nullptr, pos - n->left_sum.chars, text, add, line);
  if (!child) return nullptr;
  if (!left) line += n->left_sum.newlines;
  // Below a shared node no child counts as owned, so `child` is a fresh copy here. The untouched
  // sibling is shared with the old tree.
  if (!own) return left ? make_node(std::move(child), n->right) : make_node(n->left, std::move(child));
  // Only the counts change: no leaf is added, so the heights and the balance stay as they were.
  own->sum += add;
  if (left) {
    own->left_sum += add;
    own->left = std::move(child);
  } else {
    own->right = std::move(child);
  }
  return n;
}

// A removal inside one leaf that leaves it non-empty; nullptr otherwise.
// `sub` receives the counts of the removed characters, found at the leaf,
// and `removed` (when given) the characters themselves.
NodePtr remove_in_leaf(const NodePtr& n, bool parent_owned, std::size_t start, std::size_t end,
                       TextSummary& sub, std::size_t& line, std::u32string* removed) {
  Node* own = owned_node(n, parent_owned);
  if (n->leaf()) {
    // Removing everything would leave an empty leaf, which the tree does not allow; the caller's
    // split drops the leaf instead.
    if (end - start >= n->sum.chars) return nullptr;
    line = static_cast<std::size_t>(std::count(n->text.begin(), n->text.begin() + static_cast<std::ptrdiff_t>(start), U'\n'));
    const std::u32string_view gone = std::u32string_view(n->text).substr(start, end - start);
    // `gone` views the leaf's own text, so it has to be counted and copied out before the erase
    // below.
    sub = TextSummary::of(gone);
    if (removed != nullptr) removed->assign(gone);
    if (own) {
      own->text.erase(start, end - start);
      own->sum = minus(own->sum, sub);
      return n;
    }
    std::u32string t;
    t.reserve(n->text.size() - (end - start));
    t.append(n->text, 0, start).append(n->text, end);
    return make_leaf(std::move(t), minus(n->sum, sub));
  }
  const std::size_t ls = n->left_sum.chars;
  // The range reaches into both children, so no single leaf holds it. With 100 characters on the
  // left, 90 to 110 is refused, while 90 to 100 goes left and 100 to 110 goes right.
  if (start < ls && end > ls) return nullptr;
  const bool left = end <= ls;
  NodePtr child = left ? remove_in_leaf(n->left, own != nullptr, start, end, sub, line, removed)
                       : remove_in_leaf(n->right, own != nullptr, start - ls, end - ls, sub, line, removed);
  if (!child) return nullptr;
  if (!left) line += n->left_sum.newlines;
  if (!own) return left ? make_node(std::move(child), n->right) : make_node(n->left, std::move(child));
  own->sum = minus(own->sum, sub);
  if (left) {
    own->left_sum = minus(own->left_sum, sub);
    own->left = std::move(child);
  } else {
    own->right = std::move(child);
  }
  return n;
}

// Recounts every leaf, so the cost grows with the whole text. `ok` is only ever cleared, which
// lets a failure deep in the tree reach the caller although the recursive results are ignored.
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
  // Leaves before the lines below read a right child that may be null.
  if (!ok) return false;
  check(n->left, ok);
  check(n->right, ok);
  if (std::abs(n->left->height - n->right->height) > 1) ok = false;
  if (n->height != 1 + std::max(n->left->height, n->right->height)) ok = false;
  if (n->left_sum.chars != n->left->sum.chars || n->left_sum.newlines != n->left->sum.newlines ||
      n->left_sum.bytes != n->left->sum.bytes || n->left_sum.utf16 != n->left->sum.utf16)
    ok = false;
  TextSummary s = n->left->sum;
  s += n->right->sum;
  if (s.chars != n->sum.chars || s.bytes != n->sum.bytes || s.utf16 != n->sum.utf16 ||
      s.newlines != n->sum.newlines)
    ok = false;
  return ok;
}

}  // namespace

Rope Rope::from_chars(std::u32string_view chars) { return Rope(build(chars, kLoadLeaf)); }

namespace {

// Needs at least one leaf in the range. Leaves keep their order, and halving the range keeps the
// tree balanced without rotations.
NodePtr build_over(const std::vector<NodePtr>& leaves, std::size_t lo, std::size_t hi) {
  if (hi - lo == 1) return leaves[lo];
  const std::size_t mid = lo + (hi - lo) / 2;
  return make_node(build_over(leaves, lo, mid), build_over(leaves, mid, hi));
}

}  // namespace

Rope Rope::from_utf8(std::string_view bytes) {
  // Decoded a leaf at a time: a large file never exists as one buffer of
  // characters.
  std::vector<NodePtr> leaves;
  leaves.reserve(bytes.size() / kLoadLeaf + 1);
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Enough bytes for a leaf, ending on a character boundary.
    std::size_t end = std::min(bytes.size(), at + kLoadLeaf);
    // Moves the end past continuation bytes (10xxxxxx) so that a character is not cut in two. The
    // limit of 4 extra bytes stops a long run of such bytes in malformed input from growing the
    // leaf without bound.
    while (end < bytes.size() && end - at < kLoadLeaf + 4 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) {
      ++end;
    }
    // The leaf size counts bytes here: 192 bytes of ASCII are 192 characters, but 192 bytes of
    // three-byte characters are only 64.
    leaves.push_back(make_leaf(decode_utf8(bytes.substr(at, end - at))));
    at = end;
  }
  if (leaves.empty()) return Rope();
  return Rope(build_over(leaves, 0, leaves.size()));
}

std::size_t Rope::size() const { return chars_of(root_); }
std::size_t Rope::byte_size() const { return root_ ? root_->sum.bytes : 0; }
std::size_t Rope::utf16_size() const { return root_ ? root_->sum.utf16 : 0; }
// Text after the last line feed is a line even when it is empty, so an empty rope has one line and
// "a\n" has two.
std::size_t Rope::line_count() const { return (root_ ? root_->sum.newlines : 0) + 1; }
int Rope::height() const { return height_of(root_); }

bool Rope::check_invariants() const {
  bool ok = true;
  check(root_, ok);
  return ok;
}

char32_t Rope::char_at(std::size_t index) const {
  const Node* n = root_.get();
  // Zero stands for "outside the text"; a U+0000 stored in the text reads the same.
  if (!n || index >= n->sum.chars) return 0;
  while (!n->leaf()) {
    const std::size_t ls = n->left_sum.chars;
    if (index < ls) {
      n = n->left.get();
    } else {
      index -= ls;
      n = n->right.get();
    }
  }
  return n->text[index];
}

// `start` and `end` count from the beginning of `n`. Once the callback returns false, `go_on`
// stays false and the remaining subtrees are skipped. Each chunk is a view into a leaf, so it must
// not outlive that leaf's text.
void Rope::visit_chunks(const Node* n, std::size_t start, std::size_t end, bool& go_on, const void* ctx,
                        bool (*call)(const void*, std::u32string_view)) {
  if (!n || !go_on || start >= end || start >= n->sum.chars) return;
  if (n->leaf()) {
    const std::size_t e = std::min(end, n->sum.chars);
    go_on = call(ctx, std::u32string_view(n->text).substr(start, e - start));
    return;
  }
  const std::size_t ls = n->left_sum.chars;
  if (start < ls) visit_chunks(n->left.get(), start, end, go_on, ctx, call);
  // With 100 characters on the left, the range 90 to 130 gives the left child 90 to its end and
  // the right child 0 to 30.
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
  // Two descents find the exact byte length, so the string is allocated once.
  out.reserve(prefix(end).bytes - prefix(start).bytes);
  for_each_chunk(start, end, [&](std::u32string_view c) {
    append_utf8_chars(out, c);
    return true;
  });
  return out;
}

// Returns the line holding `pos`, counted in the text before the insert. A position past the end
// appends.
std::size_t Rope::insert(std::size_t pos, std::u32string_view text) {
  pos = std::min(pos, size());
  if (text.empty()) return line_of_char(pos);
  if (!root_) {
    root_ = build(text, kLoadLeaf);
    return 0;
  }
  // A longer text cannot fit into any leaf. The `true` passed below says that nothing above the
  // root shares it.
  if (text.size() <= kMaxLeaf) {
    std::size_t line = 0;
    if (NodePtr r = insert_in_leaf(root_, true, pos, text, TextSummary::of(text), line)) {
      root_ = std::move(r);
      return line;
    }
  }
  // The new text becomes a tree of its own between the two halves; nodes shared with other ropes
  // are left untouched.
  auto [a, b] = split(root_, pos);
  const std::size_t line = a ? a->sum.newlines : 0;
  root_ = join(join(a, build(text, kLoadLeaf)), b);
  return line;
}

// Returns the line holding `start`. `removed` is cleared first, so an empty range leaves it empty.
std::size_t Rope::remove(std::size_t start, std::size_t end, std::u32string* removed) {
  end = std::min(end, size());
  if (removed != nullptr) removed->clear();
  if (start >= end) return line_of_char(start);
  // A leaf has at most 256 characters and must keep one, so 255 is the most that one leaf can
  // lose.
  if (end - start < kMaxLeaf) {
    TextSummary sub;
    std::size_t line = 0;
    if (NodePtr r = remove_in_leaf(root_, true, start, end, sub, line, removed)) {
      root_ = std::move(r);
      return line;
    }
  }
  if (removed != nullptr) *removed = slice(start, end);
  auto [a, bc] = split(root_, start);
  auto [b, c] = split(bc, end - start);
  const std::size_t line = a ? a->sum.newlines : 0;
  // When the whole text goes, both sides are null and so is the root.
  root_ = join(a, c);
  return line;
}

TextSummary Rope::prefix(std::size_t chars) const {
  TextSummary acc;
  const Node* n = root_.get();
  if (!n) return acc;
  if (chars >= n->sum.chars) return n->sum;
  while (!n->leaf()) {
    const std::size_t ls = n->left_sum.chars;
    if (chars < ls) {
      n = n->left.get();
    } else {
      acc += n->left_sum;
      chars -= ls;
      n = n->right.get();
    }
  }
  // Only the leaf where the descent ends is counted character by character; everything before it
  // comes from stored sums.
  acc += TextSummary::of(std::u32string_view(n->text).substr(0, chars));
  return acc;
}

std::size_t Rope::line_of_char(std::size_t index) const {
  const Node* n = root_.get();
  if (!n) return 0;
  // Any index at or past the end belongs to the last line. A line feed itself belongs to the line
  // it ends.
  if (index >= n->sum.chars) return n->sum.newlines;
  std::size_t lines = 0;
  while (!n->leaf()) {
    if (index < n->left_sum.chars) {
      n = n->left.get();
    } else {
      lines += n->left_sum.newlines;
      index -= n->left_sum.chars;
      n = n->right.get();
    }
  }
  const auto* p = n->text.data();
  return lines + static_cast<std::size_t>(std::count(p, p + index, U'\n'));
}

namespace {

// Where a line starts: the counts of the text before it, and the leaf and
// offset holding its first character (null at the text's end).
struct LineSpot {
  TextSummary before;
  const Node* leaf = nullptr;
  std::size_t offset = 0;
};

LineSpot locate_line(const Node* n, std::size_t line) {
  LineSpot spot;
  if (!n) return spot;
  line = std::min(line, n->sum.newlines);
  std::size_t k = line;
  if (k == 0) {
    // The first leaf.
    while (!n->leaf()) n = n->left.get();
    spot.leaf = n;
    return spot;
  }
  while (!n->leaf()) {
    // `k` is how many line feeds still have to be passed. On equality the k-th one is the left
    // child's last, so the search goes left even if the line's first character is in the right
    // child.
    if (k <= n->left_sum.newlines) {
      n = n->left.get();
    } else {
      k -= n->left_sum.newlines;
      spot.before += n->left_sum;
      n = n->right.get();
    }
  }
  std::size_t i = 0;
  while (i < n->text.size()) {
    if (n->text[i++] == U'\n' && --k == 0) break;
  }
  spot.before += TextSummary::of(std::u32string_view(n->text).substr(0, i));
  // When the line feed is the leaf's last character, `leaf` stays null even if more text follows
  // in the next leaf. Callers must then go on from `before`.
  if (i < n->text.size()) {
    spot.leaf = n;
    spot.offset = i;
  }
  return spot;
}

}  // namespace

// The same descent as `locate_line`, but it adds up characters only. A line past the end gives the
// start of the last one.
std::size_t Rope::line_start(std::size_t line) const {
  const Node* n = root_.get();
  if (!n || line == 0) return 0;
  line = std::min(line, n->sum.newlines);
  if (line == 0) return 0;
  // The character after the line-th line feed.
  std::size_t acc = 0;
  std::size_t k = line;
  while (!n->leaf()) {
    const std::size_t lnl = n->left_sum.newlines;
    if (k <= lnl) {
      n = n->left.get();
    } else {
      k -= lnl;
      acc += n->left_sum.chars;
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
  // A carriage return belongs to the line break only in front of a line feed; on the last line it
  // counts as text. For "ab\r\ncd" the line feed is at 3, `end` steps back to 2 and the length is
  // 2. The check against `start` keeps an empty line from looking into the line before.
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
  if (spot.leaf && spot.offset + column < spot.leaf->text.size()) {
    // The column lies in the line's first leaf: no second walk.
    const std::u32string& t = spot.leaf->text;
    // The character at the column is examined too: in "ab\r\n" column 3 is the line feed, and the
    // result steps back over the carriage return to 2.
    for (std::size_t i = spot.offset; i <= spot.offset + column; ++i) {
      if (t[i] == U'\n') {
        const std::size_t end = i > spot.offset && t[i - 1] == U'\r' ? i - 1 : i;
        return start + (end - spot.offset);
      }
    }
    return start + column;
  }
  if (column > kShortColumn) return start + std::min(column, line_len(line));
  // A short column: look at the few characters up to it instead of finding
  // the line's end.
  char32_t buf[kShortColumn + 1];
  std::size_t n = 0;
  for_each_chunk(start, start + column + 1, [&](std::u32string_view chunk) {
    for (char32_t c : chunk) buf[n++] = c;
    return true;
  });
  for (std::size_t k = 0; k < n; ++k) {
    if (buf[k] == U'\n') {
      const std::size_t end = k > 0 && buf[k - 1] == U'\r' ? k - 1 : k;
      return start + std::min(column, end);
    }
  }
  // No line feed was met, so the column lies within the line or the text ended after `n`
  // characters.
  return start + std::min(column, n);
}

std::size_t Rope::byte_to_char(std::size_t byte) const {
  const Node* n = root_.get();
  if (!n) return 0;
  if (byte >= n->sum.bytes) return n->sum.chars;
  std::size_t acc = 0;
  while (!n->leaf()) {
    if (byte < n->left_sum.bytes) {
      n = n->left.get();
    } else {
      byte -= n->left_sum.bytes;
      acc += n->left_sum.chars;
      n = n->right.get();
    }
  }
  for (std::size_t i = 0; i < n->text.size(); ++i) {
    const std::size_t len = utf8_len(n->text[i]);
    // A byte inside a character gives that character's index: for "é", bytes 0 and 1 both give 0.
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
    if (unit < n->left_sum.utf16) {
      n = n->left.get();
    } else {
      unit -= n->left_sum.utf16;
      acc += n->left_sum.chars;
      n = n->right.get();
    }
  }
  for (std::size_t i = 0; i < n->text.size(); ++i) {
    const std::size_t len = n->text[i] >= 0x10000 ? 2 : 1;
    // The second unit of a surrogate pair gives the character the pair encodes.
    if (unit < len) return acc + i;
    unit -= len;
  }
  return acc + n->text.size();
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
      if (index < n->left_sum.chars) {
        n = n->left.get();
      } else {
        before += n->left_sum;
        index -= n->left_sum.chars;
        n = n->right.get();
      }
    }
    std::size_t units = 0;
    // Walks back to the nearest line feed; the character at `index` itself is not counted.
    for (std::size_t i = index; i > 0; --i) {
      const char32_t c = n->text[i - 1];
      if (c == U'\n') return units;
      units += c >= 0x10000 ? 2 : 1;
    }
    // The leaf has no line feed before `index`, so the line began in an earlier leaf and `units`
    // covers the leaf up to `index`. If the line starts at unit 500, the leaf at 640 and `units`
    // is 10, the column is 150.
    return before.utf16 + units - locate_line(root_.get(), before.newlines).before.utf16;
  }
  // At the very end no leaf holds a character at `index`, so the counts of the whole text are
  // used.
  const TextSummary at = prefix(index);
  return at.utf16 - locate_line(root_.get(), at.newlines).before.utf16;
}

std::size_t Rope::char_of_utf16_position(std::size_t line, std::size_t column) const {
  if (line >= line_count()) return size();
  const LineSpot spot = locate_line(root_.get(), line);
  // Within the line's first leaf: walk its characters.
  if (spot.leaf) {
    const std::u32string& t = spot.leaf->text;
    std::size_t units = 0;
    for (std::size_t i = spot.offset; i < t.size(); ++i) {
      const std::size_t at = spot.before.chars + (i - spot.offset);
      // Tested before the column, so a column past the line's end stops in front of its line
      // break.
      if (t[i] == U'\n') return i > spot.offset && t[i - 1] == U'\r' ? at - 1 : at;
      const std::size_t len = t[i] >= 0x10000 ? 2 : 1;
      // Also true for a column in the middle of a surrogate pair: if the line starts with a
      // two-unit character, column 1 gives that character's start.
      if (units + len > column) return at;
      units += len;
    }
  }
  const std::size_t start = spot.before.chars;
  const std::size_t end = start + line_len(line);
  // Reached when the line goes on beyond its first leaf or `spot.leaf` is null. The conversion
  // ignores lines, so the result is held to this line's end.
  return std::min(utf16_to_char(spot.before.utf16 + column), end);
}

}  // namespace vessarin::editor
