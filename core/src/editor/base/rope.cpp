#include "editor/base/rope.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "editor/base/rope_tree.hpp"
#include "editor/base/unicode.hpp"
#include "util/text.hpp"

namespace vessarin::editor {

using namespace rope_detail;

Rope::NodePtr::NodePtr(const NodePtr& other) : p_(other.p_) {
  if (p_) p_->refs.fetch_add(1, std::memory_order_relaxed);
}

Rope::NodePtr::~NodePtr() {
  if (p_ && p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    if (p_->leaf()) {
      Leaf* l = static_cast<Leaf*>(p_);
      l->~Leaf();
      ::operator delete(l);
    } else {
      delete static_cast<Inner*>(p_);
    }
  }
}

Rope::Node* Rope::NodePtr::exclusive() const {
  return p_ && p_->refs.load(std::memory_order_acquire) == 1 ? p_ : nullptr;
}

TextSummary TextSummary::of(std::u32string_view text) {
  TextSummary s;
  s.chars = text.size();
  // Branch-free, so the compiler can vectorise it.
  std::size_t wide = 0;
  for (char32_t c : text) {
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

int height_of(const NodePtr& n) { return n ? n->height : -1; }
std::size_t chars_of(const NodePtr& n) { return n ? n->sum.chars : 0; }

// A leaf of the pieces joined; `spare` bytes of room beyond them.
NodePtr make_leaf(std::initializer_list<std::string_view> pieces, const TextSummary& sum, std::size_t spare = 0) {
  std::size_t len = 0;
  for (std::string_view piece : pieces) len += piece.size();
  const std::size_t room = std::max(len, std::min(kMaxLeaf, len + spare));
  auto* n = new (::operator new(sizeof(Leaf) + room)) Leaf;
  n->sum = sum;
  n->len = static_cast<std::uint32_t>(len);
  n->room = static_cast<std::uint32_t>(room);
  char* at = n->chars();
  for (std::string_view piece : pieces) {
    std::memcpy(at, piece.data(), piece.size());
    at += piece.size();
  }
  return NodePtr(n);
}

// The room a loaded leaf is given: its first few edits happen in place
// instead of moving it (a few percent of the text's size).
constexpr std::size_t kLoadRoom = 64;
// The room an edited leaf is given: typing goes on in place for a while.
constexpr std::size_t kEditRoom = 512;

NodePtr make_leaf(std::string_view text) { return make_leaf({text}, summarize(text), kLoadRoom); }

TextSummary minus(TextSummary a, const TextSummary& b) {
  a.chars -= b.chars;
  a.bytes -= b.bytes;
  a.utf16 -= b.utf16;
  a.newlines -= b.newlines;
  return a;
}

TextSummary plus(TextSummary a, const TextSummary& b) { return a += b; }

// A node over kids[0, n) (1 to kFan nodes of one height).
NodePtr make_inner(const NodePtr* kids, std::size_t n) {
  auto* in = new Inner;
  in->height = kids[0]->height + 1;
  in->count = n;
  for (std::size_t i = 0; i < n; ++i) {
    in->kids[i] = kids[i];
    in->set_kid_sum(i, kids[i]->sum);
    in->sum += kids[i]->sum;
  }
  return NodePtr(in);
}

// Nodes of one height grouped under as few parents as hold them, the
// children spread evenly (so each parent of several has at least kFan / 2).
void group_into(const std::vector<NodePtr>& kids, std::vector<NodePtr>& out) {
  const std::size_t n = kids.size();
  if (n == 0) return;
  const std::size_t groups = (n + kFan - 1) / kFan;
  std::size_t at = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t take = n / groups + (g < n % groups ? 1 : 0);
    out.push_back(make_inner(kids.data() + at, take));
    at += take;
  }
}

// The tree over nodes of one height, in order.
NodePtr build_over(std::vector<NodePtr> level) {
  if (level.empty()) return nullptr;
  while (level.size() > 1) {
    std::vector<NodePtr> up;
    up.reserve(level.size() / kFan + 1);
    group_into(level, up);
    level = std::move(up);
  }
  return std::move(level[0]);
}

// Well-formed UTF-8 cut into even leaves of about kLoadLeaf bytes, each
// ending on a character boundary, appended to `leaves`.
void cut_leaves(std::string_view bytes, std::vector<NodePtr>& leaves) {
  const std::size_t size = bytes.size();
  if (size == 0) return;
  const std::size_t count = (size + kLoadLeaf - 1) / kLoadLeaf;
  const std::size_t step = size / count;
  const std::size_t extra = size % count;
  const auto* p = reinterpret_cast<const Byte*>(bytes.data());
  std::size_t at = 0;
  for (std::size_t i = 1; i <= count; ++i) {
    std::size_t end = i == count ? size : i * step + i * extra / count;
    while (end > at && end < size && !is_lead(p[end])) --end;
    if (end == at) continue;
    leaves.push_back(make_leaf(bytes.substr(at, end - at)));
    at = end;
  }
}

NodePtr build(std::string_view bytes) {
  std::vector<NodePtr> leaves;
  leaves.reserve(bytes.size() / kLoadLeaf + 2);
  cut_leaves(bytes, leaves);
  return build_over(std::move(leaves));
}

std::string encode(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  append_utf8_chars(out, chars);
  return out;
}

// An edit inside one leaf. A node may be changed in place when this rope
// alone holds it: it and every node above it have a single owner (no
// snapshot shares them). Otherwise the path is copied, so snapshots never
// see the edit.
Node* owned_node(const NodePtr& n, bool parent_owned) { return parent_owned ? n.exclusive() : nullptr; }

Inner* clone(const Inner* in) {
  auto* c = new Inner;
  c->height = in->height;
  c->sum = in->sum;
  c->count = in->count;
  std::memcpy(c->counts, in->counts, sizeof c->counts);
  for (std::size_t i = 0; i < in->count; ++i) c->kids[i] = in->kids[i];
  return c;
}

void add_to_kid(Inner* in, std::size_t i, const TextSummary& add) {
  in->sum += add;
  in->set_kid_sum(i, plus(in->kid_sum(i), add));
}

void take_from_kid(Inner* in, std::size_t i, const TextSummary& sub) {
  in->sum = minus(in->sum, sub);
  in->set_kid_sum(i, minus(in->kid_sum(i), sub));
}

// An insert that fits into the leaf holding `pos`; false when the leaf is
// too full. `out` receives the node's copy when it was shared and stays
// empty when the node was changed in place (so an edit in place touches no
// reference count on its way back up).
// `line` receives the line holding `pos`, counted on the way.
bool insert_in_leaf(const NodePtr& n, bool parent_owned, std::size_t pos, std::string_view text,
                    const TextSummary& add, std::size_t& line, NodePtr& out) {
  Node* own = owned_node(n, parent_owned);
  if (n->leaf()) {
    const Leaf* l = as_leaf(n.get());
    if (l->sum.bytes + text.size() > kMaxLeaf) return false;
    std::size_t newlines = 0;
    const std::size_t b = l->byte_and_lines_near(pos, newlines);
    line = newlines;
    Leaf* changed = static_cast<Leaf*>(own);
    if (changed && changed->fits(text.size())) {
      changed->insert_bytes(b, text);
      changed->sum += add;
    } else {
      // Shared, or out of room: a new leaf in its place.
      const std::string_view t = l->text();
      out = make_leaf({t.substr(0, b), text, t.substr(b)}, plus(l->sum, add), kEditRoom);
      changed = static_cast<Leaf*>(out.exclusive());
    }
    changed->set_hint(pos + add.chars, b + text.size(), newlines + add.newlines);
    return true;
  }
  const Inner* in = as_inner(n.get());
  std::size_t rel = pos;
  const std::size_t i = pick(in, kChars, rel, true, nullptr);
  NodePtr child;
  if (!insert_in_leaf(in->kids[i], own != nullptr, rel, text, add, line, child)) return false;
  for (std::size_t j = 0; j < i; ++j) line += in->counts[kLines][j];
  Inner* o = own ? static_cast<Inner*>(own) : clone(in);
  add_to_kid(o, i, add);
  if (child) o->kids[i] = std::move(child);
  if (!own) out = NodePtr(o);
  return true;
}

// A removal inside one leaf that leaves it non-empty; false otherwise. `out`
// as for an insert. `sub` receives the counts of the removed characters,
// found at the leaf, and `removed` (when given) the characters themselves.
bool remove_in_leaf(const NodePtr& n, bool parent_owned, std::size_t start, std::size_t end, TextSummary& sub,
                    std::size_t& line, std::u32string* removed, NodePtr& out) {
  Node* own = owned_node(n, parent_owned);
  if (n->leaf()) {
    const Leaf* l = as_leaf(n.get());
    if (end - start >= l->sum.chars) return false;
    std::size_t newlines = 0;
    const std::size_t b0 = l->byte_and_lines_near(start, newlines);
    const std::size_t b1 = l->ascii() ? end : b0 + nth_byte<0>(l->bytes() + b0, l->text().size() - b0, end - start);
    line = newlines;
    const std::string_view gone = std::string_view(l->text()).substr(b0, b1 - b0);
    sub = summarize(gone);
    if (removed != nullptr) {
      removed->clear();
      append_decoded(*removed, gone);
    }
    Leaf* changed = static_cast<Leaf*>(own);
    if (changed) {
      changed->erase_bytes(b0, b1 - b0);
      changed->sum = minus(changed->sum, sub);
    } else {
      const std::string_view t = l->text();
      out = make_leaf({t.substr(0, b0), t.substr(b1)}, minus(l->sum, sub), kEditRoom);
      changed = static_cast<Leaf*>(out.exclusive());
    }
    changed->set_hint(start, b0, newlines);
    return true;
  }
  const Inner* in = as_inner(n.get());
  std::size_t rel = start;
  const std::size_t i = pick(in, kChars, rel, false, nullptr);
  if (rel + (end - start) > in->counts[kChars][i]) return false;
  NodePtr child;
  if (!remove_in_leaf(in->kids[i], own != nullptr, rel, rel + (end - start), sub, line, removed, child)) {
    return false;
  }
  for (std::size_t j = 0; j < i; ++j) line += in->counts[kLines][j];
  Inner* o = own ? static_cast<Inner*>(own) : clone(in);
  take_from_kid(o, i, sub);
  if (child) o->kids[i] = std::move(child);
  if (!own) out = NodePtr(o);
  return true;
}

// Any insert: the nodes, of n's height, that replace n (several when it
// overflowed).
void insert_anywhere(const NodePtr& n, std::size_t pos, std::string_view bytes, std::vector<NodePtr>& out) {
  if (n->leaf()) {
    const Leaf* l = as_leaf(n.get());
    const std::size_t b = l->byte_of(pos);
    std::string t;
    t.reserve(l->text().size() + bytes.size());
    t.append(l->text(), 0, b).append(bytes).append(l->text(), b);
    cut_leaves(t, out);
    return;
  }
  const Inner* in = as_inner(n.get());
  std::size_t rel = pos;
  const std::size_t i = pick(in, kChars, rel, true, nullptr);
  std::vector<NodePtr> kids(in->kids, in->kids + i);
  insert_anywhere(in->kids[i], rel, bytes, kids);
  kids.insert(kids.end(), in->kids + i + 1, in->kids + in->count);
  group_into(kids, out);
}

// A node worth merging with a neighbour.
bool underfull(const NodePtr& n) {
  return n->leaf() ? n->sum.bytes < kLoadLeaf / 4 : as_inner(n.get())->count < kFan / 2;
}

// Neighbours of one height with a small one among them merged (or their
// children spread over two nodes).
void merge_small(std::vector<NodePtr>& kids) {
  for (std::size_t i = 0; i + 1 < kids.size();) {
    const NodePtr& a = kids[i];
    const NodePtr& b = kids[i + 1];
    if (!underfull(a) && !underfull(b)) {
      ++i;
      continue;
    }
    if (a->leaf()) {
      if (a->sum.bytes + b->sum.bytes > kMaxLeaf) {
        ++i;
        continue;
      }
      kids[i] = make_leaf({as_leaf(a.get())->text(), as_leaf(b.get())->text()}, plus(a->sum, b->sum));
      kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      continue;
    }
    const Inner* x = as_inner(a.get());
    const Inner* y = as_inner(b.get());
    std::vector<NodePtr> both(x->kids, x->kids + x->count);
    both.insert(both.end(), y->kids, y->kids + y->count);
    std::vector<NodePtr> parents;
    group_into(both, parents);
    kids[i] = std::move(parents[0]);
    if (parents.size() == 1) {
      kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
      kids[i + 1] = std::move(parents[1]);
      ++i;
    }
  }
}

// Any removal of [start, end) (start < end, within n): what remains of n at
// its height, null when nothing does.
NodePtr remove_anywhere(const NodePtr& n, std::size_t start, std::size_t end) {
  if (n->leaf()) {
    const Leaf* l = as_leaf(n.get());
    const std::size_t b0 = l->byte_of(start);
    const std::size_t b1 = l->byte_of(end);
    if (b0 == 0 && b1 >= l->text().size()) return nullptr;
    const std::string_view t = l->text();
    return make_leaf({t.substr(0, b0), t.substr(b1)}, minus(l->sum, summarize(t.substr(b0, b1 - b0))), kEditRoom);
  }
  const Inner* in = as_inner(n.get());
  std::vector<NodePtr> kids;
  kids.reserve(in->count);
  std::size_t lo = 0;
  for (std::size_t i = 0; i < in->count; ++i) {
    const std::size_t hi = lo + in->counts[kChars][i];
    if (hi <= start || lo >= end) {
      kids.push_back(in->kids[i]);
    } else if (start > lo || end < hi) {
      if (NodePtr r = remove_anywhere(in->kids[i], std::max(start, lo) - lo, std::min(end, hi) - lo)) {
        kids.push_back(std::move(r));
      }
    }
    lo = hi;
  }
  merge_small(kids);
  if (kids.empty()) return nullptr;
  return make_inner(kids.data(), kids.size());
}

bool same(const TextSummary& a, const TextSummary& b) {
  return a.chars == b.chars && a.bytes == b.bytes && a.utf16 == b.utf16 && a.newlines == b.newlines;
}

bool check(const Node* n, bool& ok) {
  if (!n) return true;
  if (n->leaf()) {
    const Leaf* l = as_leaf(n);
    if (l->text().empty() || l->text().size() > kMaxLeaf) ok = false;
    if (!text::is_valid_utf8(l->text())) ok = false;
    if (!same(summarize(l->text()), l->sum)) ok = false;
    std::size_t lines = 0;
    if (l->hint_char > l->sum.chars || l->byte_and_lines_of(l->hint_char, lines) != l->hint_byte ||
        lines != l->hint_lines) {
      ok = false;
    }
    return ok;
  }
  const Inner* in = as_inner(n);
  if (in->count == 0 || in->count > kFan) return ok = false;
  TextSummary total;
  for (std::size_t i = 0; i < in->count; ++i) {
    const Node* k = in->kids[i].get();
    if (!k || k->height != n->height - 1) return ok = false;
    if (!same(in->kid_sum(i), k->sum)) ok = false;
    total += k->sum;
    check(k, ok);
  }
  if (!same(total, n->sum)) ok = false;
  return ok;
}

}  // namespace

Rope Rope::from_chars(std::u32string_view chars) { return Rope(build(encode(chars))); }

Rope Rope::from_utf8(std::string_view bytes) {
  // Through the builder a quarter megabyte at a time: each piece is checked
  // and cut while it is still in the cache.
  constexpr std::size_t kPiece = 256 * 1024;
  Builder builder;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) builder.append(bytes.substr(at, kPiece));
  return builder.finish();
}

