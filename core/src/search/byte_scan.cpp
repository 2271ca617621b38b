/*
 * Searches text for a literal, with ASCII case folding if asked, and counts a byte or checks for
 * ASCII in bulk. The LiteralFinder constructor picks the two bytes of the literal that are rarest
 * by a frequency table; find looks for places where both stand at their offsets and compares the
 * whole literal only there. On x86-64 each bulk function asks at run time whether AVX2 is present
 * and otherwise falls back to SSE2 or plain 64-bit words; other processors get memchr or simple
 * loops. The fallbacks give the same answers, so a change to one has to be made in its siblings
 * too.
 */
#include "search/byte_scan.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vessarin::search {

namespace {

// Byte frequencies measured over C and C++ headers, Python and JavaScript
// sources, on a log scale. Bytes above 0x7F are set to the middle: rare in
// most code, common in text of other scripts.
constexpr unsigned char kRank[128] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   95,  169, 0,   1,   20,  0,   0,    //
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    //
    217, 54,  150, 127, 37,  53,  70,  127, 153, 153, 143, 77,  167, 151, 160, 123,  //
    161, 158, 153, 143, 145, 142, 144, 135, 144, 138, 136, 118, 89,  121, 100, 53,   //
    64,  139, 114, 142, 122, 151, 120, 116, 103, 142, 72,  108, 142, 127, 144, 144,  //
    138, 70,  140, 158, 144, 113, 105, 76,  121, 99,  82,  116, 94,  116, 37,  179,  //
    99,  170, 131, 164, 161, 186, 155, 139, 148, 172, 81,  142, 162, 147, 173, 169,  //
    158, 92,  170, 176, 178, 150, 130, 120, 130, 140, 101, 108, 77,  107, 37,  0};

bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
unsigned char lower(unsigned char c) { return is_upper(c) ? static_cast<unsigned char>(c | 0x20) : c; }

// A finder's fields, flattened for the free functions below. `needle` points into the finder's own
// storage, so a Plan is built for one call and not kept. `fold1` and `fold2` say whether that byte
// is a letter to be matched in both cases.
struct Plan {
  const char* needle;
  std::size_t size;
  bool fold;
  std::size_t at1, at2;
  unsigned char byte1, byte2;
  bool fold1, fold2;
};

// When folding, the needle was lowered by the constructor, so only the text is lowered here. Reads
// `size` bytes from `at` without a bounds check.
bool verify(const Plan& p, const char* at) {
  if (!p.fold) return std::memcmp(at, p.needle, p.size) == 0;
  for (std::size_t i = 0; i < p.size; ++i) {
    if (lower(static_cast<unsigned char>(at[i])) != static_cast<unsigned char>(p.needle[i])) return false;
  }
  return true;
}

bool pair_at(const Plan& p, const char* hay, std::size_t s) {
  unsigned char a = static_cast<unsigned char>(hay[s + p.at1]);
  unsigned char b = static_cast<unsigned char>(hay[s + p.at2]);
  // Setting 0x20 lowers a letter but also changes other bytes: "[" (0x5B) becomes "{" (0x7B). It
  // is therefore done only when the wanted byte is a letter, and no byte but the two cases of that
  // letter can then compare equal.
  if (p.fold1) a |= 0x20;
  if (p.fold2) b |= 0x20;
  return a == p.byte1 && b == p.byte2;
}

// Starts in [from, last], one at a time.
std::size_t find_plain(const Plan& p, const char* hay, std::size_t from, std::size_t last) {
  for (std::size_t s = from; s <= last; ++s) {
    if (pair_at(p, hay, s) && verify(p, hay + s)) return s;
  }
  return std::string_view::npos;
}

#if defined(__x86_64__)

// Tests 32 starts per round: bit k of the mask says that both chosen bytes stand in place for the
// start s + k. The bits are taken from the lowest up, so the leftmost match is returned. The
// attribute compiles just this function for AVX2, which is why it may run only after have_avx2 has
// said yes.
__attribute__((target("avx2"))) std::size_t find_avx2(const Plan& p, const char* hay, std::size_t from,
                                                      std::size_t last) {
  const __m256i b1 = _mm256_set1_epi8(static_cast<char>(p.byte1));
  const __m256i b2 = _mm256_set1_epi8(static_cast<char>(p.byte2));
  const __m256i f1 = _mm256_set1_epi8(p.fold1 ? 0x20 : 0);
  const __m256i f2 = _mm256_set1_epi8(p.fold2 ? 0x20 : 0);
  std::size_t s = from;
  // Every start in [s, s + 31] is valid, so both loads stay inside the text.
  for (; s + 31 <= last; s += 32) {
    const __m256i a = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + s + p.at1)), f1);
    const __m256i b = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + s + p.at2)), f2);
    auto mask = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, b1), _mm256_cmpeq_epi8(b, b2))));
    while (mask != 0) {
      const std::size_t at = s + static_cast<std::size_t>(std::countr_zero(mask));
      if (verify(p, hay + at)) return at;
      mask &= mask - 1;
    }
  }
  // Fewer than 32 starts are left. With 100 bytes of text and a literal of 10, `last` is 90: the
  // rounds cover starts 0 to 63 and find_plain takes 64 to 90.
  return s <= last ? find_plain(p, hay, s, last) : std::string_view::npos;
}

