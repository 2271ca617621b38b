/*
 * Splits text line by line into spans labelled with scope names, driven by TextMate grammars in
 * JSON. A registry keeps the parsed documents; creating a Grammar compiles one of them and what it
 * includes into indexed rules, while PCRE2 compilation waits until a regex is first searched.
 * Tokenizing copies the caller's stack of open rules, repeatedly takes the earliest match, emits
 * spans and writes the stack back, so lines must come in order with the same state. Scopes are
 * interned as integers. Buffers and search results live in the Grammar, so calls on one Grammar
 * must not overlap.
 */
#include "editor/textmate/textmate.hpp"
#include "editor/textmate/textmate_patterns.hpp"

// pcre2.h needs the code unit width before it is included; 8 makes the plain pcre2_ names stand
// for the functions that work on bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <utility>

namespace vessarin::editor::textmate {

using nlohmann::json;

// One parsed grammar. Compilation identifies rules by the address of their node inside doc, so doc
// must not change or move while a Grammar is being built from it.
struct GrammarSource {
  json doc;
  std::string scope_name;
  std::string name;
};

GrammarRegistry::GrammarRegistry() = default;
GrammarRegistry::~GrammarRegistry() = default;
GrammarRegistry::GrammarRegistry(GrammarRegistry&&) noexcept = default;
GrammarRegistry& GrammarRegistry::operator=(GrammarRegistry&&) noexcept = default;

// Stores a grammar under its scopeName; a second one with the same scopeName replaces the first.
// On failure the registry stays as it was and error, when given, receives the reason.
bool GrammarRegistry::add(std::string_view text, std::string* error) {
  auto fail = [&](std::string message) {
    if (error != nullptr) *error = std::move(message);
    return false;
  };
  // With exceptions off, malformed text comes back as a discarded value, which the next check
  // turns away together with arrays and plain values.
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return fail("The grammar is not a JSON object.");
  auto scope = doc.find("scopeName");
  if (scope == doc.end() || !scope->is_string() || scope->get_ref<const std::string&>().empty()) {
    return fail("The grammar has no \"scopeName\".");
  }
  auto source = std::make_shared<GrammarSource>();
  source->scope_name = scope->get<std::string>();
  auto name = doc.find("name");
  source->name = name != doc.end() && name->is_string() ? name->get<std::string>() : source->scope_name;
  // Both strings have to be copied out before this move, because the scope and name iterators
  // point into doc.
  source->doc = std::move(doc);
  by_scope_[source->scope_name] = std::move(source);
  return true;
}

// The registry keeps the returned source alive until that scope is added again or the registry is
// destroyed.
const GrammarSource* GrammarRegistry::by_scope(std::string_view scope_name) const {
  auto it = by_scope_.find(scope_name);
  return it == by_scope_.end() ? nullptr : it->second.get();
}

std::size_t GrammarRegistry::size() const { return by_scope_.size(); }

// ---------------------------------------------------------------------------
// Compiled rules

namespace compiled {

// Match labels text at once, BeginEnd and BeginWhile open a frame that can stay on the stack over
// several lines, and Patterns is a plain group whose members are spliced into the list of the rule
// that includes it.
enum class RuleKind { Match, BeginEnd, BeginWhile, Patterns };

// A rule's name or contentName: static ones are split into interned scope
// names once; one with $n takes the match's text each time.
struct ScopeName {
  std::string text;
  bool dynamic = false;
  std::vector<int> atoms;
};

// What happens to the text of one numbered group. With patterns, content_name is pushed inside
// name and the text is tokenized again; without them, name alone is applied.
struct CaptureRule {
  ScopeName name;
  ScopeName content_name;
  int patterns_rule = -1;  // a Patterns rule that re-tokenizes the captured text
};

using CaptureList = std::vector<std::optional<CaptureRule>>;

// Rules refer to one another by index into Impl::rules, which allows cycles and stays valid when
// the vector grows.
struct Rule {
  RuleKind kind = RuleKind::Patterns;
  ScopeName name;
  ScopeName content_name;
  int regex = -1;          // match, or begin
  std::string end_source;  // end, or while
  // An end that quotes groups of its begin differs from match to match, so its regex is made when
  // the frame is pushed and is kept in the frame instead of in end_regex.
  bool end_has_backrefs = false;
  int end_regex = -1;      // when the end has no back-references
  bool apply_end_last = false;
  CaptureList captures;        // match, or begin
  CaptureList end_captures;    // end, or while
  std::vector<int> patterns;
  bool patterns_ready = false;
};

// Byte offsets into the subject, with the end exclusive. A start of -1 marks a group that took no
// part in the match.
struct Capture {
  std::int64_t start = -1;
  std::int64_t end = -1;
};

// The last search of a regex variant on the current line.
struct SearchSlot {
  std::uint64_t stamp = 0;  // the line it belongs to; 0 when it may not be reused
  // Where that search started. The stored answer says nothing about text before this offset.
  std::size_t from = 0;
  bool matched = false;
  std::vector<Capture> caps;
};

// What every search reads comes first, so a search touches few cache lines.
struct Regex {
  bool has_a = false;
  bool has_g = false;
  // The arrays of four are indexed by variant: bit 0 is set when \A may match and bit 1 when \G
  // may. An entry of tried stays true after a failed compile, so a refused pattern is not compiled
  // again.
  bool tried[4] = {false, false, false, false};
  // Raw handles released by ~Impl. A Regex must not free them itself, because growing the regexes
  // vector moves its elements and simply copies these pointers.
  pcre2_code* code[4] = {nullptr, nullptr, nullptr, nullptr};
  pcre2_match_data* data[4] = {nullptr, nullptr, nullptr, nullptr};
  // Strings one of which a match contains; empty when there is no such set.
  std::vector<std::string> required[4];
  SearchSlot slot[4];
  std::string source;
};

// Steps over a backslash together with the character after it. In the three characters \\1 the
// first two form an escaped backslash and the 1 stands alone, so this is no back-reference, while
// \1 is one.
bool has_backrefs(std::string_view s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == '\\') {
      if (s[i + 1] >= '0' && s[i + 1] <= '9') return true;
      ++i;
    }
  }
  return false;
}