std::size_t Rope::size() const { return chars_of(root_); }
std::size_t Rope::byte_size() const { return root_ ? root_->sum.bytes : 0; }
std::size_t Rope::utf16_size() const { return root_ ? root_->sum.utf16 : 0; }
std::size_t Rope::line_count() const { return (root_ ? root_->sum.newlines : 0) + 1; }
int Rope::height() const { return height_of(root_); }

bool Rope::check_invariants() const {
  bool ok = true;
  check(root_.get(), ok);
  return ok;
}

char32_t Rope::char_at(std::size_t index) const {
  const Node* n = root_.get();
  if (!n || index >= n->sum.chars) return 0;
  while (!n->leaf()) {
    const Inner* in = as_inner(n);
    n = in->kids[pick(in, kChars, index, false, nullptr)].get();
  }
  const Leaf* l = as_leaf(n);
  return decode_at(l->bytes() + l->byte_of(index));
}

namespace {

// Calls `call` with each leaf's bytes of the characters [start, end) of n.
template <class Call>
void visit_leaves(const Node* n, std::size_t start, std::size_t end, bool& go_on, Call& call) {
  if (!n || !go_on || start >= end || start >= n->sum.chars) return;
  if (n->leaf()) {
    const Leaf* l = as_leaf(n);
    const std::size_t b0 = l->byte_of(start);
    const std::size_t b1 = l->byte_of(std::min(end, n->sum.chars));
    go_on = call(std::string_view(l->text()).substr(b0, b1 - b0));
    return;
  }
  const Inner* in = as_inner(n);
  std::size_t lo = 0;
  for (std::size_t i = 0; i < in->count && lo < end && go_on; ++i) {
    const std::size_t hi = lo + in->counts[kChars][i];
    if (start < hi) visit_leaves(in->kids[i].get(), start > lo ? start - lo : 0, end - lo, go_on, call);
    lo = hi;
  }
}

}  // namespace

