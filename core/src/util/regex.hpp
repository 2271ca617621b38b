// Regular expressions. Pcre2Regex is for our own patterns (look-around, compiled
// once, JIT, bounded by match limits). SafeRegex (RE2, linear time) is for
// patterns that come from a model or another outside source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin::rx {

struct Match {
  std::size_t begin = 0;  // byte offsets into the subject
  std::size_t end = 0;
  // Capture groups (index 0 is the whole match); nullopt for a group that did not take part.
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;
  std::string_view group(std::string_view subject, std::size_t i) const;
};

struct Pcre2Options {
  bool case_insensitive = false;
  bool multiline = false;
  bool dotall = false;
  bool utf = true;
  // Unicode properties for \w, \d, \b and the POSIX classes (with `utf`),
  // so word characters agree with letters of every script.
  bool ucp = false;
  std::uint32_t match_limit = 1'000'000;   // backtracking budget per match attempt
  std::uint32_t depth_limit = 10'000;
};

class Pcre2Regex {
 public:
  static Result<Pcre2Regex> compile(std::string_view pattern, const Pcre2Options& options = {});
  ~Pcre2Regex();
  Pcre2Regex(Pcre2Regex&&) noexcept;
  Pcre2Regex& operator=(Pcre2Regex&&) noexcept;

  // A hit match or depth limit counts as "no match" here (never a crash or a
  // hang); `try_find` reports it as an error for callers that must tell the two apart.
  bool is_match(std::string_view subject) const;
  std::optional<Match> find(std::string_view subject, std::size_t start = 0) const;
  Result<std::optional<Match>> try_find(std::string_view subject, std::size_t start = 0) const;
  // Every non-overlapping match; after an empty match the search moves on by
  // a whole character. Stops at the first attempt that hits a limit.
  std::vector<Match> find_all(std::string_view subject) const;
  // The matches `find_all` gives, handed to `each` in order until it answers
  // false. An attempt that hits the match or depth limit ends the walk with
  // an error, so a caller can tell a pathological pattern from no match.
  template <typename Each>
  Status try_each(std::string_view subject, Each&& each) const {
    return walk(subject, [](void* f, const Match& m) { return (*static_cast<Each*>(f))(m); }, &each);
  }
  // Replaces every match; `$0`..`$9`, `${12}` and `${name}` in `replacement`
  // expand (a group that did not take part gives ""), `$$` is a dollar sign.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

 private:
  struct Impl;
  explicit Pcre2Regex(std::unique_ptr<Impl> impl);
  Status walk(std::string_view subject, bool (*visit)(void*, const Match&), void* state) const;
  std::unique_ptr<Impl> impl_;
};

struct SafeOptions {
  bool case_insensitive = false;
  bool literal = false;
  bool multiline = true;  // ^ and $ match at line breaks
  std::size_t max_mem = 8 << 20;
};

class SafeRegex {
 public:
  // Compile errors come back as InvalidInput with RE2's text.
  static Result<SafeRegex> compile(std::string_view pattern, const SafeOptions& options = {});
  ~SafeRegex();
  SafeRegex(SafeRegex&&) noexcept;
  SafeRegex& operator=(SafeRegex&&) noexcept;

  bool is_match(std::string_view subject) const;
  std::optional<Match> find(std::string_view subject, std::size_t start = 0) const;
  // Every non-overlapping match; after an empty match the search moves on by a whole character.
  std::vector<Match> find_all(std::string_view subject) const;

 private:
  struct Impl;
  explicit SafeRegex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessarin::rx
