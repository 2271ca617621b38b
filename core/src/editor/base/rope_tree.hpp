// The rope's tree, shared by its two files (rope.cpp: building and editing;
// rope_positions.cpp: lines, UTF-16 and byte positions): the leaves' UTF-8
// helpers, the node kinds and the descent by one measure.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "editor/base/rope.hpp"
#include "editor/base/unicode.hpp"
#include "util/text.hpp"

namespace vessarin::editor {

namespace rope_detail {

// Leaves hold UTF-8, so ASCII text costs one byte per character. A leaf holds
// at most this many bytes; loading fills leaves to half of it so that typing
// into a fresh document rarely has to split one, and leaves this big keep the
// tree's nodes a small share of the memory (a few percent).
constexpr std::size_t kMaxLeaf = 4096;
constexpr std::size_t kLoadLeaf = 2048;

using Byte = unsigned char;

inline bool is_lead(Byte b) { return (b & 0xC0) != 0x80; }
inline std::size_t sequence_length(Byte b) { return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

// The character whose (well-formed) encoding starts at p.
inline char32_t decode_at(const Byte* p) {
  const Byte c = p[0];
  if (c < 0x80) return c;
  if (c < 0xE0) return static_cast<char32_t>(((c & 0x1F) << 6) | (p[1] & 0x3F));
  if (c < 0xF0) return static_cast<char32_t>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
  return static_cast<char32_t>(((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F));
}

// Well-formed UTF-8 to characters, written at out; the number written.
inline std::size_t decode_into(const Byte* p, std::size_t n, char32_t* out) {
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

inline void append_decoded(std::u32string& out, std::string_view bytes) {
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
inline TextSummary summarize(const Byte* p, std::size_t n) {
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

inline TextSummary summarize(std::string_view bytes) {
  return summarize(reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
}

// The offset of the k-th (from 0) byte of p[0, n) that starts a character
// (kind 0) or is a line feed (kind 1); n when there are not that many.
template <int kind>
inline std::size_t nth_byte(const Byte* p, std::size_t n, std::size_t k) {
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
inline std::size_t locate_char(const Byte* p, std::size_t n, std::size_t k, std::size_t& newlines) {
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
inline std::size_t back_chars(const Byte* p, std::size_t b, std::size_t back, std::size_t& lines) {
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

}  // namespace rope_detail

// Every node: its subtree's counts. Leaves hold the text; inner nodes up to
// kFan children, every leaf of a tree at the same depth (a B-tree), so a
// descent reads a few wide nodes instead of a long chain of narrow ones.
struct Rope::Node {
  std::atomic<std::size_t> refs{1};
  TextSummary sum;
  int height = 0;  // a leaf is 0
  bool leaf() const { return height == 0; }
};

namespace rope_detail {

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

inline const Leaf* as_leaf(const Rope::Node* n) { return static_cast<const Leaf*>(n); }
inline const Inner* as_inner(const Rope::Node* n) { return static_cast<const Inner*>(n); }

// The child of n holding `target` of measure m, `target` made relative to
// it; with `inclusive`, a target at a child's end belongs to that child.
// `before`, when given, receives the counts of the children before it.
inline std::size_t pick(const Inner* n, Measure m, std::size_t& target, bool inclusive, TextSummary* before) {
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

}  // namespace rope_detail

}  // namespace vessarin::editor
