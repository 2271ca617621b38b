// The text predicates of a tree-sitter query (#eq?, #not-eq?, #match?,
// #not-match?, #any-of?, #not-any-of? and the any- forms of the first four),
// read once when the query compiles and evaluated per match against the
// parsed text. Other predicates (#is?, #is-not?) and directives (#set!,
// #offset! ...) carry properties, not conditions: they are left alone.
// Internal to the code area: it sees tree-sitter's C interface.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/regex.hpp"
#include "util/result.hpp"

namespace vessarin::code {

class QueryPredicates {
 public:
  // Reads every pattern's predicates; fails on one it cannot evaluate (a
  // wrong argument count or kind, a regular expression RE2 refuses).
  static Result<QueryPredicates> read(const TSQuery* query);

  // True when every text predicate of the match's pattern holds.
  bool holds(const TSQueryMatch& match, std::string_view source) const;

 private:
  enum class Op : std::uint8_t { Eq, Match, AnyOf };
  struct Predicate {
    Op op = Op::Eq;
    bool positive = true;
    bool match_all = true;
    std::uint32_t capture = 0;
    bool against_capture = false;  // #eq? with two captures
    std::uint32_t other_capture = 0;
    std::string value;
    std::vector<std::string> values;
    std::shared_ptr<const rx::SafeRegex> regex;
  };
  bool holds_one(const Predicate& predicate, const TSQueryMatch& match, std::string_view source) const;

  std::vector<std::vector<Predicate>> by_pattern_;
};

}  // namespace vessarin::code