// The position must not exceed the subject's length, because substr throws beyond it; exactly at
// the end it gives an empty view.
bool tm_any_occurs(std::string_view subject, std::size_t pos, const std::vector<std::string>& strings) {
  const std::string_view ahead = subject.substr(pos);
  for (const std::string& x : strings) {
    if (ahead.find(x) != std::string_view::npos) return true;
  }
  return false;
}

bool has_escape(std::string_view s, char letter) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == '\\') {
      if (s[i + 1] == letter) return true;
      ++i;
    }
  }
  return false;
}

// One level of repository lookup. A name missing in repo is looked for in parent, so an inner
// repository shadows an outer one.
struct RepoChain {
  const json* repo = nullptr;
  const RepoChain* parent = nullptr;
};

// The winner of match_rule. Its captures are a copy, since the search slot they come from can be
// overwritten by nested searches while they are still needed.
struct Found {
  int rule = -1;  // -1 for the top frame's end
  std::vector<Capture> caps;
};

// One interned scope stack: its innermost scope and the stack outside it.
struct ScopeNode {
  int parent = -1;
  int atom = -1;
};

// Together with std::equal_to<> this lets atom_of be searched with a string_view without building
// a string first.
struct TmAtomHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace compiled

using namespace compiled;

struct Grammar::Impl {
  const GrammarRegistry* registry = nullptr;
  // Borrowed from the registry. The scope_name() and name() accessors read through it after
  // compilation, so the source has to stay alive as long as the Grammar.
  const GrammarSource* base = nullptr;
  std::vector<Rule> rules;
  std::vector<Regex> regexes;
  std::unordered_map<const json*, int> rule_of_node;
  std::unordered_map<std::string, int> regex_of_source;
  // Repository chains outlive compilation: rules keep no pointer to them,
  // but nested chains are made while compiling and must stay put.
  std::vector<std::unique_ptr<RepoChain>> chains;
  std::unordered_map<int, std::vector<int>> candidates;
  pcre2_match_context* match_context = nullptr;
  // Counts refused variants, not sources: one regex tried both with and without a live \G can add
  // 2.
  std::size_t rejected = 0;
  int root = -1;

  static constexpr int kMaxNesting = 64;
  static constexpr std::size_t kMaxRequired = 8;
  bool use_prefilter = true;
  int compile_depth = 0;
  int nesting = 0;
  // Per line.
  std::uint64_t line_stamp = 0;
  // The whole subject of the current line. A search compares its own subject with this by address
  // and length, to tell a whole-line search from one in text cut short at a capture's end.
  std::string_view line_subject;
  std::string_view line;
  std::size_t searches = 0;
  LineLimits limits;
  bool failed = false;
  std::vector<ScopedSpan>* tokens = nullptr;
  // Where the last emitted span ended. It moves only forward within a line, and the next span
  // starts here, so spans neither overlap nor leave gaps.
  std::size_t last_end = 0;
  std::string subject_buffer;
  std::vector<StackFrame> work_stack;

  // Interned scope names and stacks.
  std::vector<std::string> atoms;
  std::unordered_map<std::string, int, TmAtomHash, std::equal_to<>> atom_of;
  std::vector<ScopeNode> scope_nodes;
  std::unordered_map<std::uint64_t, int> scope_node_of;
  int root_scopes = -1;

  int atom_id(std::string_view name) {
    auto it = atom_of.find(name);
    if (it != atom_of.end()) return it->second;
    const int id = static_cast<int>(atoms.size());
    atoms.emplace_back(name);
    atom_of.emplace(atoms.back(), id);
    return id;
  }

