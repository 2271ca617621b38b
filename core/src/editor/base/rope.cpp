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

#include "editor/base/unicode.hpp"
#include "util/text.hpp"

namespace vessarin::editor {

namespace {

// Leaves hold UTF-8, so ASCII text costs one byte per character. A leaf holds
// at most this many bytes; loading fills leaves to half of it so that typing
// into a fresh document rarely has to split one, and leaves this big keep the
// tree's nodes a small share of the memory (a few percent).
constexpr std::size_t kMaxLeaf = 4096;
constexpr std::size_t kLoadLeaf = 2048;

using Byte = unsigned char;

bool is_lead(Byte b) { return (b & 0xC0) != 0x80; }
std::size_t sequence_length(Byte b) { return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

// The character whose (well-formed) encoding starts at p.
char32_t decode_at(const Byte* p) {
  const Byte c = p[0];
  if (c < 0x80) return c;
  if (c < 0xE0) return static_cast<char32_t>(((c & 0x1F) << 6) | (p[1] & 0x3F));
  if (c < 0xF0) return static_cast<char32_t>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
  return static_cast<char32_t>(((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F));
}

// Well-formed UTF-8 to characters, written at out; the number written.
std::size_t decode_into(const Byte* p, std::size_t n, char32_t* out) {
  std::size_t i = 0;
  std::size_t k = 0;
  while (i < n) {
#if defined(__SSE2__)
    // Sixteen ASCII bytes at a time: most text is ASCII.
    while (i + 16 <= n) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      if (_mm_movemask_epi8(x) != 0) break;
      const __m128i zero = _mm_setzero_si128();
      const __m128i lo = _mm_unpacklo_epi8(x, zero);
      const __m128i hi = _mm_unpackhi_epi8(x, zero);
      auto* o = reinterpret_cast<__m128i*>(out + k);
      _mm_storeu_si128(o, _mm_unpacklo_epi16(lo, zero));
      _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo, zero));
      _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi, zero));
      _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi, zero));
      i += 16;
      k += 16;
    }
    if (i >= n) break;
#endif
    out[k++] = decode_at(p + i);
    i += sequence_length(p[i]);
  }
  return k;
}

void append_decoded(std::u32string& out, std::string_view bytes) {
  const std::size_t old = out.size();
  out.resize(old + bytes.size());
  const std::size_t k = decode_into(reinterpret_cast<const Byte*>(bytes.data()), bytes.size(), out.data() + old);
  out.resize(old + k);
}

