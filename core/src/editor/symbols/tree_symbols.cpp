/*
 * Turns a document's syntax tree into a flat list of named definitions and references. A language
 * id selects a grammar, whose compiled tags query comes from a process-wide table; the text is
 * parsed, and the query's matches are read into symbols with tree positions converted to 1-based
 * lines and character columns. The one-shot functions parse from nothing, while the cache class
 * hands its kept tree and text to an incremental reparse. Both routes end in the same match
 * reader, so they share its handling of duplicates, short names and the limit. Oversized texts and
 * a limit of zero are turned away before parsing.
 */
#include "editor/symbols/tree_symbols.hpp"

#include <array>
#include <map>
#include <memory>
#include <utility>

#include "code/syntax_tree.hpp"
#include "editor/highlight/reparse.hpp"
#include "util/text.hpp"

namespace vessarin::editor::symbols {

namespace {

// What a definition or reference capture says about the name matched with it. Captures of another
// sort have no KindEntry.
struct KindEntry {
  lsp::CompletionCategory category = lsp::CompletionCategory::Value;
  bool is_definition = false;
};

// A compiled tags query with what reading its matches needs.
struct TagsQuery {
  code::Grammar grammar = code::Grammar::Rust;
  std::unique_ptr<code::SyntaxQuery> query;
  std::optional<std::uint32_t> name_capture;
  std::vector<std::optional<KindEntry>> kinds;  // per capture index
};

// A grammar that symbol_query_for_language can return yields symbols through the table only if it
// stands here too, since symbol_query_cache compiles just these.
constexpr code::Grammar kTagsGrammars[] = {code::Grammar::C,      code::Grammar::Cpp,        code::Grammar::Go,
                                           code::Grammar::JavaScript, code::Grammar::TypeScript, code::Grammar::Tsx,
                                           code::Grammar::Python, code::Grammar::Rust};

std::optional<TagsQuery> compile_tags(code::Grammar grammar, std::string_view source) {
  auto query = code::SyntaxQuery::compile(grammar, source);
  if (!query.ok()) return std::nullopt;
  TagsQuery out;
  out.grammar = grammar;
  out.query = std::make_unique<code::SyntaxQuery>(std::move(*query));
  out.name_capture = out.query->capture_index("name");
  for (std::uint32_t i = 0; i < out.query->capture_count(); ++i) {
    const std::string_view name = out.query->capture_name(i);
    std::optional<KindEntry> kind;
    if (name.size() > 11 && name.starts_with("definition.")) {
      kind = KindEntry{category_for_kind(name.substr(11)), true};
    } else if (name.size() >= 10 && name.starts_with("reference.")) {
      kind = KindEntry{category_for_kind(name.substr(10)), false};
    }
    // Captures without a kind, "name" among them, still take a slot, which keeps the position in
    // kinds equal to the capture index.
    out.kinds.push_back(kind);
  }
  return out;
}

// The compiled tags queries, one per grammar, built once for the process
// and only read from then on (every run has its own cursor). A query that
// does not compile has no entry.
using SymbolQueryCache = std::map<code::Grammar, TagsQuery>;

const SymbolQueryCache& symbol_query_cache() {
  // A function-local static is initialised once even when several threads arrive together; the
  // first caller pays for compiling the whole list.
  static const SymbolQueryCache table = [] {
    SymbolQueryCache out;
    for (code::Grammar g : kTagsGrammars) {
      if (auto q = compile_tags(g, code::published_query(g, code::QueryFile::Tags))) out.emplace(g, std::move(*q));
    }
    return out;
  }();
  return table;
}

// Changes just the letters A to Z and leaves other bytes alone, so the result does not depend on
// the locale.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::size_t utf8_char_count(std::string_view text) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted, so the two bytes C3 A9 of
  // one accented letter add 1.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace

std::optional<SymbolQuery> symbol_query_for_language(std::string_view language_id) {
  static constexpr std::pair<std::string_view, code::Grammar> kIds[] = {
      {"c", code::Grammar::C},           {"h", code::Grammar::C},           {"cc", code::Grammar::Cpp},
      {"hh", code::Grammar::Cpp},        {"cpp", code::Grammar::Cpp},       {"cxx", code::Grammar::Cpp},
      {"hpp", code::Grammar::Cpp},       {"hxx", code::Grammar::Cpp},       {"c++", code::Grammar::Cpp},
      {"go", code::Grammar::Go},         {"js", code::Grammar::JavaScript}, {"jsx", code::Grammar::JavaScript},
      {"mjs", code::Grammar::JavaScript}, {"cjs", code::Grammar::JavaScript}, {"py", code::Grammar::Python},
      {"python", code::Grammar::Python}, {"rs", code::Grammar::Rust},       {"rust", code::Grammar::Rust},
      {"ts", code::Grammar::TypeScript}, {"tsx", code::Grammar::Tsx},
  };
  const std::string id = lower_ascii(language_id);
  for (const auto& [key, grammar] : kIds) {
    if (key == id) return SymbolQuery{grammar, code::published_query(grammar, code::QueryFile::Tags)};
  }
  return std::nullopt;
}

lsp::CompletionCategory category_for_kind(std::string_view kind) {
  using C = lsp::CompletionCategory;
  static constexpr std::pair<std::string_view, C> kWords[] = {
      {"function", C::Function}, {"method", C::Function},  {"macro", C::Function},     {"class", C::Type},
      {"struct", C::Type},       {"enum", C::Type},        {"union", C::Type},         {"trait", C::Type},
      {"type", C::Type},         {"interface", C::Type},   {"field", C::Field},        {"member", C::Field},
      {"property", C::Field},    {"module", C::Module},    {"package", C::Module},     {"namespace", C::Module},
  };
  for (const auto& [word, category] : kWords) {
    if (word == kind) return category;
  }
  return C::Value;
}

lsp::SymbolCategory symbol_kind_for(lsp::CompletionCategory category) {
  switch (category) {
    case lsp::CompletionCategory::Function: return lsp::SymbolCategory::Function;
    case lsp::CompletionCategory::Type: return lsp::SymbolCategory::Type;
    case lsp::CompletionCategory::Module: return lsp::SymbolCategory::Module;
    case lsp::CompletionCategory::Field: return lsp::SymbolCategory::Field;
    // Value lands here, so a name whose kind word is unknown ends up as a Variable.
    default: return lsp::SymbolCategory::Variable;
  }
}

std::pair<std::uint64_t, std::uint64_t> point_to_line_column(std::string_view text, std::uint32_t row,
                                                             std::uint32_t byte_column) {
  const std::uint64_t line = static_cast<std::uint64_t>(row) + 1;
  std::size_t start = 0;
  for (std::uint32_t r = 0; r < row; ++r) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) return {line, 1};
    start = nl + 1;
  }
  const std::size_t nl = text.find('\n', start);
  const std::string_view this_line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
  // A column past the end of the line is pulled back to the end, so the substr below stays in
  // range.
  std::size_t column = std::min<std::size_t>(byte_column, this_line.size());
  while (column > 0 && column < this_line.size() && (static_cast<unsigned char>(this_line[column]) & 0xC0) == 0x80) {
    --column;
  }
  return {line, utf8_char_count(this_line.substr(0, column)) + 1};
}

