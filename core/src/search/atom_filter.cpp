/*
 * Parses a pattern into a flat list of atoms, then runs that list over the bytes around a known
 * place of a literal, as an automaton whose states are the bits of one 64-bit word. build finds
 * which atoms are the literal and turns the atoms' byte sets into one mask per byte value;
 * may_match steps through those masks, first leftwards from the literal, then rightwards. Whatever
 * the parser does not model ends in nullopt, so such a pattern gets no filter at all.
 */
#include "search/atom_filter.hpp"

#include <string>
#include <vector>

namespace vessarin::search {

namespace {

using ByteSet = std::array<bool, 256>;

struct Atom {
  ByteSet takes{};
  bool optional = false;
  bool repeats = false;  // any number of bytes (always optional too)
};

// The automaton has one state more than it has atoms, bits 0 to count_, so 63 atoms fill a 64-bit
// word.
constexpr std::size_t kMaxAtoms = 63;
constexpr int kMaxCount = 8;  // larger counted repeats give no filter

void add_range(ByteSet& set, unsigned char lo, unsigned char hi) {
  for (unsigned c = lo; c <= hi; ++c) set[c] = true;
}

// The ASCII classes of RE2's \d, \w and \s (with \v, which only widens it).
bool add_class_escape(ByteSet& set, char e) {
  if (e == 'd' || e == 'w') add_range(set, '0', '9');
  if (e == 'w') {
    add_range(set, 'a', 'z');
    add_range(set, 'A', 'Z');
    set['_'] = true;
  }
  if (e == 's') {
    for (const char c : std::string_view("\t\n\v\f\r ")) set[static_cast<unsigned char>(c)] = true;
  }
  return e == 'd' || e == 'w' || e == 's';
}

// The one byte an escape stands for, or -1.
int escaped_byte(char e) {
  switch (e) {
    case 't': return '\t';
    case 'n': return '\n';
    case 'r': return '\r';
    case 'f': return '\f';
    case 'v': return '\v';
    default: break;
  }
  const auto u = static_cast<unsigned char>(e);
  // Letters and digits without a case above may be classes or numeric escapes, so they are
  // refused; escaped punctuation stands for itself, as in \. for a dot.
  if (u >= 0x80 || u < 0x20 || (e >= '0' && e <= '9') || (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z')) return -1;
  return u;
}

bool plain_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x7F;
}

// A class "[...]" from `i` (at the "["); false for what is not modelled
// (negation, named classes, non-ASCII).
bool parse_class(std::string_view p, std::size_t& i, ByteSet& set) {
  ++i;
  if (i < p.size() && p[i] == '^') return false;
  bool first = true;
  // A "]" right after the "[" is a member, not the end: "[]a]" takes "]" and "a".
  while (i < p.size() && (p[i] != ']' || first)) {
    first = false;
    int lo;
    if (p[i] == '\\') {
      if (i + 1 >= p.size()) return false;
      if (add_class_escape(set, p[i + 1])) {
        i += 2;
        continue;
      }
      lo = escaped_byte(p[i + 1]);
      i += 2;
    } else if (p[i] == '[') {
      return false;  // [:name:] and the like
    } else {
      if (!plain_byte(p[i])) return false;
      lo = static_cast<unsigned char>(p[i]);
      ++i;
    }
    if (lo < 0) return false;
    // A "-" just before the closing "]" makes no range: in "[a-]" the "a" is added alone and the
    // next round adds the "-".
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      if (p[i + 1] == '\\' || p[i + 1] == '[' || !plain_byte(p[i + 1])) return false;
      const auto hi = static_cast<unsigned char>(p[i + 1]);
      if (hi < lo) return false;
      add_range(set, static_cast<unsigned char>(lo), hi);
      i += 2;
    } else {
      set[static_cast<unsigned>(lo)] = true;
    }
  }
  if (i >= p.size()) return false;
  ++i;  // the "]"
  return true;
}

// "{n}", "{n,}" or "{n,m}" at `i`; false when it is none of them or too large.
bool parse_count(std::string_view p, std::size_t& i, int& lo, int& hi) {
  const std::size_t close = p.find('}', i);
  if (close == std::string_view::npos) return false;
  const std::string_view inside = p.substr(i + 1, close - i - 1);
  const std::size_t comma = inside.find(',');
  const auto number = [](std::string_view s, int& out) {
    // With two digits at most, stoi cannot overflow or throw.
    if (s.empty() || s.size() > 2 || s.find_first_not_of("0123456789") != std::string_view::npos) return false;
    out = std::stoi(std::string(s));
    return true;
  };
  if (!number(inside.substr(0, comma), lo)) return false;
  if (comma == std::string_view::npos) {
    hi = lo;
  } else if (comma + 1 == inside.size()) {
    hi = -1;
  } else if (!number(inside.substr(comma + 1), hi) || hi < lo) {
    return false;
  }
  if (lo > kMaxCount || hi > kMaxCount) return false;
  i = close + 1;
  return true;
}

std::optional<std::vector<Atom>> parse_atoms(std::string_view p) {
  std::vector<Atom> atoms;
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '^' || c == '$') {
      ++i;
      continue;
    }
    Atom atom;
    if (c == '\\') {
      if (i + 1 >= p.size()) return std::nullopt;
      const char e = p[i + 1];
      i += 2;
      // A word boundary takes no byte, so dropping it can only let more lines through.
      if (e == 'b' || e == 'B') continue;
      if (!add_class_escape(atom.takes, e)) {
        const int b = escaped_byte(e);
        if (b < 0) return std::nullopt;
        atom.takes[static_cast<unsigned>(b)] = true;
      }
    } else if (c == '[') {
      if (!parse_class(p, i, atom.takes)) return std::nullopt;
    } else if (std::string_view("()|.?*+{").find(c) != std::string_view::npos || !plain_byte(c)) {
      return std::nullopt;
    } else {
      atom.takes[static_cast<unsigned char>(c)] = true;
      ++i;
    }
    int lo = 1;
    int hi = 1;
    if (i < p.size()) {
      if (p[i] == '?') lo = 0, ++i;
      else if (p[i] == '*') lo = 0, hi = -1, ++i;
      else if (p[i] == '+') hi = -1, ++i;
      else if (p[i] == '{' && !parse_count(p, i, lo, hi)) return std::nullopt;
      if (i < p.size() && p[i] == '?' && !(lo == 1 && hi == 1)) ++i;  // lazy: the same lines match
      if (i < p.size() && std::string_view("?*+{").find(p[i]) != std::string_view::npos) return std::nullopt;
    }
    // Counts are spelled out as copies: a{2,4} gives two required and two optional atoms, a+ one
    // required and one repeating, a{0} none.
    for (int k = 0; k < lo; ++k) atoms.push_back(atom);
    Atom rest = atom;
    rest.optional = true;
    if (hi < 0) {
      rest.repeats = true;
      atoms.push_back(rest);
    } else {
      for (int k = lo; k < hi; ++k) atoms.push_back(rest);
    }
    if (atoms.size() > kMaxAtoms) return std::nullopt;
  }
  return atoms;
}

