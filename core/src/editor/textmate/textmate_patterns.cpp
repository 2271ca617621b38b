// The pattern side of the TextMate grammars: Oniguruma's syntax translated
// into PCRE2's, lookbehinds PCRE2 refuses spelled out, and the literals a
// pattern's every match contains, for a cheap test before a search. The
// grammar's compiler (textmate.cpp) uses them as it compiles each rule.
#include "editor/textmate/textmate_patterns.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/textmate/textmate.hpp"

namespace vessarin::editor::textmate {

// ---------------------------------------------------------------------------
// Oniguruma to PCRE2

std::string translate_oniguruma(std::string_view src, bool allow_a, bool allow_g) {
  // One pass copies the pattern and rewrites just the constructs the two engines read differently.
  // Whatever it does not recognise goes through unchanged, leaving PCRE2 to accept or reject it.
  std::string out;
  out.reserve(src.size() + 16);
  // Extended mode is recognised only as a leading "(?x)". In other patterns "#" is an ordinary
  // character.
  const bool extended = src.starts_with("(?x)");
  bool in_class = false;
  std::size_t class_start = 0;
  for (std::size_t i = 0; i < src.size(); ++i) {
    const char c = src[i];
    // Escapes are handled before the set and group checks, two characters at a time, so an escaped
    // bracket or parenthesis is not taken for syntax. A lone backslash at the very end is copied
    // as it is.
    if (c == '\\' && i + 1 < src.size()) {
      const char e = src[i + 1];
      ++i;
      if (e == 'h') {
        // Oniguruma's \h is a hex digit, PCRE2's is horizontal white space. Inside a set only the
        // ranges may be written, without brackets: "[\h_]" becomes "[0-9a-fA-F_]".
        out += in_class ? "0-9a-fA-F" : "[0-9a-fA-F]";
      } else if (e == 'H' && !in_class) {
        out += "[^0-9a-fA-F]";
      } else if (e == 'A' && !in_class) {
        // An empty negative lookahead fails everywhere, so a disallowed anchor kills its own
        // branch while the other alternatives of the pattern can still match. \G below works the
        // same way.
        out += allow_a ? "\\A" : "(?!)";
      } else if (e == 'G' && !in_class) {
        out += allow_g ? "\\G" : "(?!)";
      } else {
        out += '\\';
        out += e;
      }
      continue;
    }
    if (in_class) {
      if (c == ']' && i > class_start) in_class = false;
      // A POSIX class inside a set: copy it whole so its "]" does not end the set.
      if (c == '[' && i + 1 < src.size() && src[i + 1] == ':') {
        // In "[[:alpha:]_]" the inner "[" is at 1 and ":]" at 8, so nine characters are copied and
        // the loop goes on at the "_". Without a closing ":]" the bracket is copied as a plain
        // member.
        std::size_t close = src.find(":]", i + 2);
        if (close != std::string_view::npos) {
          out.append(src.substr(i, close + 2 - i));
          i = close + 1;
          continue;
        }
      }
      out += c;
      continue;
    }
    if (c == '#' && extended) {
      // Comment text is copied untouched, because a stray bracket or parenthesis in it would
      // otherwise be read as syntax. The newline is left for the next turn, as it ends the comment
      // in PCRE2 too.
      std::size_t nl = src.find('\n', i);
      if (nl == std::string_view::npos) nl = src.size();
      out.append(src.substr(i, nl - i));
      i = nl - 1;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out += c;
      std::size_t j = i + 1;
      if (j < src.size() && src[j] == '^') {
        out += '^';
        ++j;
      }
      // A "]" right after the opening is a member.
      class_start = j + 1;
      i = j - 1;
      continue;
    }
    if (c == '{' && i + 1 < src.size() && src[i + 1] == ',') {
      std::size_t j = i + 2;
      while (j < src.size() && src[j] >= '0' && src[j] <= '9') ++j;
      // Oniguruma allows the lower bound to be left out. Only "{0" is written here and the loop
      // copies the rest, so "a{,3}" becomes "a{0,3}"; "{,}" has no digit and stays as it is.
      if (j > i + 2 && j < src.size() && src[j] == '}') {
        out += "{0";
        continue;
      }
    }
    if (c == '(' && i + 2 < src.size() && src[i + 1] == '?') {
      std::size_t j = i + 2;
      while (j < src.size() && (src[j] == 'i' || src[j] == 'm' || src[j] == 'x' || src[j] == '-')) ++j;
      // At least one option letter is required, which leaves "(?:" and "(?=" alone. The closing
      // ")" or ":" is not consumed but copied by the next turn: "(?mi:x)" becomes "(?si:x)".
      if (j > i + 2 && j < src.size() && (src[j] == ')' || src[j] == ':')) {
        // Oniguruma's (?m) is "dot matches newline", PCRE2's (?s).
        out += "(?";
        for (std::size_t k = i + 2; k < j; ++k) out += src[k] == 'm' ? 's' : src[k];
        i = j - 1;
        continue;
      }
    }
    out += c;
  }
  return out;
}

namespace {

// The end of the group opened at `open` (the index of its "("), or npos.
std::size_t tm_group_end(std::string_view s, std::size_t open) {
  int depth = 0;
  bool in_class = false;
  for (std::size_t i = open; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      ++i;
    } else if (in_class) {
      if (c == ']') in_class = false;
    } else if (c == '[') {
      in_class = true;
      if (i + 1 < s.size() && s[i + 1] == ']') ++i;
      if (i + 2 < s.size() && s[i + 1] == '^' && s[i + 2] == ']') i += 2;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i;
    }
  }
  // The group is not closed. The caller then copies the text as it stands instead of expanding it.
  return std::string_view::npos;
}

// One branch of a lookbehind with its single variable repeat of one atom
// (`\s+`, `[ \t]*`, `x?`) spelled out as fixed-length branches, up to
// eight copies: PCRE2 accepts branches of different fixed lengths.
std::string tm_expand_branch(std::string_view branch) {
  // Each turn of the loop takes one atom (an escape, a set or a single character) and looks at
  // what follows it. The positions of the repeat are remembered, and the rewriting waits until the
  // whole branch is known to hold exactly one.
  std::size_t atom_start = std::string_view::npos, atom_end = 0, quant_end = 0;
  int found = 0;
  int depth = 0;
  for (std::size_t i = 0; i < branch.size();) {
    std::size_t start = i;
    const char c = branch[i];
    if (c == '\\') {
      i += 2;
    } else if (c == '[') {
      std::size_t j = i + 1;
      if (j < branch.size() && branch[j] == '^') ++j;
      if (j < branch.size() && branch[j] == ']') ++j;
      while (j < branch.size() && branch[j] != ']') j += branch[j] == '\\' ? 2 : 1;
      i = j + 1;
    } else if (c == '(') {
      ++depth;
      ++i;
      // Parentheses change the depth but are no atoms, so a repeat right after ")" is not recorded
      // as a repeat of the group.
      continue;
    } else if (c == ')') {
      --depth;
      ++i;
      continue;
    } else {
      ++i;
    }
    if (i < branch.size() && (branch[i] == '+' || branch[i] == '*' || branch[i] == '?')) {
      // A repeat inside a group cannot be spelled out by copying a single atom at branch level, so
      // the branch is returned unchanged.
      if (depth != 0) return std::string(branch);
      ++found;
      atom_start = start;
      atom_end = i;
      quant_end = i + 1;
      // A lazy or possessive mark is dropped together with its repeat, since a branch of fixed
      // length has no choice of how much to take.
      if (quant_end < branch.size() && (branch[quant_end] == '?' || branch[quant_end] == '+')) ++quant_end;
    }
  }
  // With no repeat there is nothing to do, and with several the combinations are not spelled out;
  // both return the branch as it came.
  if (found != 1) return std::string(branch);
  const char q = branch[atom_end];
  const int min = q == '+' ? 1 : 0;
  // Eight copies bound the size of the result. In "=\s*" the lookbehind thus reaches back over at
  // most eight blanks to the "=".
  const int max = q == '?' ? 1 : 8;
  const std::string_view atom = branch.substr(atom_start, atom_end - atom_start);
  std::string out;
  // Longest branch first. For "ax?" the atom is "x", k runs from 1 to 0 and the result is "ax|a".
  for (int k = max; k >= min; --k) {
    if (!out.empty()) out += '|';
    out.append(branch.substr(0, atom_start));
    for (int n = 0; n < k; ++n) out.append(atom);
    out.append(branch.substr(quant_end));
  }
  return out;
}

}  // namespace

