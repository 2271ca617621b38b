#include "util/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <re2/re2.h>

#include <algorithm>
#include <variant>

namespace vessarin::rx {

std::string_view Match::group(std::string_view subject, std::size_t i) const {
  if (i >= groups.size() || !groups[i]) return {};
  auto [b, e] = *groups[i];
  if (b > e || e > subject.size()) return {};
  return subject.substr(b, e - b);
}

namespace {

// The next match attempt after an empty match starts one whole character on,
// so a UTF-8 sequence is never split. Stray continuation bytes count one each.
std::size_t next_char(std::string_view s, std::size_t pos, bool utf) {
  if (pos >= s.size()) return pos + 1;
  std::size_t next = pos + 1;
  if (utf && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0xC0) {
    while (next < s.size() && next - pos < 4 && (static_cast<unsigned char>(s[next]) & 0xC0) == 0x80) ++next;
  }
  return next;
}

std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// A larger JIT stack than the 32 KB default, one per thread, so ordinary
// nested patterns do not fail on long lines. Freed when the thread ends.
struct JitStack {
  pcre2_jit_stack* stack = nullptr;
  ~JitStack() {
    if (stack) pcre2_jit_stack_free(stack);
  }
};

pcre2_jit_stack* thread_jit_stack(void*) {
  thread_local JitStack holder;
  if (!holder.stack) holder.stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
  return holder.stack;  // null falls back to the default machine stack
}

// One piece of a parsed replacement text: literal bytes or a group number.
using ReplacementPart = std::variant<std::string, std::size_t>;

}  // namespace

// ---------------------------------------------------------------- PCRE2

struct Pcre2Regex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  std::uint32_t capture_count = 0;
  bool utf = false;

  ~Impl() {
    if (context) pcre2_match_context_free(context);
    if (code) pcre2_code_free(code);
  }

  // Returns > 0 on a match (filled into `out`), PCRE2_ERROR_NOMATCH, or
  // another (negative) PCRE2 error such as a hit match limit.
  int match(std::string_view subject, std::size_t start, std::uint32_t flags, Match& out) const {
    if (start > subject.size()) return PCRE2_ERROR_NOMATCH;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    if (!data) return PCRE2_ERROR_NOMEMORY;
    // An empty view may carry a null pointer, which PCRE2 refuses.
    const char* base = subject.data() ? subject.data() : "";
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(base), subject.size(), start, flags, data, context);
    if (rc > 0 || rc == 0) {
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
      const std::uint32_t pairs = pcre2_get_ovector_count(data);
      out.groups.assign(capture_count + 1, std::nullopt);
      for (std::uint32_t i = 0; i <= capture_count && i < pairs; ++i) {
        if (ov[2 * i] == PCRE2_UNSET) continue;
        out.groups[i] = std::make_pair(static_cast<std::size_t>(ov[2 * i]), static_cast<std::size_t>(ov[2 * i + 1]));
      }
      // \K can put the reported start after the end; keep begin <= end.
      out.begin = std::min<std::size_t>(ov[0], ov[1]);
      out.end = ov[1];
      rc = 1;
    }
    pcre2_match_data_free(data);
    return rc;
  }

  // Every non-overlapping match, handed to `visit` until it answers false.
  // After an empty match the same position is tried once more for a
  // non-empty match before moving one character on, as Perl does, so "x*"
  // over "axb" gives "", "x", "", "". Answers the code of the attempt that
  // ended the walk: 0 when the subject was walked to its end or `visit`
  // stopped it, else the PCRE2 error (a hit limit).
  template <typename Visit>
  int walk(std::string_view subject, Visit&& visit) const {
    std::size_t pos = 0;
    std::uint32_t flags = 0;
    while (pos <= subject.size()) {
      Match m;
      int rc = match(subject, pos, flags, m);
      if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) return rc;
      // With PCRE2_MATCH_INVALID_UTF the interpreter may skip past an invalid
      // byte even when anchored; a retry that did not start here found nothing.
      if (rc > 0 && flags != 0 && m.begin != pos) rc = PCRE2_ERROR_NOMATCH;
      if (rc <= 0) {
        if (flags == 0) break;
        flags = 0;
        pos = next_char(subject, pos, utf);
        continue;
      }
      if (m.end < pos) break;  // cannot happen without \K tricks; never loop
      const std::size_t end = m.end;
      const bool empty = m.begin == m.end;
      if (!visit(std::move(m))) break;
      flags = empty ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
      pos = end;
    }
    return 0;
  }

  // Stops at the first failed attempt (a hit limit counts as no match).
  std::vector<Match> all(std::string_view subject) const {
    std::vector<Match> found;
    (void)walk(subject, [&](Match m) {
      found.push_back(std::move(m));
      return true;
    });
    return found;
  }
};