#if defined(__SSE2__)
// 0xFF in each byte of x that continues a character (0x80..0xBF), starts a
// four-byte character (two UTF-16 units), is a line feed.
[[gnu::always_inline]] inline __m128i continuation(__m128i x) { return _mm_cmplt_epi8(x, _mm_set1_epi8(-64)); }
[[gnu::always_inline]] inline __m128i four_byte(__m128i x) {
  return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(-17)), _mm_cmplt_epi8(x, _mm_setzero_si128()));
}
[[gnu::always_inline]] inline __m128i line_feed(__m128i x) { return _mm_cmpeq_epi8(x, _mm_set1_epi8('\n')); }
[[gnu::always_inline]] inline __m128i load16(const Byte* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// The sum of the bytes of v.
[[gnu::always_inline]] inline std::size_t byte_sum(__m128i v) {
  const __m128i s = _mm_sad_epu8(v, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(s)) + static_cast<std::size_t>(_mm_extract_epi16(s, 4));
}
// Bits set in a 16-bit mask, without a library call where the processor's
// instruction is not assumed.
[[gnu::always_inline]] inline std::size_t bits16(unsigned m) {
  m = m - ((m >> 1) & 0x5555u);
  m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
  m = (m + (m >> 4)) & 0x0F0Fu;
  return (m + (m >> 8)) & 0x1Fu;
}
#endif

// The counts of well-formed UTF-8.
TextSummary summarize(const Byte* p, std::size_t n) {
  std::size_t cont = 0;
  std::size_t four = 0;
  std::size_t newlines = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Byte-wide counters, added up before they can overflow.
  const __m128i zero = _mm_setzero_si128();
  __m128i total_cont = zero;
  __m128i total_four = zero;
  __m128i total_nl = zero;
  while (i + 16 <= n) {
    __m128i c = zero;
    __m128i f = zero;
    __m128i l = zero;
    for (int round = 0; round < 255 && i + 16 <= n; ++round, i += 16) {
      const __m128i x = load16(p + i);
      c = _mm_sub_epi8(c, continuation(x));
      f = _mm_sub_epi8(f, four_byte(x));
      l = _mm_sub_epi8(l, line_feed(x));
    }
    total_cont = _mm_add_epi64(total_cont, _mm_sad_epu8(c, zero));
    total_four = _mm_add_epi64(total_four, _mm_sad_epu8(f, zero));
    total_nl = _mm_add_epi64(total_nl, _mm_sad_epu8(l, zero));
  }
  const auto sum64 = [](__m128i v) {
    return static_cast<std::size_t>(_mm_cvtsi128_si64(v)) +
           static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
  };
  cont = sum64(total_cont);
  four = sum64(total_four);
  newlines = sum64(total_nl);
#endif
  for (; i < n; ++i) {
    cont += !is_lead(p[i]);
    four += p[i] >= 0xF0;
    newlines += p[i] == '\n';
  }
  TextSummary s;
  s.bytes = n;
  s.chars = n - cont;
  s.utf16 = s.chars + four;
  s.newlines = newlines;
  return s;
}

TextSummary summarize(std::string_view bytes) {
  return summarize(reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
}

// The offset of the k-th (from 0) byte of p[0, n) that starts a character
// (kind 0) or is a line feed (kind 1); n when there are not that many.
template <int kind>
std::size_t nth_byte(const Byte* p, std::size_t n, std::size_t k) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const auto match = [](__m128i x) {
    return kind == 0 ? _mm_xor_si128(continuation(x), _mm_set1_epi8(-1)) : line_feed(x);
  };
  // Sixty-four bytes at a time while the byte lies further on.
  for (; i + 64 <= n; i += 64) {
    __m128i acc = _mm_sub_epi8(_mm_setzero_si128(), match(load16(p + i)));
    acc = _mm_sub_epi8(acc, match(load16(p + i + 16)));
    acc = _mm_sub_epi8(acc, match(load16(p + i + 32)));
    acc = _mm_sub_epi8(acc, match(load16(p + i + 48)));
    const std::size_t c = byte_sum(acc);
    if (k < c) break;
    k -= c;
  }
  for (; i + 16 <= n; i += 16) {
    auto bits = static_cast<unsigned>(_mm_movemask_epi8(match(load16(p + i))));
    const std::size_t c = bits16(bits);
    if (k >= c) {
      k -= c;
      continue;
    }
    for (; k > 0; --k) bits &= bits - 1;
    return i + static_cast<std::size_t>(std::countr_zero(bits));
  }
#endif
  for (; i < n; ++i) {
    if ((kind == 0 ? is_lead(p[i]) : p[i] == '\n') && k-- == 0) return i;
  }
  return n;
}

// The offset of character k (from 0) of p[0, n), and the line feeds before
// it; n when there are not that many characters.
std::size_t locate_char(const Byte* p, std::size_t n, std::size_t k, std::size_t& newlines) {
  std::size_t i = 0;
  std::size_t nl = 0;
#if defined(__SSE2__)
  const __m128i ones = _mm_set1_epi8(-1);
  for (; i + 64 <= n; i += 64) {
    __m128i leads = _mm_setzero_si128();
    __m128i feeds = _mm_setzero_si128();
    for (std::size_t j = 0; j < 64; j += 16) {
      const __m128i x = load16(p + i + j);
      leads = _mm_sub_epi8(leads, _mm_xor_si128(continuation(x), ones));
      feeds = _mm_sub_epi8(feeds, line_feed(x));
    }
    const std::size_t c = byte_sum(leads);
    if (k < c) break;
    k -= c;
    nl += byte_sum(feeds);
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i x = load16(p + i);
    auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_xor_si128(continuation(x), ones)));
    const auto feeds = static_cast<unsigned>(_mm_movemask_epi8(line_feed(x)));
    const std::size_t c = bits16(bits);
    if (k >= c) {
      k -= c;
      nl += bits16(feeds);
      continue;
    }
    for (; k > 0; --k) bits &= bits - 1;
    const auto at = static_cast<unsigned>(std::countr_zero(bits));
    newlines = nl + bits16(feeds & ((1u << at) - 1));
    return i + at;
  }
