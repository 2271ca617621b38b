// A quick necessary condition for a Grep pattern around one of its literal's
// places, so RE2 (whose every call costs about as much as reading a line) is
// asked only about lines that may match.
//
// It covers patterns that are a plain sequence of single-byte atoms: ASCII
// characters, ASCII classes ([a-z_], \w, \d, \s and the like) and their
// quantifiers (?, *, +, small {n,m}); anchors and word boundaries are let
// through as if absent. Around a place of the literal, the atoms before it
// must match the bytes right before it on the line, read backwards, and the
// atoms after it the bytes after it: a small automaton of at most 63 atoms
// run a bit per atom. Any other pattern gets no filter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vessarin::search {

class AtomFilter {
 public:
  // The filter of `pattern` around `literal` (one of the pattern's plain
  // runs), or none when the pattern is not a sequence of such atoms.
  static std::optional<AtomFilter> build(std::string_view pattern, std::string_view literal);

  // False only when no match can hold the literal at `at` in the lines
  // [0, n) of `base` (no atom takes a "\n", so the bytes read stay on the
  // literal's line).
  bool may_match(const char* base, std::size_t n, std::size_t at) const;

 private:
  std::array<std::uint64_t, 256> takes_{};  // bit x: atom x takes the byte
  std::uint64_t repeats_ = 0;                // bit x: atom x may take any number of bytes
  std::uint64_t optional_ = 0;               // bit x: atom x may take none
  unsigned first_ = 0;                       // the literal's atoms [first_, last_)
  unsigned last_ = 0;
  unsigned count_ = 0;
};

}  // namespace vessarin::search