Pcre2Regex::Pcre2Regex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Pcre2Regex::~Pcre2Regex() = default;
Pcre2Regex::Pcre2Regex(Pcre2Regex&&) noexcept = default;
Pcre2Regex& Pcre2Regex::operator=(Pcre2Regex&&) noexcept = default;

Result<Pcre2Regex> Pcre2Regex::compile(std::string_view pattern, const Pcre2Options& options) {
  std::uint32_t flags = 0;
  if (options.case_insensitive) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  if (options.dotall) flags |= PCRE2_DOTALL;
  // Subjects are file contents and tool output, which are not always valid
  // UTF-8; PCRE2_MATCH_INVALID_UTF searches them instead of refusing.
  if (options.utf) flags |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (options.utf && options.ucp) flags |= PCRE2_UCP;

  int err = 0;
  PCRE2_SIZE offset = 0;
  const char* text = pattern.data() ? pattern.data() : "";
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text), pattern.size(), flags, &err, &offset, nullptr);
  if (!code) {
    return Error(ErrorKind::InvalidInput,
                 "invalid regular expression at offset " + std::to_string(offset) + ": " + pcre2_message(err));
  }
  auto impl = std::make_unique<Impl>();
  impl->code = code;
  impl->utf = options.utf;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &impl->capture_count);
  // JIT is an optimisation: without it (unsupported CPU, no executable
  // memory) the interpreter gives the same results.
  bool jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;

  impl->context = pcre2_match_context_create(nullptr);
  if (!impl->context) return Error(ErrorKind::Other, "out of memory compiling a regular expression");
  pcre2_set_match_limit(impl->context, options.match_limit);
  pcre2_set_depth_limit(impl->context, options.depth_limit);
  if (jit) pcre2_jit_stack_assign(impl->context, &thread_jit_stack, nullptr);
  return Pcre2Regex(std::move(impl));
}

bool Pcre2Regex::is_match(std::string_view subject) const { return find(subject).has_value(); }

std::optional<Match> Pcre2Regex::find(std::string_view subject, std::size_t start) const {
  auto r = try_find(subject, start);
  if (!r) return std::nullopt;
  return std::move(r).value();
}

Result<std::optional<Match>> Pcre2Regex::try_find(std::string_view subject, std::size_t start) const {
  if (!impl_) return Error(ErrorKind::InvalidInput, "regular expression was moved from");
  Match m;
  int rc = impl_->match(subject, start, 0, m);
  if (rc > 0) return std::optional<Match>(std::move(m));
  if (rc == PCRE2_ERROR_NOMATCH) return std::optional<Match>();
  return Error(ErrorKind::Other, "regular expression gave up: " + pcre2_message(rc));
}

std::vector<Match> Pcre2Regex::find_all(std::string_view subject) const {
  if (!impl_) return {};
  return impl_->all(subject);
}

Status Pcre2Regex::walk(std::string_view subject, bool (*visit)(void*, const Match&), void* state) const {
  if (!impl_) return Error(ErrorKind::InvalidInput, "regular expression was moved from");
  const int rc = impl_->walk(subject, [&](const Match& m) { return visit(state, m); });
  if (rc < 0) return Error(ErrorKind::Other, "regular expression gave up: " + pcre2_message(rc));
  return {};
}

