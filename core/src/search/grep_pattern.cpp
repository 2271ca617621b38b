// How a Grep pattern finds its lines in a buffer of whole lines.
//
// The pattern is read once to choose the cheapest exact route:
// - a plain literal (or "(?i)" and a literal whose letters fold only in
//   ASCII): the vectorised literal finder, then the line around each hit;
// - a literal between word boundaries (\b is ASCII in RE2): the same finder,
//   the boundaries checked on the bytes beside the hit;
// - a pattern every match of which holds some literal: the finder proposes
//   lines and RE2 decides each of them;
// - any other pattern: RE2 over the whole buffer ("(?m)", no match across a
//   "\n"), so a buffer without a match costs one linear scan;
// - patterns whose meaning differs between a line and a buffer (\A, \z, a
//   toggled m flag): RE2 on each line.
// Under (?i) RE2 folds "k" and "s" with the Kelvin and long s signs and
// non-ASCII letters with theirs, so a folded literal holding any of them is
// only a proposal that RE2 confirms.
#include "search/grep_engine.hpp"

#include <re2/re2.h>

#include <cstring>

#include "search/atom_filter.hpp"
#include "search/byte_scan.hpp"

namespace vessarin::search {

namespace {

bool is_plain_literal(std::string_view p) {
  if (p.empty()) return false;
  for (const char c : p) {
    if (std::string_view("\\.+*?()|[]{}^$\n").find(c) != std::string_view::npos) return false;
  }
  return true;
}

// \A, \z or a flag group that names m: the line view and the buffer view of
// the pattern would differ, so such patterns run line by line.
bool needs_line_view(std::string_view p) {
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] == '\\') {
      if (p[i + 1] == 'A' || p[i + 1] == 'z') return true;
      ++i;
      continue;
    }
    if (p[i] == '(' && p[i + 1] == '?') {
      for (std::size_t j = i + 2; j < p.size(); ++j) {
        const char c = p[j];
        if (c == 'm') return true;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) break;
      }
    }
  }
  return false;
}

// The longest run of plain characters every match of `p` must contain (on
// one line), or "" when none is known, and whether every match begins or
// ends with it (the run is the pattern's first or last element). Only the
// top level of the pattern is read; groups, classes, optional characters
// and alternations end or cancel a run, and anything unusual (flag groups,
// quoting, hex and property escapes) gives "".
struct RequiredText {
  std::string text;
  bool at_start = false;
  bool at_end = false;
};

RequiredText required_literal(std::string_view p) {
  RequiredText best;
  std::string run;
  std::size_t run_from = 0;  // where the run begins in the pattern
  int depth = 0;
  const auto end_run = [&](bool last) {
    if (run.size() > best.text.size()) best = {run, run_from == 0, last};
    run.clear();
  };
  if (p.find('|') != std::string_view::npos) return {};
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '(') {
      if (i + 1 < p.size() && p[i + 1] == '?') return {};
      end_run(false);
      ++depth;
      continue;
    }
    if (c == ')') {
      end_run(false);
      --depth;
      continue;
    }
    if (c == '[') {
      end_run(false);
      std::size_t j = i + 1;
      if (j < p.size() && p[j] == '^') ++j;
      if (j < p.size() && p[j] == ']') ++j;
      for (; j < p.size() && p[j] != ']'; ++j) {
        if (p[j] == '\\') ++j;
        else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') return {};
      }
      if (j >= p.size()) return {};
      i = j;
      continue;
    }
    if (c == '?' || c == '*' || c == '{') {
      // The character before is optional: it leaves the run.
      if (!run.empty()) run.pop_back();
      end_run(false);
      if (c == '{') {
        const std::size_t close = p.find('}', i);
        if (close == std::string_view::npos) return {};
        if (p.substr(i + 1, close - i - 1).find_first_not_of("0123456789,") != std::string_view::npos) return {};
        i = close;
      }
      continue;
    }
    if (c == '+') {
      end_run(false);
      continue;
    }
    if (c == '.' || c == '^' || c == '$') {
      end_run(false);
      continue;
    }
    char literal = c;
    if (c == '\\') {
      if (i + 1 >= p.size()) return {};
      const char e = p[++i];
      if ((e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z') || (e >= '0' && e <= '9')) {
        if (std::string_view("bBwWdDsSAzftnrv").find(e) == std::string_view::npos) return {};
        end_run(false);
        continue;
      }
      if (static_cast<unsigned char>(e) >= 0x80) return {};
      literal = e;
    } else if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) {
      end_run(false);
      continue;
    }
    if (depth > 0) continue;
    // A quantifier after this character applies to it alone.
    if (run.empty()) run_from = c == '\\' ? i - 1 : i;
    run += literal;
  }
  end_run(true);
  return depth == 0 ? best : RequiredText{};
}