  // Equal stacks get equal ids, because a parent and an atom lead to the same node each time. The
  // key keeps parent + 1 in its upper half, so the outermost parent of -1 becomes 0; parent 0 with
  // atom 1 gives the key 4294967297.
  int child_scopes(int parent, int atom) {
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(parent + 1)) << 32) |
                              static_cast<std::uint32_t>(atom);
    auto it = scope_node_of.find(key);
    if (it != scope_node_of.end()) return it->second;
    const int id = static_cast<int>(scope_nodes.size());
    scope_nodes.push_back(ScopeNode{parent, atom});
    scope_node_of.emplace(key, id);
    return id;
  }

  // Each space-separated name of `names` pushed on `stack`.
  int push_scopes(int stack, std::string_view names) {
    std::size_t i = 0;
    while (i < names.size()) {
      while (i < names.size() && (names[i] == ' ' || names[i] == '\t')) ++i;
      std::size_t j = i;
      while (j < names.size() && names[j] != ' ' && names[j] != '\t') ++j;
      if (j > i) stack = child_scopes(stack, atom_id(names.substr(i, j - i)));
      i = j;
    }
    return stack;
  }

  ScopeName scope_name_of(std::string text) {
    ScopeName out;
    out.dynamic = text.find('$') != std::string::npos;
    if (!out.dynamic) {
      std::size_t i = 0;
      while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
        if (j > i) out.atoms.push_back(atom_id(std::string_view(text).substr(i, j - i)));
        i = j;
      }
    }
    out.text = std::move(text);
    return out;
  }

  int push_name(int stack, const ScopeName& name, std::string_view subject, const std::vector<Capture>& caps) {
    if (!name.dynamic) {
      for (int atom : name.atoms) stack = child_scopes(stack, atom);
      return stack;
    }
    return push_scopes(stack, expand_name(name.text, subject, caps));
  }

  std::vector<std::string> scopes_of(int id) const {
    std::vector<std::string> out;
    // Parents lead from the innermost scope outwards, so the list is built backwards and turned
    // round afterwards.
    for (int at = id; at >= 0; at = scope_nodes[static_cast<std::size_t>(at)].parent) {
      out.push_back(atoms[static_cast<std::size_t>(scope_nodes[static_cast<std::size_t>(at)].atom)]);
    }
    std::reverse(out.begin(), out.end());
    return out;
  }

  ~Impl() {
    for (Regex& r : regexes) {
      for (int v = 0; v < 4; ++v) {
        if (r.data[v] != nullptr) pcre2_match_data_free(r.data[v]);
        if (r.code[v] != nullptr) pcre2_code_free(r.code[v]);
      }
    }
    if (match_context != nullptr) pcre2_match_context_free(match_context);
  }

  // Equal sources share one Regex along with its search slots. Entries are also added while
  // tokenizing, when an end with back-references is filled in, so no reference into regexes may be
  // held across a call to this.
  int regex_index(const std::string& source) {
    auto it = regex_of_source.find(source);
    if (it != regex_of_source.end()) return it->second;
    Regex r;
    r.source = source;
    r.has_a = has_escape(source, 'A');
    r.has_g = has_escape(source, 'G');
    regexes.push_back(std::move(r));
    const int index = static_cast<int>(regexes.size()) - 1;
    regex_of_source.emplace(source, index);
    return index;
  }

  // The compiled variant of a regex for this position; null when PCRE2
  // refuses it.
  std::pair<pcre2_code*, pcre2_match_data*> variant(int index, bool allow_a, bool allow_g) {
    Regex& r = regexes[static_cast<std::size_t>(index)];
    // A source without an escape keeps that bit at 0, so a regex with neither \A nor \G has one
    // variant for all positions. One with \G alone uses variant 2 at the anchor and variant 0
    // elsewhere. The same formula in search must give the same number.
    const int v = (r.has_a && allow_a ? 1 : 0) | (r.has_g && allow_g ? 2 : 0);
    if (!r.tried[v]) {
      r.tried[v] = true;
      const std::string pattern = translate_oniguruma(r.source, (v & 1) != 0, (v & 2) != 0);
      int code_error = 0;
      PCRE2_SIZE offset = 0;
      // PCRE2_MATCH_INVALID_UTF lets a line with broken UTF-8 be searched instead of giving an
      // error, and PCRE2_DUPNAMES accepts a group name used more than once.
      constexpr std::uint32_t kOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_DUPNAMES;
      r.code[v] = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), kOptions, &code_error,
                                &offset, nullptr);
      std::string compiled = pattern;
      if (r.code[v] == nullptr && code_error == PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH) {
        // Oniguruma takes some lookbehinds of varying length; spelled out
        // as fixed-length branches PCRE2 takes them too.
        compiled = tm_expand_lookbehinds(pattern);
        r.code[v] = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(compiled.data()), compiled.size(), kOptions,
                                  &code_error, &offset, nullptr);
      }
      if (r.code[v] == nullptr) {
        ++rejected;
      } else {
        // A few short strings are cheap to look for; a long list of
        // keywords is what the regex's own start-of-match scan does well.
        if (auto literals = required_literals(compiled); literals && literals->size() <= kMaxRequired) {
          r.required[v] = std::move(*literals);
        }
        // The result can be ignored: when no JIT code was made, pcre2_match interprets the pattern
        // instead.
        pcre2_jit_compile(r.code[v], PCRE2_JIT_COMPLETE);
        // Sized for the groups of this pattern and used again by each later search of the variant,
        // so its offsets must be copied out before the next one.
        r.data[v] = pcre2_match_data_create_from_pattern(r.code[v], nullptr);
      }
    }
    return {r.code[v], r.data[v]};
  }

  // An entry that is not an object is passed over and the lookup goes on in the parent.
  const json* find_in_chain(const RepoChain* chain, const std::string& name) {
    for (; chain != nullptr; chain = chain->parent) {
      if (chain->repo == nullptr || !chain->repo->is_object()) continue;
      auto it = chain->repo->find(name);
      if (it != chain->repo->end() && it->is_object()) return &*it;
    }
    return nullptr;
  }

  const RepoChain* top_chain(const GrammarSource* g) {
    auto it = g->doc.find("repository");
    chains.push_back(std::make_unique<RepoChain>(RepoChain{it != g->doc.end() ? &*it : nullptr, nullptr}));
    return chains.back().get();
  }

  int root_of(const GrammarSource* g) { return compile_rule(g->doc, g, top_chain(g)); }

  CaptureList compile_captures(const json& node, const char* key, const char* fallback, const GrammarSource* g,
                               const RepoChain* chain) {
    auto it = node.find(key);
    // The specific key wins when it holds an object; otherwise the fallback is read, so a single
    // "captures" object can serve both the begin and the end of a rule.
    if ((it == node.end() || !it->is_object()) && fallback != nullptr) it = node.find(fallback);
    CaptureList out;
    if (it == node.end() || !it->is_object()) return out;
    for (const auto& [k, v] : it->items()) {
      // Three digits at most keep the list to 1000 slots whatever the grammar says. Keys 1 and 3
      // give a list of four in which 0 and 2 stay empty, and other keys are skipped.
      if (!v.is_object() || k.empty() || k.size() > 3 ||
          !std::all_of(k.begin(), k.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        continue;
      }
      const std::size_t index = static_cast<std::size_t>(std::stoul(k));
      if (out.size() <= index) out.resize(index + 1);
      CaptureRule cap;
      cap.name = scope_name_of(string_field(v, "name"));
      cap.content_name = scope_name_of(string_field(v, "contentName"));
      if (auto p = v.find("patterns"); p != v.end() && p->is_array()) cap.patterns_rule = compile_rule(v, g, chain);
      out[index] = std::move(cap);
    }
    return out;
  }

  static std::string string_field(const json& node, const char* key) {
    auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
  }

  int compile_rule(const json& node, const GrammarSource* g, const RepoChain* chain) {
    // The node's address is the key. The chain and grammar of the first visit are those its
    // includes are resolved with; later visits get the stored id without looking at theirs.
    if (auto it = rule_of_node.find(&node); it != rule_of_node.end()) return it->second;
    // Rules nested deeper than any real grammar's are left out, so a
    // malformed file cannot exhaust the stack.
    if (compile_depth >= kMaxNesting) return -1;
    ++compile_depth;
    const int id = compile_new_rule(node, g, chain);
    --compile_depth;
    return id;
  }

  int compile_new_rule(const json& node, const GrammarSource* g, const RepoChain* chain) {
    const int id = static_cast<int>(rules.size());
    // Reserves the slot for the id. The rule itself is filled in as a local and stored by index
    // later, because compiling nested rules can grow the vector and would leave a reference into
    // it dangling.
    rules.emplace_back();
    rule_of_node.emplace(&node, id);
    // A nested repository goes in front of the outer chain for this rule and the ones below it.
    // The grammar's top node is left out, since top_chain has already added its repository.
    if (auto repo = node.find("repository"); repo != node.end() && repo->is_object() && &node != &g->doc) {
      chains.push_back(std::make_unique<RepoChain>(RepoChain{&*repo, chain}));
      chain = chains.back().get();
    }
    Rule rule;
    rule.name = scope_name_of(string_field(node, "name"));
    rule.content_name = scope_name_of(string_field(node, "contentName"));
    const std::string match = string_field(node, "match");
    const bool has_match = node.contains("match") && node["match"].is_string();
    const bool has_begin = node.contains("begin") && node["begin"].is_string();
    // A node with both "match" and "begin" is treated as a match, and its begin is ignored.
    if (has_match) {
      rule.kind = RuleKind::Match;
      rule.regex = regex_index(match);
      rule.captures = compile_captures(node, "captures", nullptr, g, chain);
    } else if (has_begin) {
      const bool has_while = node.contains("while") && node["while"].is_string();
      rule.kind = has_while ? RuleKind::BeginWhile : RuleKind::BeginEnd;
      rule.regex = regex_index(string_field(node, "begin"));
      rule.end_source = has_while ? string_field(node, "while") : string_field(node, "end");
      // This lookahead fails at every position, so a begin without an end has nothing to close it
      // and its frame stays open.
      if (!has_while && !(node.contains("end") && node["end"].is_string())) rule.end_source = "(?!)";
      rule.end_has_backrefs = has_backrefs(rule.end_source);
      if (!rule.end_has_backrefs) rule.end_regex = regex_index(rule.end_source);
      rule.apply_end_last = node.contains("applyEndPatternLast") &&
                            (node["applyEndPatternLast"] == true || node["applyEndPatternLast"] == 1);
      rule.captures = compile_captures(node, "beginCaptures", "captures", g, chain);
      rule.end_captures = compile_captures(node, has_while ? "whileCaptures" : "endCaptures", "captures", g, chain);
    } else {
      rule.kind = RuleKind::Patterns;
    }
    rules[static_cast<std::size_t>(id)] = std::move(rule);
    // Children compile after the rule has its id, so a cycle finds it.
    std::vector<int> children;
    auto patterns = node.find("patterns");
    if (patterns != node.end() && patterns->is_array()) {
      for (const json& p : *patterns) {
        if (!p.is_object()) continue;
        if (int child = compile_pattern(p, g, chain); child >= 0) children.push_back(child);
      }
    } else if (!has_match && !has_begin && node.contains("include")) {
      if (int child = compile_pattern(node, g, chain, /*include_only=*/true); child >= 0) children.push_back(child);
    }
    rules[static_cast<std::size_t>(id)].patterns = std::move(children);
    return id;
  }

  int compile_pattern(const json& p, const GrammarSource* g, const RepoChain* chain, bool include_only = false) {
    auto inc = p.find("include");
    if (inc == p.end() || !inc->is_string()) return include_only ? -1 : compile_rule(p, g, chain);
    const std::string& ref = inc->get_ref<const std::string&>();
    if (ref == "$self") return root_of(g);
    if (ref == "$base") return root;
    // The name after the hash is looked up in the chain in force here, innermost repository first.
    // A name that is not found gives -1, and the caller leaves the pattern out.
    if (ref.starts_with("#")) {
      const json* target = find_in_chain(chain, ref.substr(1));
      return target != nullptr ? compile_rule(*target, g, chain) : -1;
    }
    // A reference such as source.x#part splits into the scope source.x and the repository name
    // part. Without a hash, find gives npos and substr keeps the whole reference, which then
    // stands for the other grammar's root.
    const std::size_t hash = ref.find('#');
    const GrammarSource* other = registry->by_scope(ref.substr(0, hash));
    if (other == nullptr) return -1;
    if (hash == std::string::npos) return root_of(other);
    const RepoChain* other_chain = top_chain(other);
    const json* target = find_in_chain(other_chain, ref.substr(hash + 1));
    return target != nullptr ? compile_rule(*target, other, other_chain) : -1;
  }

  // Appends the rules reachable from id in the order of the grammar, opening up Patterns groups on
  // the way. The seen set holds groups, which stops cycles and keeps a group included twice from
  // being listed twice; its first place decides its priority.
  void collect(int id, std::vector<int>& out, std::set<int>& seen, int depth = 0) {
    if (depth > 4 * kMaxNesting || !seen.insert(id).second) return;
    for (int child : rules[static_cast<std::size_t>(id)].patterns) {
      if (rules[static_cast<std::size_t>(child)].kind == RuleKind::Patterns) {
        collect(child, out, seen, depth + 1);
      } else {
        out.push_back(child);
      }
    }
  }

  // Flattens a rule once and keeps the list. Elements of an unordered_map stay put when it grows,
  // so the returned reference remains valid while other lists are added.
  const std::vector<int>& candidates_of(int id) {
    auto it = candidates.find(id);
    if (it != candidates.end()) return it->second;
    std::vector<int> out;
    std::set<int> seen;
    collect(id, out, seen);
    return candidates.emplace(id, std::move(out)).first->second;
  }

  // Searches one regex from `pos`: its captures, null when there is no
  // match (or the regex was refused). A search over budget marks the line
  // failed. The captures stay valid until this regex variant searches again.
  const std::vector<Capture>* search(int regex, std::string_view subject, std::size_t pos, bool allow_a,
                                     bool allow_g) {
    // Counted per request, so answers taken from a slot use up the line's budget as well.
    if (++searches > limits.max_searches) {
      failed = true;
      return nullptr;
    }
    Regex& r = regexes[static_cast<std::size_t>(regex)];
    auto [code, data] = variant(regex, allow_a, allow_g);
    if (code == nullptr) return nullptr;
    const int v = (r.has_a && allow_a ? 1 : 0) | (r.has_g && allow_g ? 2 : 0);
    SearchSlot& slot = r.slot[v];
    // The last search of the line is reused while its match lies ahead:
    // without a live \G, where a search starts changes nothing before the match.
    const bool cacheable = !(r.has_g && allow_g) && subject.data() == line_subject.data() &&
                           subject.size() == line_subject.size();
    // A stored match at 9 found from offset 2 also answers a search from 5, but from 10 the regex
    // has to run again. A stored miss from 2 holds for any later start on the same line.
    if (cacheable && slot.stamp == line_stamp && slot.from <= pos) {
      if (!slot.matched) return nullptr;
      if (static_cast<std::size_t>(slot.caps[0].start) >= pos) return &slot.caps;
    }
    // Cleared before the search, so that one which runs out of budget or may not be stored does
    // not leave the previous answer marked as current.
    slot.stamp = 0;
    if (use_prefilter && !r.required[v].empty() && !tm_any_occurs(subject, pos, r.required[v])) {
      // None of the strings every match contains lies ahead.
      slot.from = pos;
      slot.matched = false;
      if (cacheable) slot.stamp = line_stamp;
      return nullptr;
    }
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), pos, 0, data,
                               match_context);
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT) {
      failed = true;
      return nullptr;
    }
    slot.from = pos;
    slot.matched = rc > 0;
    if (rc <= 0) {
      if (cacheable) slot.stamp = line_stamp;
      return nullptr;
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    // For a match, rc is the highest group that was set plus one. Later groups keep -1, yet the
    // list has a place for each group of the pattern, so callers can tell an unset group from a
    // missing one.
    const std::uint32_t pairs = std::min<std::uint32_t>(pcre2_get_ovector_count(data), static_cast<std::uint32_t>(rc));
    slot.caps.assign(pcre2_get_ovector_count(data), Capture{});
    for (std::uint32_t i = 0; i < pairs; ++i) {
      if (ov[2 * i] == PCRE2_UNSET || ov[2 * i + 1] < ov[2 * i]) continue;
      slot.caps[i] = Capture{static_cast<std::int64_t>(ov[2 * i]), static_cast<std::int64_t>(ov[2 * i + 1])};
    }
    // A \K can put the start before the search position; such a match is
    // not reused.
    if (cacheable && static_cast<std::size_t>(slot.caps[0].start) >= pos) slot.stamp = line_stamp;
    return &slot.caps;
  }

  // Gives the text from last_end up to end the given scopes. After a span reaching 4, an end of 10
  // emits 4 to 10, and a following call with 7 does nothing, so callers may ask for the same
  // stretch twice.
  void produce(int scopes, std::size_t end) {
    if (end <= last_end) return;
    tokens->push_back(ScopedSpan{last_end, end, scopes});
    last_end = end;
  }

  // A scope name with $1 or ${1:/downcase} filled in from the match.
  std::string expand_name(const std::string& name, std::string_view subject, const std::vector<Capture>& caps) {
    if (name.find('$') == std::string::npos) return name;
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (name[i] != '$') {
        out += name[i];
        continue;
      }
      std::size_t j = i + 1;
      std::string command;
      bool braced = j < name.size() && name[j] == '{';
      if (braced) ++j;
      std::size_t digits = j;
      while (j < name.size() && name[j] >= '0' && name[j] <= '9') ++j;
      // A dollar sign without digits after it is ordinary text.
      if (j == digits) {
        out += name[i];
        continue;
      }
      const std::size_t index = std::stoul(name.substr(digits, j - digits));
      if (braced) {
        std::size_t close = name.find('}', j);
        // The braced form needs a closing brace and a colon straight after the digits. In ${1} the
        // colon is missing, so the characters are copied as they stand.
        if (close == std::string::npos || name[j] != ':') {
          out += name[i];
          continue;
        }
        command = name.substr(j + 1, close - j - 1);
        j = close + 1;
      }
      if (index >= caps.size() || caps[index].start < 0) {
        // A group that does not exist or did not match leaves its placeholder in the name
        // unchanged.
        out.append(name, i, j - i);
      } else {
        std::string text(subject.substr(static_cast<std::size_t>(caps[index].start),
                                        static_cast<std::size_t>(caps[index].end - caps[index].start)));
        // Leading dots of the captured text are dropped, as they would make empty parts in a
        // dotted scope name. With the capture .Foo, ${1:/downcase} gives foo.
        std::size_t dots = 0;
        while (dots < text.size() && text[dots] == '.') ++dots;
        text.erase(0, dots);
        if (command == "/downcase") {
          for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        } else if (command == "/upcase") {
          for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        out += text;
      }
      // The loop adds 1, which puts i on the first character after the reference.
      i = j - 1;
    }
    return out;
  }

  // Writes out the end pattern for one particular begin match. The captured text must match
  // literally, so characters with a meaning in a regex get a backslash: with a+b in group 1, the
  // end \1; becomes a\+b;. A group that is missing or unset adds nothing.
  std::string resolve_backrefs(const std::string& end, std::string_view subject, const std::vector<Capture>& caps) {
    std::string out;
    for (std::size_t i = 0; i < end.size(); ++i) {
      if (end[i] == '\\' && i + 1 < end.size() && end[i + 1] >= '0' && end[i + 1] <= '9') {
        std::size_t j = i + 1;
        while (j < end.size() && end[j] >= '0' && end[j] <= '9') ++j;
        const std::size_t index = std::stoul(end.substr(i + 1, j - i - 1));
        if (index < caps.size() && caps[index].start >= 0) {
          for (std::int64_t k = caps[index].start; k < caps[index].end; ++k) {
            const char ch = subject[static_cast<std::size_t>(k)];
            if (std::string_view("-\\{}*+?|^$.,[]()# \t\n\r\f\v").find(ch) != std::string_view::npos) out += '\\';
            out += ch;
          }
        }
        i = j - 1;
      } else if (end[i] == '\\' && i + 1 < end.size()) {
        // Other escapes are copied as a pair, so the second backslash of an escaped one is not
        // read as the start of a reference.
        out += end[i];
        out += end[++i];
      } else {
        out += end[i];
      }
    }
    return out;
  }

  // Emits spans for the captures of one match, keeping a stack of those still open. With base
  // scopes B, group 0 over 0 to 8 named a and group 1 over 2 to 5 named b, the spans are 0 to 2
  // with a, 2 to 5 with b inside a, and 5 to 8 with a. The caller emits what is left up to the end
  // of the match.
  void handle_captures(std::string_view subject, bool first_line, const std::vector<StackFrame>& stack, int base,
                       const CaptureList& rules_of_caps, const std::vector<Capture>& caps) {
    if (rules_of_caps.empty() || caps.empty()) return;
    struct Open {
      int scopes;
      std::size_t end;
    };
    std::vector<Open> open;
    const std::size_t count = std::min(rules_of_caps.size(), caps.size());
    const std::int64_t max_end = caps[0].end;
    for (std::size_t i = 0; i < count; ++i) {
      if (!rules_of_caps[i]) continue;
      const Capture& c = caps[i];
      if (c.start < 0 || c.end <= c.start) continue;
      // A group inside a lookahead can start beyond the end of the match; text there belongs to
      // later matches.
      if (c.start > max_end) break;
      const std::size_t start = static_cast<std::size_t>(c.start);
      const std::size_t end = static_cast<std::size_t>(c.end);
      // Captures that ended before this one starts are closed first, innermost first, so that
      // outer below is the capture really enclosing it.
      while (!open.empty() && open.back().end <= start) {
        produce(open.back().scopes, open.back().end);
        open.pop_back();
      }
      const int outer = open.empty() ? base : open.back().scopes;
      produce(outer, start);
      const CaptureRule& cap = *rules_of_caps[i];
      if (cap.patterns_rule >= 0) {
        StackFrame frame;
        frame.rule = cap.patterns_rule;
        frame.name_scopes = push_name(outer, cap.name, subject, caps);
        frame.scopes = push_name(frame.name_scopes, cap.content_name, subject, caps);
        frame.enter_pos = c.start;
        // The nested run works on a copy, so frames it opens inside the capture disappear with it
        // and do not leak into the line's stack.
        std::vector<StackFrame> nested = stack;
        nested.push_back(std::move(frame));
        bool nested_first = first_line && start == 0;
        // A capture whose patterns match the same text again would nest
        // without end: past a depth no grammar needs, the line is an error.
        if (++nesting > kMaxNesting) {
          failed = true;
          return;
        }
        // Cutting the subject at the capture's end keeps matches inside it, while starting at an
        // offset instead of cutting the front lets lookbehinds see the text before. While
        // conditions were settled at the start of the line, and there is no \G anchor here.
        run(subject.substr(0, end), start, nested, nested_first, /*check_while=*/false, -1);
        --nesting;
        continue;
      }
      if (!cap.name.dynamic) {
        if (!cap.name.text.empty()) open.push_back(Open{push_name(outer, cap.name, subject, caps), end});
      } else if (std::string name = expand_name(cap.name.text, subject, caps); !name.empty()) {
        open.push_back(Open{push_scopes(outer, name), end});
      }
    }
    while (!open.empty()) {
      produce(open.back().scopes, open.back().end);
      open.pop_back();
    }
  }

  static int frame_scopes(const std::vector<StackFrame>& stack) { return stack.back().scopes; }

  // Finds the earliest match among the top frame's candidates.
  bool match_rule(std::string_view subject, std::size_t pos, const std::vector<StackFrame>& stack, bool first_line,
                  std::int64_t anchor, Found& found) {
    const StackFrame& top = stack.back();
    const int rule_id = top.rule < 0 ? root : top.rule;
    const Rule& rule = rules[static_cast<std::size_t>(rule_id)];
    // \G is live only when the search starts exactly at the anchor; an anchor of -1 means there is
    // none.
    const bool allow_g = anchor >= 0 && static_cast<std::size_t>(anchor) == pos;
    std::int64_t best = -1;
    const std::vector<Capture>* best_caps = nullptr;
    auto consider = [&](int regex, int rule_index) {
      if (failed) return;
      const std::vector<Capture>* caps = search(regex, subject, pos, first_line, allow_g);
      if (caps == nullptr) return;
      // Strictly smaller, so among matches with the same start the one considered first wins. This
      // is what gives the order of patterns in a grammar its meaning.
      if (best < 0 || (*caps)[0].start < best) {
        best = (*caps)[0].start;
        found.rule = rule_index;
        best_caps = caps;
      }
    };
    int end_regex = -1;
    if (rule.kind == RuleKind::BeginEnd) {
      end_regex = top.end_regex;
    }
    if (end_regex >= 0 && !rule.apply_end_last) consider(end_regex, -1);
    for (int candidate : candidates_of(rule_id)) {
      // A match at pos itself is as early as the search needs, so the remaining candidates are not
      // run.
      if (best >= 0 && static_cast<std::size_t>(best) == pos) break;
      consider(rules[static_cast<std::size_t>(candidate)].regex, candidate);
    }
    // Last in the list, the end wins only a strictly earlier start.
    if (end_regex >= 0 && rule.apply_end_last && !(best >= 0 && static_cast<std::size_t>(best) == pos)) {
      consider(end_regex, -1);
    }
    if (best_caps != nullptr) found.caps = *best_caps;
    return best >= 0 && !failed;
  }

  // Skips UTF-8 continuation bytes, so that stepping over a character does not cut it into two
  // tokens.
  static std::size_t next_char(std::string_view s, std::size_t pos) {
    ++pos;
    while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
    return pos;
  }

  // Whether a frame pushed at this position without advancing repeats one
  // already pushed there.
  static bool repeats_rule(const std::vector<StackFrame>& stack) {
    // Compares the top frame with those pushed at the same position. If empty begins push A, B and
    // A again at offset 3, the second A is found here; the scan ends at the first frame entered
    // elsewhere.
    const StackFrame& top = stack.back();
    for (std::size_t i = stack.size() - 1; i-- > 0;) {
      if (stack[i].enter_pos != top.enter_pos) break;
      if (stack[i].rule == top.rule) return true;
    }
    return false;
  }

  // Tokenizes subject from pos to its end and changes stack in place. Each round takes one match,
  // emits the text before it with the current scopes, and then pops a frame, labels a match or
  // pushes a frame. Text after the last match gets the top frame's scopes. When failed is set it
  // returns early, with spans and stack incomplete, and tokenize_line discards both.
  void run(std::string_view subject, std::size_t pos, std::vector<StackFrame>& stack, bool first_line,
           bool check_while, std::int64_t anchor) {
    const std::size_t len = subject.size();
    if (check_while) {
      // Runs from the outermost frame inwards. The first while that does not match closes its own
      // frame and the frames nested in it, whatever their kind.
      for (std::size_t i = 0; i < stack.size() && !failed; ++i) {
        const StackFrame& frame = stack[i];
        if (frame.rule < 0 || rules[static_cast<std::size_t>(frame.rule)].kind != RuleKind::BeginWhile) continue;
        const Rule& rule = rules[static_cast<std::size_t>(frame.rule)];
        const bool allow_g = anchor >= 0 && static_cast<std::size_t>(anchor) == pos;
        const std::vector<Capture>* got = search(frame.end_regex, subject, pos, first_line, allow_g);
        if (got == nullptr) {
          stack.resize(i);
          break;
        }
        // Copied because handle_captures may search the same regex again and overwrite the slot
        // that got points to.
        const std::vector<Capture> caps = *got;
        produce(frame.scopes, static_cast<std::size_t>(caps[0].start));
        std::vector<StackFrame> upto(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        handle_captures(subject, first_line, upto, frame.name_scopes, rule.end_captures, caps);
        produce(frame.scopes, static_cast<std::size_t>(caps[0].end));
        anchor = caps[0].end;
        if (static_cast<std::size_t>(caps[0].end) > pos) {
          pos = static_cast<std::size_t>(caps[0].end);
          first_line = false;
        }
      }
      if (stack.empty()) stack.push_back(root_frame());
      if (failed) return;
    }
    // One buffer for the matches of this call, not one per step.
    Found found;
    while (!failed) {
      found.rule = -1;
      if (!match_rule(subject, pos, stack, first_line, anchor, found)) {
        if (failed) return;
        produce(frame_scopes(stack), len);
        return;
      }
      const std::size_t start = static_cast<std::size_t>(found.caps[0].start);
      const std::size_t end = static_cast<std::size_t>(found.caps[0].end);
      // False for an empty match at pos. Such a match may still change the stack, so each branch
      // below has its own guard against repeating it without end.
      const bool advanced = end > pos;
      if (found.rule == -1) {
        {
          const StackFrame& top = stack.back();
          const Rule& rule = rules[static_cast<std::size_t>(top.rule)];
          produce(top.scopes, start);
          handle_captures(subject, first_line, stack, top.name_scopes, rule.end_captures, found.caps);
          // The end's own text gets the scopes without contentName, which covers just what lies
          // between begin and end.
          produce(top.name_scopes, end);
        }
        StackFrame popped = std::move(stack.back());
        stack.pop_back();
        if (stack.empty()) stack.push_back(root_frame());
        // The enclosing frame becomes current again, and with it the place where its own \G holds.
        // For a frame kept from an earlier line this is -1.
        anchor = stack.back().anchor_pos;
        if (!advanced && popped.enter_pos == static_cast<std::int64_t>(pos)) {
          // Popping back to where the frame was pushed would repeat forever.
          stack.push_back(std::move(popped));
          produce(frame_scopes(stack), len);
          return;
        }
      } else {
        const Rule& rule = rules[static_cast<std::size_t>(found.rule)];
        produce(frame_scopes(stack), start);
        const int name_scopes = push_name(frame_scopes(stack), rule.name, subject, found.caps);
        if (rule.kind == RuleKind::Match) {
          handle_captures(subject, first_line, stack, name_scopes, rule.captures, found.caps);
          produce(name_scopes, end);
          if (!advanced) {
            // A match of nothing: step over one character so the line ends.
            if (pos >= len) return;
            const std::size_t next = next_char(subject, pos);
            produce(frame_scopes(stack), next);
            pos = next;
            first_line = false;
            continue;
          }
        } else {
          handle_captures(subject, first_line, stack, name_scopes, rule.captures, found.caps);
          produce(name_scopes, end);
          StackFrame frame;
          frame.rule = found.rule;
          frame.name_scopes = name_scopes;
          frame.scopes = push_name(name_scopes, rule.content_name, subject, found.caps);
          frame.end_regex =
              rule.end_has_backrefs ? regex_index(resolve_backrefs(rule.end_source, subject, found.caps)) : rule.end_regex;
          // The position where the begin was searched, not where it matched. It is compared with
          // pos later to notice a frame that opens and closes without using up text.
          frame.enter_pos = static_cast<std::int64_t>(pos);
          frame.anchor_pos = static_cast<std::int64_t>(end);
          // The subject ends in the added newline, so this is true when the begin took the line to
          // its very end. The following line then starts with \G live at offset 0.
          frame.begin_captured_eol = end == len;
          anchor = frame.anchor_pos;
          stack.push_back(std::move(frame));
          // Two begins that match nothing could push each other for ever at one position. The
          // repeated frame is taken off and the rest of the line gets the scopes below it.
          if (!advanced && repeats_rule(stack)) {
            stack.pop_back();
            produce(frame_scopes(stack), len);
            return;
          }
        }
      }
      // After an empty begin or end, pos stays the same and the search is repeated there with the
      // candidates of the new top frame.
      if (end > pos) {
        pos = end;
        first_line = false;
      }
    }
  }

  // The bottom of a stack. Its rule of -1 is read as the root rule by match_rule, and it has no
  // end of its own.
  StackFrame root_frame() const {
    StackFrame frame;
    frame.rule = -1;
    frame.scopes = root_scopes;
    frame.name_scopes = root_scopes;
    return frame;
  }
};