std::string Pcre2Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  if (!impl_) return std::string(subject);

  // Parse the replacement once: "$1".."$9", "${12}", "${name}", "$$" for a
  // dollar sign. Anything else (an unknown name, a lone "$") stays literal.
  std::vector<ReplacementPart> parts;
  auto literal = [&](std::string_view s) {
    if (parts.empty() || !std::holds_alternative<std::string>(parts.back())) parts.emplace_back(std::string());
    std::get<std::string>(parts.back()).append(s);
  };
  for (std::size_t i = 0; i < replacement.size();) {
    char c = replacement[i];
    if (c != '$' || i + 1 >= replacement.size()) {
      literal(replacement.substr(i, 1));
      ++i;
      continue;
    }
    char n = replacement[i + 1];
    if (n == '$') {
      literal("$");
      i += 2;
    } else if (n >= '0' && n <= '9') {
      parts.emplace_back(static_cast<std::size_t>(n - '0'));
      i += 2;
    } else if (n == '{') {
      std::size_t close = replacement.find('}', i + 2);
      std::string_view name =
          close == std::string_view::npos ? std::string_view() : replacement.substr(i + 2, close - i - 2);
      long number = -1;
      if (!name.empty() && std::all_of(name.begin(), name.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        number = name.size() <= 6 ? std::stol(std::string(name)) : -1;
      } else if (!name.empty()) {
        std::string owned(name);
        int found = pcre2_substring_number_from_name(impl_->code, reinterpret_cast<PCRE2_SPTR>(owned.c_str()));
        if (found >= 0) number = found;
      }
      if (number >= 0) {
        parts.emplace_back(static_cast<std::size_t>(number));
        i = close + 1;
      } else {
        literal("$");
        ++i;
      }
    } else {
      literal("$");
      ++i;
    }
  }

  std::string out;
  out.reserve(subject.size());
  std::size_t last = 0;
  for (const Match& m : impl_->all(subject)) {
    out.append(subject.substr(last, m.begin - last));
    for (const auto& part : parts) {
      if (const auto* s = std::get_if<std::string>(&part)) {
        out.append(*s);
      } else {
        out.append(m.group(subject, std::get<std::size_t>(part)));  // absent group -> empty
      }
    }
    last = m.end;
  }
  out.append(subject.substr(last));
  return out;
}

// ---------------------------------------------------------------- RE2

struct SafeRegex::Impl {
  explicit Impl(const std::string& pattern, const RE2::Options& options) : re(pattern, options) {}
  RE2 re;
  bool utf = true;

  bool match(std::string_view subject, std::size_t start, Match& out) const {
    if (start > subject.size()) return false;
    const char* base = subject.data() ? subject.data() : "";
    re2::StringPiece text(base, subject.size());
    const int n = re.NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> groups(static_cast<std::size_t>(n));
    if (!re.Match(text, start, subject.size(), RE2::UNANCHORED, groups.data(), n)) return false;
    out.groups.assign(static_cast<std::size_t>(n), std::nullopt);
    for (int i = 0; i < n; ++i) {
      const auto& g = groups[static_cast<std::size_t>(i)];
      if (g.data() == nullptr) continue;  // the group did not take part
      std::size_t b = static_cast<std::size_t>(g.data() - base);
      out.groups[static_cast<std::size_t>(i)] = std::make_pair(b, b + g.size());
    }
    out.begin = out.groups[0]->first;
    out.end = out.groups[0]->second;
    return true;
  }
};

SafeRegex::SafeRegex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SafeRegex::~SafeRegex() = default;
SafeRegex::SafeRegex(SafeRegex&&) noexcept = default;
SafeRegex& SafeRegex::operator=(SafeRegex&&) noexcept = default;

Result<SafeRegex> SafeRegex::compile(std::string_view pattern, const SafeOptions& options) {
  RE2::Options o;
  o.set_log_errors(false);  // the error goes back to the caller, not to stderr
  o.set_case_sensitive(!options.case_insensitive);
  o.set_literal(options.literal);
  o.set_max_mem(static_cast<int64_t>(options.max_mem));
  std::string text(pattern);
  if (options.multiline && !options.literal) text = "(?m)" + text;
  auto impl = std::make_unique<Impl>(text, o);
  if (!impl->re.ok()) {
    return Error(ErrorKind::InvalidInput, "invalid regular expression: " + impl->re.error());
  }
  return SafeRegex(std::move(impl));
}

bool SafeRegex::is_match(std::string_view subject) const { return find(subject).has_value(); }

std::optional<Match> SafeRegex::find(std::string_view subject, std::size_t start) const {
  if (!impl_) return std::nullopt;
  Match m;
  if (!impl_->match(subject, start, m)) return std::nullopt;
  return m;
}

std::vector<Match> SafeRegex::find_all(std::string_view subject) const {
  std::vector<Match> found;
  if (!impl_) return found;
  std::size_t pos = 0;
  while (pos <= subject.size()) {
    Match m;
    if (!impl_->match(subject, pos, m)) break;
    found.push_back(m);
    pos = m.begin == m.end ? next_char(subject, m.end, impl_->utf) : m.end;
  }
  return found;
}

}  // namespace vessarin::rx