#endif
  for (; i < n; ++i) {
    if (is_lead(p[i])) {
      if (k == 0) break;
      --k;
    }
    nl += p[i] == '\n';
  }
  newlines = nl;
  return i;
}

// From a character's start at byte b with `lines` line feeds before it,
// `back` characters towards the start: that character's byte, `lines` made
// the line feeds before it.
std::size_t back_chars(const Byte* p, std::size_t b, std::size_t back, std::size_t& lines) {
  std::size_t i = b;
#if defined(__SSE2__)
  const __m128i ones = _mm_set1_epi8(-1);
  while (i >= 64 && back > 0) {
    __m128i leads = _mm_setzero_si128();
    __m128i feeds = _mm_setzero_si128();
    for (std::size_t j = 0; j < 64; j += 16) {
      const __m128i x = load16(p + i - 64 + j);
      leads = _mm_sub_epi8(leads, _mm_xor_si128(continuation(x), ones));
      feeds = _mm_sub_epi8(feeds, line_feed(x));
    }
    const std::size_t c = byte_sum(leads);
    if (c >= back) break;
    back -= c;
    lines -= byte_sum(feeds);
    i -= 64;
  }
#endif
  while (back > 0) {
    --i;
    if (is_lead(p[i])) --back;
    if (p[i] == '\n') --lines;
  }
  return i;
}

}  // namespace

// Every node: its subtree's counts. Leaves hold the text; inner nodes up to
// kFan children, every leaf of a tree at the same depth (a B-tree), so a
// descent reads a few wide nodes instead of a long chain of narrow ones.
struct Rope::Node {
  std::atomic<std::size_t> refs{1};
  TextSummary sum;
  int height = 0;  // a leaf is 0
  bool leaf() const { return height == 0; }
};

namespace {

constexpr std::size_t kFan = 16;

enum Measure { kChars, kBytes, kUnits, kLines };

// A leaf's UTF-8 follows it in the same allocation, a little room spared
// once it has been edited: a descent reaches the bytes without a second
// pointer, and a loaded leaf costs its bytes and a small header.
struct Leaf : Rope::Node {
  std::uint32_t len = 0;
  std::uint32_t room = 0;  // bytes the allocation holds
  // Where the last edit in place ended (character, byte, line feeds before):
  // the next keystroke is found from there instead of from the leaf's start.
  // Written only while this rope alone holds the leaf, so a reader sharing
  // it never sees the hint change.
  std::uint32_t hint_char = 0;
  std::uint32_t hint_byte = 0;
  std::uint32_t hint_lines = 0;
  const Byte* bytes() const { return reinterpret_cast<const Byte*>(this + 1); }
  char* chars() { return reinterpret_cast<char*>(this + 1); }
  std::string_view text() const { return {reinterpret_cast<const char*>(this + 1), len}; }
  bool fits(std::size_t more) const { return len + more <= room; }
  // In place, within the room.
  void insert_bytes(std::size_t at, std::string_view b) {
    std::memmove(chars() + at + b.size(), chars() + at, len - at);
    std::memcpy(chars() + at, b.data(), b.size());
    len += static_cast<std::uint32_t>(b.size());
  }
  void erase_bytes(std::size_t at, std::size_t n) {
    std::memmove(chars() + at, chars() + at + n, len - at - n);
    len -= static_cast<std::uint32_t>(n);
  }
  // All ASCII: a character is a byte.
  bool ascii() const { return sum.bytes == sum.chars; }
  // The byte offset of character k (clamped to the end).
  std::size_t byte_of(std::size_t k) const {
    if (k >= sum.chars) return sum.bytes;
    return ascii() ? k : nth_byte<0>(bytes(), len, k);
  }
  // The same, with the line feeds before it, in one pass.
  std::size_t byte_and_lines_of(std::size_t k, std::size_t& newlines) const {
    if (k >= sum.chars) {
      newlines = sum.newlines;
      return sum.bytes;
    }
    return locate_char(bytes(), len, k, newlines);
  }
  // byte_and_lines_of, walking from the nearest of the leaf's start, its
  // hint and its end.
  std::size_t byte_and_lines_near(std::size_t k, std::size_t& newlines) const {
    if (k >= sum.chars) return byte_and_lines_of(k, newlines);
    const std::size_t from_end = sum.chars - k;
    if (k >= hint_char) {
      const std::size_t ahead = k - hint_char;
      if (ahead <= from_end) {
        std::size_t more = 0;
        const std::size_t b = hint_byte + locate_char(bytes() + hint_byte, len - hint_byte, ahead, more);
        newlines = hint_lines + more;
        return b;
      }
    } else if (hint_char - k < std::min(k, from_end)) {
      newlines = hint_lines;
      return back_chars(bytes(), hint_byte, hint_char - k, newlines);
    }
    if (from_end < k) {
      newlines = sum.newlines;
      return back_chars(bytes(), len, from_end, newlines);
    }
    return byte_and_lines_of(k, newlines);
  }
  void set_hint(std::size_t c, std::size_t b, std::size_t lines) {
    hint_char = static_cast<std::uint32_t>(c);
    hint_byte = static_cast<std::uint32_t>(b);
    hint_lines = static_cast<std::uint32_t>(lines);
  }
};

struct Inner : Rope::Node {
  std::size_t count = 0;
  // The children's counts, an array per measure: a descent by one measure
  // reads two cache lines of a node.
  std::size_t counts[4][kFan] = {};
  Rope::NodePtr kids[kFan];
  TextSummary kid_sum(std::size_t i) const {
    TextSummary s;
    s.chars = counts[kChars][i];
    s.bytes = counts[kBytes][i];
    s.utf16 = counts[kUnits][i];
    s.newlines = counts[kLines][i];
    return s;
  }
  void set_kid_sum(std::size_t i, const TextSummary& s) {
    counts[kChars][i] = s.chars;
    counts[kBytes][i] = s.bytes;
    counts[kUnits][i] = s.utf16;
    counts[kLines][i] = s.newlines;
  }
};

const Leaf* as_leaf(const Rope::Node* n) { return static_cast<const Leaf*>(n); }
const Inner* as_inner(const Rope::Node* n) { return static_cast<const Inner*>(n); }

// The child of n holding `target` of measure m, `target` made relative to
// it; with `inclusive`, a target at a child's end belongs to that child.
// `before`, when given, receives the counts of the children before it.
std::size_t pick(const Inner* n, Measure m, std::size_t& target, bool inclusive, TextSummary* before) {
  const std::size_t last = n->count - 1;
  std::size_t i = 0;
  for (; i < last; ++i) {
    const std::size_t c = n->counts[m][i];
    if (inclusive ? target <= c : target < c) break;
    target -= c;
  }
  if (before != nullptr) {
    for (std::size_t j = 0; j < i; ++j) *before += n->kid_sum(j);
  }
  return i;
}

}  // namespace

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