// True when the atom must take exactly one byte and that byte can only be `c`, so a literal found
// in the text fits these atoms with no choice left.
bool is_exact(const Atom& a, char c) {
  if (a.optional || a.repeats || !a.takes[static_cast<unsigned char>(c)]) return false;
  int n = 0;
  for (const bool t : a.takes) n += t;
  return n == 1;
}

}  // namespace

std::optional<AtomFilter> AtomFilter::build(std::string_view pattern, std::string_view literal) {
  const auto atoms = parse_atoms(pattern);
  if (!atoms || literal.empty() || literal.size() > atoms->size()) return std::nullopt;
  AtomFilter f;
  f.count_ = static_cast<unsigned>(atoms->size());
  // The literal's place among the atoms: its first run of exact atoms.
  bool found = false;
  // For \w+foo with the literal foo the atoms are \w, a repeating \w, f, o, o, which gives first_
  // 2, last_ 5 and count_ 5.
  for (std::size_t s = 0; s + literal.size() <= atoms->size() && !found; ++s) {
    found = true;
    for (std::size_t k = 0; k < literal.size() && found; ++k) found = is_exact((*atoms)[s + k], literal[k]);
    if (found) {
      f.first_ = static_cast<unsigned>(s);
      f.last_ = static_cast<unsigned>(s + literal.size());
    }
  }
  if (!found) return std::nullopt;
  for (std::size_t x = 0; x < atoms->size(); ++x) {
    const Atom& a = (*atoms)[x];
    const std::uint64_t bit = std::uint64_t{1} << x;
    for (unsigned c = 0; c < 256; ++c) {
      if (a.takes[c]) f.takes_[c] |= bit;
    }
    if (a.optional) f.optional_ |= bit;
    if (a.repeats) f.repeats_ |= bit;
  }
  // No match crosses a line break.
  f.takes_['\n'] = 0;
  return f;
}

// The literal itself is not compared here: the caller must have found it at `at`, wholly within
// `n`, because the forward loop notices the end of the text by p == n alone.
bool AtomFilter::may_match(const char* base, std::size_t n, std::size_t at) const {
  // Backwards, bit b: the atoms [b, first_) are matched by the bytes read.
  const auto close_back = [&](std::uint64_t s) {
    // Skips optional atoms without reading a byte, repeated until no bit is added, so several in a
    // row are crossed too.
    while (true) {
      const std::uint64_t next = s | ((s >> 1) & optional_);
      if (next == s) return s;
      s = next;
    }
  };
  std::uint64_t s = close_back(std::uint64_t{1} << first_);
  std::size_t p = at;
  while ((s & 1) == 0) {
    if (s == 0 || p == 0) return false;
    const std::uint64_t took = (s >> 1) & takes_[static_cast<unsigned char>(base[--p])];
    // An atom that took the byte moves the state down to its own bit; a repeating one is put back
    // one higher so it can take more, and close_back adds its own bit again. With \w+foo on "afoo"
    // the starting bits 2 and 1 become 2, 1 and 0 after the "a"; a space there would leave none,
    // and the answer is false.
    s = close_back((took & ~repeats_) | ((took & repeats_) << 1));
  }
  // Forwards, bit u: the atoms [last_, u) are matched.
  const auto close_fwd = [&](std::uint64_t s2) {
    while (true) {
      const std::uint64_t next = s2 | ((s2 & optional_) << 1);
      if (next == s2) return s2;
      s2 = next;
    }
  };
  const std::uint64_t done = std::uint64_t{1} << count_;
  s = close_fwd(std::uint64_t{1} << last_);
  p = at + (last_ - first_);
  while ((s & done) == 0) {
    if (s == 0 || p == n) return false;
    const std::uint64_t took = s & takes_[static_cast<unsigned char>(base[p++])];
    // The mirror of the backward step: a repeating atom keeps its own bit and the others move one
    // up.
    s = close_fwd(((took & ~repeats_) << 1) | (took & repeats_));
  }
  return true;
}

}  // namespace vessarin::search