// The same search 16 starts at a time; SSE2 belongs to every x86-64 processor, so no attribute or
// check is needed.
std::size_t find_sse2(const Plan& p, const char* hay, std::size_t from, std::size_t last) {
  const __m128i b1 = _mm_set1_epi8(static_cast<char>(p.byte1));
  const __m128i b2 = _mm_set1_epi8(static_cast<char>(p.byte2));
  const __m128i f1 = _mm_set1_epi8(p.fold1 ? 0x20 : 0);
  const __m128i f2 = _mm_set1_epi8(p.fold2 ? 0x20 : 0);
  std::size_t s = from;
  for (; s + 15 <= last; s += 16) {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + s + p.at1)), f1);
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + s + p.at2)), f2);
    auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b1), _mm_cmpeq_epi8(b, b2))));
    while (mask != 0) {
      const std::size_t at = s + static_cast<std::size_t>(std::countr_zero(mask));
      if (verify(p, hay + at)) return at;
      mask &= mask - 1;
    }
  }
  return s <= last ? find_plain(p, hay, s, last) : std::string_view::npos;
}

__attribute__((target("avx2"))) std::size_t count_avx2(const char* p, std::size_t n, char byte) {
  const __m256i want = _mm256_set1_epi8(byte);
  std::size_t total = 0;
  std::size_t i = 0;
  while (i + 32 <= n) {
    // Up to 255 rounds fit the per-byte counters; then they are summed.
    __m256i acc = _mm256_setzero_si256();
    // A 256th round could wrap a counter to 0. For 10000 bytes there are 312 blocks: one pass of
    // 255 rounds, one of 57, and 16 bytes for the tail loop.
    const std::size_t rounds = std::min<std::size_t>((n - i) / 32, 255);
    for (std::size_t r = 0; r < rounds; ++r, i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      // An equal byte compares as 0xFF, which is -1, so subtracting it adds one to that byte's
      // counter.
      acc = _mm256_sub_epi8(acc, _mm256_cmpeq_epi8(v, want));
    }
    // Adds up each group of eight counters into a 64-bit lane, four lanes in all.
    const __m256i sums = _mm256_sad_epu8(acc, _mm256_setzero_si256());
    total += static_cast<std::size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                      _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
  }
  for (; i < n; ++i) total += p[i] == byte;
  return total;
}

__attribute__((target("avx2"))) bool ascii_avx2(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    const auto* v = reinterpret_cast<const __m256i*>(p + i);
    // A byte outside ASCII has its top bit set, and the OR keeps that bit, so one test answers for
    // 128 bytes.
    const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)),
                                        _mm256_or_si256(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3)));
    if (_mm256_movemask_epi8(any) != 0) return false;
  }
  for (; i + 32 <= n; i += 32) {
    if (_mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i))) != 0) return false;
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  }
  return true;
}

__attribute__((target("avx2"))) std::size_t ascii_prefix_avx2(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const auto high = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i))));
    // Each mask bit is the top bit of one byte, so the lowest set bit is the first non-ASCII byte.
    if (high != 0) return i + static_cast<std::size_t>(std::countr_zero(high));
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

// libgcc reads the processor's features before any of our code runs.
bool have_avx2() { return __builtin_cpu_supports("avx2"); }

#endif

std::size_t count_words(const char* p, std::size_t n, char byte) {
  std::size_t total = 0;
  std::size_t i = 0;
  constexpr std::uint64_t k7f = 0x7F7F7F7F7F7F7F7FULL;
  // The cast keeps a byte above 0x7F from being sign-extended and spoiling the other copies.
  const std::uint64_t spread = 0x0101010101010101ULL * static_cast<unsigned char>(byte);
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t x = w ^ spread;  // zero bytes where `byte` was
    // Leaves 0x80 in each byte of x that is zero and 0 elsewhere, so the popcount is the number of
    // hits. A zero byte gives 0x7F before the inversion, while 0x01 gives 0x80 | 0x7F = 0xFF.
    // Masking first keeps each sum at 0xFE or below, so no carry reaches a neighbour and the count
    // is exact.
    const std::uint64_t y = ~(((x & k7f) + k7f) | x | k7f);
    total += static_cast<std::size_t>(std::popcount(y));
  }
  for (; i < n; ++i) total += p[i] == byte;
  return total;
}

}  // namespace