namespace {

// Every match of a tags query over a tree of the text, read as symbols in
// discovery order.
std::vector<EditorSymbol> read_matches(const TagsQuery& tags, std::string_view path, std::string_view text,
                                       const code::SyntaxTree& tree, std::size_t max) {
  std::vector<EditorSymbol> out;
  if (!tags.name_capture) return out;
  // Where each (name, line, column) already found sits in `out`.
  std::map<std::tuple<std::string, std::uint64_t, std::uint64_t>, std::size_t> seen;
  // The callback returns true to go on with the next match and false to stop the query.
  tags.query->for_each_match(tree, text, [&](std::uint32_t, const std::vector<code::MatchCapture>& captures) {
    std::optional<std::string_view> name;
    code::SyntaxNode name_node;
    std::optional<KindEntry> kind;
    for (const code::MatchCapture& c : captures) {
      if (c.index == *tags.name_capture) {
        const std::string_view t = c.node.text(text);
        // A name that is not valid UTF-8 is dropped here, and the match with it, so the symbols
        // carry valid text.
        name = vessarin::text::is_valid_utf8(t) ? std::optional<std::string_view>(t) : std::nullopt;
        name_node = c.node;
      } else if (c.index < tags.kinds.size() && tags.kinds[c.index]) {
        // Within one match a definition capture beats a reference capture whichever comes first,
        // and once a definition is found later captures do not replace it.
        if (!kind || !kind->is_definition) kind = tags.kinds[c.index];
      }
    }
    if (!name || !kind || utf8_char_count(*name) < 2) return true;
    const auto start = point_to_line_column(text, name_node.start_point().row, name_node.start_point().column);
    const auto end = point_to_line_column(text, name_node.end_point().row, name_node.end_point().column);
    auto key = std::tuple{std::string(*name), start.first, start.second};
    if (auto at = seen.find(key); at != seen.end()) {
      EditorSymbol& known = out[at->second];
      // Upgrading goes one way: a reference seen first becomes the definition in its old place in
      // the list, while a reference that follows a definition changes nothing.
      if (kind->is_definition && !known.is_definition) {
        known.is_definition = true;
        known.kind = symbol_kind_for(kind->category);
      }
      return true;
    }
    EditorSymbol symbol;
    symbol.file_path = std::string(path);
    symbol.name = std::string(*name);
    symbol.start_line = start.first;
    symbol.start_column = start.second;
    symbol.end_line = end.first;
    symbol.end_column = end.second;
    symbol.is_definition = kind->is_definition;
    symbol.kind = symbol_kind_for(kind->category);
    // The index is taken before the push, when out.size() is still the place the new symbol will
    // get.
    seen.emplace(std::move(key), out.size());
    out.push_back(std::move(symbol));
    // The limit is tested after adding, so a max of 0 would still let one symbol through; the
    // public functions turn 0 away before coming here.
    return out.size() < max;
  });
  return out;
}

// The same over a fresh parse of the text.
std::vector<EditorSymbol> read_symbols(const TagsQuery& tags, std::string_view path, std::string_view text,
                                       std::size_t max) {
  if (!tags.name_capture) return {};
  auto parser = code::Parser::create(tags.grammar);
  if (!parser.ok()) return {};
  auto tree = parser->parse(text);
  if (!tree.ok()) return {};
  return read_matches(tags, path, text, *tree, max);
}

}  // namespace