TextSummary Rope::prefix(std::size_t chars) const {
  TextSummary acc;
  const Node* n = root_.get();
  if (!n) return acc;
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
    n = in->kids[pick(in, kLines, k, true, &spot.before)].get();
  }
  const Leaf* l = as_leaf(n);
  const std::size_t i = std::min(nth_byte<1>(l->bytes(), l->text().size(), k - 1) + 1, l->text().size());
  spot.before += summarize(l->bytes(), i);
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
        if (c == '\n') return start + (count > 0 && prev == '\r' ? count - 1 : count);
        if (count == column) return start + column;
        prev = c;
        i += sequence_length(c);
      }
    }
  }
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
      cont = _mm_sub_epi8(cont, continuation(x));
      four = _mm_sub_epi8(four, four_byte(x));
    }
    const std::size_t chars = 64 - byte_sum(cont);
    const std::size_t units = chars + byte_sum(four);
    if (units > unit) break;
    unit -= units;
    acc += chars;
  }
#endif
  for (; i < size; ++i) {
    const Byte c = p[i];
    if (!is_lead(c)) continue;
    const std::size_t len = c >= 0xF0 ? 2 : 1;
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
    return before.utf16 + summarize(p, b).utf16 - locate_line(root_.get(), before.newlines).before.utf16;
  }
  const TextSummary at = prefix(index);
  return at.utf16 - locate_line(root_.get(), at.newlines).before.utf16;
}

std::size_t Rope::char_of_utf16_position(std::size_t line, std::size_t column) const {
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
        if (units + len > column) return at;
        units += len;
        prev = c;
        i += sequence_length(c);
      }
    }
  }
  const std::size_t start = spot.before.chars;
  const std::size_t end = start + line_len(line);
  return std::min(utf16_to_char(spot.before.utf16 + column), end);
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