// A lower rank means a rarer byte.
unsigned byte_rank(unsigned char c) { return c < 0x80 ? kRank[c] : 128; }

LiteralFinder::LiteralFinder(std::string_view literal, bool fold) : needle_(literal), fold_(fold) {
  if (needle_.empty()) return;
  const auto rank_of = [&](unsigned char c) {
    if (fold && (is_upper(c) || is_lower(c))) {
      // A folded letter is found in either case, so it counts as common as the commoner of the
      // two.
      return std::max(byte_rank(static_cast<unsigned char>(c | 0x20)), byte_rank(static_cast<unsigned char>(c & ~0x20)));
    }
    return byte_rank(c);
  };
  if (fold) {
    for (char& c : needle_) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
  }
  // The rarest byte, then the rarest at another offset (the same offset for a
  // one-byte literal).
  std::size_t best = 0;
  for (std::size_t i = 1; i < needle_.size(); ++i) {
    if (rank_of(static_cast<unsigned char>(needle_[i])) < rank_of(static_cast<unsigned char>(needle_[best]))) best = i;
  }
  // `second` equal to `best` means that none is chosen yet, so the first other offset is taken
  // whatever its rank. In "size" without folding the ranks are 176, 172, 101 and 186: `best` is 2
  // (the "z") and `second` ends at 1 (the "i").
  std::size_t second = best;
  for (std::size_t i = 0; i < needle_.size(); ++i) {
    if (i == best) continue;
    if (second == best ||
        rank_of(static_cast<unsigned char>(needle_[i])) < rank_of(static_cast<unsigned char>(needle_[second])))
      second = i;
  }
  at1_ = best;
  at2_ = second;
  byte1_ = static_cast<unsigned char>(needle_[at1_]);
  byte2_ = static_cast<unsigned char>(needle_[at2_]);
  fold1_ = fold && is_lower(byte1_);
  fold2_ = fold && is_lower(byte2_);
}

// The caller must make sure that the whole literal fits in the text from `at`.
bool LiteralFinder::matches_at(const char* hay, std::size_t at) const {
  const Plan p{needle_.data(), needle_.size(), fold_, at1_, at2_, byte1_, byte2_, fold1_, fold2_};
  return verify(p, hay + at);
}

std::size_t LiteralFinder::find(const char* hay, std::size_t n, std::size_t from) const {
  const std::size_t m = needle_.size();
  // The order matters: n < m is ruled out before n - m is computed, which would wrap around
  // otherwise.
  if (m == 0 || n < m || from > n - m) return std::string_view::npos;
  const std::size_t last = n - m;
  const Plan p{needle_.data(), m, fold_, at1_, at2_, byte1_, byte2_, fold1_, fold2_};
#if defined(__x86_64__)
  return have_avx2() ? find_avx2(p, hay, from, last) : find_sse2(p, hay, from, last);
#else
  // memchr looks for a single byte value, so a letter wanted in both cases goes to find_plain
  // instead.
  if (!fold1_) {
    // memchr on the rarest byte, then the whole literal.
    std::size_t scan = from + at1_;
    while (scan <= last + at1_) {
      const void* hit = std::memchr(hay + scan, byte1_, last + at1_ + 1 - scan);
      if (hit == nullptr) return std::string_view::npos;
      const std::size_t s = static_cast<std::size_t>(static_cast<const char*>(hit) - hay) - at1_;
      if (pair_at(p, hay, s) && verify(p, hay + s)) return s;
      scan = s + at1_ + 1;
    }
    return std::string_view::npos;
  }
  return find_plain(p, hay, from, last);
#endif
}

std::size_t count_byte(const char* p, std::size_t n, char byte) {
#if defined(__x86_64__)
  if (have_avx2()) return count_avx2(p, n, byte);
#endif
  return count_words(p, n, byte);
}

std::size_t ascii_prefix(const char* p, std::size_t n) {
#if defined(__x86_64__)
  if (have_avx2()) return ascii_prefix_avx2(p, n);
#endif
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    // Only tells that the word holds a non-ASCII byte; the byte loop below finds which one, so the
    // result does not depend on the byte order of the machine.
    if ((w & 0x8080808080808080ULL) != 0) break;
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

bool all_ascii(const char* p, std::size_t n) {
#if defined(__x86_64__)
  if (have_avx2()) return ascii_avx2(p, n);
#endif
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    std::uint64_t w[4];
    std::memcpy(w, p + i, 32);
    // Any top bit among the 32 bytes survives the OR of the four words.
    if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) != 0) return false;
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  }
  return true;
}

}  // namespace vessarin::search