// Letters whose (?i) class holds a character outside ASCII.
bool folds_beyond_ascii(unsigned char c) {
  return c >= 0x80 || c == 'k' || c == 'K' || c == 's' || c == 'S';
}

bool folds_in_ascii_only(std::string_view literal) {
  for (const char c : literal) {
    if (folds_beyond_ascii(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The longest piece of `literal` that folds in ASCII only: under (?i) every
// match holds it, ASCII-folded.
std::string longest_ascii_fold_run(std::string_view literal) {
  std::string_view best;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= literal.size(); ++i) {
    if (i == literal.size() || folds_beyond_ascii(static_cast<unsigned char>(literal[i]))) {
      if (i - start > best.size()) best = literal.substr(start, i - start);
      start = i + 1;
    }
  }
  return std::string(best);
}

bool is_word_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}


}  // namespace

struct GrepPattern::Impl {
  enum class Route {
    Literal,      // the finder alone decides
    WordLiteral,  // the finder, then the word boundaries
    Prefiltered,  // the finder proposes lines, RE2 decides
    Buffer,       // RE2 over the buffer
    Lines,        // RE2 on each line
  };

  // How a line proposed by the literal is decided: every match begins with
  // the literal (RE2 anchored at each of its places on the line), ends with
  // it (the pattern anchored at the end of the line's piece up to each
  // place), or holds it somewhere (RE2 over the whole line).
  enum class Verify { WholeLine, FromLiteral, ToLiteral };

  std::string source;
  std::unique_ptr<RE2> line_re;    // the pattern as given (line view)
  std::unique_ptr<RE2> buffer_re;  // "(?m)" + pattern, no match across "\n" (buffer view)
  std::unique_ptr<RE2> ending_re;  // "(?:" + pattern + ")\z"
  std::optional<AtomFilter> filter;  // Prefiltered: which places of the literal may be in a match
  Route route = Route::Lines;
  Verify verify = Verify::WholeLine;
  LiteralFinder finder;
  bool boundary_before = false;  // WordLiteral: \b before and/or after the literal
  bool boundary_after = false;
};

GrepPattern::GrepPattern(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

std::optional<GrepPattern> GrepPattern::copy() const {
  auto again = compile(impl_->source);
  if (!again) return std::nullopt;
  return std::move(*again);
}
GrepPattern::~GrepPattern() = default;
GrepPattern::GrepPattern(GrepPattern&&) noexcept = default;
GrepPattern& GrepPattern::operator=(GrepPattern&&) noexcept = default;

Result<GrepPattern> GrepPattern::compile(std::string_view pattern) {
  auto impl = std::make_shared<Impl>();
  impl->source.assign(pattern);
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_max_mem(64 << 20);
  impl->line_re = std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()), opts);
  if (!impl->line_re->ok()) return Error(ErrorKind::InvalidInput, impl->line_re->error());

  if (is_plain_literal(pattern)) {
    impl->finder = LiteralFinder(pattern, false);
    impl->route = Impl::Route::Literal;
    return GrepPattern(std::move(impl));
  }
  const bool folded = pattern.starts_with("(?i)");
  const std::string_view body = folded ? pattern.substr(4) : pattern;
  if (folded && is_plain_literal(body) && folds_in_ascii_only(body)) {
    impl->finder = LiteralFinder(body, true);
    impl->route = Impl::Route::Literal;
    return GrepPattern(std::move(impl));
  }
  if (!folded) {
    std::string_view word = body;
    const bool before = word.starts_with("\\b");
    if (before) word.remove_prefix(2);
    const bool after = word.ends_with("\\b");
    if (after) word.remove_suffix(2);
    if ((before || after) && is_plain_literal(word)) {
      impl->finder = LiteralFinder(word, false);
      impl->boundary_before = before;
      impl->boundary_after = after;
      impl->route = Impl::Route::WordLiteral;
      return GrepPattern(std::move(impl));
    }
  }
  if (needs_line_view(pattern)) return GrepPattern(std::move(impl));

  RequiredText required = required_literal(body);
  if (folded && !folds_in_ascii_only(required.text)) required = {longest_ascii_fold_run(required.text), false, false};
  RE2::Options bopts = opts;
  bopts.set_never_nl(true);
  auto re = std::make_unique<RE2>("(?m)" + impl->source, bopts);
  if (!re->ok()) return GrepPattern(std::move(impl));
  impl->buffer_re = std::move(re);
  if (required.text.size() < 2) {
    impl->route = Impl::Route::Buffer;
    return GrepPattern(std::move(impl));
  }
  impl->finder = LiteralFinder(required.text, folded);
  impl->route = Impl::Route::Prefiltered;
  if (!folded) impl->filter = AtomFilter::build(pattern, required.text);
  if (required.at_start) {
    impl->verify = Impl::Verify::FromLiteral;
  } else if (required.at_end) {
    // Anchored at its end, RE2 reads the line's piece backwards from there.
    auto ending = std::make_unique<RE2>("(?:" + impl->source + ")\\z", opts);
    if (ending->ok()) {
      impl->ending_re = std::move(ending);
      impl->verify = Impl::Verify::ToLiteral;
    }
  }
  return GrepPattern(std::move(impl));
}