void Rope::visit_chunks(const Node* n, std::size_t start, std::size_t end, bool& go_on, const void* ctx,
                        bool (*call)(const void*, std::u32string_view)) {
  // One leaf's characters at a time, decoded here; a callback that walks
  // the text again has its own buffer.
  char32_t buf[kMaxLeaf];
  auto decode = [&](std::string_view bytes) {
    const std::size_t k = decode_into(reinterpret_cast<const Byte*>(bytes.data()), bytes.size(), buf);
    return call(ctx, std::u32string_view(buf, k));
  };
  visit_leaves(n, start, end, go_on, decode);
}

void Rope::visit_utf8_chunks(const Node* n, std::size_t start, std::size_t end, bool& go_on, const void* ctx,
                             bool (*call)(const void*, std::string_view)) {
  auto pass = [&](std::string_view bytes) { return call(ctx, bytes); };
  visit_leaves(n, start, end, go_on, pass);
}

std::u32string Rope::slice(std::size_t start, std::size_t end) const {
  std::u32string out;
  end = std::min(end, size());
  if (start >= end) return out;
  out.reserve(end - start);
  for_each_utf8_chunk(start, end, [&](std::string_view c) {
    append_decoded(out, c);
    return true;
  });
  return out;
}

std::string Rope::slice_utf8(std::size_t start, std::size_t end) const {
  std::string out;
  end = std::min(end, size());
  if (start >= end) return out;
  out.reserve(prefix(end).bytes - prefix(start).bytes);
  for_each_utf8_chunk(start, end, [&](std::string_view c) {
    out.append(c);
    return true;
  });
  return out;
}

