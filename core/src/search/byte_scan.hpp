// Vectorised byte scans under Grep: a literal finder, a byte counter and the
// text checks, each over a whole buffer.
//
// The literal finder compares two of the literal's bytes (the two rarest in
// source text) at their offsets over 32 (or 16) positions at once, and checks
// the whole literal only where both agree, so common bytes of the literal
// cost nothing and a rare literal is found at close to memory speed. With
// folding, ASCII letters compare without regard to case (the two bytes are
// compared with bit 0x20 set); other bytes compare exactly.
//
// AVX2 is used when the processor has it (checked once), SSE2 otherwise;
// other processors take a plain loop.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vessarin::search {

// How common a byte is in source text (0 never seen, 255 the most common).
unsigned byte_rank(unsigned char c);

class LiteralFinder {
 public:
  LiteralFinder() = default;
  // `fold`: ASCII letters match either case. The literal is not empty.
  LiteralFinder(std::string_view literal, bool fold);

  // The first offset at or after `from` where the literal begins within
  // [0, n), or npos.
  std::size_t find(const char* hay, std::size_t n, std::size_t from) const;
  std::size_t size() const { return needle_.size(); }
  bool empty() const { return needle_.empty(); }

  // Whether the literal begins at `at` (which leaves room for it).
  bool matches_at(const char* hay, std::size_t at) const;

 private:
  std::string needle_;  // letters lower-cased when folding
  bool fold_ = false;
  std::size_t at1_ = 0;  // offsets of the two compared bytes
  std::size_t at2_ = 0;
  unsigned char byte1_ = 0;
  unsigned char byte2_ = 0;
  bool fold1_ = false;  // whether the byte is a letter compared without case
  bool fold2_ = false;
};

// Number of `byte` in [p, p + n).
std::size_t count_byte(const char* p, std::size_t n, char byte);

// True when [p, p + n) holds only ASCII bytes.
bool all_ascii(const char* p, std::size_t n);

// The number of ASCII bytes [p, p + n) begins with.
std::size_t ascii_prefix(const char* p, std::size_t n);

}  // namespace vessarin::search