void GrepPattern::scan(std::string_view text, LineSink& sink) const {
  const Impl& im = *impl_;
  const char* const base = text.data();
  const std::size_t n = text.size();
  const auto line_start_before = [&](std::size_t at, std::size_t floor) -> std::size_t {
    const void* nl = at > floor ? memrchr(base + floor, '\n', at - floor) : nullptr;
    return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - base) + 1 : floor;
  };
  const auto line_end_from = [&](std::size_t at) -> std::size_t {
    const void* nl = at < n ? std::memchr(base + at, '\n', n - at) : nullptr;
    return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - base) : n;
  };

  // Whether the line [start, end), which holds the literal at `at`, matches
  // (with every match beginning or ending with the literal: a match at this
  // place of it).
  const auto line_matches = [&](std::size_t start, std::size_t end, std::size_t at) {
    const re2::StringPiece line(base + start, end - start);
    switch (im.verify) {
      case Impl::Verify::WholeLine:
        break;
      case Impl::Verify::FromLiteral:
        return im.line_re->Match(line, at - start, line.size(), RE2::ANCHOR_START, nullptr, 0);
      case Impl::Verify::ToLiteral: {
        const re2::StringPiece upto(base + start, at + im.finder.size() - start);
        return im.ending_re->Match(upto, 0, upto.size(), RE2::UNANCHORED, nullptr, 0);
      }
    }
    return im.line_re->Match(line, 0, line.size(), RE2::UNANCHORED, nullptr, 0);
  };

  switch (im.route) {
    case Impl::Route::Literal:
    case Impl::Route::WordLiteral:
    case Impl::Route::Prefiltered: {
      const std::size_t m = im.finder.size();
      const bool prefiltered = im.route == Impl::Route::Prefiltered;
      std::size_t pos = 0;  // no line break between it and the place looked at
      std::size_t from = 0;
      while (true) {
        const std::size_t at = im.finder.find(base, n, from);
        if (at == std::string_view::npos) return;
        if (im.route == Impl::Route::WordLiteral) {
          const bool word_first = is_word_byte(static_cast<unsigned char>(base[at]));
          const bool word_last = is_word_byte(static_cast<unsigned char>(base[at + m - 1]));
          const bool word_prev = at > 0 && is_word_byte(static_cast<unsigned char>(base[at - 1]));
          const bool word_next = at + m < n && is_word_byte(static_cast<unsigned char>(base[at + m]));
          if ((im.boundary_before && word_prev == word_first) || (im.boundary_after && word_next == word_last)) {
            from = at + 1;
            continue;
          }
        }
        if (prefiltered && im.filter && !im.filter->may_match(base, n, at)) {
          from = at + 1;
          continue;
        }
        const std::size_t start = line_start_before(at, pos);
        const std::size_t end = line_end_from(at + m);
        if (prefiltered && !line_matches(start, end, at)) {
          if (im.verify != Impl::Verify::WholeLine) {
            // A later place of the literal on the line may still be in a match.
            from = at + 1;
            pos = start;
            continue;
          }
        } else if (!sink.line(start, end)) {
          return;
        }
        if (end >= n) return;
        pos = from = end + 1;
      }
    }
    case Impl::Route::Buffer: {
      std::size_t pos = 0;
      while (pos <= n) {
        re2::StringPiece m;
        if (!im.buffer_re->Match(re2::StringPiece(base, n), pos, n, RE2::UNANCHORED, &m, 1)) return;
        const auto hit = static_cast<std::size_t>(m.data() - base);
        const std::size_t start = line_start_before(hit, pos);
        const std::size_t end = line_end_from(hit);
        if (!sink.line(start, end)) return;
        if (end >= n) return;
        pos = end + 1;
      }
      return;
    }
    case Impl::Route::Lines: {
      std::size_t start = 0;
      while (true) {
        const std::size_t end = line_end_from(start);
        if (RE2::PartialMatch(re2::StringPiece(base + start, end - start), *im.line_re)) {
          if (!sink.line(start, end)) return;
        }
        if (end >= n) return;
        start = end + 1;
      }
    }
  }
}

}  // namespace vessarin::search