std::size_t Rope::insert(std::size_t pos, std::u32string_view text) {
  pos = std::min(pos, size());
  if (text.empty()) return line_of_char(pos);
  const std::string bytes = encode(text);
  if (!root_) {
    root_ = build(bytes);
    return 0;
  }
  if (bytes.size() <= kMaxLeaf) {
    std::size_t line = 0;
    NodePtr copy;
    if (insert_in_leaf(root_, true, pos, bytes, summarize(bytes), line, copy)) {
      if (copy) root_ = std::move(copy);
      return line;
    }
  }
  const std::size_t line = line_of_char(pos);
  std::vector<NodePtr> top;
  insert_anywhere(root_, pos, bytes, top);
  root_ = build_over(std::move(top));
  return line;
}

std::size_t Rope::remove(std::size_t start, std::size_t end, std::u32string* removed) {
  end = std::min(end, size());
  if (removed != nullptr) removed->clear();
  if (start >= end) return line_of_char(start);
  if (end - start < kMaxLeaf) {
    TextSummary sub;
    std::size_t line = 0;
    NodePtr copy;
    if (remove_in_leaf(root_, true, start, end, sub, line, removed, copy)) {
      if (copy) root_ = std::move(copy);
      return line;
    }
  }
  if (removed != nullptr) *removed = slice(start, end);
  const std::size_t line = line_of_char(start);
  NodePtr rest = remove_anywhere(root_, start, end);
  // A root left with one child hands over to it.
  while (rest && !rest->leaf() && as_inner(rest.get())->count == 1) {
    NodePtr only = as_inner(rest.get())->kids[0];
    rest = std::move(only);
  }
  root_ = std::move(rest);
  return line;
}

