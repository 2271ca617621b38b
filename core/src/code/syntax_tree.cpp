/*
 * Wraps tree-sitter's C interface in C++ types that own its parsers, trees, queries and cursors. A
 * Parser turns text into a SyntaxTree, whose nodes are small values pointing back into it, and a
 * compiled SyntaxQuery runs over that tree through visitors or a CaptureStream. Nodes and streams
 * borrow, so the tree, the query and the source text must outlive their use. To parse again after
 * a change, call apply_edit on the old tree first and then hand it to parse. Text predicates are
 * evaluated here, after tree-sitter reports a match, and not by the library.
 */
#include "code/syntax_tree.hpp"

#include <tree_sitter/api.h>

#include <cstring>
#include <utility>
#include <string>
#include <optional>
#include <vector>

#include "code/query_predicates.hpp"

extern "C" {
// The grammar libraries export these functions with C linkage, so they must stay inside the extern
// "C" block and outside the namespace to link.
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_cpp(void);
const TSLanguage* tree_sitter_css(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_json(void);
const TSLanguage* tree_sitter_toml(void);
const TSLanguage* tree_sitter_yaml(void);
const TSLanguage* tree_sitter_bash(void);
const TSLanguage* tree_sitter_html(void);
const TSLanguage* tree_sitter_markdown(void);
const TSLanguage* tree_sitter_markdown_inline(void);
}

namespace vessarin::code {

// The one place that converts between SyntaxNode and TSNode and reaches a tree's raw pointer. It
// touches private members of both classes, which lets their interface avoid tree-sitter types.
struct SyntaxAccess {
  static TSNode raw(const SyntaxNode& node) {
    TSNode out;
    // The context words are opaque to this code and are copied bit for bit; the library needs them
    // back unchanged to locate the node.
    std::memcpy(out.context, node.context_, sizeof(out.context));
    out.id = node.id_;
    out.tree = static_cast<const TSTree*>(node.tree_);
    return out;
  }
  static SyntaxNode wrap(TSNode node) {
    SyntaxNode out;
    std::memcpy(out.context_, node.context, sizeof(out.context_));
    out.id_ = node.id;
    out.tree_ = node.tree;
    return out;
  }
  static TSTree* tree(const SyntaxTree& t);
};

// Both copies in SyntaxAccess assume four 32-bit words, 16 bytes. If a library update changes the
// array, the build stops here instead of the copies truncating or overrunning it.
static_assert(sizeof(TSNode::context) == 4 * sizeof(std::uint32_t), "tree-sitter node layout changed");

namespace {

TSPoint to_ts(TextPoint p) { return TSPoint{p.row, p.column}; }

// Gives null for a value outside the enum, which set_grammar and compile turn into an error.
const TSLanguage* language_of(Grammar grammar) {
  switch (grammar) {
    case Grammar::C: return tree_sitter_c();
    case Grammar::Cpp: return tree_sitter_cpp();
    case Grammar::Css: return tree_sitter_css();
    case Grammar::Go: return tree_sitter_go();
    case Grammar::JavaScript: return tree_sitter_javascript();
    case Grammar::TypeScript: return tree_sitter_typescript();
    case Grammar::Tsx: return tree_sitter_tsx();
    case Grammar::Python: return tree_sitter_python();
    case Grammar::Rust: return tree_sitter_rust();
    case Grammar::Json: return tree_sitter_json();
    case Grammar::Toml: return tree_sitter_toml();
    case Grammar::Yaml: return tree_sitter_yaml();
    case Grammar::Bash: return tree_sitter_bash();
    case Grammar::Html: return tree_sitter_html();
    case Grammar::Markdown: return tree_sitter_markdown();
    case Grammar::MarkdownInline: return tree_sitter_markdown_inline();
  }
  return nullptr;
}

// RAII for a query cursor.
struct Cursor {
  // May be null when creation fails, so users check raw before running a query.
  TSQueryCursor* raw = ts_query_cursor_new();
  ~Cursor() {
    if (raw != nullptr) ts_query_cursor_delete(raw);
  }
  Cursor() = default;
  // A copy would delete the same cursor twice.
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
};

}  // namespace

// ---- SyntaxNode ---------------------------------------------------------------

bool SyntaxNode::is_null() const { return id_ == nullptr || ts_node_is_null(SyntaxAccess::raw(*this)); }

// Like the other accessors, checks for a null node before calling the library. Lookups that find
// nothing return a null node, so calls can be chained, as in node.parent().child_by_field(name),
// and the result tested once at the end.
bool SyntaxNode::is_named() const { return !is_null() && ts_node_is_named(SyntaxAccess::raw(*this)); }

std::string_view SyntaxNode::kind() const {
  if (is_null()) return {};
  // The string belongs to the grammar, not to the node or the tree, so the view stays valid after
  // both are gone.
  const char* type = ts_node_type(SyntaxAccess::raw(*this));
  return type != nullptr ? std::string_view(type) : std::string_view();
}

bool SyntaxNode::has_error() const { return !is_null() && ts_node_has_error(SyntaxAccess::raw(*this)); }

SyntaxNode SyntaxNode::parent() const {
  if (is_null()) return {};
  return SyntaxAccess::wrap(ts_node_parent(SyntaxAccess::raw(*this)));
}

SyntaxNode SyntaxNode::child_by_field(std::string_view field) const {
  if (is_null()) return {};
  // The length is passed along, so field need not end in a zero byte.
  return SyntaxAccess::wrap(ts_node_child_by_field_name(SyntaxAccess::raw(*this), field.data(),
                                                        static_cast<std::uint32_t>(field.size())));
}

std::uint32_t SyntaxNode::start_byte() const { return is_null() ? 0 : ts_node_start_byte(SyntaxAccess::raw(*this)); }
std::uint32_t SyntaxNode::end_byte() const { return is_null() ? 0 : ts_node_end_byte(SyntaxAccess::raw(*this)); }

TextPoint SyntaxNode::start_point() const {
  if (is_null()) return {};
  TSPoint p = ts_node_start_point(SyntaxAccess::raw(*this));
  return TextPoint{p.row, p.column};
}

std::string_view SyntaxNode::text(std::string_view source) const {
  std::uint32_t begin = start_byte();
  std::uint32_t end = end_byte();
  // Offsets are only meaningful for the text that was parsed. The check avoids reading past a
  // shorter source, but cannot tell a different text of sufficient length.
  if (is_null() || begin > end || end > source.size()) return {};
  return source.substr(begin, end - begin);
}

TextPoint SyntaxNode::end_point() const {
  if (is_null()) return {};
  TSPoint p = ts_node_end_point(SyntaxAccess::raw(*this));
  return TextPoint{p.row, p.column};
}

TextRange SyntaxNode::range() const { return TextRange{start_byte(), end_byte(), start_point(), end_point()}; }

std::uint32_t SyntaxNode::child_count() const { return is_null() ? 0 : ts_node_child_count(SyntaxAccess::raw(*this)); }

SyntaxNode SyntaxNode::child(std::uint32_t index) const {
  if (is_null()) return {};
  return SyntaxAccess::wrap(ts_node_child(SyntaxAccess::raw(*this), index));
}

// Walks the siblings with one cursor, because looking up child(i) for each index would make the
// library search from the start again. Anonymous nodes such as punctuation are included.
std::vector<SyntaxNode> SyntaxNode::children() const {
  std::vector<SyntaxNode> out;
  if (is_null()) return out;
  TSTreeCursor cursor = ts_tree_cursor_new(SyntaxAccess::raw(*this));
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      out.push_back(SyntaxAccess::wrap(ts_tree_cursor_current_node(&cursor)));
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  // The cursor holds heap memory of its own and has to be released even when there was no child.
  ts_tree_cursor_delete(&cursor);
  return out;
}

bool SyntaxNode::same_as(const SyntaxNode& other) const {
  // Two null nodes count as the same; a null and a real node do not.
  if (is_null() || other.is_null()) return is_null() && other.is_null();
  return ts_node_eq(SyntaxAccess::raw(*this), SyntaxAccess::raw(other));
}

// ---- SyntaxTree ---------------------------------------------------------------

struct SyntaxTree::Impl {
  // Owned here. Moving a SyntaxTree moves only the pointer to this Impl, so nodes taken earlier
  // remain valid as long as the new owner lives.
  TSTree* tree = nullptr;
  ~Impl() {
    if (tree != nullptr) ts_tree_delete(tree);
  }
};

// Defined down here because it needs the complete Impl. Null for a default-constructed or
// moved-from tree.
TSTree* SyntaxAccess::tree(const SyntaxTree& t) { return t.impl_ ? t.impl_->tree : nullptr; }

// Defaulted in this file, where Impl is complete, since destroying a unique_ptr to an incomplete
// type does not compile.
SyntaxTree::SyntaxTree() = default;
SyntaxTree::~SyntaxTree() = default;
SyntaxTree::SyntaxTree(SyntaxTree&&) noexcept = default;
SyntaxTree& SyntaxTree::operator=(SyntaxTree&&) noexcept = default;

bool SyntaxTree::empty() const { return impl_ == nullptr || impl_->tree == nullptr; }

SyntaxNode SyntaxTree::root() const {
  if (empty()) return {};
  return SyntaxAccess::wrap(ts_tree_root_node(impl_->tree));
}

// Shifts the positions in the tree to fit the changed text without parsing it. Inserting two bytes
// at offset 5 is start 5, old end 5, new end 7. Nodes taken before the edit keep their old
// positions and should be fetched again from the root.
void SyntaxTree::apply_edit(const TextEdit& edit) {
  if (empty()) return;
  TSInputEdit e;
  e.start_byte = edit.start_byte;
  e.old_end_byte = edit.old_end_byte;
  e.new_end_byte = edit.new_end_byte;
  e.start_point = to_ts(edit.start_point);
  e.old_end_point = to_ts(edit.old_end_point);
  e.new_end_point = to_ts(edit.new_end_point);
  ts_tree_edit(impl_->tree, &e);
}

// ---- Parser -------------------------------------------------------------------

struct Parser::Impl {
  TSParser* parser = nullptr;
  // A starting value only; create calls set_grammar before it hands out the parser.
  Grammar grammar = Grammar::Rust;
  // Lives in the Impl so that its address stays the same when the Parser is moved.
  std::function<bool()> give_up;
  ~Impl() {
    if (parser != nullptr) ts_parser_delete(parser);
  }
};

Parser::Parser(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Parser::~Parser() = default;
Parser::Parser(Parser&&) noexcept = default;
Parser& Parser::operator=(Parser&&) noexcept = default;

Result<Parser> Parser::create(Grammar grammar) {
  auto impl = std::make_unique<Impl>();
  impl->parser = ts_parser_new();
  if (impl->parser == nullptr) return Error("tree-sitter: could not create a parser");
  // Ownership passes to parser before the grammar is set, so the early return below frees the
  // library's object.
  Parser parser(std::move(impl));
  auto set = parser.set_grammar(grammar);
  if (!set.ok()) return set.error();
  return parser;
}

// Needs a live impl_: a moved-from Parser may only be destroyed or assigned to.
Grammar Parser::grammar() const { return impl_->grammar; }

Result<void> Parser::set_grammar(Grammar grammar) {
  const TSLanguage* language = language_of(grammar);
  // The library refuses a language whose ABI version lies outside the range it supports. The
  // message reports 0 when there was no language at all.
  if (language == nullptr || !ts_parser_set_language(impl_->parser, language)) {
    return Error("tree-sitter: the " + std::string(grammar_name(grammar)) + " grammar's ABI version " +
                 std::to_string(language != nullptr ? ts_language_abi_version(language) : 0) +
                 " is not supported by the library");
  }
  // Recorded only once the library has accepted the language.
  impl_->grammar = grammar;
  return {};
}

// The ranges stay in force for later parses until replaced, and an empty list goes back to the
// whole text. The library wants them in ascending order without overlap and returns false
// otherwise, leaving the earlier ranges as they were.
bool Parser::set_included_ranges(const std::vector<TextRange>& ranges) {
  std::vector<TSRange> raw;
  raw.reserve(ranges.size());
  for (const TextRange& r : ranges) raw.push_back(TSRange{to_ts(r.start_point), to_ts(r.end_point), r.start_byte, r.end_byte});
  return ts_parser_set_included_ranges(impl_->parser, raw.empty() ? nullptr : raw.data(),
                                       static_cast<std::uint32_t>(raw.size()));
}

// Applies to later calls of parse; an empty function switches back to parsing without a callback.
void Parser::set_give_up(std::function<bool()> give_up) { impl_->give_up = std::move(give_up); }

namespace {

// Feeds a string to the callback form of the parser, which is the form used here to accept a
// progress callback.
struct StringInput {
  std::string_view text;
  static const char* read(void* payload, std::uint32_t byte, TSPoint, std::uint32_t* bytes_read) {
    const std::string_view t = static_cast<StringInput*>(payload)->text;
    // Zero bytes read is how the library learns that the input has ended.
    if (byte >= t.size()) {
      *bytes_read = 0;
      return "";
    }
    *bytes_read = static_cast<std::uint32_t>(t.size() - byte);
    // Hands over the whole remainder as one chunk without copying, so the text has to stay in
    // place during the parse.
    return t.data() + byte;
  }
};

// Called by the library from time to time during a parse; returning true makes it stop and give no
// tree.
bool ask_give_up(TSParseState* state) { return (*static_cast<const std::function<bool()>*>(state->payload))(); }

}  // namespace

// Passing old lets the library reuse unchanged parts. That tree must already carry the edits that
// lead to text, or stale parts could be taken over. It is not consumed, and the result is a
// separate tree.
Result<SyntaxTree> Parser::parse(std::string_view text, const SyntaxTree* old) {
  // The library counts bytes in 32 bits, and a longer size would be cut by the casts below.
  if (text.size() > UINT32_MAX) return Error(ErrorKind::InvalidInput, "tree-sitter: text too long to parse");
  TSTree* previous = old != nullptr ? SyntaxAccess::tree(*old) : nullptr;
  TSTree* tree = nullptr;
  if (impl_->give_up) {
    // Lives on the stack, which is enough because the library reads it only during the call below.
    StringInput source{text};
    const TSInput input{&source, &StringInput::read, TSInputEncodingUTF8, nullptr};
    tree = ts_parser_parse_with_options(impl_->parser, previous, input, TSParseOptions{&impl_->give_up, &ask_give_up});
  } else {
    tree = ts_parser_parse_string(impl_->parser, previous, text.data(), static_cast<std::uint32_t>(text.size()));
  }
  if (tree == nullptr) {
    // A parse given up would otherwise resume on the next call, whatever
    // text that call brings.
    ts_parser_reset(impl_->parser);
    return Error("tree-sitter: the parser gave no tree");
  }
  SyntaxTree out;
  out.impl_ = std::make_unique<SyntaxTree::Impl>();
  // From here the Impl deletes the tree.
  out.impl_->tree = tree;
  return out;
}

// ---- SyntaxQuery --------------------------------------------------------------

struct SyntaxQuery::Impl {
  // Owned here, and also the storage behind the views that capture_name returns.
  TSQuery* query = nullptr;
  QueryPredicates predicates;
  ~Impl() {
    if (query != nullptr) ts_query_delete(query);
  }
};

SyntaxQuery::SyntaxQuery(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SyntaxQuery::~SyntaxQuery() = default;
SyntaxQuery::SyntaxQuery(SyntaxQuery&&) noexcept = default;
SyntaxQuery& SyntaxQuery::operator=(SyntaxQuery&&) noexcept = default;

// Fails on an unknown grammar, on a query the library rejects, and on predicates that
// QueryPredicates cannot evaluate, so an existing SyntaxQuery has both parts ready.
Result<SyntaxQuery> SyntaxQuery::compile(Grammar grammar, std::string_view source) {
  if (source.size() > UINT32_MAX) return Error(ErrorKind::InvalidInput, "tree-sitter query: too long");
  const TSLanguage* language = language_of(grammar);
  if (language == nullptr) return Error(ErrorKind::InvalidInput, "tree-sitter query: unknown grammar");
  std::uint32_t error_offset = 0;
  TSQueryError error_type = TSQueryErrorNone;
  TSQuery* query = ts_query_new(language, source.data(), static_cast<std::uint32_t>(source.size()),
                                &error_offset, &error_type);
  if (query == nullptr) {
    // Indexed by the numeric value of TSQueryError, so the words must keep that enum's order. A
    // value beyond the list is reported as unknown.
    static constexpr const char* kKinds[] = {"none", "syntax", "node type", "field", "capture", "structure", "language"};
    std::size_t k = static_cast<std::size_t>(error_type);
    return Error(ErrorKind::InvalidInput, std::string("tree-sitter query: ") +
                                              (k < std::size(kKinds) ? kKinds[k] : "unknown") +
                                              " error at offset " + std::to_string(error_offset));
  }
  auto impl = std::make_unique<Impl>();
  // Stored before the predicates are read, so that the error return below also deletes the query.
  impl->query = query;
  auto predicates = QueryPredicates::read(query);
  if (!predicates.ok()) return predicates.error();
  impl->predicates = std::move(*predicates);
  return SyntaxQuery(std::move(impl));
}

std::uint32_t SyntaxQuery::capture_count() const { return ts_query_capture_count(impl_->query); }

std::string_view SyntaxQuery::capture_name(std::uint32_t index) const {
  // The library does not check the id itself, so an index out of range must be caught here.
  if (index >= capture_count()) return {};
  std::uint32_t length = 0;
  const char* name = ts_query_capture_name_for_id(impl_->query, index, &length);
  return std::string_view(name, length);
}

// Compares names one by one. Callers that test many captures can look the index up once and
// compare numbers afterwards.
std::optional<std::uint32_t> SyntaxQuery::capture_index(std::string_view name) const {
  for (std::uint32_t i = 0; i < capture_count(); ++i) {
    if (capture_name(i) == name) return i;
  }
  return std::nullopt;
}

std::uint32_t SyntaxQuery::pattern_count() const { return ts_query_pattern_count(impl_->query); }

std::uint32_t SyntaxQuery::pattern_start_byte(std::uint32_t pattern) const {
  return pattern < pattern_count() ? ts_query_start_byte_for_pattern(impl_->query, pattern) : 0;
}

// Reads the same step list as QueryPredicates::read, but picks out what that function skips.
// (#set! injection.language "css") arrives as three strings and Done, so end - i is 3 and the
// result is that key with the value css.
std::vector<QueryProperty> SyntaxQuery::pattern_properties(std::uint32_t pattern) const {
  std::vector<QueryProperty> out;
  if (pattern >= pattern_count()) return out;
  std::uint32_t step_count = 0;
  const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(impl_->query, pattern, &step_count);
  auto string_of = [&](const TSQueryPredicateStep& step) {
    std::uint32_t n = 0;
    const char* chars = ts_query_string_value_for_id(impl_->query, step.value_id, &n);
    return std::string(chars, n);
  };
  std::uint32_t i = 0;
  while (i < step_count) {
    std::uint32_t end = i;
    while (end < step_count && steps[end].type != TSQueryPredicateStepTypeDone) ++end;
    // #set! key [value]: both strings; other forms carry no property.
    if (end - i >= 2 && steps[i].type == TSQueryPredicateStepTypeString && string_of(steps[i]) == "set!" &&
        steps[i + 1].type == TSQueryPredicateStepTypeString) {
      QueryProperty property;
      property.key = string_of(steps[i + 1]);
      // A bare key such as (#set! injection.combined) has two steps and leaves value at its
      // default.
      if (end - i >= 3 && steps[i + 2].type == TSQueryPredicateStepTypeString) property.value = string_of(steps[i + 2]);
      out.push_back(std::move(property));
    }
    // Steps over Done whether or not this entry was a property, which keeps the loop moving.
    i = end + 1;
  }
  return out;
}

// Lasts for the life of the query and affects later runs of it; the library offers no way to
// enable the pattern again.
void SyntaxQuery::disable_pattern(std::uint32_t pattern) {
  if (pattern < pattern_count()) ts_query_disable_pattern(impl_->query, pattern);
}

// Visits matches as the cursor finds them and drops those whose predicates fail. The visitor
// returns false to stop early.
void SyntaxQuery::for_each_match(
    const SyntaxTree& tree, std::string_view source,
    const std::function<bool(std::uint32_t pattern, const std::vector<MatchCapture>& captures)>& visit) const {
  if (tree.empty()) return;
  Cursor cursor;
  if (cursor.raw == nullptr) return;
  ts_query_cursor_exec(cursor.raw, impl_->query, ts_tree_root_node(SyntaxAccess::tree(tree)));
  TSQueryMatch match;
  // Reused to save an allocation per match, so a visitor that wants to keep the captures must copy
  // them.
  std::vector<MatchCapture> captures;
  while (ts_query_cursor_next_match(cursor.raw, &match)) {
    if (!impl_->predicates.holds(match, source)) continue;
    captures.clear();
    for (std::uint16_t i = 0; i < match.capture_count; ++i) {
      captures.push_back(MatchCapture{match.captures[i].index, SyntaxAccess::wrap(match.captures[i].node)});
    }
    if (!visit(match.pattern_index, captures)) return;
  }
}

// ---- CaptureStream ------------------------------------------------------------

struct CaptureStream::Impl {
  // Points at the query's Impl, not at the SyntaxQuery, so the query may be moved while the stream
  // exists but not destroyed.
  const SyntaxQuery::Impl* query = nullptr;
  std::string_view source;
  std::function<bool(std::uint32_t)> with_match;
  TSQueryCursor* cursor = ts_query_cursor_new();
  // The one item read ahead. While it is set the cursor does not advance, which is why peek may be
  // called repeatedly.
  std::optional<Item> peeked;
  bool done = false;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (cursor != nullptr) ts_query_cursor_delete(cursor);
  }

  // Reads on until one capture is ready or the cursor is exhausted; does nothing if either is
  // already the case.
  void fill() {
    if (peeked || done) return;
    TSQueryMatch match;
    std::uint32_t capture_index = 0;
    // Goes capture by capture in text order, so a match with three captures comes up three times
    // with a different capture_index, and its predicates are tested each time.
    while (ts_query_cursor_next_capture(cursor, &match, &capture_index)) {
      if (!query->predicates.holds(match, source)) continue;
      Item item;
      const TSQueryCapture& capture = match.captures[capture_index];
      item.capture.index = capture.index;
      item.capture.pattern = match.pattern_index;
      item.capture.node = SyntaxAccess::wrap(capture.node);
      item.match_id = match.id;
      // The full capture list is copied only for patterns the caller asked for, since the
      // library's array is not kept once the cursor advances.
      if (with_match && with_match(match.pattern_index)) {
        for (std::uint16_t i = 0; i < match.capture_count; ++i) {
          item.match.push_back(MatchCapture{match.captures[i].index, SyntaxAccess::wrap(match.captures[i].node)});
        }
      }
      peeked = std::move(item);
      return;
    }
    // Remembers the end, so that the cursor is not asked again.
    done = true;
  }
};

CaptureStream::CaptureStream(const SyntaxQuery& query, const SyntaxTree& tree, std::string_view source,
                             std::function<bool(std::uint32_t pattern)> with_match)
    : impl_(std::make_unique<Impl>()) {
  impl_->query = query.impl_.get();
  impl_->source = source;
  impl_->with_match = std::move(with_match);
  // Setting done here also keeps fill and remove_match away from a null or never started cursor.
  if (tree.empty() || impl_->cursor == nullptr) {
    impl_->done = true;
    return;
  }
  ts_query_cursor_exec(impl_->cursor, impl_->query->query, ts_tree_root_node(SyntaxAccess::tree(tree)));
}

CaptureStream::~CaptureStream() = default;

const CaptureStream::Item* CaptureStream::peek() {
  impl_->fill();
  // The pointer refers to the stored item and is good until next or remove_match discards it.
  return impl_->peeked ? &*impl_->peeked : nullptr;
}

std::optional<CaptureStream::Item> CaptureStream::next() {
  impl_->fill();
  std::optional<Item> out = std::move(impl_->peeked);
  // Moving out of an optional leaves it engaged with an emptied item, so without the reset the
  // next call would return that husk.
  impl_->peeked.reset();
  return out;
}

// Keeps the remaining captures of a match from appearing. The item read ahead may belong to it and
// has already left the cursor, so it is dropped separately.
void CaptureStream::remove_match(std::uint32_t match_id) {
  if (impl_->peeked && impl_->peeked->match_id == match_id) impl_->peeked.reset();
  if (!impl_->done) ts_query_cursor_remove_match(impl_->cursor, match_id);
}

void SyntaxQuery::for_each_capture_in_order(const SyntaxTree& tree, std::string_view source, std::uint32_t from,
                                            std::uint32_t to, const std::function<bool(const QueryCapture&)>& visit) const {
  if (tree.empty() || from > to) return;
  Cursor cursor;
  if (cursor.raw == nullptr) return;
  // Must be set before the query starts. The range selects matches that touch it, so a visited
  // node can begin before from or end after to.
  ts_query_cursor_set_byte_range(cursor.raw, from, to);
  ts_query_cursor_exec(cursor.raw, impl_->query, ts_tree_root_node(SyntaxAccess::tree(tree)));
  TSQueryMatch match;
  std::uint32_t capture_index = 0;
  while (ts_query_cursor_next_capture(cursor.raw, &match, &capture_index)) {
    if (!impl_->predicates.holds(match, source)) continue;
    const TSQueryCapture& capture = match.captures[capture_index];
    QueryCapture out;
    out.index = capture.index;
    out.pattern = match.pattern_index;
    out.node = SyntaxAccess::wrap(capture.node);
    if (!visit(out)) return;
  }
}

// Takes no source text and therefore does not test predicates, unlike the other visitors: captures
// of a match whose #eq? would fail are reported too.
void SyntaxQuery::for_each_capture(
    const SyntaxTree& tree, const std::function<bool(std::string_view name, const SyntaxNode& node)>& visit) const {
  if (tree.empty()) return;
  Cursor cursor;
  if (cursor.raw == nullptr) return;
  ts_query_cursor_exec(cursor.raw, impl_->query, ts_tree_root_node(SyntaxAccess::tree(tree)));
  TSQueryMatch match;
  // Lets a false from the visitor end both loops, where a break would leave only the inner one.
  bool go_on = true;
  while (go_on && ts_query_cursor_next_match(cursor.raw, &match)) {
    for (std::uint16_t i = 0; i < match.capture_count && go_on; ++i) {
      std::uint32_t length = 0;
      const char* name = ts_query_capture_name_for_id(impl_->query, match.captures[i].index, &length);
      go_on = visit(std::string_view(name, length), SyntaxAccess::wrap(match.captures[i].node));
    }
  }
}

}  // namespace vessarin::code