// Every lookbehind's branches with their variable repeats spelled out.
std::string tm_expand_lookbehinds(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Copying escapes in pairs keeps an escaped "(" from being taken for the start of a
    // lookbehind.
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[i];
      out += s[++i];
      continue;
    }
    // The fourth character tells a lookbehind from a named group, which also starts with "(?<".
    if (s.substr(i, 4) == "(?<=" || s.substr(i, 4) == "(?<!") {
      const std::size_t close = tm_group_end(s, i);
      if (close != std::string_view::npos) {
        const std::string_view body = s.substr(i + 4, close - i - 4);
        std::string expanded;
        int depth = 0;
        bool in_class = false;
        std::size_t from = 0;
        // The body is split at each "|" outside sets and inner groups. The loop runs one step past
        // the end so that the last branch, which has no "|" after it, is handled too.
        for (std::size_t j = 0; j <= body.size(); ++j) {
          const bool at_end = j == body.size();
          if (!at_end) {
            const char c = body[j];
            if (c == '\\') {
              ++j;
              continue;
            }
            if (in_class) {
              if (c == ']') in_class = false;
              continue;
            }
            if (c == '[') in_class = true;
            if (c == '(') ++depth;
            if (c == ')') --depth;
          }
          if (at_end || (body[j] == '|' && depth == 0)) {
            // `from` is checked as well because an empty first branch leaves `expanded` empty: for
            // "|a" the separator would otherwise be lost and the lookbehind would mean "a" alone.
            if (!expanded.empty() || from > 0) expanded += '|';
            expanded += tm_expand_branch(body.substr(from, j - from));
            from = j + 1;
          }
        }
        out.append(s.substr(i, 4));
        // The body may hold lookbehinds of its own. Its outer opening is not passed on, so each
        // call has one level of nesting less and the recursion ends. "(?<=if\s?)x" comes out as
        // "(?<=if\s|if)x".
        out += tm_expand_lookbehinds(expanded);
        out += ')';
        i = close;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// ---------------------------------------------------------------------------
// Required literals: a cheap test before a search

namespace {

// What a piece of a pattern tells about the text a match reads: `exact`
// when it matches that one string, else `required`, a set of strings one of
// which every match contains.
struct TmLiteralInfo {
  // A default object means nothing is known, as for "." or "\w". An empty sequence is different:
  // its exact text is known to be "" and it has no required set.
  bool exact_known = false;
  std::string exact;
  std::optional<std::vector<std::string>> required;
};

// A set is better the longer its shortest string, then the fewer strings.
bool tm_better_set(const std::vector<std::string>& a, const std::optional<std::vector<std::string>>& b) {
  // Any set beats none. {"for", "while"} beats {"if"} because 3 is more than 2, and {"end"} beats
  // {"for", "let"} by having fewer strings. On a full tie the result is false, so the set found
  // earlier stays.
  if (!b) return true;
  auto shortest = [](const std::vector<std::string>& set) {
    std::size_t n = std::string::npos;
    for (const std::string& x : set) n = std::min(n, x.size());
    return n;
  };
  const std::size_t sa = shortest(a), sb = shortest(*b);
  return sa != sb ? sa > sb : a.size() < b->size();
}

// Reads a PCRE2 pattern as compiled here. Anything it does not know for
// sure (case-insensitive or extended parts, escapes with arguments, back-
// references, conditionals) makes the whole reading give up: a regex then
// simply runs without the test.
class TmLiteralReader {
 public:
  // Keeps a view, so the pattern text must outlive the reader. The methods call each other by the
  // grammar (alternation, sequence, atom, group body, alternation) and share the cursor i_.
  explicit TmLiteralReader(std::string_view s) : s_(s) {}

  std::optional<std::vector<std::string>> read() {
    TmLiteralInfo info = alternation();
    // A cursor short of the end means the sequence stopped at an unmatched ")".
    if (bad_ || i_ != s_.size() || !info.required) return std::nullopt;
    for (const std::string& r : *info.required) {
      // Every text contains the empty string, so a set with one in it could not rule anything out.
      if (r.empty()) return std::nullopt;
    }
    return info.required;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  // Set once and not cleared. The loops stop on it and read() discards whatever was gathered.
  bool bad_ = false;
  int depth_ = 0;

  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool starts(std::string_view p) const { return s_.substr(i_).starts_with(p); }

  TmLiteralInfo alternation() {
    std::vector<TmLiteralInfo> alts;
    alts.push_back(sequence());
    while (!bad_ && at('|')) {
      ++i_;
      alts.push_back(sequence());
    }
    // A single branch is passed on whole, including its exact text, so a group like "(?:ab)" can
    // join the literal run around it.
    if (alts.size() == 1) return alts.front();
    TmLiteralInfo out;
    std::vector<std::string> all;
    for (const TmLiteralInfo& a : alts) {
      // Any branch may be the one that matches, so the strings of all are needed. "if|else" gives
      // both words, while "if|\w+" gives nothing because its second branch requires no string.
      if (!a.required) return TmLiteralInfo{};
      all.insert(all.end(), a.required->begin(), a.required->end());
    }
    out.required = std::move(all);
    return out;
  }

  TmLiteralInfo sequence() {
    // `run` gathers neighbouring literal characters until something uncertain cuts it, and `best`
    // keeps the strongest set offered so far. In "foo\s+bar1" the runs are "foo" and "bar1", and
    // the longer one is kept.
    std::string run;
    bool all_exact = true;
    std::optional<std::vector<std::string>> best;
    auto offer = [&](const std::vector<std::string>& set) {
      if (tm_better_set(set, best)) best = set;
    };
    auto flush = [&] {
      if (!run.empty()) offer({run});
      run.clear();
    };
    while (!bad_ && i_ < s_.size() && !at('|') && !at(')')) {
      TmLiteralInfo a = atom();
      if (bad_) break;
      const int min = quantifier();
      if (bad_) break;
      if (min == 0) {
        // An atom that may be absent proves nothing and separates its neighbours: "colou?r" offers
        // "colo" and "r", not "color".
        flush();
        all_exact = false;
      } else if (min > 0 || !a.exact_known) {
        // Repeated (or not a plain string): what it requires still holds.
        flush();
        all_exact = false;
        if (a.exact_known && !a.exact.empty()) {
          // Offered by itself, without the count: "a{2}" requires just "a".
          offer({a.exact});
        } else if (a.required) {
          offer(*a.required);
        }
      } else {
        run += a.exact;
      }
    }
    TmLiteralInfo out;
    if (all_exact) {
      out.exact_known = true;
      // The text has to be taken before the flush below, which empties `run`.
      out.exact = run;
    }
    flush();
    out.required = std::move(best);
    return out;
  }

  // -1 when no quantifier follows, else the least count it allows.
  int quantifier() {
    int min = -1;
    if (at('*') || at('?')) {
      min = 0;
      ++i_;
    } else if (at('+')) {
      min = 1;
      ++i_;
    } else if (at('{')) {
      std::size_t j = i_ + 1;
      std::size_t digits = j;
      while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
      // A "{" without digits gives up, as does a count of over four digits, which also keeps
      // std::stoi within range.
      if (j == digits || j - digits > 4) {
        bad_ = true;
        return -1;
      }
      min = std::stoi(std::string(s_.substr(digits, j - digits)));
      if (j < s_.size() && s_[j] == ',') {
        ++j;
        while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
      }
      if (j >= s_.size() || s_[j] != '}') {
        bad_ = true;
        return -1;
      }
      i_ = j + 1;
    }
    // A lazy or possessive mark does not change the least count, but must be consumed or the next
    // atom would start on it. "a{2,5}?" returns 2.
    if (min >= 0 && (at('?') || at('+'))) ++i_;
    return min;
  }

  // Expects the cursor just after the group's opening and leaves it after the ")". With `keep`
  // false the body is still parsed, to find its end and anything unknown, but its strings are
  // dropped.
  TmLiteralInfo group_body(bool keep) {
    // The limit bounds the recursion, since every nested group adds several calls to the stack.
    if (++depth_ > 200) {
      bad_ = true;
      return {};
    }
    TmLiteralInfo inner = alternation();
    --depth_;
    if (!at(')')) {
      bad_ = true;
      return {};
    }
    ++i_;
    if (!keep) return {};
    return inner;
  }

  TmLiteralInfo atom() {
    const unsigned char c = static_cast<unsigned char>(s_[i_]);
    if (c == '(') {
      if (starts("(?:") || starts("(?>")) {
        i_ += 3;
        return group_body(true);
      }
      if (starts("(?=")) {
        i_ += 3;
        TmLiteralInfo inner = group_body(true);
        inner.exact_known = false;  // reads ahead without taking the text
        return inner;
      }
      if (starts("(?!")) {
        i_ += 3;
        // Text in a negative lookahead is what must not follow, so it cannot be required.
        return group_body(false);
      }
      // Tested before the named groups, whose "(?<" would match here too. What a lookbehind reads
      // may lie before the match, so its strings are not kept.
      if (starts("(?<=") || starts("(?<!")) {
        i_ += 4;
        return group_body(false);
      }
      if (starts("(?<") || starts("(?P<") || starts("(?'")) {
        const char close = starts("(?'") ? '\'' : '>';
        const std::size_t end = s_.find(close, i_ + 3);
        if (end == std::string_view::npos) {
          bad_ = true;
          return {};
        }
        i_ = end + 1;
        return group_body(true);
      }
      if (starts("(?")) {
        // The s and m options do not change which characters a literal matches, so reading goes
        // on. With i or x they would, and those letters end in giving up, as do conditionals and
        // other "(?" forms.
        std::size_t j = i_ + 2;
        while (j < s_.size() && (s_[j] == 's' || s_[j] == 'm' || s_[j] == '-')) ++j;
        if (j == i_ + 2 || j >= s_.size() || (s_[j] != ')' && s_[j] != ':')) {
          bad_ = true;
          return {};
        }
        if (s_[j] == ')') {
          i_ = j + 1;
          return {};
        }
        i_ = j + 1;
        return group_body(true);
      }
      ++i_;
      return group_body(true);
    }
    if (c == '[') {
      std::size_t j = i_ + 1;
      if (j < s_.size() && s_[j] == '^') ++j;
      if (j < s_.size() && s_[j] == ']') ++j;
      while (j < s_.size() && s_[j] != ']') {
        if (s_[j] == '\\') {
          j += 2;
        } else if (s_[j] == '[' && j + 1 < s_.size() && s_[j + 1] == ':') {
          const std::size_t close = s_.find(":]", j + 2);
          if (close == std::string_view::npos) {
            bad_ = true;
            return {};
          }
          j = close + 2;
        } else {
          ++j;
        }
      }
      if (j >= s_.size()) {
        bad_ = true;
        return {};
      }
      i_ = j + 1;
      // A set counts as unknown even with a single member. It is scanned just to find its end.
      return {};
    }
    if (c == '\\') {
      if (i_ + 1 >= s_.size()) {
        bad_ = true;
        return {};
      }
      const unsigned char e = static_cast<unsigned char>(s_[i_ + 1]);
      i_ += 2;
      // These stand for a kind of character or a position, not for one known string.
      if (std::string_view("wWsSdDbBhHvVAzZGNRX").find(static_cast<char>(e)) != std::string_view::npos) return {};
      const char control = e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e == 'f' ? '\f' : e == 'e' ? '\x1b' : e == 'a' ? '\a' : 0;
      if (control != 0) return TmLiteralInfo{true, std::string(1, control), std::nullopt};
      // Remaining letters and digits may take arguments or refer back to a group, as \x, \p and \1
      // do, so they are not guessed at. Escaped punctuation stands for itself: "\." is a ".".
      if (e >= 0x80 || std::isalnum(e) != 0) {
        bad_ = true;
        return {};
      }
      return TmLiteralInfo{true, std::string(1, static_cast<char>(e)), std::nullopt};
    }
    if (c == '.' || c == '^' || c == '$') {
      ++i_;
      return {};
    }
    // A quantifier sign with nothing before it to repeat, or a "{" used as a literal.
    if (c == '*' || c == '+' || c == '?' || c == '{') {
      bad_ = true;
      return {};
    }
    // Takes a whole UTF-8 character, lead byte and continuation bytes (10xxxxxx), so that a
    // following quantifier applies to all of it. It cuts the run and is not used as a literal.
    if (c >= 0x80) {
      ++i_;
      while (i_ < s_.size() && (static_cast<unsigned char>(s_[i_]) & 0xC0) == 0x80) ++i_;
      return {};
    }
    ++i_;
    return TmLiteralInfo{true, std::string(1, static_cast<char>(c)), std::nullopt};
  }
};

}  // namespace

// Without a value there is no test and the regex has to be run. With one, a text holding none of
// the strings cannot match: "\b(?:if|else)\b" gives "if" and "else".
std::optional<std::vector<std::string>> required_literals(std::string_view pattern) {
  return TmLiteralReader(pattern).read();
}

}  // namespace vessarin::editor::textmate