namespace {

// The length of the start of s that ends on a whole sequence: a trailing
// lead byte whose sequence the bytes after s may complete is cut off.
std::size_t complete_prefix(std::string_view s) {
  const std::size_t n = s.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<Byte>(s[n - back]);
    if (c < 0x80) return n;
    if (c >= 0xC0) return sequence_length(c) > back ? n - back : n;
  }
  return n;
}

}  // namespace

struct Rope::Builder::Parts {
  std::vector<NodePtr> leaves;
  std::string held;     // the end of the last piece: a sequence it cut
  std::string pending;  // well-formed text short of a leaf

  // Well-formed text: full leaves cut off, the rest kept pending.
  void add(std::string_view t) {
    const auto cut_at = [](std::string_view s, std::size_t end) {
      while (end > 0 && end < s.size() && !is_lead(static_cast<Byte>(s[end]))) --end;
      return end;
    };
    if (!pending.empty()) {
      const std::size_t want = kLoadLeaf - pending.size();
      if (t.size() < want) {
        pending.append(t);
        return;
      }
      const std::size_t end = cut_at(t, want);
      pending.append(t.substr(0, end));
      leaves.push_back(make_leaf(pending));
      pending.clear();
      t.remove_prefix(end);
    }
    while (t.size() > kLoadLeaf) {
      std::size_t end = cut_at(t, kLoadLeaf);
      if (end == 0) end = kLoadLeaf;  // not reached with well-formed text
      leaves.push_back(make_leaf(t.substr(0, end)));
      t.remove_prefix(end);
    }
    pending.assign(t);
  }