Grammar::Grammar(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Grammar::~Grammar() = default;

// Returns null when the registry does not know the scope. Included grammars are looked up while
// compiling, so a grammar added to the registry later does not become part of this one.
std::unique_ptr<Grammar> Grammar::create(const GrammarRegistry& registry, std::string_view scope_name) {
  const GrammarSource* base = registry.by_scope(scope_name);
  if (base == nullptr) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->registry = &registry;
  impl->base = base;
  impl->match_context = pcre2_match_context_create(nullptr);
  impl->root_scopes = impl->child_scopes(-1, impl->atom_id(base->scope_name));
  impl->root = impl->root_of(base);
  return std::unique_ptr<Grammar>(new Grammar(std::move(impl)));
}

const std::string& Grammar::scope_name() const { return impl_->base->scope_name; }
const std::string& Grammar::name() const { return impl_->base->name; }
std::size_t Grammar::rejected_regex_count() const { return impl_->rejected; }

ParseState Grammar::initial_state() const {
  ParseState state;
  state.stack.push_back(impl_->root_frame());
  return state;
}

// Same tokenizing with each span's scopes spelled out as strings. It builds a list of names per
// token, which the overload with span ids avoids.
LineResult Grammar::tokenize_line(std::string_view line, ParseState& state, const LineLimits& limits) {
  ScopedLine scoped;
  tokenize_line(line, state, scoped, limits);
  LineResult result;
  result.error = scoped.error;
  result.tokens.reserve(scoped.spans.size());
  for (const ScopedSpan& span : scoped.spans) result.tokens.push_back(Token{span.start, span.end, scopes_of(span.scopes)});
  return result;
}

// An empty state stands for the beginning of a document. The state is replaced only when the line
// succeeds, and the work happens on a copy of its stack.
void Grammar::tokenize_line(std::string_view line, ParseState& state, ScopedLine& out, const LineLimits& limits) {
  Impl& im = *impl_;
  if (state.stack.empty()) state = initial_state();
  out.spans.clear();
  out.error = false;
  // The grammars are written for lines that end in "\n".
  std::string& subject = im.subject_buffer;
  subject.assign(line);
  subject += '\n';
  std::vector<StackFrame>& stack = im.work_stack;
  stack.assign(state.stack.begin(), state.stack.end());
  // Offsets belong to the line in which a frame was pushed. Left in place, they could equal a
  // position in this line and set off the checks against repetition.
  for (StackFrame& frame : stack) {
    frame.enter_pos = -1;
    frame.anchor_pos = -1;
  }
  const std::int64_t anchor = stack.back().begin_captured_eol ? 0 : -1;
  im.limits = limits;
  pcre2_set_match_limit(im.match_context, limits.match_limit);
  pcre2_set_depth_limit(im.match_context, limits.match_limit);
  im.searches = 0;
  im.nesting = 0;
  im.failed = false;
  // A new number puts the search slots of all regexes out of date at once, with no need to visit
  // them. The first line gets 1, as 0 marks a slot that may not be reused.
  ++im.line_stamp;
  im.line_subject = subject;
  im.tokens = &out.spans;
  im.last_end = 0;
  im.run(subject, 0, stack, state.first_line, /*check_while=*/true, anchor);
  im.tokens = nullptr;
  if (im.failed) {
    // On failure the line becomes a single span with the scopes in force before it. The caller's
    // state is left alone, so the next line goes on as if this one had opened or closed nothing.
    out.error = true;
    out.spans.clear();
    if (!line.empty()) out.spans.push_back(ScopedSpan{0, line.size(), state.stack.back().scopes});
    return;
  }
  // The "\n" added above is no part of the line.
  std::size_t kept = 0;
  // For the line ab the subject has three bytes. A span from 0 to 3 is cut to 2, and one from 2 to
  // 3 is dropped. Spans are in ascending order, so everything after the first one past the line
  // can go.
  while (kept < out.spans.size() && out.spans[kept].start < line.size()) {
    out.spans[kept].end = std::min(out.spans[kept].end, line.size());
    ++kept;
  }
  out.spans.resize(kept);
  for (StackFrame& frame : stack) {
    frame.enter_pos = -1;
    frame.anchor_pos = -1;
  }
  state.stack = stack;
  state.first_line = false;
}

std::vector<std::string> Grammar::scopes_of(ScopeStackId id) const { return impl_->scopes_of(id); }

// An id out of range gives an empty view. The view points into the atoms vector, which can move
// when a later line interns a new name, so it should be read or copied before more lines are
// tokenized.
std::string_view Grammar::innermost_scope(ScopeStackId id) const {
  if (id < 0 || static_cast<std::size_t>(id) >= impl_->scope_nodes.size()) return {};
  return impl_->atoms[static_cast<std::size_t>(impl_->scope_nodes[static_cast<std::size_t>(id)].atom)];
}

// Returns -1 both for an id out of range and for the outermost scope, so a loop over enclosing
// stacks can stop at a negative id.
ScopeStackId Grammar::outer_scopes(ScopeStackId id) const {
  if (id < 0 || static_cast<std::size_t>(id) >= impl_->scope_nodes.size()) return -1;
  return impl_->scope_nodes[static_cast<std::size_t>(id)].parent;
}

// Switches the check for required strings that search makes before running PCRE2. It applies to
// lines tokenized from now on and needs no recompiling.
void Grammar::set_prefilter(bool on) { impl_->use_prefilter = on; }

}  // namespace vessarin::editor::textmate
