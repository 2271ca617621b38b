/*
 * Turns the text predicates of a compiled tree-sitter query into plain records and tests matches
 * against them. read walks the flat step list of each pattern, checks the arguments, compiles
 * regular expressions and files the records under the pattern's number. holds later uses the
 * match's pattern index to find those records and requires holds_one to accept each of them. The
 * source passed to holds must be the text the tree was parsed from, because nodes carry byte
 * offsets into it.
 */
#include "code/query_predicates.hpp"

#include <algorithm>
#include <string>

namespace vessarin::code {

namespace {

std::string_view node_text(TSNode node, std::string_view source) {
  std::uint32_t begin = ts_node_start_byte(node);
  std::uint32_t end = ts_node_end_byte(node);
  // A source shorter than the text the node came from gives an empty string instead of a read out
  // of bounds.
  if (begin > end || end > source.size()) return {};
  return source.substr(begin, end - begin);
}

}  // namespace

Result<QueryPredicates> QueryPredicates::read(const TSQuery* query) {
  QueryPredicates out;
  std::uint32_t patterns = ts_query_pattern_count(query);
  // One slot per pattern, even when it has no predicates, so a pattern index can be used directly
  // as the position.
  out.by_pattern_.resize(patterns);
  for (std::uint32_t pattern = 0; pattern < patterns; ++pattern) {
    std::uint32_t step_count = 0;
    const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(query, pattern, &step_count);
    std::uint32_t i = 0;
    while (i < step_count) {
      // One predicate: steps up to the Done step.
      std::uint32_t end = i;
      while (end < step_count && steps[end].type != TSQueryPredicateStepTypeDone) ++end;
      // The steps up to Done, operator name first: (#eq? @a "x") arrives as String, Capture,
      // String, Done, which makes three args and moves i to 4.
      std::vector<TSQueryPredicateStep> args(steps + i, steps + end);
      // Advances before the checks, so that the continue statements below cannot loop on the same
      // predicate.
      i = end + 1;
      if (args.empty() || args[0].type != TSQueryPredicateStepTypeString) continue;
      std::uint32_t length = 0;
      const char* name_chars = ts_query_string_value_for_id(query, args[0].value_id, &length);
      std::string op(name_chars, length);
      auto string_at = [&](std::size_t k) {
        std::uint32_t n = 0;
        const char* chars = ts_query_string_value_for_id(query, args[k].value_id, &n);
        return std::string(chars, n);
      };
      auto fault = [&](std::string_view why) {
        return Error(ErrorKind::InvalidInput, "tree-sitter query: #" + op + " in pattern " +
                                                  std::to_string(pattern) + ": " + std::string(why));
      };
      Predicate p;
      if (op == "eq?" || op == "not-eq?" || op == "any-eq?" || op == "any-not-eq?") {
        // The count includes the operator name, hence 3 for two arguments.
        if (args.size() != 3) return fault("takes two arguments");
        if (args[1].type != TSQueryPredicateStepTypeCapture) return fault("first argument must be a capture");
        p.op = Op::Eq;
        p.positive = op == "eq?" || op == "any-eq?";
        // The name splits into two independent flags: not-eq? is negative over all nodes,
        // any-not-eq? is negative but content with one node.
        p.match_all = !op.starts_with("any-");
        p.capture = args[1].value_id;
        if (args[2].type == TSQueryPredicateStepTypeCapture) {
          p.against_capture = true;
          p.other_capture = args[2].value_id;
        } else {
          p.value = string_at(2);
        }
      } else if (op == "match?" || op == "not-match?" || op == "any-match?" || op == "any-not-match?") {
        if (args.size() != 3) return fault("takes two arguments");
        if (args[1].type != TSQueryPredicateStepTypeCapture) return fault("first argument must be a capture");
        if (args[2].type != TSQueryPredicateStepTypeString) return fault("second argument must be a string");
        p.op = Op::Match;
        p.positive = op == "match?" || op == "any-match?";
        p.match_all = !op.starts_with("any-");
        p.capture = args[1].value_id;
        // Queries write JavaScript-style patterns; ^ and $ anchor the whole
        // node text there, as they do in RE2 without multi-line mode.
        rx::SafeOptions options;
        options.multiline = false;
        auto regex = rx::SafeRegex::compile(string_at(2), options);
        if (!regex.ok()) return fault(regex.error().message);
        // Compiled once here, so that testing a match only runs the expression.
        p.regex = std::make_shared<const rx::SafeRegex>(std::move(*regex));
      } else if (op == "any-of?" || op == "not-any-of?") {
        // A capture with no strings after it is accepted: #any-of? then fails and #not-any-of?
        // holds.
        if (args.size() < 2) return fault("takes at least one argument");
        if (args[1].type != TSQueryPredicateStepTypeCapture) return fault("first argument must be a capture");
        p.op = Op::AnyOf;
        p.positive = op == "any-of?";
        p.capture = args[1].value_id;
        for (std::size_t k = 2; k < args.size(); ++k) {
          if (args[k].type != TSQueryPredicateStepTypeString) return fault("arguments must be strings");
          p.values.push_back(string_at(k));
        }
      } else {
        continue;  // a property (#is?, #set! ...), not a condition on the match
      }
      out.by_pattern_[pattern].push_back(std::move(p));
    }
  }
  return out;
}

bool QueryPredicates::holds(const TSQueryMatch& match, std::string_view source) const {
  // An object that read did not fill has no slots and so accepts any match.
  if (match.pattern_index >= by_pattern_.size()) return true;
  for (const Predicate& p : by_pattern_[match.pattern_index]) {
    if (!holds_one(p, match, source)) return false;
  }
  return true;
}

// The rules of tree-sitter's own query runners: a capture that the match
// lacks satisfies #eq? (no node disagrees) but fails #match? and #any-of?.
// Runs for every match of a pattern with predicates, so it allocates nothing.
bool QueryPredicates::holds_one(const Predicate& p, const TSQueryMatch& match, std::string_view source) const {
  auto test_one = [&](std::string_view a) -> bool {
    switch (p.op) {
      case Op::Eq:
        // The node passes as soon as one node of the other capture compares as wanted; when the
        // match lacks that capture, it fails.
        if (p.against_capture) {
          for (std::uint16_t j = 0; j < match.capture_count; ++j) {
            if (match.captures[j].index != p.other_capture) continue;
            std::string_view b = node_text(match.captures[j].node, source);
            if (p.positive ? a == b : a != b) return true;
          }
          return false;
        }
        return p.positive ? a == p.value : a != p.value;
      case Op::Match: return p.regex->is_match(a) == p.positive;
      // Ignores positive, which applies to the node set as a whole in the last switch. Negating
      // here as well would undo it.
      case Op::AnyOf: return std::find(p.values.begin(), p.values.end(), a) != p.values.end();
    }
    return true;
  };
  std::size_t nodes = 0;
  std::size_t passed = 0;
  for (std::uint16_t i = 0; i < match.capture_count; ++i) {
    // A quantified capture can occur several times in one match, so the nodes are counted rather
    // than stopping at the first.
    if (match.captures[i].index != p.capture) continue;
    ++nodes;
    if (test_one(node_text(match.captures[i].node, source))) ++passed;
  }
  switch (p.op) {
    // Without nodes, 0 == 0 holds for the plain forms, while the any- forms need at least one node
    // that passed.
    case Op::Eq: return p.match_all ? passed == nodes : passed > 0;
    case Op::Match:
      if (nodes == 0) return !p.positive;
      return p.match_all ? passed == nodes : passed > 0;
    case Op::AnyOf:
      // Every node listed, or (negated) not every node listed.
      if (nodes == 0) return !p.positive;
      // With the list {a} and nodes a and z, passed is 1 and nodes is 2, so #any-of? fails and
      // #not-any-of? holds.
      return (passed == nodes) == p.positive;
  }
  return true;
}

}  // namespace vessarin::code