std::vector<EditorSymbol> extract_symbols(std::string_view language_id, std::string_view path, std::string_view text,
                                          std::size_t max) {
  auto which = symbol_query_for_language(language_id);
  if (!which || text.size() > kMaxSymbolTextBytes || max == 0) return {};
  const SymbolQueryCache& table = symbol_query_cache();
  auto found = table.find(which->grammar);
  if (found == table.end()) return {};
  return read_symbols(found->second, path, text, max);
}

// One kept document. The parser, the tree and the text travel together, because an incremental
// parse needs the old tree with exactly the text it describes.
struct SymbolParseCache::Entry {
  code::Grammar grammar = code::Grammar::Rust;
  std::optional<code::Parser> parser;
  code::SyntaxTree tree;
  std::string text;  // the text `tree` was parsed from
  std::uint64_t used = 0;
};

// The lock is held just to take the entry out and to put it back; parsing and matching run without
// it. A second job for the same key meanwhile finds no entry and parses from nothing, and
// whichever finishes last leaves its result in the cache.
std::vector<EditorSymbol> SymbolParseCache::extract(std::string_view key, std::string_view language_id,
                                                    std::string_view path, std::string text, std::size_t max) {
  auto which = symbol_query_for_language(language_id);
  if (!which || text.size() > kMaxSymbolTextBytes || max == 0) return {};
  const SymbolQueryCache& table = symbol_query_cache();
  auto found = table.find(which->grammar);
  if (found == table.end() || !found->second.name_capture) return {};
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mu_);
    if (auto at = entries_.find(key); at != entries_.end()) {
      entry = std::move(at->second);
      entries_.erase(at);
    }
  }
  // A document whose language changed cannot reuse its tree, so it starts over with a new entry
  // and a parser for the new grammar.
  if (!entry || entry->grammar != which->grammar || !entry->parser) {
    entry = std::make_shared<Entry>();
    entry->grammar = which->grammar;
    auto parser = code::Parser::create(which->grammar);
    if (!parser.ok()) return {};
    entry->parser.emplace(std::move(*parser));
  }
  // Must be read before the tree is moved into the reparse, since afterwards it no longer tells
  // where the parse started.
  const bool from_old = !entry->tree.empty();
  highlight::Reparsed next =
      highlight::reparse_incremental(*entry->parser, std::move(entry->tree), entry->text, std::move(text));
  entry->tree = std::move(next.tree);
  entry->text = std::move(next.text);
  std::vector<EditorSymbol> out;
  // The matches have to be read against entry->text, because the text parameter has been moved
  // from.
  if (!entry->tree.empty()) out = read_matches(found->second, path, entry->text, entry->tree, max);
  std::lock_guard lock(mu_);
  ++(from_old ? incremental_ : fresh_);
  // A parse that gave no tree is counted but not kept, so the next reading of this key starts from
  // nothing.
  if (entry->tree.empty()) return out;
  entry->used = ++uses_;
  entries_.insert_or_assign(std::string(key), std::move(entry));
  // Drops the entry with the smallest use number. With a capacity of 2 and entries numbered 5, 7
  // and the new 8, the one with 5 goes; with a capacity of 0 even the new entry is dropped.
  while (entries_.size() > capacity_) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second->used < oldest->second->used) oldest = it;
    }
    entries_.erase(oldest);
  }
  return out;
}

// Entries that jobs have taken out at this moment are not counted.
std::size_t SymbolParseCache::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

std::uint64_t SymbolParseCache::fresh_parses() const {
  std::lock_guard lock(mu_);
  return fresh_;
}

std::uint64_t SymbolParseCache::incremental_parses() const {
  std::lock_guard lock(mu_);
  return incremental_;
}

// The query is compiled again on each call and bypasses the process-wide table, so repeated use
// costs more than extract_symbols.
std::vector<EditorSymbol> extract_symbols_with_query(code::Grammar grammar, std::string_view tags_query,
                                                     std::string_view path, std::string_view text, std::size_t max) {
  if (text.size() > kMaxSymbolTextBytes || max == 0) return {};
  auto tags = compile_tags(grammar, tags_query);
  if (!tags) return {};
  return read_symbols(*tags, path, text, max);
}

}  // namespace vessarin::editor::symbols