  void feed(std::string_view bytes) {
    if (text::is_valid_utf8(bytes)) {
      add(bytes);
    } else {
      add(text::lossy_utf8(bytes));
    }
  }
};

Rope::Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Rope::Builder::~Builder() = default;
Rope::Builder::Builder(Builder&&) noexcept = default;
Rope::Builder& Rope::Builder::operator=(Builder&&) noexcept = default;

void Rope::Builder::append(std::string_view bytes) {
  if (!parts_) parts_ = std::make_unique<Parts>();
  appended_ += bytes.size();
  Parts& p = *parts_;
  std::string joined;
  std::string_view in = bytes;
  if (!p.held.empty()) {
    joined = p.held;
    joined.append(bytes);
    in = joined;
  }
  const std::size_t cut = complete_prefix(in);
  p.feed(in.substr(0, cut));
  p.held.assign(in.substr(cut));
}

Rope Rope::Builder::finish() {
  if (!parts_) return Rope();
  Parts& p = *parts_;
  // A sequence cut at the very end is broken: its reading as a file's.
  if (!p.held.empty()) p.feed(p.held);
  if (!p.pending.empty()) p.leaves.push_back(make_leaf(p.pending));
  NodePtr root = build_over(std::move(p.leaves));
  parts_ = std::make_unique<Parts>();
  appended_ = 0;
  return Rope(std::move(root));
}

}  // namespace vessarin::editor
